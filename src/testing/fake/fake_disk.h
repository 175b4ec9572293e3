// The in-memory disk of the in-memory host: drives, directories and files
// keyed by host names (their case kept, as on a POSIX host), and the host
// primitives over them (fake_files.cc). Failures are injected under the DOS
// file core, by the fault shim over these primitives (testing/fault_files.h).
#ifndef YEARGATE_TESTING_FAKE_FAKE_DISK_H_
#define YEARGATE_TESTING_FAKE_FAKE_DISK_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace yg {

// A directory entry that is not a directory: a file, or a character device
// reached under a file name.
struct FakeFile {
  std::string bytes;  // a file's contents; for a device, what was written to it
  uint8_t attributes = 0;
  bool device = false;
  std::string device_input;  // a device: what its reads deliver, in order
  bool locked_elsewhere = false;  // "another process" holds a lock on it
  bool shared_elsewhere = false;  // a reader holds a shared lock on it
  std::optional<int64_t> modified;  // its data's last change (seconds since 1970), where set
  uint64_t lock_holder = 0;       // the open file of ours holding the lock, 0 for none
  int commits = 0;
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
  FileSystemKind file_system = FileSystemKind::kLocal;  // of every drive

  // The key of a full name: capitals,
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

  // Observation: the entry the path spells, else the one entry that equals
  // it ignoring case.
  FakeFile* Find(std::string_view path);
  bool Exists(std::string_view path) { return Find(path) != nullptr; }
  bool DirectoryExists(std::string_view path) const;
  // The file's bytes, or nullopt when there is no such file.
  std::optional<std::string> Bytes(std::string_view path);
  size_t OpenHandles() const { return open_files; }
};

// The host primitives over the disk.
std::unique_ptr<HostFiles> MakeFakeHostFiles(std::shared_ptr<FakeDisk> disk);

}  // namespace yg

#endif  // YEARGATE_TESTING_FAKE_FAKE_DISK_H_
