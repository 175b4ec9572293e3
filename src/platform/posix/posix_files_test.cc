// The POSIX file services on real files in a temporary directory.
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/posix_host.h"

namespace yg {
namespace {

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> HostNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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
    std::string dir;
    ASSERT_TRUE(DosCurrentDirectoryOf(root_, dir).ok());
    dos_root_ = "C:\\" + dir;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The current directory the host reports while `dir` is the working one.
  DosStatus DosCurrentDirectoryOf(const std::string& dir, std::string& out) {
    int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(saved, 0);
    EXPECT_EQ(::chdir(dir.c_str()), 0);
    DosStatus st = host_.CurrentDirectory(2, out);
    EXPECT_EQ(::fchdir(saved), 0);
    ::close(saved);
    return st;
  }

  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  std::string Dos(const std::string& rel) const { return dos_root_ + "\\" + rel; }
  void MakeDir(const std::string& rel) { ASSERT_EQ(::mkdir(Host(rel).c_str(), 0755), 0); }
  void MakeReadOnly(const std::string& rel, const std::string& bytes) {
    WriteHost(Host(rel), bytes);
    ASSERT_EQ(::chmod(Host(rel).c_str(), 0444), 0);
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

  std::string root_;
  std::string dos_root_;
  PosixHost host_;
};

TEST_F(PosixFilesTest, DriveCIsTheOnlyDrive) {
  EXPECT_EQ(host_.CurrentDrive(), 2);
  EXPECT_TRUE(host_.TestDrive(2).ok());
  for (uint8_t drive : {0, 1, 3, 25}) {
    EXPECT_TRUE(host_.TestDrive(drive).error(kDosInvalidDrive)) << int(drive);
  }
  std::string dir = "unchanged";
  EXPECT_TRUE(host_.CurrentDirectory(3, dir).error(kDosInvalidDrive));
  EXPECT_EQ(dir, "unchanged");
}

TEST_F(PosixFilesTest, CurrentDirectoryIsWrittenWithDosNames) {
  MakeDir("synchronet");
  MakeDir("synchronet/node1");
  MakeDir("my.node.dir");
  std::string dir;
  ASSERT_TRUE(DosCurrentDirectoryOf(Host("synchronet/node1"), dir).ok());
  EXPECT_EQ("C:\\" + dir, Dos("SYNCHRON.ET\\NODE1"));
  ASSERT_TRUE(DosCurrentDirectoryOf(Host("my.node.dir"), dir).ok());
  EXPECT_EQ("C:\\" + dir, Dos("MYNODE~1.DIR"));
  ASSERT_TRUE(DosCurrentDirectoryOf("/", dir).ok());
  EXPECT_EQ(dir, "");
}

TEST_F(PosixFilesTest, CurrentDirectoryThatAnotherEntryAnswersForIsRefused) {
  // Both are ABCDEFGH.IJK; that name opens the first, so the second cannot
  // be given as the door's directory.
  MakeDir("abcdefghijk");
  MakeDir("abcdefghijkl");
  std::string dir;
  EXPECT_TRUE(DosCurrentDirectoryOf(Host("abcdefghijk"), dir).ok());
  EXPECT_TRUE(DosCurrentDirectoryOf(Host("abcdefghijkl"), dir).error(kDosPathNotFound));
}

TEST_F(PosixFilesTest, CreateWriteSeekReadAndClose) {
  Handle h = 0;
  ASSERT_TRUE(host_.Create(Dos("DOORFILE.TMP"), 0, h).ok());
  EXPECT_EQ(h, 5);
  EXPECT_EQ(HostNames(root_), std::vector<std::string>{"DOORFILE.TMP"});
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
  EXPECT_EQ(ReadHost(Host("DOORFILE.TMP")), "hello world");
}

TEST_F(PosixFilesTest, WriteOfNoBytesCutsTheFileAtThePosition) {
  WriteHost(Host("data.txt"), "abcdef");
  Handle h = 0;
  ASSERT_TRUE(host_.Open(Dos("DATA.TXT"), kAccessWrite, h).ok());
  uint64_t pos = 0;
  ASSERT_TRUE(host_.Seek(h, 3, SeekFrom::kStart, pos).ok());
  size_t done = 1;
  uint8_t none = 0;
  ASSERT_TRUE(host_.Write(h, &none, 0, done).ok());
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(ReadHost(Host("data.txt")), "abc");
}

TEST_F(PosixFilesTest, OperatorDirectoriesAndLowerCaseDoorSysAreReached) {
  MakeDir("synchronet");
  MakeDir("synchronet/node1");
  WriteHost(Host("synchronet/node1/door.sys"), "COM1:\r\n");
  WriteHost(Host("my.door.sys"), "second dot");
  EXPECT_EQ(OpenAndReadAll(Dos("SYNCHRON.ET\\NODE1\\DOOR.SYS")), "COM1:\r\n");
  EXPECT_EQ(OpenAndReadAll(Dos("SYNCHRON.ET//NODE1\\\\DOOR.SYS")), "COM1:\r\n");
  EXPECT_EQ(OpenAndReadAll(Dos("MYDOOR~1.SYS")), "second dot");
}

TEST_F(PosixFilesTest, OpenFailuresAreDosConditions) {
  WriteHost(Host("present.txt"), "x");
  MakeReadOnly("locked.txt", "keep");
  MakeDir("sub");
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
      {Dos("SUB\\..\\..\\..\\ETC\\PASSWD"), kAccessRead, kDosPathNotFound},
      {Dos(std::string("PRE\0SENT.TXT", 12)), kAccessRead, kDosPathNotFound},
      {"D:" + dos_root_.substr(2) + "\\PRESENT.TXT", kAccessRead, kDosPathNotFound},
      {"PRESENT.TXT", kAccessRead, kDosPathNotFound},  // not a name from the root
  };
  for (const auto& c : cases) {
    Handle h = 0;
    DosStatus st = host_.Open(c.name, c.access, h);
    EXPECT_TRUE(st.error(c.code)) << c.name << " gave " << st.code;
    EXPECT_EQ(host_.ExtendedError(), c.code) << c.name;
  }
  EXPECT_EQ(OpenAndReadAll(Dos("LOCKED.TXT")), "keep");  // reading a read-only file is fine
}

TEST_F(PosixFilesTest, CreateTruncatesAndKeepsTheHostName) {
  WriteHost(Host("door.sys"), "old contents");
  Handle h = 0;
  ASSERT_TRUE(host_.Create(Dos("DOOR.SYS"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(HostNames(root_), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(ReadHost(Host("door.sys")), "");
}

TEST_F(PosixFilesTest, EntriesOthersMakeOrRemoveMidRunAreSeen) {
  MakeDir("node1");
  Handle h = 0;
  EXPECT_TRUE(host_.Open(Dos("NODE1\\YEARGATE.LOG"), kAccessRead, h).error(kDosFileNotFound));
  WriteHost(Host("node1/yeargate.log"), "made by another node");
  MakeDir("node1/newdir");
  EXPECT_EQ(OpenAndReadAll(Dos("NODE1\\YEARGATE.LOG")), "made by another node");
  ASSERT_TRUE(host_.Create(Dos("NODE1\\NEWDIR\\A.TXT"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  ASSERT_EQ(::unlink(Host("node1/yeargate.log").c_str()), 0);
  EXPECT_TRUE(host_.Open(Dos("NODE1\\YEARGATE.LOG"), kAccessRead, h).error(kDosFileNotFound));
  // The door's own changes show at once.
  ASSERT_TRUE(host_.Rename(Dos("NODE1\\NEWDIR\\A.TXT"), Dos("NODE1\\NEWDIR\\B.TXT")).ok());
  EXPECT_TRUE(host_.Open(Dos("NODE1\\NEWDIR\\A.TXT"), kAccessRead, h).error(kDosFileNotFound));
  EXPECT_EQ(OpenAndReadAll(Dos("NODE1\\NEWDIR\\B.TXT")), "");
}

TEST_F(PosixFilesTest, CreateNewLeavesAnExistingFileAlone) {
  WriteHost(Host("yeargate.log"), "node 1\r\n");
  Handle h = 0;
  EXPECT_TRUE(host_.CreateNew(Dos("YEARGATE.LOG"), 0, h).error(kDosFileExists));
  EXPECT_EQ(host_.ExtendedError(), kDosFileExists);
  EXPECT_EQ(ReadHost(Host("yeargate.log")), "node 1\r\n");
  ASSERT_TRUE(host_.CreateNew(Dos("NEW.LOG"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(ReadHost(Host("NEW.LOG")), "");
  // A node's link to a shared log not made yet makes the log.
  ASSERT_EQ(::symlink("shared.log", Host("node.log").c_str()), 0);
  ASSERT_TRUE(host_.CreateNew(Dos("NODE.LOG"), 0, h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(ReadHost(Host("shared.log")), "");
}

TEST_F(PosixFilesTest, CreateFailures) {
  MakeReadOnly("locked.txt", "keep");
  MakeDir("sub");
  Handle h = 0;
  EXPECT_TRUE(host_.Create(Dos("NODIR\\NEW.TXT"), 0, h).error(kDosPathNotFound));
  EXPECT_TRUE(host_.Create(Dos("LOCKED.TXT"), 0, h).error(kDosAccessDenied));
  EXPECT_EQ(ReadHost(Host("locked.txt")), "keep");
  EXPECT_TRUE(host_.Create(Dos("SUB"), 0, h).error(kDosAccessDenied));
}

TEST_F(PosixFilesTest, CreateReadOnlyGivesAWritableHandleToAReadOnlyFile) {
  Handle h = 0;
  ASSERT_TRUE(host_.Create(Dos("RO.TXT"), kAttrReadOnly, h).ok());
  size_t done = 0;
  EXPECT_TRUE(WriteText(h, "abc", done).ok());
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_TRUE(host_.Open(Dos("RO.TXT"), kAccessWrite, h).error(kDosAccessDenied));
}

TEST_F(PosixFilesTest, DeleteRemovesFilesOnly) {
  WriteHost(Host("gone.txt"), "x");
  MakeReadOnly("locked.txt", "keep");
  MakeDir("sub");
  EXPECT_TRUE(host_.Delete(Dos("GONE.TXT")).ok());
  EXPECT_FALSE(Exists(Host("gone.txt")));
  const struct {
    std::string name;
    uint16_t code;
  } cases[] = {
      {Dos("GONE.TXT"), kDosFileNotFound},
      {Dos("NODIR\\GONE.TXT"), kDosPathNotFound},
      {Dos("SUB"), kDosFileNotFound},
      {Dos("LOCKED.TXT"), kDosAccessDenied},
  };
  for (const auto& c : cases) EXPECT_TRUE(host_.Delete(c.name).error(c.code)) << c.name;
  EXPECT_TRUE(Exists(Host("locked.txt")));
  EXPECT_TRUE(Exists(Host("sub")));
}

TEST_F(PosixFilesTest, RenameGivesTheNewDosNameAsHostName) {
  WriteHost(Host("old.txt"), "moved");
  WriteHost(Host("taken.txt"), "stays");
  MakeDir("sub");
  ASSERT_TRUE(host_.Rename(Dos("OLD.TXT"), Dos("SUB\\NEW.TXT")).ok());
  EXPECT_EQ(HostNames(Host("sub")), std::vector<std::string>{"NEW.TXT"});
  EXPECT_EQ(ReadHost(Host("sub/NEW.TXT")), "moved");
  EXPECT_FALSE(Exists(Host("old.txt")));

  const struct {
    std::string from, to;
    uint16_t code;
  } cases[] = {
      {Dos("SUB\\NEW.TXT"), Dos("TAKEN.TXT"), kDosAccessDenied},
      {Dos("TAKEN.TXT"), Dos("SUB\\NEW.TXT"), kDosAccessDenied},
      {Dos("OLD.TXT"), Dos("OTHER.TXT"), kDosFileNotFound},
      {Dos("NODIR\\OLD.TXT"), Dos("OTHER.TXT"), kDosPathNotFound},
      {Dos("TAKEN.TXT"), Dos("NODIR\\OTHER.TXT"), kDosPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(host_.Rename(c.from, c.to).error(c.code)) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadHost(Host("taken.txt")), "stays");
  EXPECT_EQ(ReadHost(Host("sub/NEW.TXT")), "moved");
}

TEST_F(PosixFilesTest, FindFirstMatchesDosNamesByPatternAndAttributes) {
  WriteHost(Host("door.sys"), "a");
  WriteHost(Host("DOORFILE.TMP"), "b");
  WriteHost(Host("readme"), "c");
  WriteHost(Host(".hidden"), "d");
  MakeReadOnly("locked.txt", "e");
  MakeDir("sub");
  ASSERT_EQ(::mkfifo(Host("pipe").c_str(), 0644), 0);

  auto find_all = [&](const std::string& pattern, uint8_t mask) {
    std::vector<std::string> found;
    FindData data;
    DosStatus st = host_.FindFirst(Dos(pattern), mask, data);
    if (!st.ok()) return std::vector<std::string>{"error " + std::to_string(st.code)};
    do {
      found.push_back(data.name + "/" + std::to_string(data.attributes));
    } while (host_.FindNext(data).ok());
    EXPECT_EQ(host_.ExtendedError(), kDosNoMoreFiles);
    return found;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(find_all("*.*", 0), (Names{"DOORFILE.TMP/0", "DOOR.SYS/0", "LOCKED.TXT/1", "README/0"}));
  EXPECT_EQ(find_all("*.*", kAttrHidden | kAttrSystem | kAttrDirectory),
            (Names{"HIDDEN~1/2", "DOORFILE.TMP/0", "DOOR.SYS/0", "LOCKED.TXT/1", "PIPE/4",
                   "README/0", "SUB/16"}));
  EXPECT_EQ(find_all("*", 0), (Names{"README/0"}));
  EXPECT_EQ(find_all("DOOR*.*", 0), (Names{"DOORFILE.TMP/0", "DOOR.SYS/0"}));
  EXPECT_EQ(find_all("DOOR.SYS", 0), (Names{"DOOR.SYS/0"}));
  EXPECT_EQ(find_all("*.XYZ", 0), (Names{"error 2"}));
  EXPECT_EQ(find_all("SUB", 0), (Names{"error 2"}));
  EXPECT_EQ(find_all("NODIR\\*.*", 0), (Names{"error 3"}));
}

TEST_F(PosixFilesTest, KeptViewsFollowTheDoorsOwnChanges) {
  // Names the 8.3 rules refuse get numbered short names; the door's own
  // changes must leave the kept view as a fresh listing would show it.
  WriteHost(Host("my.node.dir"), "a");
  WriteHost(Host("x+y.txt"), "b");
  auto names = [&](PosixHost& host) {
    std::vector<std::string> found;
    FindData data;
    if (!host.FindFirst(Dos("*.*"), kAttrHidden | kAttrSystem, data).ok()) return found;
    do found.push_back(data.name); while (host.FindNext(data).ok());
    return found;
  };
  auto same_as_fresh = [&](const char* step) {
    PosixHost fresh;
    EXPECT_EQ(names(host_), names(fresh)) << step;
  };
  same_as_fresh("at the start");
  Handle h = 0;
  ASSERT_TRUE(host_.Create(Dos("ANEW.TXT"), 0, h).ok());
  ASSERT_TRUE(host_.Close(h).ok());
  same_as_fresh("after a create");
  ASSERT_TRUE(host_.Rename(Dos("MYNODE~1.DIR"), Dos("ZZ.DIR")).ok());
  same_as_fresh("after a rename");
  ASSERT_TRUE(host_.Replace(Dos("ANEW.TXT"), Dos("ZZ.DIR")).ok());
  same_as_fresh("after a replace");
  ASSERT_TRUE(host_.Delete(Dos("ZZ.DIR")).ok());
  same_as_fresh("after a delete");
  EXPECT_EQ(names(host_).size(), 1u);
}

TEST_F(PosixFilesTest, FindFirstShowsOneEntryPerDosName) {
  WriteHost(Host("door.sys"), "lower");
  WriteHost(Host("DOOR.SYS"), "upper");
  FindData data;
  ASSERT_TRUE(host_.FindFirst(Dos("*.SYS"), 0, data).ok());
  EXPECT_EQ(data.name, "DOOR.SYS");
  EXPECT_TRUE(host_.FindNext(data).error(kDosNoMoreFiles));
  EXPECT_EQ(OpenAndReadAll(Dos("DOOR.SYS")), "upper");  // the exact host name answers
}

TEST_F(PosixFilesTest, CharacterDevicesAreReportedAndDiskFullIsAShortWrite) {
  Handle h = 0;
  ASSERT_TRUE(host_.Open("C:\\DEV\\NULL", kAccessReadWrite, h).ok());
  uint16_t info = 0;
  ASSERT_TRUE(host_.DeviceInfo(h, info).ok());
  EXPECT_TRUE(info & kDevIsCharDevice);
  EXPECT_TRUE(host_.SetDeviceInfo(h, info | kDevRaw).ok());
  size_t done = 0;
  uint8_t none = 0;
  EXPECT_TRUE(host_.Write(h, &none, 0, done).ok());
  EXPECT_TRUE(host_.Commit(h).ok());
  EXPECT_TRUE(host_.Close(h).ok());

  ASSERT_TRUE(host_.Open("C:/dev/full", kAccessWrite, h).ok());
  EXPECT_TRUE(WriteText(h, "data", done).ok());
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(host_.Close(h).ok());

  ASSERT_TRUE(host_.Create(Dos("PLAIN.TXT"), 0, h).ok());
  ASSERT_TRUE(host_.DeviceInfo(h, info).ok());
  EXPECT_FALSE(info & kDevIsCharDevice);
  EXPECT_TRUE(host_.Commit(h).ok());
  EXPECT_TRUE(host_.Close(h).ok());
}

TEST_F(PosixFilesTest, LockExcludesAnotherOpenOfTheFile) {
  WriteHost(Host("yeargate.log"), "");
  Handle a = 0, b = 0;
  ASSERT_TRUE(host_.Open(Dos("YEARGATE.LOG"), kAccessReadWrite, a).ok());
  ASSERT_TRUE(host_.Open(Dos("YEARGATE.LOG"), kAccessReadWrite, b).ok());
  ASSERT_TRUE(host_.Lock(a, 0).ok());

  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_.Lock(b, 60).error(kDosLockViolation));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(host_.ExtendedError(), kDosLockViolation);

  ASSERT_TRUE(host_.Unlock(a).ok());
  ASSERT_TRUE(host_.Lock(b, 0).ok());
  EXPECT_TRUE(host_.Lock(a, 0).error(kDosLockViolation));
  EXPECT_TRUE(host_.Close(b).ok());  // closing lets the lock go
  EXPECT_TRUE(host_.Lock(a, 1000).ok());
  EXPECT_TRUE(host_.Close(a).ok());
}

TEST_F(PosixFilesTest, ReplaceKeepsTheHostNameOfTheReplacedFile) {
  WriteHost(Host("door.sys"), "old");
  WriteHost(Host("DOORFILE.TMP"), "new");
  ASSERT_TRUE(host_.Replace(Dos("DOORFILE.TMP"), Dos("DOOR.SYS")).ok());
  EXPECT_EQ(HostNames(root_), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(ReadHost(Host("door.sys")), "new");

  WriteHost(Host("a.tmp"), "fresh");
  ASSERT_TRUE(host_.Replace(Dos("A.TMP"), Dos("B.SYS")).ok());
  EXPECT_EQ(HostNames(root_), (std::vector<std::string>{"B.SYS", "door.sys"}));
}

TEST_F(PosixFilesTest, ReplaceFailuresLeaveBothFiles) {
  WriteHost(Host("doorfile.tmp"), "new");
  MakeReadOnly("door.sys", "old");
  const struct {
    std::string from, to;
    uint16_t code;
  } cases[] = {
      {Dos("MISSING.TMP"), Dos("DOOR.SYS"), kDosFileNotFound},
      {Dos("NODIR\\DOORFILE.TMP"), Dos("DOOR.SYS"), kDosPathNotFound},
      {Dos("DOORFILE.TMP"), Dos("NODIR\\DOOR.SYS"), kDosPathNotFound},
      {Dos("DOORFILE.TMP"), Dos("DOOR.SYS"), kDosAccessDenied},  // read-only
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(host_.Replace(c.from, c.to).error(c.code)) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadHost(Host("door.sys")), "old");
  EXPECT_EQ(ReadHost(Host("doorfile.tmp")), "new");
}

TEST_F(PosixFilesTest, UnknownHandlesAreInvalid) {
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

TEST_F(PosixFilesTest, WritingAHandleOpenForReadingIsDenied) {
  WriteHost(Host("data.txt"), "abc");
  Handle h = 0;
  ASSERT_TRUE(host_.Open(Dos("DATA.TXT"), kAccessRead, h).ok());
  size_t done = 0;
  EXPECT_TRUE(WriteText(h, "x", done).error(kDosAccessDenied));
  uint8_t none = 0;
  EXPECT_TRUE(host_.Write(h, &none, 0, done).error(kDosAccessDenied));
  EXPECT_TRUE(host_.Close(h).ok());
  EXPECT_EQ(ReadHost(Host("data.txt")), "abc");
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
    if (OpenAndReadAll(Dos("SUB\\DOOR.SYS")) != "found") ::_exit(1);
    FindData data;
    if (!host_.FindFirst(Dos("SUB\\DOOR.SYS"), 0, data).ok() || data.name != "DOOR.SYS") ::_exit(2);
    if (!host_.FindFirst(Dos("SUB\\*.*"), 0, data).error(kDosFileNotFound)) ::_exit(3);
    if (::chdir(Host("sub/inner").c_str()) != 0) ::_exit(11);
    std::string dir;
    if (!host_.CurrentDirectory(2, dir).ok() || "C:\\" + dir != Dos("SUB\\INNER")) ::_exit(4);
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
    PosixHost other;
    Handle h = 0;
    ASSERT_TRUE(other.Open(Dos("DATA.TXT"), kAccessRead, h).ok());
    ASSERT_TRUE(other.Create(Dos("NEW.TXT"), 0, h).ok());
    EXPECT_EQ(OpenDescriptors(), before + 2);
  }
  EXPECT_EQ(OpenDescriptors(), before);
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
    HostFailure f = FailureFromErrno(c.err);
    EXPECT_EQ(f.status.kind, c.kind) << c.err;
    EXPECT_EQ(f.status.code, c.code) << c.err;
    EXPECT_EQ(f.extended, c.extended) << c.err;
  }
}

}  // namespace
}  // namespace yg
