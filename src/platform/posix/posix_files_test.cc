// What only the POSIX host does, on real files: its errno map, character
// devices, a full disk, links, directories that cannot be read, locks held
// by time, descriptors. Everything every platform does is in
// platform_conformance_test.cc.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "errors/error_trap.h"
#include "files/file_name.h"
#include "runtime/program.h"
#include "testing/fake/fake_console.h"

namespace yg {
namespace {

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ygXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(::fchdir(saved_), 0);
    ::close(saved_);
    std::filesystem::remove_all(root_);
  }

  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  void MakeDir(const std::string& rel) { ASSERT_EQ(::mkdir(Host(rel).c_str(), 0755), 0); }

  FileName Name(DosFiles& host, const std::string& text) {
    FakeConsole console;
    Program program(host, console);
    return NormalizeFileName(program, text).file;
  }
  FileName Name(const std::string& text) { return Name(host_, text); }

  std::string OpenAndReadAll(DosFiles& host, const FileName& name) {
    Handle h = 0;
    DosStatus st = host.Open(name, kAccessRead, h);
    if (!st.ok()) return "(error " + std::to_string(st.code) + ")";
    std::string out;
    uint8_t buf[64];
    size_t done = 0;
    while (host.Read(h, buf, sizeof buf, done).ok() && done > 0) {
      out.append(reinterpret_cast<const char*>(buf), done);
    }
    host.Close(h);
    return out;
  }

  std::string root_;
  int saved_ = -1;
  DosFiles host_{MakePosixFiles()};
};

TEST_F(PosixFilesTest, DriveCIsTheOnlyDrive) {
  EXPECT_EQ(host_.CurrentDrive(), 2);
  EXPECT_TRUE(host_.TestDrive(2).ok());
  for (uint8_t drive : {0, 1, 3, 25}) {
    EXPECT_TRUE(host_.TestDrive(drive).error(kDosInvalidDrive)) << int(drive);
  }
  WorkingDirectory dir;
  dir.dos = "unchanged";
  EXPECT_TRUE(host_.CurrentDirectory(3, dir).error(kDosInvalidDrive));
  EXPECT_EQ(dir.dos, "unchanged");
}

TEST_F(PosixFilesTest, APartWithANulNamesNothing) {
  // The host would end "..<NUL>x" at its NUL and find "..": the canonical
  // name would stay in the node while the file came from its parent.
  MakeDir("node");
  WriteHost(Host("SECRET"), "outside");
  ASSERT_EQ(::chdir(Host("node").c_str()), 0);
  DosFiles host{MakePosixFiles()};
  FakeConsole console;
  Program program(host, console);
  for (std::string name : {std::string("..\0x\\SECRET", 11), std::string(".\0\\*", 4)}) {
    try {
      CanonicalName c = NormalizeFileName(program, name);
      ADD_FAILURE() << "accepted as " << c.name;
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.number, kBadFileName);
    }
  }
}

TEST_F(PosixFilesTest, TheWorkingDirectoryIsNeverRefusedWhateverItsTwins) {
  // Both are ABCDEFGH.IJK to DOS; each is still its own working directory.
  MakeDir("abcdefghijk");
  MakeDir("abcdefghijkl");
  WriteHost(Host("abcdefghijk/YEARGATE.CFG"), "short");
  WriteHost(Host("abcdefghijkl/YEARGATE.CFG"), "long");
  for (const char* dir : {"abcdefghijk", "abcdefghijkl"}) {
    ASSERT_EQ(::chdir(Host(dir).c_str()), 0);
    DosFiles host{MakePosixFiles()};
    WorkingDirectory wd;
    ASSERT_TRUE(host.CurrentDirectory(2, wd).ok());
    EXPECT_EQ(wd.host.back(), dir);
    EXPECT_EQ(OpenAndReadAll(host, Name(host, "YEARGATE.CFG")),
              std::string(dir) == "abcdefghijk" ? "short" : "long");
    EXPECT_EQ(host.Listings(), 0u);  // nothing on the way was listed
  }
}

TEST_F(PosixFilesTest, CharacterDevicesAreReportedAndDiskFullIsAShortWrite) {
  Handle h = 0;
  ASSERT_TRUE(host_.Open(Name("C:\\dev\\null"), kAccessReadWrite, h).ok());
  uint16_t info = 0;
  ASSERT_TRUE(host_.DeviceInfo(h, info).ok());
  EXPECT_TRUE(info & kDevIsCharDevice);
  EXPECT_TRUE(host_.SetDeviceInfo(h, info | kDevRaw).ok());
  ASSERT_TRUE(host_.DeviceInfo(h, info).ok());
  EXPECT_TRUE(info & kDevRaw);
  size_t done = 0;
  uint8_t none = 0;
  EXPECT_TRUE(host_.Write(h, &none, 0, done).ok());
  EXPECT_TRUE(host_.Commit(h).ok());
  EXPECT_TRUE(host_.Close(h).ok());

  ASSERT_TRUE(host_.Open(Name("C:/dev/full"), kAccessWrite, h).ok());
  const uint8_t data[] = {'d', 'a', 't', 'a'};
  EXPECT_TRUE(host_.Write(h, data, sizeof data, done).ok());
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(host_.Close(h).ok());
}

TEST_F(PosixFilesTest, LockWaitsForItsDeadline) {
  WriteHost(Host("yeargate.log"), "");
  Handle a = 0, b = 0;
  ASSERT_TRUE(host_.Open(Name("YEARGATE.LOG"), kAccessReadWrite, a).ok());
  ASSERT_TRUE(host_.Open(Name("YEARGATE.LOG"), kAccessReadWrite, b).ok());
  ASSERT_TRUE(host_.Lock(a, 0).ok());
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_.Lock(b, 60).error(kDosLockViolation));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_TRUE(host_.Close(a).ok());
  EXPECT_TRUE(host_.Lock(b, 1000).ok());
  EXPECT_TRUE(host_.Close(b).ok());
}

TEST_F(PosixFilesTest, ALinkToALogNotMadeYetMakesTheLog) {
  ASSERT_EQ(::symlink("shared.log", Host("yeargate.log").c_str()), 0);
  Handle h = 0;
  ASSERT_TRUE(host_.CreateNew(Name("yeargate.log"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_TRUE(std::filesystem::exists(Host("shared.log")));
}

TEST_F(PosixFilesTest, APrivateCreateIsTheOwnersAloneWhateverTheUmask) {
  // The temporary drop file gets DOOR.SYS's mode only after it is made; made
  // 0666, another account could open it in between and read the password.
  std::unique_ptr<HostFiles> files = MakePosixFiles();
  mode_t saved = ::umask(0);
  std::unique_ptr<HostFile> file;
  HostResult made = files->Create(Host("DOORFILE.TMP"), CreateHow::kPrivate, false, file);
  ::umask(saved);
  ASSERT_TRUE(made.ok());
  struct stat st {};
  ASSERT_EQ(::lstat(Host("DOORFILE.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(files->Create(Host("DOORFILE.TMP"), CreateHow::kPrivate, false, file)
                  .error(kDosFileExists));
}

TEST_F(PosixFilesTest, AFreshFileCutsWhateverStoodThereAndTakesTheModelsPermissions) {
  WriteHost(Host("DOOR.SYS"), "drop");
  ASSERT_EQ(::chmod(Host("DOOR.SYS").c_str(), 0640), 0);
  WriteHost(Host("outside"), "keep");
  Handle like = 0;
  ASSERT_TRUE(host_.Open(Name("DOOR.SYS"), kAccessRead, like).ok());
  // As the door says before it looks: one listing answers both.
  host_.Expect(Name("DOORFILE.TMP"));
  host_.Expect(Name("door.sys"));
  mode_t saved = ::umask(0);
  // Planted before the directory was listed, and after: a create that
  // trusts the kept listing meets what was made since under its name.
  for (bool listed : {false, true}) {
    if (listed) {
      ASSERT_TRUE(host_.Locate(Name("door.sys")).exists);
      ASSERT_EQ(host_.Listings(), 1u);
    }
    for (const char* planted : {"link", "dangling", "hard", "file", "none"}) {
      SCOPED_TRACE(std::string(planted) + (listed ? ", listed" : ""));
      std::string tmp = Host("DOORFILE.TMP");
      std::string p = planted;
      int planted_rc = 0;
      if (p == "link") planted_rc = ::symlink(Host("outside").c_str(), tmp.c_str());
      if (p == "dangling") planted_rc = ::symlink(Host("made").c_str(), tmp.c_str());
      if (p == "hard") planted_rc = ::link(Host("outside").c_str(), tmp.c_str());
      if (p == "file") WriteHost(tmp, "stale");
      ASSERT_EQ(planted_rc, 0);
      Handle h = 0;
      ASSERT_TRUE(host_.CreateFresh(Name("DOORFILE.TMP"), like, h).ok());
      const uint8_t data[] = {'n', 'e', 'w'};
      size_t done = 0;
      EXPECT_TRUE(host_.Write(h, data, sizeof data, done).ok());
      EXPECT_TRUE(host_.Close(h).ok());
      struct stat st {};
      ASSERT_EQ(::lstat(tmp.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0640u);  // neither the umask's 0666 nor wider
      EXPECT_EQ(ReadHost(tmp), "new");
      EXPECT_EQ(ReadHost(Host("outside")), "keep");
      EXPECT_FALSE(std::filesystem::exists(Host("made")));
      ASSERT_EQ(::unlink(tmp.c_str()), 0);
    }
  }
  EXPECT_EQ(host_.Listings(), 1u);
  ::umask(saved);
  // What DOS's create refuses is refused too, and left as it was.
  MakeDir("DOORFILE.TMP");
  Handle h = 0;
  EXPECT_TRUE(host_.CreateFresh(Name("DOORFILE.TMP"), like, h).error(kDosAccessDenied));
  EXPECT_TRUE(std::filesystem::is_directory(Host("DOORFILE.TMP")));
  EXPECT_TRUE(host_.Close(like).ok());
}

TEST_F(PosixFilesTest, LinksOfOtherAccountsAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another account";
  WriteHost(Host("shared.log"), "shared");
  ASSERT_EQ(::symlink("shared.log", Host("mine").c_str()), 0);
  ASSERT_EQ(::symlink("mine", Host("YEARGATE.LOG").c_str()), 0);
  FileName guarded = Name("YEARGATE.LOG");
  guarded.own_links_only = true;
  guarded.regular_only = true;
  EXPECT_EQ(OpenAndReadAll(host_, guarded), "shared");  // root's own links, two of them
  ASSERT_EQ(::lchown(Host("mine").c_str(), 23456, 23456), 0);
  Handle h = 0;
  EXPECT_TRUE(host_.Open(guarded, kAccessReadWrite, h).error(kDosForeignLink));
  EXPECT_EQ(host_.ExtendedError(), kDosForeignLink);
  EXPECT_TRUE(host_.ProbeWrite(guarded).error(kDosForeignLink));
  // Not guarded, the same name is followed as before.
  EXPECT_EQ(OpenAndReadAll(host_, Name("YEARGATE.LOG")), "shared");
  // A foreign link to nothing is not made either.
  ASSERT_EQ(::unlink(Host("mine").c_str()), 0);
  ASSERT_EQ(::symlink("new.log", Host("mine").c_str()), 0);
  ASSERT_EQ(::lchown(Host("mine").c_str(), 23456, 23456), 0);
  EXPECT_TRUE(host_.CreateNew(guarded, 0, h).error(kDosForeignLink));
  EXPECT_FALSE(std::filesystem::exists(Host("new.log")));
}

TEST_F(PosixFilesTest, DevicesAreRefusedWhereARegularFileIsWanted) {
  ASSERT_EQ(::mkfifo(Host("DOOR.SYS").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("/dev/zero", Host("YEARGATE.CFG").c_str()), 0);
  for (const char* name : {"DOOR.SYS", "YEARGATE.CFG"}) {
    FileName file = Name(name);
    file.regular_only = true;
    Handle h = 0;
    EXPECT_TRUE(host_.Open(file, kAccessRead, h).error(kDosNotRegular)) << name;
    EXPECT_TRUE(host_.Open(Name(name), kAccessRead, h).ok()) << name;  // not asked to refuse
    EXPECT_TRUE(host_.Close(h).ok());
  }
}

TEST_F(PosixFilesTest, OneDirectoryLockAtATimeLeavingNothingBehind) {
  // The lock is the temporary file's exclusive create; a second door waits
  // for it, a killed door's file is cut, and giving the lock up removes it.
  MakeDir("node1");
  Handle a = 0, b = 0;
  ASSERT_TRUE(host_.LockDirectory(Name("node1\\DOORFILE.TMP"), 0, a).ok());
  EXPECT_NE(a, 0);
  EXPECT_TRUE(std::filesystem::exists(Host("node1/DOORFILE.TMP")));
  struct stat st;
  ASSERT_EQ(::stat(Host("node1/DOORFILE.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  DosFiles other{MakePosixFiles()};
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(other.LockDirectory(Name(other, "NODE1\\doorfile.tmp"), 50, b).error(kDosLockViolation));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(host_.Close(a).ok());
  EXPECT_TRUE(std::filesystem::is_empty(Host("node1")));
  // A file no live door holds: what a killed run leaves.
  WriteHost(Host("node1/DOORFILE.TMP"), "left by a killed run");
  EXPECT_TRUE(other.LockDirectory(Name(other, "node1\\DOORFILE.TMP"), 0, b).ok());
  EXPECT_EQ(ReadHost(Host("node1/DOORFILE.TMP")), "");
  EXPECT_TRUE(other.Close(b).ok());
  EXPECT_TRUE(std::filesystem::is_empty(Host("node1")));
  EXPECT_TRUE(host_.LockDirectory(Name("gone\\DOORFILE.TMP"), 0, b).error(kDosPathNotFound));
}

// A lock of `path` taken by another open file of this process, as a
// reader or another door would hold it (OFD locks belong to the open file).
int LockedElsewhere(const std::string& path, short type, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(PosixFilesTest, TheNodesFileIsItsOwnersAloneUntilItReplacesTheDropFile) {
  // DOORFILE.TMP stays 0600 while it is written, so no reader can open it
  // (nor lock it); it gets DOOR.SYS's mode only just before it takes its
  // place.
  MakeDir("node1");
  WriteHost(Host("node1/DOOR.SYS"), "old");
  ASSERT_EQ(::chmod(Host("node1/DOOR.SYS").c_str(), 0644), 0);
  Handle lock = 0, drop = 0, temp = 0;
  ASSERT_TRUE(host_.LockDirectory(Name("node1\\DOORFILE.TMP"), 0, lock).ok());
  ASSERT_TRUE(host_.Open(Name("node1\\DOOR.SYS"), kAccessRead, drop).ok());
  ASSERT_TRUE(host_.CreateFresh(Name("node1\\DOORFILE.TMP"), drop, temp).ok());
  size_t done = 0;
  ASSERT_TRUE(host_.Write(temp, reinterpret_cast<const uint8_t*>("new"), 3, done).ok());
  struct stat st;
  ASSERT_EQ(::stat(Host("node1/DOORFILE.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(host_.Close(temp).ok());
  ASSERT_TRUE(host_.Close(drop).ok());
  ASSERT_TRUE(host_.Replace(Name("node1\\DOORFILE.TMP"), Name("node1\\DOOR.SYS")).ok());
  ASSERT_EQ(::stat(Host("node1/DOOR.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadHost(Host("node1/DOOR.SYS")), "new");
  EXPECT_TRUE(host_.Close(lock).ok());
}

TEST_F(PosixFilesTest, AKilledRunsFileUnderAReadersLockIsCut) {
  // A shared lock is no door's: the file is a killed run's all the same.
  // Another door's lock (an exclusive one) is waited for.
  MakeDir("node1");
  WriteHost(Host("node1/DOORFILE.TMP"), "left by a killed run");
  ASSERT_EQ(::chmod(Host("node1/DOORFILE.TMP").c_str(), 0644), 0);
  int reader = LockedElsewhere(Host("node1/DOORFILE.TMP"), F_RDLCK, O_RDONLY);
  ASSERT_GE(reader, 0);
  Handle h = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_.LockDirectory(Name("node1\\DOORFILE.TMP"), 10000, h).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(ReadHost(Host("node1/DOORFILE.TMP")), "");
  ::close(reader);
  EXPECT_TRUE(host_.Close(h).ok());
  WriteHost(Host("node1/DOORFILE.TMP"), "a live door's");
  int door = LockedElsewhere(Host("node1/DOORFILE.TMP"), F_WRLCK, O_RDWR);
  ASSERT_GE(door, 0);
  EXPECT_TRUE(host_.LockDirectory(Name("node1\\DOORFILE.TMP"), 30, h).error(kDosLockViolation));
  EXPECT_EQ(ReadHost(Host("node1/DOORFILE.TMP")), "a live door's");
  ::close(door);
}

TEST_F(PosixFilesTest, TheLogsLockFileIsOneOnlyItsWritersCanOpen) {
  // What may stand where the lock file goes, and what the door makes of it:
  // a lock file with the log's write bits only, never anything written
  // through an entry that was there.
  WriteHost(Host("target"), "not to be written");
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool taken;
  };
  const std::string lock = Host("YEARGATE.LOG.lock");
  const std::vector<Case> cases = {
      {"nothing", [] {}, true},
      {"a file with read bits", [&] { WriteHost(lock, ""); ::chmod(lock.c_str(), 0644); }, true},
      {"a file holding bytes", [&] { WriteHost(lock, "x"); ::chmod(lock.c_str(), 0200); }, true},
      {"a link", [&] { ::symlink(Host("target").c_str(), lock.c_str()); }, true},
      {"a FIFO", [&] { ::mkfifo(lock.c_str(), 0666); }, true},
      {"an empty directory", [&] { ::mkdir(lock.c_str(), 0755); }, true},
      {"a directory with an entry",
       [&] {
         ::mkdir(lock.c_str(), 0755);
         WriteHost(lock + "/inside", "");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(lock);
    WriteHost(Host("YEARGATE.LOG"), "");
    ASSERT_EQ(::chmod(Host("YEARGATE.LOG").c_str(), 0644), 0);
    c.plant();
    DosFiles host{MakePosixFiles()};
    Handle h = 0;
    ASSERT_TRUE(host.Open(Name(host, "YEARGATE.LOG"), kAccessReadWrite, h).ok());
    DosStatus locked = host.Lock(h, 0);
    EXPECT_EQ(locked.ok(), c.taken);
    if (c.taken) {
      struct stat st;
      ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0200u);
      EXPECT_EQ(st.st_size, 0);
      EXPECT_TRUE(host.Unlock(h).ok());
    } else {
      EXPECT_TRUE(locked.error(kDosLockViolation));
      EXPECT_EQ(host.LockFault(h), WritersLockFault::kPlanted);
    }
    EXPECT_EQ(ReadHost(Host("target")), "not to be written");
    EXPECT_TRUE(host.Close(h).ok());
  }
}

TEST_F(PosixFilesTest, AReadersLockOnTheLogStandsInTheWayOnlyOfALinkedLog) {
  // The log's own lock is every door's; a reader's shared lock there holds
  // up nothing where the lock file beside the log is the only one (one
  // link), and is refused at once where other links have lock files of
  // their own. Another door's lock is waited for.
  WriteHost(Host("YEARGATE.LOG"), "");
  int reader = LockedElsewhere(Host("YEARGATE.LOG"), F_RDLCK, O_RDONLY);
  ASSERT_GE(reader, 0);
  Handle h = 0;
  ASSERT_TRUE(host_.Open(Name("YEARGATE.LOG"), kAccessReadWrite, h).ok());
  EXPECT_TRUE(host_.Lock(h, 10000).ok());
  EXPECT_TRUE(host_.Unlock(h).ok());
  ASSERT_EQ(::link(Host("YEARGATE.LOG").c_str(), Host("OTHER.LOG").c_str()), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_.Lock(h, 10000).error(kDosLockViolation));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ::close(reader);
  int door = LockedElsewhere(Host("YEARGATE.LOG"), F_WRLCK, O_RDWR);
  ASSERT_GE(door, 0);
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_.Lock(h, 50).error(kDosLockViolation));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  ::close(door);
  EXPECT_TRUE(host_.Lock(h, 0).ok());
  EXPECT_TRUE(host_.Close(h).ok());
}

TEST_F(PosixFilesTest, AnAppendGoesAtTheEndWhereverTheEndIsByThen) {
  // Another writer that no lock reaches appends after the door found the
  // end: the door's bytes still go after its, overwriting nothing.
  WriteHost(Host("YEARGATE.LOG"), "first\r\n");
  Handle h = 0;
  ASSERT_TRUE(host_.Open(Name("YEARGATE.LOG"), kAccessReadWrite, h).ok());
  ASSERT_TRUE(host_.PrepareLock(h).ok());
  uint64_t end = 0;
  ASSERT_TRUE(host_.Seek(h, 0, SeekFrom::kEnd, end).ok());
  EXPECT_EQ(end, 7u);
  std::ofstream(Host("YEARGATE.LOG"), std::ios::binary | std::ios::app) << "other\r\n";
  size_t done = 0;
  uint64_t at = 0;
  ASSERT_TRUE(host_.Append(h, reinterpret_cast<const uint8_t*>("mine\r\n"), 6, done, at).ok());
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(at, 14u);
  EXPECT_EQ(ReadHost(Host("YEARGATE.LOG")), "first\r\nother\r\nmine\r\n");
  EXPECT_TRUE(host_.Close(h).ok());
}

TEST_F(PosixFilesTest, DirectoryThatCannotBeListedIsPassedThroughByItsSpelling) {
  // sub may be passed through but not read (mode 0311 to its owner, 0711
  // as root's test gives it to an ordinary user in a child process).
  MakeDir("sub");
  MakeDir("sub/inner");
  WriteHost(Host("sub/door.sys"), "found");
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Host("sub").c_str(), ::geteuid() == 0 ? 0711 : 0311), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    if (OpenAndReadAll(host_, Name("sub\\door.sys")) != "found") ::_exit(1);
    // Steps 2 and 3 need a listing: without one the name is not found.
    if (OpenAndReadAll(host_, Name("sub\\DOOR.SYS")) != "(error 2)") ::_exit(2);
    FindData data;
    if (!host_.FindFirst(Name("sub\\*.*"), 0, data).error(kDosFileNotFound)) ::_exit(3);
    if (::chdir(Host("sub/inner").c_str()) != 0) ::_exit(11);
    DosFiles inner{MakePosixFiles()};  // a run started there
    WorkingDirectory dir;
    if (!inner.CurrentDirectory(2, dir).ok() || dir.host.back() != "inner") ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFilesTest, DescriptorsLeftOpenAreClosedWithTheHost) {
  WriteHost(Host("data.txt"), "abc");
  int before = OpenDescriptors();
  {
    DosFiles other{MakePosixFiles()};
    Handle h = 0;
    ASSERT_TRUE(other.Open(Name(other, "data.txt"), kAccessRead, h).ok());
    ASSERT_TRUE(other.Create(Name(other, "NEW.TXT"), 0, h).ok());
    // The two files and the working directory, held from its first look.
    EXPECT_EQ(OpenDescriptors(), before + 3);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(PosixFilesTest, ABackslashIsAByteOfAHostNameNeverASeparator) {
  // A directory whose host name holds a backslash is named by no DOS text,
  // but it can be the working directory and hold the door's files.
  MakeDir("a\\b");
  WriteHost(Host("a\\b/YEARGATE.CFG"), "inside");
  ASSERT_EQ(::chdir(Host("a\\b").c_str()), 0);
  DosFiles host{MakePosixFiles()};
  EXPECT_EQ(OpenAndReadAll(host, Name(host, "YEARGATE.CFG")), "inside");
  // Its DOS form holds no separator: the canonical name keeps its parts.
  WorkingDirectory wd;
  ASSERT_TRUE(host.CurrentDirectory(2, wd).ok());
  EXPECT_EQ(wd.dos.substr(wd.dos.rfind('\\') + 1), "AB~1");
  EXPECT_EQ(ReadHost(Host("a\\b/YEARGATE.CFG")), "inside");
}

TEST(FailureFromErrnoTest, MapsHostFailuresOntoDosConditions) {
  const struct {
    int err;
    DosStatus::Kind kind;
    uint16_t code;
    uint16_t extended;
  } cases[] = {
      {ENOENT, DosStatus::Kind::kError, 2, 2},
      {ENOTDIR, DosStatus::Kind::kError, 3, 3},
      {EMFILE, DosStatus::Kind::kError, 4, 4},
      {ENFILE, DosStatus::Kind::kError, 4, 4},
      {EACCES, DosStatus::Kind::kError, 5, 5},
      {EPERM, DosStatus::Kind::kError, 5, 5},
      {ETXTBSY, DosStatus::Kind::kError, 5, 32},
      {EXDEV, DosStatus::Kind::kError, 17, 17},
      {ENOSPC, DosStatus::Kind::kError, 5, 82},
      {EDQUOT, DosStatus::Kind::kError, 5, 82},
      {EROFS, DosStatus::Kind::kCritical, kCritWriteProtected, 19},
      {EIO, DosStatus::Kind::kCritical, kCritGeneralFailure, 31},
  };
  for (const auto& c : cases) {
    HostResult f = FailureFromErrno(c.err);
    EXPECT_EQ(f.status.kind, c.kind) << c.err;
    EXPECT_EQ(f.status.code, c.code) << c.err;
    EXPECT_EQ(f.extended, c.extended) << c.err;
  }
}

}  // namespace
}  // namespace yg
