// What only the Windows host shows, on real files: drive letters, names that
// Windows matches case-blind, the volume's short names (never the door's),
// paths beyond MAX_PATH, the read-only, hidden and system attributes,
// sharing, and names CP437 lacks. What every host does alike is in
// platform_conformance_test.cc, which runs this host as its "win32" world.
#include "platform/win32/win32_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_trap.h"
#include "files/file_name.h"
#include "testing/dos_files_probe.h"
#include "platform/win32/win32_cp437.h"
#include "testing/win32/win32_world.h"
#include "runtime/program.h"

namespace yg {
namespace {

namespace fs = std::filesystem;

// A drive letter that names no drive.
std::optional<uint8_t> MissingDrive() {
  for (uint8_t d = 25; d >= 3; --d) {
    wchar_t root[] = {static_cast<wchar_t>(L'A' + d), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return d;
  }
  return std::nullopt;
}

std::wstring ShortPathOf(const fs::path& path) {
  wchar_t out[MAX_PATH];
  DWORD n = ::GetShortPathNameW(path.c_str(), out, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(out) : std::wstring();
}

// A symbolic link the system shows as one; false where it makes none
// (Wine says it made one and makes nothing).
bool MakeSymbolicLink(const fs::path& link, const std::wstring& target, bool directory = false) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  DWORD own = ::GetFileAttributesW(link.c_str());
  return own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT);
}

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { world.SetUp(); }
  void TearDown() override { world.TearDown(); }
  DosFiles& host() { return world.host; }

  std::optional<FileName> Name(const std::string& text) { return NameOn(host(), text); }
  std::string Canonical(const std::string& text) { return CanonicalOn(host(), text); }
  // The bytes of the file `text` reaches, or the DOS error.
  std::string Reach(const std::string& text) { return ReachOn(host(), text); }
  static std::string ReachOn(DosFiles& on, const std::string& text) {
    std::optional<FileName> name = NameOn(on, text);
    if (!name) return "(bad name)";
    Handle h = 0;
    DosStatus st = on.Open(*name, kAccessRead, h);
    if (!st.ok()) return "(error " + std::to_string(st.code) + ")";
    std::string out;
    uint8_t buf[64];
    size_t done = 0;
    while (on.Read(h, buf, sizeof buf, done).ok() && done > 0) {
      out.append(reinterpret_cast<const char*>(buf), done);
    }
    EXPECT_TRUE(on.Close(h).ok());
    return out;
  }
  // What a run started in `dir` sees: its current directory, and what
  // `text` reaches from there. A host asks for the working directory once,
  // so each run is a host of its own.
  DosStatus CurrentDirectoryOf(const fs::path& dir, WorkingDirectory& out,
                               const std::string& text = "", std::string* reached = nullptr) {
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    EXPECT_TRUE(::SetCurrentDirectoryW(dir.c_str())) << dir;
    DosFiles run(MakeWin32Files());
    DosStatus st = run.CurrentDirectory(run.CurrentDrive(), out);
    if (reached != nullptr) *reached = ReachOn(run, text);
    EXPECT_TRUE(::SetCurrentDirectoryW(saved));
    return st;
  }
  void PutW(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  Win32World world;
};

TEST_F(Win32FilesTest, DrivesAreTheHostsOwn) {
  uint8_t drive = host().CurrentDrive();
  EXPECT_EQ(drive, static_cast<uint8_t>(std::towupper(world.root.wstring()[0]) - L'A'));
  EXPECT_TRUE(host().TestDrive(drive).ok());
  EXPECT_TRUE(host().TestDrive(26).error(kDosInvalidDrive));
  std::optional<uint8_t> missing = MissingDrive();
  ASSERT_TRUE(missing);
  EXPECT_TRUE(host().TestDrive(*missing).error(kDosInvalidDrive));
  WorkingDirectory dir;
  dir.dos = "unchanged";
  EXPECT_TRUE(host().CurrentDirectory(*missing, dir).error(kDosInvalidDrive));
  EXPECT_EQ(dir.dos, "unchanged");
  const std::string letter(1, static_cast<char>('A' + *missing));
  EXPECT_EQ(Canonical(letter + ":\\DOOR.SYS"), "(error 68)");
}

TEST_F(Win32FilesTest, TheWorkingDirectoryIsTakenInLongNamesHoweverItWasEntered) {
  world.Dir("synchronet");
  world.Dir("synchronet/my.node.dir");
  world.Put("synchronet/my.node.dir/DOOR.SYS", "node");
  WorkingDirectory dir;
  ASSERT_TRUE(CurrentDirectoryOf(world.Host("synchronet/my.node.dir"), dir).ok());
  EXPECT_TRUE(dir.dos.ends_with("\\SYNCHRON.ET\\MYNODE~1.DIR")) << dir.dos;
  ASSERT_GE(dir.host.size(), 2u);
  EXPECT_EQ(dir.host.back(), "my.node.dir");
  // Entered by the volume's short names, it is still its long names.
  std::wstring short_path = ShortPathOf(world.Host("synchronet/my.node.dir"));
  if (!short_path.empty()) {
    WorkingDirectory by_short;
    ASSERT_TRUE(CurrentDirectoryOf(short_path, by_short).ok());
    EXPECT_EQ(by_short.host, dir.host);
  }
  wchar_t root[] = {world.root.wstring()[0], L':', L'\\', L'\0'};
  ASSERT_TRUE(CurrentDirectoryOf(root, dir).ok());
  EXPECT_EQ(dir.dos, "");
  EXPECT_TRUE(dir.host.empty());
}

TEST_F(Win32FilesTest, AWorkingDirectoryWithCharactersTheDosCodePageLacksIsUsedAsItIs) {
  // A user name such as Łukasz under C:\Users: the door must find its own files.
  fs::path odd = world.root / L"\u0141ukasz\u96ea";
  ASSERT_TRUE(::CreateDirectoryW(odd.c_str(), nullptr));
  PutW(odd / L"YEARGATE.CFG", "config");
  ASSERT_TRUE(::SetCurrentDirectoryW(odd.c_str()));
  WorkingDirectory dir;
  ASSERT_TRUE(host().CurrentDirectory(host().CurrentDrive(), dir).ok());
  EXPECT_TRUE(dir.dos.ends_with("\\UKASZ~1")) << dir.dos;
  EXPECT_EQ(Reach("YEARGATE.CFG"), "config");
  EXPECT_EQ(Reach("yeargate.cfg"), "config");
  Handle h = 0;
  ASSERT_TRUE(host().Create(*Name("YEARGATE.LOG"), 0, h).ok());
  EXPECT_TRUE(host().Close(h).ok());
  EXPECT_TRUE(fs::exists(odd / L"YEARGATE.LOG"));
}

TEST_F(Win32FilesTest, DirectoriesThatShareADosFormAreEachTheirOwn) {
  // Both are ABCDEFGH.IJK; each can be the door's directory, each by its name.
  world.Dir("abcdefghijk");
  world.Dir("abcdefghijkl");
  world.Put("abcdefghijk/A.TXT", "first");
  world.Put("abcdefghijkl/A.TXT", "second");
  EXPECT_EQ(Reach("abcdefghijkl\\A.TXT"), "second");
  EXPECT_EQ(Reach("ABCDEFGHIJK\\A.TXT"), "first");
  EXPECT_EQ(Reach("ABCDEFGH.IJK\\A.TXT"), "(error 3)");  // answers to both
  HostLocation both = host().Locate(*Name("ABCDEFGH.IJK\\A.TXT"));
  EXPECT_TRUE(both.status.error(kDosPathNotFound));
  ASSERT_EQ(both.several.size(), 2u);
  for (const std::string& path : both.several) {
    EXPECT_FALSE(path.starts_with("\\\\?\\")) << path;
    EXPECT_TRUE(path.starts_with(world.root.string())) << path;
  }
  WorkingDirectory dir;
  std::string reached;
  ASSERT_TRUE(CurrentDirectoryOf(world.Host("abcdefghijkl"), dir, "A.TXT", &reached).ok());
  EXPECT_EQ(dir.host.back(), "abcdefghijkl");
  EXPECT_EQ(reached, "second");
  ASSERT_TRUE(CurrentDirectoryOf(world.Host("abcdefghijk"), dir, "A.TXT", &reached).ok());
  EXPECT_EQ(dir.host.back(), "abcdefghijk");
  EXPECT_EQ(reached, "first");
}

TEST_F(Win32FilesTest, NothingIsMadeReplacedOrRemovedWhereTwoFilesShareTheDosFormTyped) {
  // Windows cannot hold case twins; files sharing a DOS form stand in.
  world.Put("yeargate-log1", "one");
  world.Put("yeargate-log2", "two");
  world.Put("DOORFILE.TMP", "new");
  Handle h = 0;
  EXPECT_TRUE(host().Create(*Name("YEARGATE.-LO"), 0, h).error(kDosFileNotFound));
  EXPECT_TRUE(host().CreateNew(*Name("YEARGATE.-LO"), 0, h).error(kDosFileNotFound));
  EXPECT_TRUE(host().Replace(*Name("DOORFILE.TMP"), *Name("YEARGATE.-LO")).error(kDosFileNotFound));
  EXPECT_TRUE(host().Delete(*Name("YEARGATE.-LO")).error(kDosFileNotFound));
  EXPECT_EQ(world.Names(""),
            (std::vector<std::string>{"DOORFILE.TMP", "yeargate-log1", "yeargate-log2"}));
  EXPECT_EQ(world.Get("yeargate-log1"), "one");
  EXPECT_EQ(world.Get("yeargate-log2"), "two");
  HostLocation both = host().Locate(*Name("YEARGATE.-LO"));
  EXPECT_TRUE(both.status.error(kDosFileNotFound));
  EXPECT_EQ(both.several,
            (std::vector<std::string>{world.Path("yeargate-log1"), world.Path("yeargate-log2")}));
}

TEST_F(Win32FilesTest, NamesMatchCaseBlindAndKeepTheirStoredSpelling) {
  world.Dir("Node1");
  world.Put("Node1/door.sys", "old");
  world.Put("Node1/DOORFILE.TMP", "new");
  EXPECT_EQ(Reach("node1\\DOOR.SYS"), "old");
  EXPECT_EQ(Reach("NODE1\\Door.Sys"), "old");
  EXPECT_EQ(host().Listings(), 0u);  // Windows found them itself
  HostLocation where = host().Locate(*Name("NODE1\\DOOR.SYS"));
  ASSERT_TRUE(where.status.ok());
  EXPECT_EQ(where.path, world.Path("Node1/door.sys"));
  ASSERT_TRUE(host().Replace(*Name("node1\\doorfile.tmp"), *Name("NODE1\\DOOR.SYS")).ok());
  EXPECT_EQ(world.Names("Node1"), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(world.Get("Node1/door.sys"), "new");
  // A new name is made as it is spelled.
  ASSERT_TRUE(host().Rename(*Name("node1\\door.sys"), *Name("NODE1\\Drop.Sys")).ok());
  EXPECT_EQ(world.Names("Node1"), std::vector<std::string>{"Drop.Sys"});
}

TEST_F(Win32FilesTest, TheVolumesShortNamesReachNothingAndAreNeverMadeOrReplaced) {
  world.Put("averylongname.text", "keep me");
  std::wstring short_path = ShortPathOf(world.Host("averylongname.text"));
  if (short_path.empty()) GTEST_SKIP() << "the volume gives no short names";
  std::string short_name = fs::path(short_path).filename().string();
  // The door's own DOS form of that name is another.
  ASSERT_NE(short_name, "AVERYL~1.TEX");
  EXPECT_EQ(Reach(short_name), "(error 2)");
  Handle h = 0;
  EXPECT_TRUE(host().Create(*Name(short_name), 0, h).error(kDosAccessDenied)) << short_name;
  EXPECT_TRUE(host().CreateNew(*Name(short_name), 0, h).error(kDosAccessDenied));
  world.Put("a.tmp", "temp");
  EXPECT_TRUE(host().Rename(*Name("A.TMP"), *Name(short_name)).error(kDosAccessDenied));
  EXPECT_TRUE(host().Replace(*Name("A.TMP"), *Name(short_name)).error(kDosAccessDenied));
  EXPECT_EQ(world.Get("averylongname.text"), "keep me");
  EXPECT_EQ(world.Get("a.tmp"), "temp");
  // Its own DOS form reaches it.
  EXPECT_EQ(Reach("AVERYL~1.TEX"), "keep me");
}

TEST_F(Win32FilesTest, PathsLongerThanMaxPathAreReached) {
  // Six parts of 45 characters: the host path is past MAX_PATH, the
  // canonical name well within its 129 bytes.
  std::wstring path = L"\\\\?\\" + world.root.wstring();
  std::string typed;
  for (int i = 0; i < 6; ++i) {
    std::wstring part = L"level" + std::to_wstring(i) + std::wstring(39, L'x');
    path += L"\\" + part;
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
    typed += fs::path(part).string() + "\\";
  }
  ASSERT_GT(path.size(), static_cast<size_t>(MAX_PATH));
  Handle h = 0;
  ASSERT_TRUE(host().Create(*Name(typed + "DOOR.SYS"), 0, h).ok());
  size_t done = 0;
  ASSERT_TRUE(host().Write(h, reinterpret_cast<const uint8_t*>("deep"), 4, done).ok());
  ASSERT_TRUE(host().Close(h).ok());
  EXPECT_EQ(Reach(typed + "door.sys"), "deep");
  EXPECT_NE(::GetFileAttributesW((path + L"\\DOOR.SYS").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32FilesTest, DeviceNamesAreOrdinaryNamesInTheLongForm) {
  // NUL here is no device: a name the door forms reaches a file or nothing.
  EXPECT_EQ(Reach("NUL"), "(error 2)");
  EXPECT_EQ(Reach("CON.TXT"), "(error 2)");
}

TEST_F(Win32FilesTest, TheReadOnlyAttributeIsMadeAndHonoured) {
  Handle h = 0;
  ASSERT_TRUE(host().Create(*Name("RO.TXT"), kAttrReadOnly, h).ok());
  size_t done = 0;
  EXPECT_TRUE(host().Write(h, reinterpret_cast<const uint8_t*>("abc"), 3, done).ok());
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(host().Close(h).ok());
  EXPECT_TRUE(::GetFileAttributesW(world.Host("RO.TXT").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(host().Open(*Name("RO.TXT"), kAccessWrite, h).error(kDosAccessDenied));
  EXPECT_TRUE(host().Delete(*Name("RO.TXT")).error(kDosAccessDenied));
  EXPECT_TRUE(host().ProbeWrite(*Name("RO.TXT")).error(kDosAccessDenied));
  EXPECT_TRUE(host().ProbeWrite(*Name("NEW.TXT")).ok());
  EXPECT_EQ(world.Get("RO.TXT"), "abc");
}

TEST_F(Win32FilesTest, HiddenAndSystemAttributesAreDosOwn) {
  world.Put("plain.dat", "a");
  world.Put("hidden.dat", "b");
  world.Put("system.dat", "c");
  ASSERT_TRUE(::SetFileAttributesW(world.Host("hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesW(world.Host("system.dat").c_str(), FILE_ATTRIBUTE_SYSTEM));
  auto find_all = [&](uint8_t mask) {
    std::vector<std::string> found;
    FindData data;
    DosStatus st = host().FindFirst(*Name("*.DAT"), mask, data);
    for (; st.ok(); st = host().FindNext(data)) {
      found.push_back(data.name + "/" + std::to_string(data.attributes));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(find_all(0), Names{"PLAIN.DAT/0"});
  EXPECT_EQ(find_all(kAttrHidden | kAttrSystem),
            (Names{"HIDDEN.DAT/2", "PLAIN.DAT/0", "SYSTEM.DAT/4"}));
}

TEST_F(Win32FilesTest, SharingViolationIsAccessDeniedWithItsExtendedError) {
  world.Put("held.txt", "x");
  HANDLE held = ::CreateFileW(world.Host("held.txt").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Handle h = 0;
  EXPECT_TRUE(host().Open(*Name("HELD.TXT"), kAccessRead, h).error(kDosAccessDenied));
  EXPECT_EQ(host().ExtendedError(), kDosSharingViolation);
  ::CloseHandle(held);
  EXPECT_EQ(Reach("HELD.TXT"), "x");
}

TEST_F(Win32FilesTest, NamesAreReadInTheDosCodePage) {
  PutW(world.root / L"caf\u00e9.txt", "code page");
  PutW(world.root / L"\u96ea.txt", "no DOS letter");
  EXPECT_EQ(Reach("CAF\x82.TXT"), "code page");
  EXPECT_EQ(Reach("caf\x82.txt"), "code page");
  EXPECT_EQ(Reach("~1.TXT"), "no DOS letter");  // its DOS form
  EXPECT_EQ(HostBytesFromWide(L"caf\u00e9"), "caf\x82");
  EXPECT_EQ(WideFromHostBytes(HostBytesFromWide(L"\u0141\u96ea.txt")), L"\u0141\u96ea.txt");
  EXPECT_EQ(ShownBytesFromWide(L"\u0141ukasz"), "?ukasz");
  EXPECT_EQ(GlyphsFromDosBytes(std::string("\x00\x01\x07\x0d\x1b\x7f\xdb\xff", 8)),
            L" \u263a\u2022\u266a\u2190\u2302\u2588\u00a0");
}

// A node's YEARGATE.LOG as a symbolic link to a shared log not made yet:
// the first create makes the log it points to, and the link stays a link.
TEST_F(Win32FilesTest, ALinkToALogNotMadeYetMakesTheLog) {
  if (!::CreateSymbolicLinkW(world.Host("yeargate.log").c_str(), L"shared.log",
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
  }
  DWORD own = ::GetFileAttributesW(world.Host("yeargate.log").c_str());
  if (own == INVALID_FILE_ATTRIBUTES || !(own & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Wine says it made the link and makes nothing.
    GTEST_SKIP() << "the system does not show a link to nothing";
  }
  Handle h = 0;
  ASSERT_TRUE(host().CreateNew(*Name("YEARGATE.LOG"), 0, h).ok());
  size_t done = 0;
  ASSERT_TRUE(host().Write(h, reinterpret_cast<const uint8_t*>("line"), 4, done).ok());
  EXPECT_TRUE(host().Close(h).ok());
  EXPECT_EQ(world.Get("shared.log"), "line");
  EXPECT_TRUE(::GetFileAttributesW(world.Host("yeargate.log").c_str()) &
              FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(host().CreateNew(*Name("YEARGATE.LOG"), 0, h).error(kDosFileExists));
  EXPECT_EQ(Reach("yeargate.log"), "line");
  // Followed only as the door's own link, the target is made new, the same.
  ASSERT_TRUE(MakeSymbolicLink(world.Host("node2.log"), L"shared2.log"));
  FileName guarded = *Name("NODE2.LOG");
  guarded.own_links_only = true;
  ASSERT_TRUE(host().CreateNew(guarded, 0, h).ok());
  EXPECT_TRUE(host().Close(h).ok());
  EXPECT_EQ(world.Get("shared2.log"), "");
  EXPECT_TRUE(::GetFileAttributesW(world.Host("node2.log").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(Win32FilesTest, HandlesLeftOpenAreClosedWithTheHost) {
  world.Put("data.txt", "abc");
  auto can_hold_alone = [&](const char* rel) {
    HANDLE f = ::CreateFileW(world.Host(rel).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(f);
    return true;
  };
  {
    DosFiles other(MakeWin32Files());
    Handle h = 0;
    ASSERT_TRUE(other.Open(*Name("DATA.TXT"), kAccessRead, h).ok());
    ASSERT_TRUE(other.Create(*Name("NEW.TXT"), 0, h).ok());
    EXPECT_FALSE(can_hold_alone("data.txt"));
    EXPECT_FALSE(can_hold_alone("NEW.TXT"));
  }
  EXPECT_TRUE(can_hold_alone("data.txt"));
  EXPECT_TRUE(can_hold_alone("NEW.TXT"));
}

// Whatever stands as DOORFILE.TMP is cut as the entry it is, and the new
// file is made in its place; a link's target is never written or removed.
TEST_F(Win32FilesTest, APlantedTempFileIsCutWithoutTouchingWhatItLinksTo) {
  world.Put("DOOR.SYS", "drop");
  world.Put("outside", "keep");
  world.Dir("outdir");
  world.Put("outdir/inner", "kept");
  const fs::path tmp = world.Host("DOORFILE.TMP");
  const struct {
    const char* planted;
    std::function<bool()> plant;
  } cases[] = {
      {"a stale file", [&] { world.Put("DOORFILE.TMP", "stale"); return true; }},
      {"a hard link to a file outside",
       [&] { return ::CreateHardLinkW(tmp.c_str(), world.Host("outside").c_str(), nullptr) != 0; }},
      {"a symbolic link to a file outside",
       [&] { return MakeSymbolicLink(tmp, world.Host("outside").wstring()); }},
      {"a symbolic link to nothing", [&] { return MakeSymbolicLink(tmp, L"made"); }},
      {"a directory symbolic link",
       [&] { return MakeSymbolicLink(tmp, world.Host("outdir").wstring(), true); }},
  };
  Handle like = 0;
  ASSERT_TRUE(host().Open(*Name("DOOR.SYS"), kAccessRead, like).ok());
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    if (!c.plant()) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.planted;
      continue;
    }
    Handle h = 0;
    ASSERT_TRUE(host().CreateFresh(*Name("DOORFILE.TMP"), like, h).ok());
    size_t done = 0;
    EXPECT_TRUE(host().Write(h, reinterpret_cast<const uint8_t*>("new"), 3, done).ok());
    EXPECT_TRUE(host().Close(h).ok());
    DWORD attributes = ::GetFileAttributesW(tmp.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY), 0u);
    EXPECT_EQ(world.Get("DOORFILE.TMP"), "new");
    EXPECT_EQ(world.Get("outside"), "keep");
    EXPECT_EQ(world.Get("outdir/inner"), "kept");
    EXPECT_FALSE(fs::exists(world.Host("made")));
    ASSERT_TRUE(::DeleteFileW(tmp.c_str()));
  }
  // A real directory is refused, as DOS's create refuses it, and kept.
  world.Dir("DOORFILE.TMP");
  Handle h = 0;
  EXPECT_TRUE(host().CreateFresh(*Name("DOORFILE.TMP"), like, h).error(kDosAccessDenied));
  EXPECT_TRUE(fs::is_directory(tmp));
  EXPECT_TRUE(host().Close(like).ok());
  if (!skipped.empty()) GTEST_SKIP() << "no symbolic links here, not tried: " << skipped;
}

// The log and the configuration follow the door's own links (a test makes
// links as its own account) to their final target, and never a link that
// stands where that target was.
TEST_F(Win32FilesTest, OwnLinksAreFollowedToTheirTargetAndNoFurther) {
  world.Dir("shared");
  world.Put("shared/YEARGATE.LOG", "shared");
  if (!MakeSymbolicLink(world.Host("hop"), L"shared\\..\\shared\\YEARGATE.LOG") ||
      !MakeSymbolicLink(world.Host("YEARGATE.LOG"), world.Host("hop").wstring())) {
    GTEST_SKIP() << "no symbolic links here";
  }
  FileName guarded = *Name("YEARGATE.LOG");
  guarded.own_links_only = true;
  guarded.regular_only = true;
  EXPECT_EQ(ReachOn(host(), "YEARGATE.LOG"), "shared");
  Handle h = 0;
  ASSERT_TRUE(host().Open(guarded, kAccessReadWrite, h).ok());
  uint8_t buf[16];
  size_t done = 0;
  EXPECT_TRUE(host().Read(h, buf, sizeof buf, done).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), done), "shared");
  EXPECT_TRUE(host().Close(h).ok());
  EXPECT_TRUE(host().ProbeWrite(guarded).ok());
  std::string target;
  std::unique_ptr<HostFiles> files = MakeWin32Files();
  ASSERT_TRUE(files->FollowOwnLinks("\\\\?\\" + world.Path("YEARGATE.LOG"), target).ok());
  EXPECT_EQ(target, "\\\\?\\" + world.Path("shared\\YEARGATE.LOG"));
  std::unique_ptr<HostFile> file;
  EXPECT_TRUE(files->Open("\\\\?\\" + world.Path("hop"), kAccessRead, Follow::kNo, file)
                  .error(kDosPathNotFound));
}

// Reparse data as FSCTL_GET_REPARSE_POINT gives it, and the path it leads to.
TEST(ReparseTargetTest, LinksLeadWhereWindowsTakesThem) {
  auto data = [](uint32_t tag, const std::wstring& name, uint32_t flags) {
    const bool symlink = tag == IO_REPARSE_TAG_SYMLINK;
    std::vector<uint8_t> out(symlink ? 20 : 16);
    auto put = [&out](size_t at, uint32_t v, size_t bytes) {
      for (size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, tag, 4);
    put(4, static_cast<uint32_t>(out.size() - 8 + name.size() * 4), 2);
    put(8, 0, 2);                                              // the substitute name
    put(10, static_cast<uint32_t>(name.size() * 2), 2);
    put(12, static_cast<uint32_t>(name.size() * 2), 2);        // the print name after it
    put(14, static_cast<uint32_t>(name.size() * 2), 2);
    if (symlink) put(16, flags, 4);
    for (int twice = 0; twice < 2; ++twice) {
      for (wchar_t c : name) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
      }
    }
    return out;
  };
  const std::wstring link = L"\\\\?\\C:\\BBS\\node1\\YEARGATE.LOG";
  const struct {
    uint32_t tag;
    std::wstring name;
    uint32_t flags;
    std::wstring expected;
  } cases[] = {
      {IO_REPARSE_TAG_SYMLINK, L"\\??\\D:\\logs\\all.log", 0, L"\\\\?\\D:\\logs\\all.log"},
      {IO_REPARSE_TAG_SYMLINK, L"..\\shared\\.\\all.log", 1, L"\\\\?\\C:\\BBS\\shared\\all.log"},
      {IO_REPARSE_TAG_SYMLINK, L"all.log", 1, L"\\\\?\\C:\\BBS\\node1\\all.log"},
      {IO_REPARSE_TAG_SYMLINK, L"\\logs\\all.log", 1, L"\\\\?\\C:\\logs\\all.log"},
      {IO_REPARSE_TAG_SYMLINK, L"..\\..\\..\\..\\all.log", 1, L"\\\\?\\C:\\all.log"},
      {IO_REPARSE_TAG_SYMLINK, L"\\??\\UNC\\server\\share\\all.log", 0,
       L"\\\\?\\UNC\\server\\share\\all.log"},
      {IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\C:\\BBS\\shared\\", 0, L"\\\\?\\C:\\BBS\\shared"},
      {IO_REPARSE_TAG_SYMLINK, L"\\Device\\HarddiskVolume2\\all.log", 0, L""},  // NT only
      {0x9000001Au, L"\\??\\C:\\cloud", 0, L""},  // a cloud file: no link
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> d = data(c.tag, c.name, c.flags);
    EXPECT_EQ(ReparseTarget(link, d.data(), d.size()), c.expected) << fs::path(c.name).string();
  }
  // Data cut short names nothing.
  std::vector<uint8_t> cut = data(IO_REPARSE_TAG_SYMLINK, L"all.log", 1);
  EXPECT_EQ(ReparseTarget(link, cut.data(), 25), L"");
  EXPECT_EQ(ReparseTarget(link, cut.data(), 10), L"");
}

// One door at a time per directory: the lock is the exclusive create of
// DOORFILE.TMP, held locked by its maker. A second door waits for it, other
// directories do not; a file no live door holds (a killed run's) is cut and
// made again; giving the lock up removes the file.
TEST_F(Win32FilesTest, OneDirectoryLockAtATimeLeavingNothingBehind) {
  world.Dir("node1");
  world.Dir("node2");
  Handle a = 0, b = 0;
  ASSERT_TRUE(host().LockDirectory(*Name("node1\\DOORFILE.TMP"), 0, a).ok());
  EXPECT_NE(a, 0);
  EXPECT_EQ(world.Names("node1"), std::vector<std::string>{"DOORFILE.TMP"});
  DosFiles other(MakeWin32Files());
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(
      other.LockDirectory(*NameOn(other, "NODE1\\doorfile.tmp"), 50, b).error(kDosLockViolation));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  ASSERT_TRUE(other.LockDirectory(*NameOn(other, "node2\\DOORFILE.TMP"), 0, b).ok());
  EXPECT_TRUE(other.Close(b).ok());
  EXPECT_TRUE(host().Close(a).ok());
  EXPECT_TRUE(world.Names("node1").empty());
  EXPECT_TRUE(world.Names("node2").empty());
  // What a killed run leaves: a file nobody holds a lock on.
  world.Put("node1/DOORFILE.TMP", "left by a killed run");
  EXPECT_TRUE(other.LockDirectory(*NameOn(other, "node1\\DOORFILE.TMP"), 0, b).ok());
  EXPECT_EQ(world.Get("node1/DOORFILE.TMP"), "");
  EXPECT_TRUE(other.Close(b).ok());
  EXPECT_TRUE(world.Names("node1").empty());
  // One a program holds without sharing it counts as held: nothing is cut.
  world.Put("node1/DOORFILE.TMP", "held");
  HANDLE alone = ::CreateFileW(world.Host("node1/DOORFILE.TMP").c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(alone, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(
      other.LockDirectory(*NameOn(other, "node1\\DOORFILE.TMP"), 0, b).error(kDosLockViolation));
  ::CloseHandle(alone);
  EXPECT_EQ(world.Get("node1/DOORFILE.TMP"), "held");
  ASSERT_TRUE(::DeleteFileW(world.Host("node1/DOORFILE.TMP").c_str()));
  EXPECT_TRUE(host().LockDirectory(*Name("gone\\DOORFILE.TMP"), 0, b).error(kDosPathNotFound));
}

// The run's own steps while it holds the lock: a second door may open the
// live DOORFILE.TMP to try its lock, and the replace moves it over DOOR.SYS
// while the lock's handle is still open on it.
TEST_F(Win32FilesTest, TheLockedTempFileReplacesTheDropFileWhileOthersTryIt) {
  world.Dir("node1");
  world.Put("node1/door.sys", "old");
  Handle lock = 0, like = 0, temp = 0;
  ASSERT_TRUE(host().LockDirectory(*Name("NODE1\\DOORFILE.TMP"), 0, lock).ok());
  ASSERT_TRUE(host().Open(*Name("NODE1\\DOOR.SYS"), kAccessRead, like).ok());
  ASSERT_TRUE(host().CreateFresh(*Name("NODE1\\DOORFILE.TMP"), like, temp).ok());
  size_t done = 0;
  ASSERT_TRUE(host().Write(temp, reinterpret_cast<const uint8_t*>("new"), 3, done).ok());
  ASSERT_TRUE(host().Close(temp).ok());
  ASSERT_TRUE(host().Close(like).ok());
  HANDLE tries = ::CreateFileW(world.Host("node1/DOORFILE.TMP").c_str(),
                               GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(tries, INVALID_HANDLE_VALUE) << ::GetLastError();
  OVERLAPPED whole = {};
  EXPECT_FALSE(::LockFileEx(tries, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                            MAXDWORD, &whole));
  ::CloseHandle(tries);
  DosFiles other(MakeWin32Files());
  Handle waits = 0;
  EXPECT_TRUE(other.LockDirectory(*NameOn(other, "node1\\DOORFILE.TMP"), 0, waits)
                  .error(kDosLockViolation));
  ASSERT_TRUE(host().Replace(*Name("NODE1\\DOORFILE.TMP"), *Name("NODE1\\DOOR.SYS")).ok());
  EXPECT_EQ(world.Names("node1"), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(world.Get("node1/door.sys"), "new");
  EXPECT_TRUE(host().Close(lock).ok());
  EXPECT_EQ(world.Names("node1"), std::vector<std::string>{"door.sys"});
  ASSERT_TRUE(other.LockDirectory(*NameOn(other, "node1\\DOORFILE.TMP"), 0, waits).ok());
  EXPECT_TRUE(other.Close(waits).ok());
}

// A DOORFILE.TMP moved away under the door, or another put in its place, is
// not what the run wrote: nothing is replaced and nothing of it removed.
TEST_F(Win32FilesTest, ATempFileThatIsNoLongerTheRunsReplacesNothing) {
  for (const char* node : {"moved", "planted"}) {
    const bool planted = std::string(node) == "planted";
    SCOPED_TRACE(planted ? "another file put in its place" : "moved away");
    world.Dir(node);
    world.Put(std::string(node) + "/DOOR.SYS", "old");
    const std::string temp = std::string(node) + "\\DOORFILE.TMP";
    Handle lock = 0;
    ASSERT_TRUE(host().LockDirectory(*Name(temp), 0, lock).ok());
    ASSERT_TRUE(::MoveFileExW(world.Host(temp).c_str(), world.Host(temp + ".away").c_str(), 0));
    if (planted) world.Put(temp, "planted");
    EXPECT_FALSE(host().Replace(*Name(temp), *Name(std::string(node) + "\\DOOR.SYS")).ok());
    EXPECT_EQ(world.Get(std::string(node) + "/DOOR.SYS"), "old");
    EXPECT_TRUE(host().Close(lock).ok());
    EXPECT_EQ(world.Get(temp), planted ? std::optional<std::string>("planted") : std::nullopt);
    EXPECT_EQ(world.Get(temp + ".away"), "");
  }
}

// The node directory is held from the lock to the end of the run: neither
// it nor a directory above it can be renamed or removed, so no other
// directory can be put in its place; the door's own replace in it works.
TEST_F(Win32FilesTest, TheLockedDirectoryCannotBeMovedWhileTheDoorRuns) {
  world.Dir("bbs");
  world.Dir("bbs/node1");
  world.Dir("other");
  world.Put("bbs/node1/DOOR.SYS", "old");
  auto moves = [&](const char* from, const char* to) {
    bool moved = ::MoveFileExW(world.Host(from).c_str(), world.Host(to).c_str(), 0) != 0;
    if (moved) ::MoveFileExW(world.Host(to).c_str(), world.Host(from).c_str(), 0);
    return moved;
  };
  {
    DosFiles door(MakeWin32Files());
    Handle lock = 0;
    ASSERT_TRUE(door.LockDirectory(*NameOn(door, "BBS\\NODE1\\DOORFILE.TMP"), 0, lock).ok());
    EXPECT_FALSE(moves("bbs/node1", "bbs/node1.old"));
    EXPECT_FALSE(moves("bbs", "bbs.old"));
    EXPECT_FALSE(::RemoveDirectoryW(world.Host("bbs/node1").c_str()));
    EXPECT_TRUE(moves("other", "other.new"));  // others are not held
    Handle like = 0, temp = 0;
    ASSERT_TRUE(door.Open(*NameOn(door, "BBS\\NODE1\\DOOR.SYS"), kAccessRead, like).ok());
    ASSERT_TRUE(door.CreateFresh(*NameOn(door, "BBS\\NODE1\\DOORFILE.TMP"), like, temp).ok());
    EXPECT_TRUE(door.Close(temp).ok());
    EXPECT_TRUE(door.Close(like).ok());
    ASSERT_TRUE(door.Replace(*NameOn(door, "BBS\\NODE1\\DOORFILE.TMP"),
                             *NameOn(door, "BBS\\NODE1\\DOOR.SYS"))
                    .ok());
    EXPECT_TRUE(door.Close(lock).ok());
    // Held until the door ends, its lock given up or not.
    EXPECT_FALSE(moves("bbs/node1", "bbs/node1.old"));
  }
  EXPECT_EQ(world.Get("bbs/node1/DOOR.SYS"), "");
  EXPECT_TRUE(moves("bbs/node1", "bbs/node1.old"));
  EXPECT_TRUE(moves("bbs", "bbs.old"));
}

// The identity of a file, as an open handle and a look at its name give it:
// the same file through either, a new file under the name another.
TEST_F(Win32FilesTest, IdentitiesTellFilesApart) {
  std::unique_ptr<HostFiles> files = MakeWin32Files();
  const std::string path = "\\\\?\\" + world.Path("a.txt");
  std::unique_ptr<HostFile> file;
  ASSERT_TRUE(files->Create(path, CreateHow::kExclusive, false, file).ok());
  FileId made, seen;
  ASSERT_TRUE(file->Identity(made).ok());
  EXPECT_TRUE(made.known);
  EntryInfo info;
  ASSERT_TRUE(files->Stat(path, Follow::kNo, info).ok());
  EXPECT_TRUE(info.id.known);
  EXPECT_FALSE(info.id.Differs(made));
  // Another name of the same file is the same file; it also keeps the
  // first file in being, so the next one cannot take over its number.
  ASSERT_TRUE(::CreateHardLinkW(world.Host("b.txt").c_str(), world.Host("a.txt").c_str(), nullptr));
  ASSERT_TRUE(files->Stat("\\\\?\\" + world.Path("b.txt"), Follow::kNo, info).ok());
  EXPECT_FALSE(info.id.Differs(made));
  file.reset();
  ASSERT_TRUE(files->Delete(path).ok());
  ASSERT_TRUE(files->Create(path, CreateHow::kExclusive, false, file).ok());
  ASSERT_TRUE(file->Identity(seen).ok());
  EXPECT_TRUE(seen.Differs(made));
  ASSERT_TRUE(files->Stat(path, Follow::kYes, info).ok());
  EXPECT_TRUE(info.id.Differs(made));
  EXPECT_FALSE(info.id.Differs(seen));
}

// A held lock is seen without waiting, and the look leaves none behind.
TEST_F(Win32FilesTest, ALockIsProbedAndLeftAsItWas) {
  std::unique_ptr<HostFiles> files = MakeWin32Files();
  const std::string path = "\\\\?\\" + world.Path("DOORFILE.TMP");
  std::unique_ptr<HostFile> holder, prober;
  ASSERT_TRUE(files->Create(path, CreateHow::kPrivate, false, holder).ok());
  ASSERT_TRUE(files->Open(path, kAccessRead, Follow::kNo, prober).ok());
  bool held = true, taken = false;
  ASSERT_TRUE(prober->ProbeLock(held).ok());
  EXPECT_FALSE(held);
  ASSERT_TRUE(holder->TryLock(taken).ok());
  ASSERT_TRUE(taken);
  ASSERT_TRUE(prober->ProbeLock(held).ok());
  EXPECT_TRUE(held);
  ASSERT_TRUE(holder->Unlock().ok());
  ASSERT_TRUE(prober->ProbeLock(held).ok());
  EXPECT_FALSE(held);
  ASSERT_TRUE(holder->TryLock(taken).ok());
  EXPECT_TRUE(taken);
}

// A working directory and a node directory both past MAX_PATH: the door
// finds its configuration, makes its log, takes the node's lock and
// replaces DOOR.SYS there, as it does nearer the root.
TEST_F(Win32FilesTest, AWorkingDirectoryAndANodePastMaxPathAreHeldAndWorkedIn) {
  std::vector<std::wstring> made;
  struct Remove {  // fs::remove_all stops at MAX_PATH
    std::vector<std::wstring>& dirs;
    const fs::path& back;
    ~Remove() {
      ::SetCurrentDirectoryW(back.c_str());
      for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        for (const wchar_t* f : {L"YEARGATE.CFG", L"YEARGATE.LOG", L"DOOR.SYS", L"DOORFILE.TMP"}) {
          ::DeleteFileW((*it + L"\\" + f).c_str());
        }
        ::RemoveDirectoryW(it->c_str());
      }
    }
  } remove{made, world.root};
  auto deep = [&](const std::wstring& top, std::string& typed) {
    std::wstring path = L"\\\\?\\" + world.root.wstring() + L"\\" + top;
    EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
    made.push_back(path);
    typed = fs::path(top).string();
    for (int i = 0; i < 6; ++i) {
      std::wstring part = top + L"-level" + std::to_wstring(i) + std::wstring(39, L'x');
      path += L"\\" + part;
      EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
      made.push_back(path);
      typed += "\\" + fs::path(part).string();
    }
    EXPECT_GT(path.size() - 4, static_cast<size_t>(MAX_PATH));
    return path;
  };
  std::string door_typed, node_typed;
  const std::wstring door = deep(L"door", door_typed);
  const std::wstring node = deep(L"node", node_typed);
  PutW(door + L"\\YEARGATE.CFG", "config");
  PutW(node + L"\\DOOR.SYS", "old");
  if (!::SetCurrentDirectoryW(door.c_str())) {
    GTEST_SKIP() << "this system keeps no current directory past MAX_PATH (error "
                 << ::GetLastError() << ")";
  }
  {
    DosFiles run(MakeWin32Files());
    WorkingDirectory dir;
    ASSERT_TRUE(run.CurrentDirectory(run.CurrentDrive(), dir).ok());
    EXPECT_EQ(dir.host.back(), fs::path(door).filename().string());
    EXPECT_EQ(ReachOn(run, "YEARGATE.CFG"), "config");
    Handle log = 0, lock = 0, like = 0, temp = 0;
    ASSERT_TRUE(run.CreateNew(*NameOn(run, "YEARGATE.LOG"), 0, log).ok());
    EXPECT_TRUE(run.Close(log).ok());
    const std::string at = "\\" + world.root.relative_path().string() + "\\" + node_typed + "\\";
    ASSERT_TRUE(run.LockDirectory(*NameOn(run, at + "DOORFILE.TMP"), 0, lock).ok());
    ASSERT_TRUE(run.Open(*NameOn(run, at + "DOOR.SYS"), kAccessRead, like).ok());
    ASSERT_TRUE(run.CreateFresh(*NameOn(run, at + "DOORFILE.TMP"), like, temp).ok());
    size_t done = 0;
    ASSERT_TRUE(run.Write(temp, reinterpret_cast<const uint8_t*>("new"), 3, done).ok());
    EXPECT_TRUE(run.Close(temp).ok());
    EXPECT_TRUE(run.Close(like).ok());
    ASSERT_TRUE(run.Replace(*NameOn(run, at + "DOORFILE.TMP"), *NameOn(run, at + "DOOR.SYS")).ok());
    EXPECT_TRUE(run.Close(lock).ok());
  }
  std::ifstream in(fs::path(node + L"\\DOOR.SYS"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_NE(::GetFileAttributesW((door + L"\\YEARGATE.LOG").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesW((node + L"\\DOORFILE.TMP").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FailureFromWin32Test, MapsHostFailuresOntoDosConditions) {
  const struct {
    unsigned long err;
    DosStatus::Kind kind;
    uint16_t code;
    uint16_t extended;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, DosStatus::Kind::kError, 2, 2},
      {ERROR_PATH_NOT_FOUND, DosStatus::Kind::kError, 3, 3},
      {ERROR_TOO_MANY_OPEN_FILES, DosStatus::Kind::kError, 4, 4},
      {ERROR_ACCESS_DENIED, DosStatus::Kind::kError, 5, 5},
      {ERROR_NOT_SAME_DEVICE, DosStatus::Kind::kError, 17, 17},
      {ERROR_SHARING_VIOLATION, DosStatus::Kind::kError, 5, 32},
      {ERROR_LOCK_VIOLATION, DosStatus::Kind::kError, 5, 33},
      {ERROR_DISK_FULL, DosStatus::Kind::kError, 5, 82},
      {ERROR_CANNOT_MAKE, DosStatus::Kind::kError, 5, 82},
      {ERROR_ALREADY_EXISTS, DosStatus::Kind::kError, 5, 5},
      {ERROR_INVALID_NAME, DosStatus::Kind::kError, 3, 3},
      {ERROR_DIRECTORY, DosStatus::Kind::kError, 3, 3},
      {ERROR_FILENAME_EXCED_RANGE, DosStatus::Kind::kError, kDosNameTooLong, kDosNameTooLong},
      {ERROR_BAD_NETPATH, DosStatus::Kind::kError, 3, 3},
      {ERROR_NEGATIVE_SEEK, DosStatus::Kind::kError, 1, 1},
      {ERROR_WRITE_PROTECT, DosStatus::Kind::kCritical, kCritWriteProtected, 19},
      {ERROR_BAD_UNIT, DosStatus::Kind::kCritical, kCritUnknownUnit, 20},
      {ERROR_NOT_READY, DosStatus::Kind::kCritical, kCritNotReady, 21},
      {ERROR_NO_MEDIA_IN_DRIVE, DosStatus::Kind::kCritical, kCritNotReady, 21},
      {ERROR_OUT_OF_PAPER, DosStatus::Kind::kCritical, kCritOutOfPaper, 28},
      {ERROR_WRITE_FAULT, DosStatus::Kind::kCritical, kCritWriteFault, 29},
      {ERROR_GEN_FAILURE, DosStatus::Kind::kCritical, kCritGeneralFailure, 31},
      {ERROR_UNRECOGNIZED_MEDIA, DosStatus::Kind::kCritical, kCritUnknownMedia, 26},
      {ERROR_WRONG_DISK, DosStatus::Kind::kCritical, 15, 34},
      {ERROR_IO_DEVICE, DosStatus::Kind::kCritical, kCritGeneralFailure, 31},
  };
  for (const auto& c : cases) {
    HostResult r = FailureFromWin32(c.err);
    EXPECT_EQ(r.status.kind, c.kind) << c.err;
    EXPECT_EQ(r.status.code, c.code) << c.err;
    EXPECT_EQ(r.extended, c.extended) << c.err;
  }
}

}  // namespace
}  // namespace yg
