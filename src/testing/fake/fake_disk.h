// The in-memory disk of the fake platform: drives, directories and files
// keyed by host names (their case kept, as on a POSIX host), the host
// primitives over them (fake_files.cc), and failures a test can inject
// at any DOS call, so that every error path above the platform layer can be
// reached.
#ifndef YEARGATE_TESTING_FAKE_FAKE_DISK_H_
#define YEARGATE_TESTING_FAKE_FAKE_DISK_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace yg {

// The file services of the platform, one value per call kind.
enum class FakeOp : uint8_t {
  kCurrentDrive,
  kTestDrive,
  kCurrentDirectory,
  kCreate,
  kOpen,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kDelete,
  kRename,
  kFindFirst,
  kFindNext,
  kDeviceInfo,
  kSetDeviceInfo,
  kCommit,
  kLock,
  kUnlock,
  kReplace,
  kCreateNew,
  kCreateFresh,
  kLockDirectory,
};

std::string_view FakeOpName(FakeOp op);

// A directory entry that is not a directory: a file, or a character device
// reached under a file name.
struct FakeFile {
  std::string bytes;  // a file's contents; for a device, what was written to it
  uint8_t attributes = 0;
  bool device = false;
  std::string device_input;  // a device: what its reads deliver, in order
  bool raw = false;          // a device: switched to raw mode
  bool locked_elsewhere = false;  // "another process" holds a lock on it
  uint64_t lock_holder = 0;       // the open file of ours holding the lock, 0 for none
  int commits = 0;
};

// A failure to inject. It matches the calls of `op` whose file is `name`
// (any file when empty; handle calls match by the name the handle was opened
// under; renames by either name; drive calls by "X:"), and fires at every
// matching call (`nth` 0) or only at the nth one.
struct FakeFault {
  FakeOp op = FakeOp::kOpen;
  std::string name;
  int nth = 0;
  DosStatus status = DosStatus::Error(kDosAccessDenied);
  // What ExtendedError reports after the failure; by default the DOS error
  // itself, or 19 + the code for a critical error, as DOS numbers them.
  std::optional<uint16_t> extended;
  // Write only: take this many bytes (at most the count) and report success,
  // as a full disk does. `status` is then not used.
  std::optional<size_t> short_write;
  int seen = 0;   // matching calls so far
  int fired = 0;  // times it took effect
};

struct FakeCall {
  FakeOp op = FakeOp::kOpen;
  std::string name;  // the file, as the handle or the call names it
  Handle handle = 0;
  size_t count = 0;  // bytes asked for (read, write), access, or timeout
};

struct FakeDrive {
  std::string current_dir;  // host names without leading backslash, "" at the root
};

struct FakeDisk {
  FakeDisk();

  uint8_t current_drive = 2;  // C:
  std::map<uint8_t, FakeDrive> drives;
  std::set<std::string> directories;  // host keys other than the roots
  std::map<std::string, std::shared_ptr<FakeFile>> files;  // by host key
  size_t open_files = 0;
  size_t max_handles = 15;  // files the program may hold open at once
  uint64_t last_open_id = 0;
  std::deque<FakeFault> faults;  // references stay valid as faults are added
  std::vector<FakeCall> calls;
  uint16_t extended_error = 0;
  int disk_resets = 0;

  // The key of a full name as calls and faults name files: capitals,
  // separators folded to one backslash, no trailing one ("C:\BBS\DOOR.SYS",
  // the root is "C:"). Empty when the name is not a full name from a root.
  static std::string Key(std::string_view name);
  // The same with the case of every part kept: where the file lives.
  static std::string HostKey(std::string_view name);

  // Set-up. Paths are full names from a root, spelled as the host holds
  // them; missing parent directories are made.
  void AddDrive(char letter);
  void SetCurrentDirectory(char letter, std::string_view dir);  // "BBS\NODE1"
  void MakeDirectory(std::string_view path);
  FakeFile& PutFile(std::string_view path, std::string bytes, uint8_t attributes = 0);
  FakeFile& PutDevice(std::string_view path, std::string input = {});

  FakeFault& Fail(FakeOp op, DosStatus status, int nth = 0, std::string name = {});
  FakeFault& ShortWrite(size_t accepted, int nth = 0, std::string name = {});

  // Observation: the entry the path spells, else the one entry that equals
  // it ignoring case.
  FakeFile* Find(std::string_view path);
  bool Exists(std::string_view path) { return Find(path) != nullptr; }
  bool DirectoryExists(std::string_view path) const;
  // The file's bytes, or nullopt when there is no such file.
  std::optional<std::string> Bytes(std::string_view path);
  int Count(FakeOp op) const;
  size_t OpenHandles() const { return open_files; }
};

}  // namespace yg

#endif  // YEARGATE_TESTING_FAKE_FAKE_DISK_H_
