// The Win32 file services on real files in a temporary directory.
#include "platform/win32/win32_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_host.h"

namespace yg {
namespace {

namespace fs = std::filesystem;

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::wstring> HostNames(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A drive letter that names no drive.
std::optional<uint8_t> MissingDrive() {
  for (uint8_t d = 25; d >= 3; --d) {
    wchar_t root[] = {static_cast<wchar_t>(L'A' + d), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return d;
  }
  return std::nullopt;
}

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    wchar_t long_temp[MAX_PATH];
    DWORD n = ::GetLongPathNameW(temp, long_temp, MAX_PATH);
    fs::path base = n > 0 && n < MAX_PATH ? long_temp : temp;
    for (unsigned i = ::GetTickCount() % 100000;; ++i) {
      root_ = base / ("yg" + std::to_string(i));
      if (::CreateDirectoryW(root_.c_str(), nullptr)) break;
      ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    std::string dir;
    ASSERT_TRUE(DosCurrentDirectoryOf(root_, dir).ok());
    dos_root_ = std::string(1, static_cast<char>('A' + drive_)) + ":\\" + dir;
  }
  void TearDown() override {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_, ignored);
  }

  // The current directory the host reports while `dir` is the working one.
  DosStatus DosCurrentDirectoryOf(const fs::path& dir, std::string& out) {
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    EXPECT_TRUE(::SetCurrentDirectoryW(dir.c_str()));
    drive_ = host_.CurrentDrive();
    DosStatus st = host_.CurrentDirectory(drive_, out);
    EXPECT_TRUE(::SetCurrentDirectoryW(saved));
    return st;
  }

  fs::path Host(const std::wstring& rel) const { return root_ / rel; }
  std::string Dos(const std::string& rel) const { return dos_root_ + "\\" + rel; }
  void MakeDir(const std::wstring& rel) { ASSERT_TRUE(::CreateDirectoryW(Host(rel).c_str(), nullptr)); }
  void SetAttributes(const std::wstring& rel, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesW(Host(rel).c_str(), attributes));
  }
  void MakeReadOnly(const std::wstring& rel, const std::string& bytes) {
    WriteHost(Host(rel), bytes);
    SetAttributes(rel, FILE_ATTRIBUTE_READONLY);
  }

  std::string ReadAll(Handle h) {
    std::string out;
    uint8_t buf[64];
    for (;;) {
      size_t done = 0;
      EXPECT_TRUE(host_.Read(h, buf, sizeof buf, done).ok());
      if (done == 0) return out;
      out.append(reinterpret_cast<const char*>(buf), done);
    }
  }

  std::string OpenAndReadAll(const std::string& dos_name) {
    Handle h = 0;
    DosStatus st = host_.Open(dos_name, kAccessRead, h);
    if (!st.ok()) return "(error " + std::to_string(st.code) + ")";
    std::string out = ReadAll(h);
    EXPECT_TRUE(host_.Close(h).ok());
    return out;
  }

  DosStatus WriteText(Handle h, const std::string& text, size_t& done) {
    return host_.Write(h, reinterpret_cast<const uint8_t*>(text.data()), text.size(), done);
  }

  fs::path root_;
  std::string dos_root_;
  uint8_t drive_ = 2;
  Win32Host host_;
};

TEST_F(Win32FilesTest, DrivesAreTheHostsOwn) {
  EXPECT_LT(drive_, 26);
  EXPECT_TRUE(host_.TestDrive(drive_).ok());
  EXPECT_TRUE(host_.TestDrive(26).error(kDosInvalidDrive));
  std::optional<uint8_t> missing = MissingDrive();
  ASSERT_TRUE(missing);
  EXPECT_TRUE(host_.TestDrive(*missing).error(kDosInvalidDrive));
  std::string dir = "unchanged";
  EXPECT_TRUE(host_.CurrentDirectory(*missing, dir).error(kDosInvalidDrive));
  EXPECT_EQ(dir, "unchanged");
}

TEST_F(Win32FilesTest, CurrentDirectoryIsWrittenWithDosNames) {
  MakeDir(L"synchronet");
  MakeDir(L"synchronet\\node1");
  MakeDir(L"my.node.dir");
  std::string dir;
  ASSERT_TRUE(DosCurrentDirectoryOf(Host(L"synchronet\\node1"), dir).ok());
  EXPECT_EQ(std::string(1, static_cast<char>('A' + drive_)) + ":\\" + dir,
            Dos("SYNCHRON.ET\\NODE1"));
  // However the working directory was spelt.
  ASSERT_TRUE(DosCurrentDirectoryOf(Host(L"SYNCHRONET\\Node1"), dir).ok());
  EXPECT_TRUE(dir.ends_with("\\SYNCHRON.ET\\NODE1")) << dir;
  wchar_t short_path[MAX_PATH];
  if (::GetShortPathNameW(Host(L"my.node.dir").c_str(), short_path, MAX_PATH) > 0) {
    ASSERT_TRUE(DosCurrentDirectoryOf(short_path, dir).ok());
    EXPECT_TRUE(dir.ends_with("\\MYNODE~1.DIR")) << dir;
  }
  wchar_t root[] = {static_cast<wchar_t>(L'A' + drive_), L':', L'\\', L'\0'};
  ASSERT_TRUE(DosCurrentDirectoryOf(root, dir).ok());
  EXPECT_EQ(dir, "");
}

TEST_F(Win32FilesTest, CurrentDirectoryThatAnotherEntryAnswersForIsRefused) {
  // Both are ABCDEFGH.IJK; that name opens the first, so the second cannot
  // be given as the door's directory.
  MakeDir(L"abcdefghijk");
  MakeDir(L"abcdefghijkl");
  std::string dir;
  EXPECT_TRUE(DosCurrentDirectoryOf(Host(L"abcdefghijk"), dir).ok());
  EXPECT_TRUE(DosCurrentDirectoryOf(Host(L"abcdefghijkl"), dir).error(kDosPathNotFound));
}

TEST_F(Win32FilesTest, CreateWriteSeekReadAndClose) {
  Handle h = 0;
  ASSERT_TRUE(host_.Create(Dos("DOORFILE.TMP"), 0, h).ok());
  EXPECT_EQ(h, 5);
  EXPECT_EQ(HostNames(root_), std::vector<std::wstring>{L"DOORFILE.TMP"});
  size_t done = 0;
  ASSERT_TRUE(WriteText(h, "hello world", done).ok());
  EXPECT_EQ(done, 11u);

  uint64_t pos = 99;
  ASSERT_TRUE(host_.Seek(h, 0, SeekFrom::kStart, pos).ok());
  EXPECT_EQ(pos, 0u);
  uint8_t buf[16];
  ASSERT_TRUE(host_.Read(h, buf, 5, done).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), done), "hello");
  ASSERT_TRUE(host_.Seek(h, 1, SeekFrom::kCurrent, pos).ok());
  EXPECT_EQ(pos, 6u);
  ASSERT_TRUE(host_.Seek(h, -5, SeekFrom::kEnd, pos).ok());
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(ReadAll(h), "world");

  Handle second = 0;
  ASSERT_TRUE(host_.Open(Dos("DOORFILE.TMP"), kAccessRead, second).ok());
  EXPECT_EQ(second, 6);
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_TRUE(host_.Close(h).error(6));
  ASSERT_TRUE(host_.Open(Dos("DOORFILE.TMP"), kAccessRead, h).ok());
  EXPECT_EQ(h, 5);  // the lowest free handle again
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_TRUE(host_.Close(second).ok());
  EXPECT_EQ(ReadHost(Host(L"DOORFILE.TMP")), "hello world");
}

TEST_F(Win32FilesTest, WriteOfNoBytesCutsTheFileAtThePosition) {
  WriteHost(Host(L"data.txt"), "abcdef");
  Handle h = 0;
  ASSERT_TRUE(host_.Open(Dos("DATA.TXT"), kAccessWrite, h).ok());
  uint64_t pos = 0;
  ASSERT_TRUE(host_.Seek(h, 3, SeekFrom::kStart, pos).ok());
  size_t done = 1;
  uint8_t none = 0;
  ASSERT_TRUE(host_.Write(h, &none, 0, done).ok());
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(ReadHost(Host(L"data.txt")), "abc");
}

TEST_F(Win32FilesTest, LongAndLowerCaseHostNamesAreReachedByTheirDosNames) {
  MakeDir(L"synchronet");
  MakeDir(L"synchronet\\node1");
  WriteHost(Host(L"synchronet\\node1\\door.sys"), "COM1:\r\n");
  WriteHost(Host(L"my.door.sys"), "second dot");
  WriteHost(Host(L"caf\u00e9.txt"), "code page");
  WriteHost(Host(L"\u96ea.txt"), "no DOS letter");
  EXPECT_EQ(OpenAndReadAll(Dos("SYNCHRON.ET\\NODE1\\DOOR.SYS")), "COM1:\r\n");
  EXPECT_EQ(OpenAndReadAll(Dos("SYNCHRON.ET//NODE1\\\\DOOR.SYS")), "COM1:\r\n");
  EXPECT_EQ(OpenAndReadAll(Dos("MYDOOR~2.SYS")), "second dot");
  EXPECT_EQ(OpenAndReadAll(Dos("CAF\x82.TXT")), "code page");
  EXPECT_EQ(OpenAndReadAll(Dos("~1.TXT")), "no DOS letter");
  // The volume's short names are not DOS names here.
  wchar_t short_path[MAX_PATH];
  if (::GetShortPathNameW(Host(L"synchronet").c_str(), short_path, MAX_PATH) > 0) {
    std::string short_name = fs::path(short_path).filename().string();
    if (short_name != "SYNCHRON.ET") {
      EXPECT_EQ(OpenAndReadAll(Dos(short_name + "\\NODE1\\DOOR.SYS")), "(error 3)");
    }
  }
}

TEST_F(Win32FilesTest, OpenFailuresAreDosConditions) {
  WriteHost(Host(L"present.txt"), "x");
  MakeReadOnly(L"locked.txt", "keep");
  MakeDir(L"sub");
  std::string drive(1, static_cast<char>('A' + drive_));
  const struct {
    std::string name;
    uint8_t access;
    uint16_t code;
  } cases[] = {
      {Dos("MISSING.TXT"), kAccessRead, kDosFileNotFound},
      {Dos("NODIR\\PRESENT.TXT"), kAccessRead, kDosPathNotFound},
      {Dos("PRESENT.TXT\\A.TXT"), kAccessRead, kDosPathNotFound},
      {Dos("LOCKED.TXT"), kAccessWrite, kDosAccessDenied},
      {Dos("LOCKED.TXT"), kAccessReadWrite, kDosAccessDenied},
      {Dos("SUB"), kAccessRead, kDosAccessDenied},
      {Dos("PRESENT.TXT"), 3, 12},  // no such access code
      // Parts that would climb or stay put never reach the host.
      {Dos("SUB\\..\\PRESENT.TXT"), kAccessRead, kDosPathNotFound},
      {Dos(".\\PRESENT.TXT"), kAccessRead, kDosPathNotFound},
      {Dos("SUB\\..\\..\\..\\WINDOWS\\WIN.INI"), kAccessRead, kDosPathNotFound},
      {Dos(std::string("PRE\0SENT.TXT", 12)), kAccessRead, kDosPathNotFound},
      {"PRESENT.TXT", kAccessRead, kDosPathNotFound},  // not a name from the root
      {drive + ":PRESENT.TXT", kAccessRead, kDosPathNotFound},
  };
  for (const auto& c : cases) {
    Handle h = 0;
    DosStatus st = host_.Open(c.name, c.access, h);
    EXPECT_TRUE(st.error(c.code)) << c.name << " gave " << st.code;
    EXPECT_EQ(host_.ExtendedError(), c.code) << c.name;
  }
  EXPECT_EQ(OpenAndReadAll(Dos("LOCKED.TXT")), "keep");  // reading a read-only file is fine
}

TEST_F(Win32FilesTest, SharingViolationIsAccessDeniedWithItsExtendedError) {
  WriteHost(Host(L"held.txt"), "x");
  HANDLE held = ::CreateFileW(Host(L"held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Handle h = 0;
  EXPECT_TRUE(host_.Open(Dos("HELD.TXT"), kAccessRead, h).error(kDosAccessDenied));
  EXPECT_EQ(host_.ExtendedError(), kDosSharingViolation);
  ::CloseHandle(held);
  EXPECT_EQ(OpenAndReadAll(Dos("HELD.TXT")), "x");
}

TEST_F(Win32FilesTest, CreateTruncatesAndKeepsTheHostName) {
  WriteHost(Host(L"door.sys"), "old contents");
  Handle h = 0;
  ASSERT_TRUE(host_.Create(Dos("DOOR.SYS"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(HostNames(root_), std::vector<std::wstring>{L"door.sys"});
  EXPECT_EQ(ReadHost(Host(L"door.sys")), "");
}

TEST_F(Win32FilesTest, CreateNewLeavesAnExistingFileAlone) {
  WriteHost(Host(L"yeargate.log"), "node 1\r\n");
  Handle h = 0;
  EXPECT_TRUE(host_.CreateNew(Dos("YEARGATE.LOG"), 0, h).error(kDosFileExists));
  EXPECT_EQ(host_.ExtendedError(), kDosFileExists);
  EXPECT_EQ(ReadHost(Host(L"yeargate.log")), "node 1\r\n");
  ASSERT_TRUE(host_.CreateNew(Dos("NEW.LOG"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(ReadHost(Host(L"NEW.LOG")), "");
}

TEST_F(Win32FilesTest, CreateFailures) {
  MakeReadOnly(L"locked.txt", "keep");
  MakeDir(L"sub");
  Handle h = 0;
  EXPECT_TRUE(host_.Create(Dos("NODIR\\NEW.TXT"), 0, h).error(kDosPathNotFound));
  EXPECT_TRUE(host_.Create(Dos("LOCKED.TXT"), 0, h).error(kDosAccessDenied));
  EXPECT_EQ(ReadHost(Host(L"locked.txt")), "keep");
  EXPECT_TRUE(host_.Create(Dos("SUB"), 0, h).error(kDosAccessDenied));
}

TEST_F(Win32FilesTest, ANewFileNeverTakesTheVolumesShortNameOfAnother) {
  WriteHost(Host(L"averylongname.text"), "keep me");
  wchar_t short_path[MAX_PATH];
  if (::GetShortPathNameW(Host(L"averylongname.text").c_str(), short_path, MAX_PATH) == 0) {
    GTEST_SKIP() << "the volume gives no short names";
  }
  std::string short_name = fs::path(short_path).filename().string();
  ASSERT_NE(short_name, "AVERYL~1.TEX");
  Handle h = 0;
  EXPECT_TRUE(host_.Create(Dos(short_name), 0, h).error(kDosAccessDenied)) << short_name;
  WriteHost(Host(L"a.tmp"), "temp");
  EXPECT_TRUE(host_.Rename(Dos("A.TMP"), Dos(short_name)).error(kDosAccessDenied));
  EXPECT_TRUE(host_.Replace(Dos("A.TMP"), Dos(short_name)).error(kDosAccessDenied));
  EXPECT_EQ(ReadHost(Host(L"averylongname.text")), "keep me");
  // Its own DOS name reaches it.
  EXPECT_EQ(OpenAndReadAll(Dos("AVERYL~1.TEX")), "keep me");
}

TEST_F(Win32FilesTest, CreateReadOnlyGivesAWritableHandleToAReadOnlyFile) {
  Handle h = 0;
  ASSERT_TRUE(host_.Create(Dos("RO.TXT"), kAttrReadOnly, h).ok());
  size_t done = 0;
  EXPECT_TRUE(WriteText(h, "abc", done).ok());
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_TRUE(host_.Open(Dos("RO.TXT"), kAccessWrite, h).error(kDosAccessDenied));
}

TEST_F(Win32FilesTest, DeleteRemovesFilesOnly) {
  WriteHost(Host(L"gone.txt"), "x");
  MakeReadOnly(L"locked.txt", "keep");
  MakeDir(L"sub");
  EXPECT_TRUE(host_.Delete(Dos("GONE.TXT")).ok());
  EXPECT_FALSE(fs::exists(Host(L"gone.txt")));
  const struct {
    std::string name;
    uint16_t code;
  } cases[] = {
      {Dos("GONE.TXT"), kDosFileNotFound},
      {Dos("NODIR\\GONE.TXT"), kDosPathNotFound},
      {Dos("SUB"), kDosFileNotFound},
      {Dos("LOCKED.TXT"), kDosAccessDenied},
      {Dos("NUL"), kDosAccessDenied},
  };
  for (const auto& c : cases) EXPECT_TRUE(host_.Delete(c.name).error(c.code)) << c.name;
  EXPECT_TRUE(fs::exists(Host(L"locked.txt")));
  EXPECT_TRUE(fs::exists(Host(L"sub")));
}

TEST_F(Win32FilesTest, RenameGivesTheNewDosNameAsHostName) {
  WriteHost(Host(L"old.txt"), "moved");
  WriteHost(Host(L"taken.txt"), "stays");
  MakeDir(L"sub");
  ASSERT_TRUE(host_.Rename(Dos("OLD.TXT"), Dos("SUB\\NEW.TXT")).ok());
  EXPECT_EQ(HostNames(Host(L"sub")), std::vector<std::wstring>{L"NEW.TXT"});
  EXPECT_EQ(ReadHost(Host(L"sub\\NEW.TXT")), "moved");
  EXPECT_FALSE(fs::exists(Host(L"old.txt")));

  const struct {
    std::string from, to;
    uint16_t code;
  } cases[] = {
      {Dos("SUB\\NEW.TXT"), Dos("TAKEN.TXT"), kDosAccessDenied},
      {Dos("TAKEN.TXT"), Dos("SUB\\NEW.TXT"), kDosAccessDenied},
      {Dos("TAKEN.TXT"), Dos("TAKEN.TXT"), kDosAccessDenied},
      {Dos("OLD.TXT"), Dos("OTHER.TXT"), kDosFileNotFound},
      {Dos("NODIR\\OLD.TXT"), Dos("OTHER.TXT"), kDosPathNotFound},
      {Dos("TAKEN.TXT"), Dos("NODIR\\OTHER.TXT"), kDosPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(host_.Rename(c.from, c.to).error(c.code)) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadHost(Host(L"taken.txt")), "stays");
  EXPECT_EQ(ReadHost(Host(L"sub\\NEW.TXT")), "moved");
}

TEST_F(Win32FilesTest, FindFirstMatchesDosNamesByPatternAndAttributes) {
  WriteHost(Host(L"door.sys"), "a");
  WriteHost(Host(L"DOORFILE.TMP"), "b");
  WriteHost(Host(L"readme"), "c");
  WriteHost(Host(L"hidden.dat"), "d");
  SetAttributes(L"hidden.dat", FILE_ATTRIBUTE_HIDDEN);
  WriteHost(Host(L"system.dat"), "e");
  SetAttributes(L"system.dat", FILE_ATTRIBUTE_SYSTEM);
  MakeReadOnly(L"locked.txt", "f");
  MakeDir(L"sub");

  auto find_all = [&](const std::string& pattern, uint8_t mask) {
    std::vector<std::string> found;
    FindData data;
    DosStatus st = host_.FindFirst(Dos(pattern), mask, data);
    if (!st.ok()) return std::vector<std::string>{"error " + std::to_string(st.code)};
    do {
      // The archive bit is the host's business.
      found.push_back(data.name + "/" + std::to_string(data.attributes & ~0x20));
    } while (host_.FindNext(data).ok());
    EXPECT_EQ(host_.ExtendedError(), kDosNoMoreFiles);
    return found;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(find_all("*.*", 0), (Names{"DOORFILE.TMP/0", "DOOR.SYS/0", "LOCKED.TXT/1", "README/0"}));
  EXPECT_EQ(find_all("*.*", kAttrHidden | kAttrSystem | kAttrDirectory),
            (Names{"DOORFILE.TMP/0", "DOOR.SYS/0", "HIDDEN.DAT/2", "LOCKED.TXT/1", "README/0",
                   "SUB/16", "SYSTEM.DAT/4"}));
  EXPECT_EQ(find_all("*", 0), (Names{"README/0"}));
  EXPECT_EQ(find_all("DOOR*.*", 0), (Names{"DOORFILE.TMP/0", "DOOR.SYS/0"}));
  EXPECT_EQ(find_all("DOOR.SYS", 0), (Names{"DOOR.SYS/0"}));
  EXPECT_EQ(find_all("*.XYZ", 0), (Names{"error 2"}));
  EXPECT_EQ(find_all("SUB", 0), (Names{"error 2"}));
  EXPECT_EQ(find_all("NODIR\\*.*", 0), (Names{"error 3"}));
}

TEST_F(Win32FilesTest, DevicesAnswerInEveryDirectoryThatExists) {
  Handle h = 0;
  for (const std::string name : {"NUL", "NUL.TXT"}) {
    ASSERT_TRUE(host_.Open(Dos(name), kAccessReadWrite, h).ok()) << name;
    uint16_t info = 0;
    ASSERT_TRUE(host_.DeviceInfo(h, info).ok());
    EXPECT_TRUE(info & kDevIsCharDevice);
    EXPECT_TRUE(host_.SetDeviceInfo(h, info | kDevRaw).ok());
    ASSERT_TRUE(host_.DeviceInfo(h, info).ok());
    EXPECT_TRUE(info & kDevRaw);
    size_t done = 0;
    uint8_t none = 0;
    EXPECT_TRUE(host_.Write(h, &none, 0, done).ok());
    EXPECT_TRUE(WriteText(h, "gone", done).ok());
    EXPECT_EQ(done, 4u);
    EXPECT_TRUE(host_.Commit(h).ok());
    EXPECT_TRUE(host_.Close(h).ok());
  }
  ASSERT_TRUE(host_.Create(Dos("NUL"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_TRUE(HostNames(root_).empty());  // no file named NUL was made
  EXPECT_TRUE(host_.Open(Dos("NODIR\\NUL"), kAccessRead, h).error(kDosPathNotFound));

  ASSERT_TRUE(host_.Create(Dos("PLAIN.TXT"), 0, h).ok());
  uint16_t info = 0;
  ASSERT_TRUE(host_.DeviceInfo(h, info).ok());
  EXPECT_FALSE(info & kDevIsCharDevice);
  EXPECT_EQ(info, drive_);
  EXPECT_TRUE(host_.Commit(h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
}

TEST_F(Win32FilesTest, LockExcludesAnotherOpenOfTheFile) {
  WriteHost(Host(L"yeargate.log"), "line\r\n");
  Handle a = 0, b = 0;
  ASSERT_TRUE(host_.Open(Dos("YEARGATE.LOG"), kAccessReadWrite, a).ok());
  ASSERT_TRUE(host_.Open(Dos("YEARGATE.LOG"), kAccessReadWrite, b).ok());
  ASSERT_TRUE(host_.Lock(a, 0).ok());

  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_.Lock(b, 60).error(kDosLockViolation));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(host_.ExtendedError(), kDosLockViolation);
  // The holder reads and writes through its lock.
  EXPECT_EQ(ReadAll(a), "line\r\n");

  ASSERT_TRUE(host_.Unlock(a).ok());
  ASSERT_TRUE(host_.Lock(b, 0).ok());
  EXPECT_TRUE(host_.Lock(a, 0).error(kDosLockViolation));
  EXPECT_TRUE(host_.Close(b).ok());  // closing lets the lock go
  EXPECT_TRUE(host_.Lock(a, 1000).ok());
  EXPECT_TRUE(host_.Close(a).ok());
}

TEST_F(Win32FilesTest, ReplaceKeepsTheHostNameOfTheReplacedFile) {
  WriteHost(Host(L"door.sys"), "old");
  WriteHost(Host(L"DOORFILE.TMP"), "new");
  ASSERT_TRUE(host_.Replace(Dos("DOORFILE.TMP"), Dos("DOOR.SYS")).ok());
  EXPECT_EQ(HostNames(root_), std::vector<std::wstring>{L"door.sys"});
  EXPECT_EQ(ReadHost(Host(L"door.sys")), "new");

  WriteHost(Host(L"a.tmp"), "fresh");
  ASSERT_TRUE(host_.Replace(Dos("A.TMP"), Dos("B.SYS")).ok());
  EXPECT_EQ(HostNames(root_), (std::vector<std::wstring>{L"B.SYS", L"door.sys"}));
}

TEST_F(Win32FilesTest, ReplaceFailuresLeaveBothFiles) {
  WriteHost(Host(L"doorfile.tmp"), "new");
  MakeReadOnly(L"door.sys", "old");
  MakeDir(L"sub");
  const struct {
    std::string from, to;
    uint16_t code;
  } cases[] = {
      {Dos("MISSING.TMP"), Dos("DOOR.SYS"), kDosFileNotFound},
      {Dos("NODIR\\DOORFILE.TMP"), Dos("DOOR.SYS"), kDosPathNotFound},
      {Dos("DOORFILE.TMP"), Dos("NODIR\\DOOR.SYS"), kDosPathNotFound},
      {Dos("DOORFILE.TMP"), Dos("DOOR.SYS"), kDosAccessDenied},  // read-only
      {Dos("DOORFILE.TMP"), Dos("SUB"), kDosAccessDenied},
      {Dos("DOORFILE.TMP"), Dos("NUL"), kDosAccessDenied},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(host_.Replace(c.from, c.to).error(c.code)) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadHost(Host(L"door.sys")), "old");
  EXPECT_EQ(ReadHost(Host(L"doorfile.tmp")), "new");
}

TEST_F(Win32FilesTest, UnknownHandlesAreInvalid) {
  uint8_t buf[4];
  size_t done = 0;
  uint64_t pos = 0;
  uint16_t info = 0;
  EXPECT_TRUE(host_.Read(99, buf, 4, done).error(6));
  EXPECT_TRUE(host_.Write(99, buf, 4, done).error(6));
  EXPECT_TRUE(host_.Seek(99, 0, SeekFrom::kStart, pos).error(6));
  EXPECT_TRUE(host_.DeviceInfo(99, info).error(6));
  EXPECT_TRUE(host_.Commit(99).error(6));
  EXPECT_TRUE(host_.Lock(99, 0).error(6));
  EXPECT_TRUE(host_.Close(99).error(6));
  EXPECT_EQ(host_.ExtendedError(), 6);
}

TEST_F(Win32FilesTest, WritingAHandleOpenForReadingIsDenied) {
  WriteHost(Host(L"data.txt"), "abc");
  Handle h = 0;
  ASSERT_TRUE(host_.Open(Dos("DATA.TXT"), kAccessRead, h).ok());
  size_t done = 0;
  EXPECT_TRUE(WriteText(h, "x", done).error(kDosAccessDenied));
  uint8_t none = 0;
  EXPECT_TRUE(host_.Write(h, &none, 0, done).error(kDosAccessDenied));
  EXPECT_TRUE(host_.Commit(h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(ReadHost(Host(L"data.txt")), "abc");
}

TEST_F(Win32FilesTest, HandlesLeftOpenAreClosedWithTheHost) {
  WriteHost(Host(L"data.txt"), "abc");
  auto can_hold_alone = [&](const wchar_t* rel) {
    HANDLE f = ::CreateFileW(Host(rel).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(f);
    return true;
  };
  {
    Win32Host other;
    Handle h = 0;
    ASSERT_TRUE(other.Open(Dos("DATA.TXT"), kAccessRead, h).ok());
    ASSERT_TRUE(other.Create(Dos("NEW.TXT"), 0, h).ok());
    EXPECT_FALSE(can_hold_alone(L"data.txt"));
    EXPECT_FALSE(can_hold_alone(L"NEW.TXT"));
  }
  EXPECT_TRUE(can_hold_alone(L"data.txt"));
  EXPECT_TRUE(can_hold_alone(L"NEW.TXT"));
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
      {ERROR_ALREADY_EXISTS, DosStatus::Kind::kError, 5, 5},
      {ERROR_INVALID_NAME, DosStatus::Kind::kError, 3, 3},
      {ERROR_BAD_NETPATH, DosStatus::Kind::kError, 3, 3},
      {ERROR_WRITE_PROTECT, DosStatus::Kind::kCritical, kCritWriteProtected, 19},
      {ERROR_BAD_UNIT, DosStatus::Kind::kCritical, kCritUnknownUnit, 20},
      {ERROR_NOT_READY, DosStatus::Kind::kCritical, kCritNotReady, 21},
      {ERROR_NO_MEDIA_IN_DRIVE, DosStatus::Kind::kCritical, kCritNotReady, 21},
      {ERROR_OUT_OF_PAPER, DosStatus::Kind::kCritical, kCritOutOfPaper, 28},
      {ERROR_WRITE_FAULT, DosStatus::Kind::kCritical, kCritWriteFault, 29},
      {ERROR_GEN_FAILURE, DosStatus::Kind::kCritical, kCritGeneralFailure, 31},
      {ERROR_UNRECOGNIZED_MEDIA, DosStatus::Kind::kCritical, kCritUnknownMedia, 26},
      {ERROR_IO_DEVICE, DosStatus::Kind::kCritical, kCritGeneralFailure, 31},
  };
  for (const auto& c : cases) {
    Win32Failure f = FailureFromWin32(c.err);
    EXPECT_EQ(f.status.kind, c.kind) << c.err;
    EXPECT_EQ(f.status.code, c.code) << c.err;
    EXPECT_EQ(f.extended, c.extended) << c.err;
  }
}

}  // namespace
}  // namespace yg
