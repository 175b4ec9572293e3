// The built door and check on Windows drives: a drive other than the one
// they run on, long directory names, a lower-case drop file, a directory
// name the DOS code page lacks, siblings sharing a DOS form. The second
// drive is the one YEARGATE_TEST_DRIVE names (scripts/test-windows.sh makes
// D: for it).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "runtime/program.h"
#include "files/file_name.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_host.h"

namespace yg::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBanner = "Yeargate v1.00\r\nSecurity level by age, for DOOR.SYS\r\n";

std::string Drop(const std::string& level) {
  std::string out;
  for (int line = 1; line <= 52; ++line) {
    std::string value = line == 10   ? "JANE CALLER"
                        : line == 11 ? "Lewisville, TX"
                        : line == 15 ? level
                        : line == 32 ? "05/12/70"
                                     : "0";
    out += value + "\r\n";
  }
  return out;
}

std::string Config(const std::string& drop_dir) {
  std::string out;
  for (const std::string& entry : {drop_dir, std::string("r"), std::string("0"), std::string("0"),
                                   std::string("18"), std::string("20"), std::string("10")}) {
    out += entry + "\r\n";
  }
  return out;
}

// The door's directory in `root`, its YEARGATE.CFG naming node1 beside it,
// where DOOR.SYS has the caller at level 10.
fs::path DoorWithNode(const TempDir& root) {
  fs::path door = root / "door";
  fs::create_directories(door / "node1");
  WriteFile(door / "YEARGATE.CFG", Config("node1"));
  WriteFile(door / "node1" / "DOOR.SYS", Drop("10"));
  return door;
}

// A fresh directory at the root of the test drive, removed at the end.
class DriveDir {
 public:
  explicit DriveDir(const std::string& drive) {
    for (unsigned i = ::GetTickCount() % 100000;; ++i) {
      path_ = fs::path(drive + "\\") / ("yg-" + std::to_string(i));
      if (::CreateDirectoryW(path_.c_str(), nullptr)) return;
      if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a directory");
    }
  }
  ~DriveDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  DriveDir(const DriveDir&) = delete;
  DriveDir& operator=(const DriveDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class Win32DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* drive = std::getenv("YEARGATE_TEST_DRIVE");
    if (drive == nullptr || *drive == '\0') GTEST_SKIP() << "YEARGATE_TEST_DRIVE names no drive";
    drive_ = drive;
    ASSERT_EQ(drive_.size(), 2u);
    ASSERT_NE(::toupper(drive_[0]), ::toupper(fs::temp_directory_path().string()[0]));
  }
  std::string drive_;
};

TEST_F(Win32DoorTest, DropFileOnAnotherDriveUnderLongNames) {
  DriveDir bbs(drive_);
  fs::path node = bbs.path() / "SynchronetBBS" / "node1";
  fs::create_directories(node);
  WriteFile(node / "door.sys", Drop("10"));
  // The sysop writes the path as Windows shows it, or by its DOS names.
  const std::string dos_path =
      bbs.path().string() + "\\SYNCHRON.ETB\\NODE1";  // SynchronetBBS under the 8.3 rules
  for (const std::string& drop_dir : {node.string(), dos_path}) {
    TempDir door;
    WriteFile(door / "YEARGATE.CFG", Config(drop_dir));
    WriteFile(node / "door.sys", Drop("10"));
    RunResult run = e2e::Run(door.path());
    EXPECT_EQ(run.exit_code, 0) << drop_dir;
    EXPECT_EQ(run.out, kBanner) << drop_dir;
    EXPECT_EQ(ListDir(node), std::vector<std::string>{"door.sys"}) << drop_dir;
    EXPECT_EQ(ReadFile(node / "door.sys"), Drop("20")) << drop_dir;
    EXPECT_TRUE(ReadFile(door / "YEARGATE.LOG").starts_with("JANE CALLER has been set to Sec. level 20 on "))
        << drop_dir;
  }
}

TEST_F(Win32DoorTest, DoorRunsFromADirectoryOnAnotherDrive) {
  DriveDir bbs(drive_);
  fs::path door = bbs.path() / "Door Games" / "yeargate";
  fs::create_directories(door / "node1");
  WriteFile(door / "YEARGATE.CFG", Config(".\\node1"));
  WriteFile(door / "node1" / "DOOR.SYS", Drop("10"));
  RunResult run = e2e::Run(door);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(ReadFile(door / "node1" / "DOOR.SYS"), Drop("20"));
  EXPECT_EQ(ListDir(door), (std::vector<std::string>{"YEARGATE.CFG", "YEARGATE.LOG", "node1"}));
}

TEST(Win32Door, RunsInADirectoryWhoseNameTheDosCodePageLacks) {
  TempDir root;
  fs::path door = root.path() / L"\u0141ukasz" / "door";
  fs::create_directories(door / "node1");
  WriteFile(door / "YEARGATE.CFG", Config("node1"));
  WriteFile(door / "node1" / "door.sys", Drop("10"));
  RunResult run = e2e::Run(door);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(ReadFile(door / "node1" / "door.sys"), Drop("20"));
  EXPECT_EQ(ListDir(door), (std::vector<std::string>{"YEARGATE.CFG", "YEARGATE.LOG", "node1"}));
}

TEST(Win32Door, ReachesADropFilePastMaxPath) {
  TempDir root;
  fs::path door = root / "door";
  fs::create_directories(door);
  std::wstring node = L"\\\\?\\" + door.wstring();
  std::string drop_dir;
  std::vector<std::wstring> made;
  // Removed here: the temporary directory's own removal stops at MAX_PATH.
  struct Remove {
    std::vector<std::wstring>& dirs;
    ~Remove() {
      if (!dirs.empty()) ::DeleteFileW((dirs.back() + L"\\DOOR.SYS").c_str());
      for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ::RemoveDirectoryW(it->c_str());
    }
  } remove{made};
  for (int i = 0; i < 5; ++i) {
    std::wstring part = L"node-part" + std::to_wstring(i) + std::wstring(39, L'x');
    node += L"\\" + part;
    ASSERT_TRUE(::CreateDirectoryW(node.c_str(), nullptr));
    made.push_back(node);
    drop_dir += (drop_dir.empty() ? "" : "\\") + fs::path(part).string();
  }
  ASSERT_GT(node.size() - 4, static_cast<size_t>(MAX_PATH));
  WriteFile(node + L"\\DOOR.SYS", Drop("10"));
  WriteFile(door / "YEARGATE.CFG", Config(drop_dir));
  RunResult run = e2e::Run(door);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(ReadFile(node + L"\\DOOR.SYS"), Drop("20"));
  EXPECT_TRUE(ReadFile(door / "YEARGATE.LOG").starts_with("JANE CALLER has been set"));
}

// A double launch: four doors on one node at once each set the level in
// turn; none finds the other's temporary file or a drop file half made.
TEST(Win32Door, FourDoorsOnOneNodeAtOnce) {
  TempDir root;
  fs::path door = DoorWithNode(root);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WriteFile(door / "node1" / "DOOR.SYS", Drop("10"));
    fs::remove(door / "YEARGATE.LOG");
    for (const RunResult& run : RunTogether({door, door, door, door})) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, kBanner);
    }
    EXPECT_EQ(ReadFile(door / "node1" / "DOOR.SYS"), Drop("20"));
    std::string log = ReadFile(door / "YEARGATE.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_EQ(ListDir(door / "node1"), std::vector<std::string>{"DOOR.SYS"});
  }
}

// A door that finds its node held by another waits ten seconds for it,
// then ends in the drop file's handler with nothing changed.
TEST(Win32Door, DoorThatWaitsTooLongEndsWithNothingChanged) {
  TempDir root;
  fs::path door = DoorWithNode(root);
  std::unique_ptr<HostConsole> console = MakeWin32Console();
  DosFiles holder(MakeWin32Files());
  Program program(holder, *console);
  Handle held = 0;
  // Another door at work on the node: its DOORFILE.TMP made and locked.
  FileName name = NormalizeFileName(program, (door / "node1" / "DOORFILE.TMP").string()).file;
  ASSERT_TRUE(holder.LockDirectory(name, 0, held).ok());
  auto started = std::chrono::steady_clock::now();
  RunResult run = e2e::Run(door);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
  EXPECT_EQ(ListDir(door / "node1"), (std::vector<std::string>{"DOOR.SYS", "DOORFILE.TMP"}));
  EXPECT_TRUE(holder.Close(held).ok());
  EXPECT_TRUE(run.out.starts_with(kBanner + "Could not find")) << run.out;
  EXPECT_EQ(ReadFile(door / "node1" / "DOOR.SYS"), Drop("10"));
  EXPECT_EQ(ListDir(door), (std::vector<std::string>{"YEARGATE.CFG", "node1"}));
  EXPECT_EQ(ListDir(door / "node1"), std::vector<std::string>{"DOOR.SYS"});
}

// A door killed while it holds its node leaves its DOORFILE.TMP behind, and
// no lock on it: the next door cuts it and sets the level. The first is
// held in its run by a lock on the log, on the byte far past its end that
// doors lock (so the door's reads go on and its lock waits), and killed once
// its DOORFILE.TMP is there.
TEST(Win32Door, ADoorKilledInItsRunDoesNotBlockTheNext) {
  TempDir root;
  fs::path door = DoorWithNode(root);
  WriteFile(door / "YEARGATE.LOG", "");
  HANDLE log = ::CreateFileW((door / "YEARGATE.LOG").c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);
  OVERLAPPED beyond = {};
  beyond.OffsetHigh = 0x40000000;
  ASSERT_TRUE(
      ::LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond));
  std::wstring command = L"\"" + fs::path(ProgramPath("yeargate")).wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION killed = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, door.c_str(), &startup, &killed));
  // Bounded only so that a door that never gets there fails the test.
  const fs::path temp = door / "node1" / "DOORFILE.TMP";
  for (int i = 0; i < 2000 && !fs::exists(temp); ++i) {
    if (::WaitForSingleObject(killed.hProcess, 5) == WAIT_OBJECT_0) break;
  }
  EXPECT_TRUE(fs::exists(temp)) << "the first door did not reach its node";
  ::TerminateProcess(killed.hProcess, 9);
  // Bounded: a kill that does not take fails the test rather than hanging the run.
  const DWORD ended = ::WaitForSingleObject(killed.hProcess, 30000);
  ::CloseHandle(killed.hThread);
  ::CloseHandle(killed.hProcess);
  ::UnlockFileEx(log, 0, 1, 0, &beyond);
  ::CloseHandle(log);
  ASSERT_EQ(ended, WAIT_OBJECT_0) << "the first door did not end when killed";
  EXPECT_TRUE(fs::exists(temp)) << "nothing left to show";
  EXPECT_EQ(ReadFile(door / "node1" / "DOOR.SYS"), Drop("10"));
  RunResult run = e2e::Run(door);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(ReadFile(door / "node1" / "DOOR.SYS"), Drop("20"));
  EXPECT_EQ(ListDir(door / "node1"), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_TRUE(
      ReadFile(door / "YEARGATE.LOG").starts_with("JANE CALLER has been set to Sec. level 20 on "));
}

// Two directories that share a DOS form: the check names both, as a sysop
// writes them, without the long-path prefix the door hands to Windows.
TEST(Win32Check, NamesTheEntriesThatShareTheDosFormTyped) {
  TempDir root;
  for (const char* d : {"door", "yeargate-node1", "yeargate-node2"}) {
    fs::create_directories(root / d);
    WriteFile(root / d / "DOOR.SYS", Drop("10"));
  }
  WriteFile(root / "door" / "YEARGATE.CFG", Config((root / "YEARGATE.-NO").string()));
  RunOptions options;
  options.program = "yeargate-check";
  RunResult run = e2e::Run(root / "door", options);
  // The Files section and the verdict say the same: several entries answer.
  const std::string several =
      "several entries in " + root.path().string() + " answer to YEARGATE.-NO: ";
  EXPECT_NE(run.out.find("not found: " + several), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("why                   " + several), std::string::npos) << run.out;
  for (const char* d : {"yeargate-node1", "yeargate-node2"}) {
    EXPECT_NE(run.out.find((root / d).string()), std::string::npos) << d << "\n" << run.out;
  }
  EXPECT_NE(run.out.find((root / "door" / "YEARGATE.CFG").string()), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\\\\?\\"), std::string::npos) << run.out;
  for (const char* d : {"door", "yeargate-node1", "yeargate-node2"}) {
    EXPECT_EQ(ReadFile(root / d / "DOOR.SYS"), Drop("10")) << d;
  }
}

}  // namespace
}  // namespace yg::e2e
