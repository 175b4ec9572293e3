// One suite for the file services of every platform: the in-memory fake,
// the host the tests are built for, and the no-write view over that host
// (what yeargate-check runs the door on), each with a working directory of
// its own that holds the entries a test makes. Names reach the services as
// the door forms them (NormalizeFileName), so what is tested is the pair the
// door hands over: the canonical name and the spelling.
//
// The view must answer the door as the host does, and it differs in two
// ways only, which the worlds and the tests state: nothing it is asked to
// write reaches the disk (what a test reads back it reads through the view,
// and at the end the disk holds exactly what the test itself laid there),
// and it takes no lock of its own (a lock another process holds is refused
// at once, where the door would wait; its own opens do not exclude each
// other).
//
// Another host joins by adding its world (a type with the members of
// FakeWorld) to PlatformWorlds. A world whose directories cannot hold case
// twins (DOOR.SYS beside door.sys) says so with kCaseTwins = false; the
// tests that need them skip there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_trap.h"
#include "files/file_name.h"
#include "platform/dos_files.h"
#include "testing/dos_files_probe.h"
#include "platform/dos_names.h"
#include "platform/no_write_files.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "runtime/program.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/posix_files.h"
#else
#include "testing/win32/win32_world.h"
#endif

namespace yg {
namespace {

// The fake: the working directory is C:\WORK\HERE on the in-memory disk.
struct FakeWorld {
  static constexpr const char* kName = "fake";
  FakeHost host;

  void SetUp() { host.disk().SetCurrentDirectory('C', "work\\here"); }
  void TearDown() {}
  DosFiles& platform() { return host.files; }
  static std::string Folded(const std::string& rel) {
    std::string out = rel;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }
  std::string Path(const std::string& rel) const { return "C:\\work\\here\\" + Folded(rel); }
  void Dir(const std::string& rel) { host.disk().MakeDirectory(Path(rel)); }
  void Put(const std::string& rel, const std::string& bytes) { host.disk().PutFile(Path(rel), bytes); }
  void Remove(const std::string& rel) { host.disk().files.erase(FakeDisk::HostKey(Path(rel))); }
  void MakeReadOnly(const std::string& rel) {
    host.disk().files.at(FakeDisk::HostKey(Path(rel)))->attributes |= kAttrReadOnly;
  }
  std::optional<std::string> Get(const std::string& rel) {
    auto it = host.disk().files.find(FakeDisk::HostKey(Path(rel)));
    if (it == host.disk().files.end()) return std::nullopt;
    return it->second->bytes;
  }
  // The host names in a directory, sorted.
  std::vector<std::string> Names(const std::string& rel) {
    std::string prefix = FakeDisk::HostKey(rel.empty() ? "C:\\work\\here" : Path(rel)) + "\\";
    std::vector<std::string> names;
    auto take = [&](const std::string& key) {
      if (key.compare(0, prefix.size(), prefix) == 0 && key.find('\\', prefix.size()) == std::string::npos) {
        names.push_back(key.substr(prefix.size()));
      }
    };
    for (const auto& [key, file] : host.disk().files) take(key);
    for (const std::string& key : host.disk().directories) take(key);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The files in the working directory in the host's own order: the disk's.
  std::vector<std::string> HostOrder() {
    std::vector<std::string> names;
    std::string prefix = "C:\\work\\here\\";
    for (const auto& [key, file] : host.disk().files) {
      if (key.compare(0, prefix.size(), prefix) == 0 && key.find('\\', prefix.size()) == std::string::npos) {
        names.push_back(key.substr(prefix.size()));
      }
    }
    return names;
  }
  // The working directory as the host spells it.
  std::string WorkingPath() const { return "C:\\work\\here"; }
};

#ifndef _WIN32
// The POSIX host in a fresh temporary directory made the working directory.
struct PosixWorld {
  static constexpr const char* kName = "posix";
  static std::unique_ptr<HostFiles> MakeFiles() { return MakePosixFiles(); }
  DosFiles host{MakeFiles()};
  std::string root;
  int saved = -1;

  void SetUp() {
    char tmpl[] = "/tmp/ygcXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::chdir(root.c_str()), 0);
  }
  void TearDown() {
    if (saved >= 0) {
      EXPECT_EQ(::fchdir(saved), 0);
      ::close(saved);
    }
    std::filesystem::remove_all(root);
  }
  DosFiles& platform() { return host; }
  std::string Path(const std::string& rel) const { return root + "/" + rel; }
  void Dir(const std::string& rel) { ASSERT_EQ(::mkdir(Path(rel).c_str(), 0755), 0) << rel; }
  void Put(const std::string& rel, const std::string& bytes) {
    std::ofstream(Path(rel), std::ios::binary) << bytes;
  }
  void MakeReadOnly(const std::string& rel) { ASSERT_EQ(::chmod(Path(rel).c_str(), 0444), 0); }
  void Remove(const std::string& rel) { ASSERT_EQ(::unlink(Path(rel).c_str()), 0) << rel; }
  std::optional<std::string> Get(const std::string& rel) {
    std::ifstream in(Path(rel), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? root : Path(rel))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The files in the working directory in the host's own order (readdir's).
  std::vector<std::string> HostOrder() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    return names;
  }
  std::string WorkingPath() const { return root; }

  // The directory's permissions: no account but root may change its entries.
  void ShutDirectory(const std::string& rel) {
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path(rel).c_str(), 0555), 0);
  }
  void OpenDirectory(const std::string& rel) { ASSERT_EQ(::chmod(Path(rel).c_str(), 0755), 0); }
  // As root, the effective user is another account (nobody) until the
  // returned value goes; as any other account, nothing changes.
  struct OtherAccount {
    bool switched = false;
    ~OtherAccount() {
      if (switched) {
        EXPECT_EQ(::seteuid(0), 0);
      }
    }
  };
  static std::unique_ptr<OtherAccount> AsAnotherAccount() {
    auto as = std::make_unique<OtherAccount>();
    if (::geteuid() == 0) {
      EXPECT_EQ(::seteuid(65534), 0);
      as->switched = true;
    }
    return as;
  }
};
#endif

// The no-write view over a host's world. The test lays its entries on the
// real disk through the host's world, as before; the door's services, and
// what the test reads back, go through the view.
template <typename Host>
struct NoWriteWorld : Host {
  static constexpr bool kNoWrite = true;
  std::optional<DosFiles> viewed;
  HostFiles* view = nullptr;
  // What the test laid on the disk, by path from the working directory
  // ('/' between parts): a file's bytes, or nullopt for a directory.
  std::map<std::string, std::optional<std::string>> laid;

  void SetUp() {
    Host::SetUp();
    std::unique_ptr<HostFiles> files =
        MakeNoWriteFiles(Host::MakeFiles(), std::make_shared<ViewNotes>());
    view = files.get();
    viewed.emplace(std::move(files));
  }
  void TearDown() {
    viewed.reset();  // lets go of every directory it holds
    if (!::testing::Test::HasFatalFailure()) {
      EXPECT_EQ(OnDisk(), laid) << "the view wrote";
    }
    Host::TearDown();
  }
  DosFiles& platform() { return *viewed; }
  // The host's own services, as another door has them.
  DosFiles& real() { return Host::platform(); }

  void Dir(const std::string& rel) {
    Host::Dir(rel);
    laid[rel] = std::nullopt;
  }
  void Put(const std::string& rel, const std::string& bytes) {
    Host::Put(rel, bytes);
    laid[rel] = bytes;
  }
  void Remove(const std::string& rel) {
    Host::Remove(rel);
    laid.erase(rel);
  }

  // The view's host path for `rel`, made as the door makes its paths.
  std::string ViewPath(const std::string& rel) {
    const uint8_t drive = view->CurrentDrive();
    std::vector<std::string> parts;
    EXPECT_TRUE(view->WorkingDirectory(drive, parts).ok());
    std::string path = view->Root(drive);
    for (const std::string& part : parts) path = view->Join(path, part);
    for (size_t start = 0; start < rel.size();) {
      size_t end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      path = view->Join(path, rel.substr(start, end - start));
      start = end + 1;
    }
    return path;
  }
  std::optional<std::string> Get(const std::string& rel) {
    std::unique_ptr<HostFile> file;
    if (!view->Open(ViewPath(rel), kAccessRead, Follow::kYes, file).ok()) return std::nullopt;
    std::string out;
    uint8_t buf[4096];
    for (size_t done = 1; done > 0;) {
      done = 0;
      EXPECT_TRUE(file->Read(buf, sizeof buf, done).ok());
      out.append(reinterpret_cast<const char*>(buf), done);
    }
    EXPECT_TRUE(file->Close().ok());
    return out;
  }
  std::vector<std::string> Listed(const std::string& rel, bool files_only) {
    NameList names;
    const std::string dir = ViewPath(rel);
    EXPECT_TRUE(view->List(dir, names).ok()) << rel;
    std::vector<std::string> out;
    for (size_t i = 0; i < names.size(); ++i) {
      EntryInfo info;
      if (files_only && (!view->Stat(view->Join(dir, names[i]), Follow::kNo, info).ok() ||
                         info.kind != EntryKind::kFile)) {
        continue;
      }
      out.emplace_back(names[i]);
    }
    return out;
  }
  std::vector<std::string> Names(const std::string& rel) {
    std::vector<std::string> names = Listed(rel, false);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> HostOrder() { return Listed("", true); }

  // Every entry under the working directory on the disk, as `laid` holds them.
  std::map<std::string, std::optional<std::string>> OnDisk() {
    std::map<std::string, std::optional<std::string>> out;
    const std::filesystem::path top = Host::WorkingPath();
    for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
      std::string rel = std::filesystem::relative(e.path(), top).generic_string();
      if (e.is_directory()) {
        out[rel] = std::nullopt;
        continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }
};

template <typename World>
constexpr bool IsNoWrite() {
  if constexpr (requires { World::kNoWrite; }) {
    return World::kNoWrite;
  } else {
    return false;
  }
}

template <typename World>
class PlatformConformance : public ::testing::Test {
 protected:
  void SetUp() override { world.SetUp(); }
  void TearDown() override { world.TearDown(); }

  DosFiles& host() { return world.platform(); }

  // The name the door hands over for `text`; nullopt when forming it is
  // refused (64, 68).
  std::optional<FileName> Name(const std::string& text) { return NameOn(host(), text); }
  FileName Must(const std::string& text) {
    std::optional<FileName> name = Name(text);
    EXPECT_TRUE(name) << text;
    return name ? *name : FileName{};
  }
  std::string Canonical(const std::string& text) { return CanonicalOn(host(), text); }

  // What opening `text` for reading reaches: the bytes of the file, or the
  // DOS error.
  std::string Reach(const std::string& text) {
    std::optional<FileName> name = Name(text);
    if (!name) return "(bad name)";
    Handle h = 0;
    DosStatus st = host().Open(*name, kAccessRead, h);
    if (!st.ok()) return "(error " + std::to_string(st.code) + ")";
    std::string out;
    uint8_t buf[64];
    for (;;) {
      size_t done = 0;
      EXPECT_TRUE(host().Read(h, buf, sizeof buf, done).ok());
      if (done == 0) break;
      out.append(reinterpret_cast<const char*>(buf), done);
    }
    EXPECT_TRUE(host().Close(h).ok());
    return out;
  }

  // The last part of the host path a name leads to, or why it leads nowhere.
  std::string Leads(const std::string& text) {
    HostLocation loc = host().Locate(Must(text));
    if (!loc.status.ok()) return "(error " + std::to_string(loc.status.code) + ")";
    if (!loc.exists) return "(none)";
    return loc.path.substr(loc.path.find_last_of("\\/") + 1);
  }

  DosStatus WriteText(Handle h, const std::string& text, size_t& done) {
    return host().Write(h, reinterpret_cast<const uint8_t*>(text.data()), text.size(), done);
  }

  // Every file of a layout holds its own path, so what a name reaches says
  // which entry it is.
  void Layout(const std::vector<std::string>& dirs, const std::vector<std::string>& files) {
    for (const std::string& d : dirs) world.Dir(d);
    for (const std::string& f : files) world.Put(f, f);
  }

  World world;
};

#ifndef _WIN32
struct PosixNoWriteWorld : NoWriteWorld<PosixWorld> {
  static constexpr const char* kName = "posix_no_write";
};
using PlatformWorlds = ::testing::Types<FakeWorld, PosixWorld, PosixNoWriteWorld>;
#else
struct Win32NoWriteWorld : NoWriteWorld<Win32World> {
  static constexpr const char* kName = "win32_no_write";
};
using PlatformWorlds = ::testing::Types<FakeWorld, Win32World, Win32NoWriteWorld>;
#endif

template <typename World>
constexpr bool HoldsCaseTwins() {
  if constexpr (requires { World::kCaseTwins; }) {
    return World::kCaseTwins;
  } else {
    return true;
  }
}

#define SKIP_WITHOUT_CASE_TWINS()                                              \
  if (!HoldsCaseTwins<TypeParam>())                                            \
  GTEST_SKIP() << "a " << TypeParam::kName << " directory cannot hold names that differ only in case"

class WorldNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

TYPED_TEST_SUITE(PlatformConformance, PlatformWorlds, WorldNames);

// The layouts that once sent the door to another node's files: each name is
// typed as the host spells it, and reaches its own entry or nothing.
TYPED_TEST(PlatformConformance, EveryNameReachesTheEntryItSpellsOrNothing) {
  this->Layout({"yeargate-node1", "yeargate-node2", "NodeDirectory1", "nodedirectory1x",
                "synchronet-live", "synchronet-live/node1", "synchronet-test",
                "synchronet-test/node1", "bbs.v2.1", "bbs.v2.1/node1", ".doors", "synchronet",
                "solo", "solo/synchronet"},
               {"yeargate-node1/DOOR.SYS", "yeargate-node2/DOOR.SYS", "NodeDirectory1/DOOR.SYS",
                "nodedirectory1x/DOOR.SYS", "synchronet-live/node1/DOOR.SYS",
                "synchronet-test/node1/DOOR.SYS", "bbs.v2.1/node1/DOOR.SYS", ".doors/DOOR.SYS",
                "synchronet/DOOR.SYS", "solo/synchronet/DOOR.SYS"});
  const struct {
    const char* typed;
    const char* reaches;
  } cases[] = {
      {"yeargate-node2\\DOOR.SYS", "yeargate-node2/DOOR.SYS"},
      {"yeargate-node1\\door.sys", "yeargate-node1/DOOR.SYS"},  // the one case-blind match
      {"yeargate-node3\\DOOR.SYS", "(error 3)"},  // never its DOS twin yeargate-node1
      {"YEARGATE.-NO\\DOOR.SYS", "(error 3)"},    // the DOS form both share: neither
      {"NodeDirectory1\\DOOR.SYS", "NodeDirectory1/DOOR.SYS"},
      {"nodedirectory1x\\DOOR.SYS", "nodedirectory1x/DOOR.SYS"},
      {"synchronet-test\\node1\\DOOR.SYS", "synchronet-test/node1/DOOR.SYS"},
      {"synchronet-live\\node1\\DOOR.SYS", "synchronet-live/node1/DOOR.SYS"},
      {"bbs.v2.1\\node1\\DOOR.SYS", "bbs.v2.1/node1/DOOR.SYS"},
      {".doors\\DOOR.SYS", ".doors/DOOR.SYS"},
      {"SYNCHRON.ET\\DOOR.SYS", "synchronet/DOOR.SYS"},   // 8.3 shape: its DOS form
      {"solo\\SYNCHRON.ET\\DOOR.SYS", "solo/synchronet/DOOR.SYS"},
      {"synchronet\\DOOR.SYS", "synchronet/DOOR.SYS"},
      {"BBSV2~1.1\\node1\\DOOR.SYS", "bbs.v2.1/node1/DOOR.SYS"},  // short form, 8.3 shape
      {"synchron\\DOOR.SYS", "(error 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(this->Reach(c.typed), c.reaches) << c.typed;
}

TYPED_TEST(PlatformConformance, CaseTwinsAreNeverTakenOneForTheOther) {
  SKIP_WITHOUT_CASE_TWINS();
  this->Layout({"NodeDirectory1", "NODEDIRECTORY1", "nodedirectory1x", "twins"},
               {"NodeDirectory1/DOOR.SYS", "NODEDIRECTORY1/DOOR.SYS", "nodedirectory1x/DOOR.SYS",
                "twins/DOOR.SYS", "twins/door.sys"});
  const struct {
    const char* typed;
    const char* reaches;
  } cases[] = {
      {"NodeDirectory1\\DOOR.SYS", "NodeDirectory1/DOOR.SYS"},
      {"NODEDIRECTORY1\\DOOR.SYS", "NODEDIRECTORY1/DOOR.SYS"},
      {"nodedirectory1\\DOOR.SYS", "(error 3)"},  // two case-blind matches: neither
      {"nodedirectory1x\\DOOR.SYS", "nodedirectory1x/DOOR.SYS"},
      {"twins\\DOOR.SYS", "twins/DOOR.SYS"},
      {"twins\\door.sys", "twins/door.sys"},
      {"twins\\Door.Sys", "(error 2)"},  // both answer ignoring case
  };
  for (const auto& c : cases) EXPECT_EQ(this->Reach(c.typed), c.reaches) << c.typed;
}

TYPED_TEST(PlatformConformance, DosFormMatchesOnlyAPartTypedInTheEightThreeShape) {
  SKIP_WITHOUT_CASE_TWINS();
  // With a twin sharing the DOS form, the 8.3 name answers to neither.
  this->Layout({"synchronet", "SYNCHRONET"}, {"synchronet/A.TXT", "SYNCHRONET/A.TXT"});
  EXPECT_EQ(this->Reach("SYNCHRON.ET\\A.TXT"), "(error 3)");
  EXPECT_EQ(this->Reach("synchronet\\A.TXT"), "synchronet/A.TXT");
  EXPECT_EQ(this->Reach("SYNCHRONET\\a.txt"), "SYNCHRONET/A.TXT");
  EXPECT_EQ(this->Reach("Synchronet\\A.TXT"), "(error 3)");
}

TYPED_TEST(PlatformConformance, PartsTheRulesRefuseAreTakenInTheirShortFormWhenTheyExist) {
  this->Layout({"bbs.v2.1", ".doors"}, {"bbs.v2.1/x.y.z"});
  EXPECT_EQ(this->Canonical("bbs.v2.1\\x.y.z").substr(this->Canonical("A").size() - 1),
            "BBSV2~1.1\\XY~1.Z");
  EXPECT_EQ(this->Reach("bbs.v2.1\\x.y.z"), "bbs.v2.1/x.y.z");
  // Missing, they are refused as before.
  EXPECT_EQ(this->Canonical("bbs.v2.2\\A.TXT"), "(error 64)");
  EXPECT_EQ(this->Canonical(".other\\A.TXT"), "(error 64)");
  EXPECT_EQ(this->Canonical("bbs.v2.1\\a.b.c"), "(error 64)");
}

TYPED_TEST(PlatformConformance, CurrentDirectoryIsTheWorkingDirectoryInDosForms) {
  WorkingDirectory dir;
  ASSERT_TRUE(this->host().CurrentDirectory(this->host().CurrentDrive(), dir).ok());
  ASSERT_FALSE(dir.host.empty());
  std::string dos;
  for (const std::string& part : dir.host) {
    if (!dos.empty()) dos += '\\';
    dos += DosForm(part);
  }
  EXPECT_EQ(dir.dos, dos);
  // A relative name is spelled from the working directory and settled on it.
  FileName name = this->Must("DOOR.SYS");
  EXPECT_EQ(name.settled, dir.host.size());
  EXPECT_EQ(name.parts.size(), dir.host.size() + 1);
  FileName up = this->Must("..\\DOOR.SYS");
  EXPECT_EQ(up.settled, dir.host.size() - 1);
}

TYPED_TEST(PlatformConformance, MissingNamesAreTwoAndMissingDirectoriesThree) {
  this->Layout({"sub"}, {"present.txt", "sub/locked.txt"});
  this->world.MakeReadOnly("sub/locked.txt");
  const struct {
    const char* name;
    uint8_t access;
    uint16_t code;
  } cases[] = {
      {"missing.txt", kAccessRead, kDosFileNotFound},
      {"nodir\\present.txt", kAccessRead, kDosPathNotFound},
      {"present.txt\\a.txt", kAccessRead, kDosPathNotFound},
      {"sub\\locked.txt", kAccessWrite, kDosAccessDenied},
      {"sub\\locked.txt", kAccessReadWrite, kDosAccessDenied},
      {"sub", kAccessRead, kDosAccessDenied},
      {"present.txt", 3, kDosInvalidAccess},
  };
  for (const auto& c : cases) {
    Handle h = 0;
    EXPECT_TRUE(this->host().Open(this->Must(c.name), c.access, h).error(c.code)) << c.name;
    EXPECT_EQ(this->host().ExtendedError(), c.code) << c.name;
  }
  EXPECT_EQ(this->Reach("sub\\locked.txt"), "sub/locked.txt");  // reading it is fine
}

TYPED_TEST(PlatformConformance, CreatedFilesTakeTheirSpellingAndReplacementsKeepTheirName) {
  this->Layout({}, {"door.sys"});
  Handle h = 0;
  ASSERT_TRUE(this->host().Create(this->Must("DOORFILE.TMP"), 0, h).ok());
  size_t done = 0;
  ASSERT_TRUE(this->WriteText(h, "new", done).ok());
  ASSERT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->world.Names(""), (std::vector<std::string>{"DOORFILE.TMP", "door.sys"}));
  ASSERT_TRUE(this->host().Replace(this->Must("DOORFILE.TMP"), this->Must("DOOR.SYS")).ok());
  EXPECT_EQ(this->world.Names(""), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(this->world.Get("door.sys"), "new");

  // A create of an existing file cuts it and keeps its host name.
  ASSERT_TRUE(this->host().Create(this->Must("DOOR.SYS"), 0, h).ok());
  ASSERT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->world.Names(""), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(this->world.Get("door.sys"), "");

  // A missing target: the spelled name.
  this->world.Put("a.tmp", "fresh");
  ASSERT_TRUE(this->host().Replace(this->Must("a.tmp"), this->Must("B.sys")).ok());
  EXPECT_EQ(this->world.Names(""), (std::vector<std::string>{"B.sys", "door.sys"}));
}

TYPED_TEST(PlatformConformance, NothingIsCreatedOrReplacedWhereSeveralEntriesAnswer) {
  SKIP_WITHOUT_CASE_TWINS();
  this->Layout({}, {"DOOR.SYS", "door.sys", "DOORFILE.TMP"});
  Handle h = 0;
  EXPECT_TRUE(this->host().Create(this->Must("Door.Sys"), 0, h).error(kDosFileNotFound));
  EXPECT_TRUE(this->host().Replace(this->Must("DOORFILE.TMP"), this->Must("Door.Sys"))
                  .error(kDosFileNotFound));
  EXPECT_TRUE(this->host().Delete(this->Must("Door.Sys")).error(kDosFileNotFound));
  EXPECT_EQ(this->world.Get("DOOR.SYS"), "DOOR.SYS");
  EXPECT_EQ(this->world.Get("door.sys"), "door.sys");
  EXPECT_EQ(this->world.Get("DOORFILE.TMP"), "DOORFILE.TMP");
}

TYPED_TEST(PlatformConformance, ExactNamesListNoDirectoryAndListingsAreKept) {
  this->Layout({"node"}, {"node/DOOR.SYS", "YEARGATE.CFG"});
  // The names the run will look for in the node's directory.
  for (const char* name : {"node\\door.tmp", "node\\door.sys", "node\\DOORFILE.TMP"}) {
    this->host().Expect(this->Must(name));
  }
  EXPECT_EQ(this->Reach("YEARGATE.CFG"), "YEARGATE.CFG");
  EXPECT_EQ(this->Reach("node\\DOOR.SYS"), "node/DOOR.SYS");
  EXPECT_EQ(this->host().Listings(), 0u);
  // A miss lists the directory once; a second miss of a name it lacks reads
  // it again, since another node may have made it.
  EXPECT_EQ(this->Reach("node\\door.tmp"), "(error 2)");
  EXPECT_EQ(this->host().Listings(), 1u);
  this->world.Put("node/Door.Tmp", "made by another node");
  EXPECT_EQ(this->Reach("node\\door.tmp"), "made by another node");
  // A case-blind host (Windows) finds Door.Tmp by the spelling itself.
  const size_t listed = HoldsCaseTwins<TypeParam>() ? 2u : 1u;
  EXPECT_EQ(this->host().Listings(), listed);
  // What the listing showed answers a case-blind name without a new one.
  EXPECT_EQ(this->Reach("node\\door.sys"), "node/DOOR.SYS");
  EXPECT_EQ(this->host().Listings(), listed);
  // A file to write that the listing lacks is made without a new listing,
  // and the door's own create is noted in the kept one.
  Handle h = 0;
  EXPECT_TRUE(this->host().Open(this->Must("node\\DOORFILE.TMP"), kAccessWrite, h)
                  .error(kDosFileNotFound));
  ASSERT_TRUE(this->host().Create(this->Must("node\\DOORFILE.TMP"), 0, h).ok());
  ASSERT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->Reach("node\\doorfile.tmp"), "");
  EXPECT_EQ(this->host().Listings(), listed);
}

TYPED_TEST(PlatformConformance, ANameTheListingAnsweredKeepsItsEntryForTheRun) {
  SKIP_WITHOUT_CASE_TWINS();
  this->Layout({"node"}, {"node/DOOR.SYS", "node/Twin.Txt", "node/TWIN.TXT"});
  for (const char* name : {"node\\door.sys", "node\\twin.txt", "node\\doorfile.tmp"}) {
    this->host().Expect(this->Must(name));
  }
  EXPECT_EQ(this->Leads("node\\door.sys"), "DOOR.SYS");
  EXPECT_EQ(this->Leads("node\\twin.txt"), "(error 2)");  // several answer
  Handle h = 0;
  EXPECT_TRUE(this->host().Open(this->Must("node\\doorfile.tmp"), kAccessWrite, h)
                  .error(kDosFileNotFound));
  EXPECT_EQ(this->host().Listings(), 1u);
  // An entry of the very spelling made since does not take the place of the
  // one the run found: the file replaced is the file read.
  this->world.Put("node/door.sys", "made since");
  EXPECT_EQ(this->Leads("node\\door.sys"), "DOOR.SYS");
  // The door's own changes are noted where they change an answer: a twin
  // deleted leaves one answer, a file made is found, without a new listing.
  ASSERT_TRUE(this->host().Delete(this->Must("node\\Twin.Txt")).ok());
  EXPECT_EQ(this->Leads("node\\twin.txt"), "TWIN.TXT");
  ASSERT_TRUE(this->host().Create(this->Must("node\\DOORFILE.TMP"), 0, h).ok());
  ASSERT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->Leads("node\\doorfile.tmp"), "DOORFILE.TMP");
  EXPECT_EQ(this->host().Listings(), 1u);
  // An entry found that has gone since: looked for again from the spelling.
  this->world.Remove("node/DOOR.SYS");
  EXPECT_EQ(this->Leads("node\\door.sys"), "door.sys");
}

TYPED_TEST(PlatformConformance, EntriesOthersMakeOrRemoveMidRunAreSeen) {
  this->Layout({"node1"}, {"node1/gone.txt"});
  EXPECT_EQ(this->Reach("node1\\YEARGATE.LOG"), "(error 2)");
  this->world.Put("node1/yeargate.log", "made by another node");
  EXPECT_EQ(this->Reach("node1\\YEARGATE.LOG"), "made by another node");
  EXPECT_EQ(this->Reach("node1\\GONE.TXT"), "node1/gone.txt");
  Handle h = 0;
  ASSERT_TRUE(this->host().Create(this->Must("node1\\A.TXT"), 0, h).ok());
  ASSERT_TRUE(this->host().Close(h).ok());
  ASSERT_TRUE(this->host().Rename(this->Must("node1\\A.TXT"), this->Must("node1\\B.TXT")).ok());
  EXPECT_EQ(this->Reach("node1\\A.TXT"), "(error 2)");
  EXPECT_EQ(this->Reach("node1\\B.TXT"), "");
}

TYPED_TEST(PlatformConformance, CreateNewLeavesAnExistingFileAlone) {
  this->Layout({}, {"yeargate.log"});
  Handle h = 0;
  EXPECT_TRUE(this->host().CreateNew(this->Must("YEARGATE.LOG"), 0, h).error(kDosFileExists));
  EXPECT_EQ(this->host().ExtendedError(), kDosFileExists);
  EXPECT_EQ(this->world.Get("yeargate.log"), "yeargate.log");
  ASSERT_TRUE(this->host().CreateNew(this->Must("NEW.LOG"), 0, h).ok());
  EXPECT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->world.Get("NEW.LOG"), "");
}

TYPED_TEST(PlatformConformance, CreateFailures) {
  this->Layout({"sub"}, {"locked.txt"});
  this->world.MakeReadOnly("locked.txt");
  Handle h = 0;
  EXPECT_TRUE(this->host().Create(this->Must("nodir\\NEW.TXT"), 0, h).error(kDosPathNotFound));
  EXPECT_TRUE(this->host().Create(this->Must("LOCKED.TXT"), 0, h).error(kDosAccessDenied));
  EXPECT_EQ(this->world.Get("locked.txt"), "locked.txt");
  EXPECT_TRUE(this->host().Create(this->Must("SUB"), 0, h).error(kDosAccessDenied));
}

// A directory this account may not write: nothing is made, renamed or
// removed in it. As root, the calls are made as another account (nobody),
// whom the permission bits refuse. Where a world keeps no permissions of
// directories (the fake; Windows, whose ACLs the tests leave alone) it is
// skipped.
TYPED_TEST(PlatformConformance, NothingChangesInADirectoryTheAccountMayNotWrite) {
  if constexpr (!requires(TypeParam w) { w.ShutDirectory(""); }) {
    GTEST_SKIP() << "a " << TypeParam::kName << " directory keeps no permissions";
  } else {
    this->Layout({"shut"}, {"shut/DOOR.SYS", "OUTSIDE.TXT"});
    this->world.ShutDirectory("shut");
    const FileName made = this->Must("shut\\DOORFILE.TMP");
    const FileName drop = this->Must("shut\\DOOR.SYS");
    const FileName outside = this->Must("OUTSIDE.TXT");
    auto as_other = this->world.AsAnotherAccount();
    Handle h = 0;
    EXPECT_TRUE(this->host().Create(made, 0, h).error(kDosAccessDenied));
    EXPECT_TRUE(this->host().CreateNew(made, 0, h).error(kDosAccessDenied));
    EXPECT_TRUE(this->host().Delete(drop).error(kDosAccessDenied));
    EXPECT_TRUE(this->host().Rename(drop, made).error(kDosAccessDenied));
    as_other.reset();
    EXPECT_TRUE(this->host().Rename(outside, this->Must("shut\\OUTSIDE.TXT")).ok());
    as_other = this->world.AsAnotherAccount();
    EXPECT_TRUE(this->host().Rename(this->Must("shut\\OUTSIDE.TXT"), this->Must("BACK.TXT"))
                    .error(kDosAccessDenied));
    as_other.reset();
    EXPECT_EQ(this->world.Names("shut"), (std::vector<std::string>{"DOOR.SYS", "OUTSIDE.TXT"}));
    this->world.OpenDirectory("shut");
  }
}

TYPED_TEST(PlatformConformance, WriteSeekReadAndTheZeroLengthCut) {
  Handle h = 0;
  ASSERT_TRUE(this->host().Create(this->Must("DATA.TXT"), 0, h).ok());
  size_t done = 0;
  ASSERT_TRUE(this->WriteText(h, "hello world", done).ok());
  EXPECT_EQ(done, 11u);
  uint64_t pos = 0;
  ASSERT_TRUE(this->host().Seek(h, 5, SeekFrom::kStart, pos).ok());
  EXPECT_EQ(pos, 5u);
  uint8_t none = 0;
  ASSERT_TRUE(this->host().Write(h, &none, 0, done).ok());  // cuts at 5
  ASSERT_TRUE(this->host().Seek(h, 0, SeekFrom::kEnd, pos).ok());
  EXPECT_EQ(pos, 5u);
  EXPECT_TRUE(this->host().Seek(h, -10, SeekFrom::kStart, pos).error(kDosInvalidFunction));
  uint16_t info = 0xFFFF;
  ASSERT_TRUE(this->host().DeviceInfo(h, info).ok());
  EXPECT_EQ(info, this->host().CurrentDrive());  // a disk file on its drive
  EXPECT_TRUE(this->host().Commit(h).ok());
  ASSERT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->world.Get("DATA.TXT"), "hello");

  ASSERT_TRUE(this->host().Open(this->Must("DATA.TXT"), kAccessRead, h).ok());
  EXPECT_TRUE(this->WriteText(h, "x", done).error(kDosAccessDenied));
  EXPECT_TRUE(this->host().Write(h, &none, 0, done).error(kDosAccessDenied));
  ASSERT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->world.Get("DATA.TXT"), "hello");
}

TYPED_TEST(PlatformConformance, DeleteRemovesFilesOnly) {
  this->Layout({"sub"}, {"gone.txt", "locked.txt"});
  this->world.MakeReadOnly("locked.txt");
  EXPECT_TRUE(this->host().Delete(this->Must("GONE.TXT")).ok());
  EXPECT_EQ(this->world.Get("gone.txt"), std::nullopt);
  const struct {
    const char* name;
    uint16_t code;
  } cases[] = {
      {"GONE.TXT", kDosFileNotFound},
      {"nodir\\GONE.TXT", kDosPathNotFound},
      {"SUB", kDosFileNotFound},
      {"LOCKED.TXT", kDosAccessDenied},
  };
  for (const auto& c : cases) EXPECT_TRUE(this->host().Delete(this->Must(c.name)).error(c.code)) << c.name;
}

TYPED_TEST(PlatformConformance, RenameFailures) {
  this->Layout({"sub"}, {"taken.txt", "old.txt"});
  ASSERT_TRUE(this->host().Rename(this->Must("OLD.TXT"), this->Must("sub\\New.txt")).ok());
  EXPECT_EQ(this->world.Names("sub"), std::vector<std::string>{"New.txt"});
  const struct {
    const char* from;
    const char* to;
    uint16_t code;
  } cases[] = {
      {"sub\\NEW.TXT", "TAKEN.TXT", kDosAccessDenied},
      {"TAKEN.TXT", "sub\\new.txt", kDosAccessDenied},
      {"OLD.TXT", "OTHER.TXT", kDosFileNotFound},
      {"nodir\\OLD.TXT", "OTHER.TXT", kDosPathNotFound},
      {"TAKEN.TXT", "nodir\\OTHER.TXT", kDosPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(this->host().Rename(this->Must(c.from), this->Must(c.to)).error(c.code))
        << c.from << " -> " << c.to;
  }
}

TYPED_TEST(PlatformConformance, ReplaceFailuresLeaveBothFiles) {
  this->Layout({}, {"doorfile.tmp", "door.sys"});
  this->world.MakeReadOnly("door.sys");
  const struct {
    const char* from;
    const char* to;
    uint16_t code;
  } cases[] = {
      {"MISSING.TMP", "DOOR.SYS", kDosFileNotFound},
      {"nodir\\DOORFILE.TMP", "DOOR.SYS", kDosPathNotFound},
      {"DOORFILE.TMP", "nodir\\DOOR.SYS", kDosPathNotFound},
      {"DOORFILE.TMP", "DOOR.SYS", kDosAccessDenied},  // read-only
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(this->host().Replace(this->Must(c.from), this->Must(c.to)).error(c.code))
        << c.from << " -> " << c.to;
  }
  EXPECT_EQ(this->world.Get("door.sys"), "door.sys");
  EXPECT_EQ(this->world.Get("doorfile.tmp"), "doorfile.tmp");
}

TYPED_TEST(PlatformConformance, FindFirstAndNextGoForwardThroughEveryMatch) {
  this->Layout({"sub"}, {"a.sys", "b.sys", "c.sys", "d.txt", ".hidden.sys", "my.door.sys"});
  std::vector<std::string> seen;
  FindData data;
  DosStatus st = this->host().FindFirst(this->Must("*.SYS"), 0, data);
  while (st.ok()) {
    seen.push_back(data.name + "=" + data.host_name);
    st = this->host().FindNext(data);
  }
  EXPECT_TRUE(st.error(kDosNoMoreFiles));
  // In the order the host lists them, first to last.
  std::vector<std::string> order;
  for (const std::string& n : this->world.HostOrder()) {
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".sys") == 0 && n[0] != '.') {
      order.push_back(DosForm(n) + "=" + n);
    }
  }
  EXPECT_EQ(seen, order);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"A.SYS=a.sys", "B.SYS=b.sys", "C.SYS=c.sys",
                                            "MYDOOR~1.SYS=my.door.sys"}));
  // Hidden entries and directories only with their bits in the mask.
  ASSERT_TRUE(this->host().FindFirst(this->Must("*.*"), kAttrHidden | kAttrDirectory, data).ok());
  std::vector<std::string> all{data.name};
  while (this->host().FindNext(data).ok()) all.push_back(data.name);
  EXPECT_EQ(all.size(), 7u);
  // No match at all, or no such directory: not found, as on both hosts.
  EXPECT_TRUE(this->host().FindFirst(this->Must("*.ZIP"), 0, data).error(kDosFileNotFound));
  EXPECT_TRUE(this->host().FindFirst(this->Must("nodir\\*.*"), 0, data).error(kDosPathNotFound));
  // A name without a pattern finds the entry it names.
  ASSERT_TRUE(this->host().FindFirst(this->Must("my.door.sys"), 0, data).ok());
  EXPECT_EQ(data.name, "MYDOOR~1.SYS");
  EXPECT_EQ(data.host_name, "my.door.sys");
  EXPECT_TRUE(this->host().FindNext(data).error(kDosNoMoreFiles));
}

// A directory the host lists in several reads (3,000 names): one listing
// keeps what answers every name the run said it would look for, the steps
// find their entries anywhere among them, and the door's own create is
// noted in the kept listing. A name nobody said it would look for is
// listed for again: the listing kept nothing that answers it.
TYPED_TEST(PlatformConformance, ALargeDirectoryIsListedOnceAndWhole) {
  std::vector<std::string> files = {"node/DOOR.SYS", "node/synchronetlog"};
  for (int i = 0; i < 3000; ++i) files.push_back("node/F" + std::to_string(10000 + i) + ".TXT");
  this->Layout({"node"}, files);
  for (const char* name : {"node\\door.sys", "node\\f11234.txt", "node\\f12999.txt",
                           "node\\SYNCHRON.ETL", "node\\DOORFILE.TMP"}) {
    this->host().Expect(this->Must(name));
  }
  EXPECT_EQ(this->Leads("node\\door.sys"), "DOOR.SYS");
  EXPECT_EQ(this->Leads("node\\f11234.txt"), "F11234.TXT");
  EXPECT_EQ(this->Leads("node\\f12999.txt"), "F12999.TXT");
  EXPECT_EQ(this->Leads("node\\SYNCHRON.ETL"), "synchronetlog");
  EXPECT_EQ(this->host().Listings(), 1u);
  // A name the listing lacks reads it again, once; a create trusts it.
  EXPECT_EQ(this->Leads("node\\f13000.txt"), "(none)");
  Handle h = 0;
  ASSERT_TRUE(this->host().Create(this->Must("node\\DOORFILE.TMP"), 0, h).ok());
  ASSERT_TRUE(this->host().Close(h).ok());
  EXPECT_EQ(this->Leads("node\\doorfile.tmp"), "DOORFILE.TMP");
  EXPECT_EQ(this->host().Listings(), 2u);
  size_t found = 0;
  FindData data;
  for (DosStatus st = this->host().FindFirst(this->Must("node\\F*.TXT"), 0, data); st.ok();
       st = this->host().FindNext(data)) {
    ++found;
  }
  EXPECT_EQ(found, 3000u);
}

TYPED_TEST(PlatformConformance, LockExcludesAnotherOpenOfTheFile) {
  this->Layout({}, {"yeargate.log"});
  Handle a = 0, b = 0;
  ASSERT_TRUE(this->host().Open(this->Must("YEARGATE.LOG"), kAccessReadWrite, a).ok());
  ASSERT_TRUE(this->host().Open(this->Must("YEARGATE.LOG"), kAccessReadWrite, b).ok());
  if constexpr (IsNoWrite<TypeParam>()) {
    // The view takes no lock: its own opens do not exclude each other, and
    // a lock another door holds is refused at once, however long the wait.
    DosFiles& other = this->world.real();
    Handle held = 0;
    std::optional<FileName> name = NameOn(other, "YEARGATE.LOG");
    ASSERT_TRUE(name);
    ASSERT_TRUE(other.Open(*name, kAccessReadWrite, held).ok());
    ASSERT_TRUE(other.Lock(held, 0).ok());
    this->world.laid = this->world.OnDisk();  // the other door's lock file, if any
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(this->host().Lock(a, 60000).error(kDosLockViolation));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(other.Close(held).ok());
    ASSERT_TRUE(this->host().Lock(a, 0).ok());
    EXPECT_TRUE(this->host().Lock(b, 0).ok());
    EXPECT_TRUE(this->host().Close(b).ok());
    EXPECT_TRUE(this->host().Close(a).ok());
    return;
  }
  ASSERT_TRUE(this->host().Lock(a, 0).ok());
  EXPECT_TRUE(this->host().Lock(b, 30).error(kDosLockViolation));
  EXPECT_EQ(this->host().ExtendedError(), kDosLockViolation);
  ASSERT_TRUE(this->host().Unlock(a).ok());
  ASSERT_TRUE(this->host().Lock(b, 0).ok());
  EXPECT_TRUE(this->host().Close(b).ok());  // closing lets the lock go
  EXPECT_TRUE(this->host().Lock(a, 0).ok());
  EXPECT_TRUE(this->host().Close(a).ok());
}

TYPED_TEST(PlatformConformance, UnknownHandlesAreInvalid) {
  uint8_t buf[4];
  size_t done = 0;
  uint64_t pos = 0;
  uint16_t info = 0;
  EXPECT_TRUE(this->host().Read(99, buf, 4, done).error(kDosInvalidHandle));
  EXPECT_TRUE(this->host().Write(99, buf, 4, done).error(kDosInvalidHandle));
  EXPECT_TRUE(this->host().Seek(99, 0, SeekFrom::kStart, pos).error(kDosInvalidHandle));
  EXPECT_TRUE(this->host().DeviceInfo(99, info).error(kDosInvalidHandle));
  EXPECT_TRUE(this->host().Commit(99).error(kDosInvalidHandle));
  EXPECT_TRUE(this->host().Lock(99, 0).error(kDosInvalidHandle));
  EXPECT_TRUE(this->host().Close(99).error(kDosInvalidHandle));
  EXPECT_EQ(this->host().ExtendedError(), kDosInvalidHandle);
}

TYPED_TEST(PlatformConformance, LocateNamesTheHostPathOrTheSeveralThatAnswer) {
  SKIP_WITHOUT_CASE_TWINS();
  this->Layout({"node"}, {"node/DOOR.SYS", "node/door.sys"});
  HostLocation one = this->host().Locate(this->Must("node\\DOOR.SYS"));
  ASSERT_TRUE(one.status.ok());
  EXPECT_TRUE(one.exists);
  EXPECT_TRUE(one.several.empty());
  HostLocation made = this->host().Locate(this->Must("node\\DOORFILE.TMP"));
  ASSERT_TRUE(made.status.ok());
  EXPECT_FALSE(made.exists);
  HostLocation both = this->host().Locate(this->Must("node\\Door.Sys"));
  EXPECT_TRUE(both.status.error(kDosFileNotFound));
  EXPECT_EQ(both.several.size(), 2u);
}

}  // namespace
}  // namespace yg
