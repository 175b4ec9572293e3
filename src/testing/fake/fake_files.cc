// The fake platform's files: the in-memory disk, the host primitives over
// it, and the DOS calls logged and open to injected failures before the
// DOS file core takes them.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <utility>

#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"
#include "platform/host_files.h"

namespace yg {

namespace {

// Indexed by the value of FakeOp, so the order must follow the enum: kCurrentDrive is 0 and
// kLockDirectory is 21. A new operation needs its name at the same place and a larger size here,
// or FakeOpName reads the wrong entry or runs past the end.
constexpr std::array<std::string_view, 22> kOpNames{
    "CurrentDrive", "TestDrive", "CurrentDirectory", "Create",     "Open",
    "Close",        "Read",      "Write",            "Seek",       "Delete",
    "Rename",       "FindFirst", "FindNext",         "DeviceInfo", "SetDeviceInfo",
    "Commit",       "Lock",      "Unlock",           "Replace",    "CreateNew",
    "CreateFresh",  "LockDirectory",
};

// Folds ASCII letters alone, whatever the locale; other bytes pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// Drives count from 0 for A, so 2 gives "C:". A number above 25 would give a character that is no
// letter; the DOS calls below test for that first.
std::string DriveKey(uint8_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// "C:\BBS\DOOR.SYS" -> "C:\BBS"; a root's parent is itself.
std::string ParentKey(const std::string& key) {
  // "C:" holds no backslash and comes back as it is, so a walk upwards must stop at length 2 and
  // not wait for an empty key.
  size_t cut = key.rfind('\\');
  return cut == std::string::npos ? key : key.substr(0, cut);
}

// Builds the one spelling under which names are compared. "c:/bbs//door.sys" becomes
// "C:\BBS\DOOR.SYS" with upper set and "C:\bbs\door.sys" without; the drive letter is a capital in
// both. Parts such as ".." are kept as plain names and not resolved. An empty result means that
// the name does not start at a root.
std::string FoldName(std::string_view name, bool upper) {
  if (name.size() < 2 || name[1] != ':') return {};
  char letter = Upper(name[0]);
  if (letter < 'A' || letter > 'Z') return {};
  std::string_view rest = name.substr(2);
  // "C:DOOR.SYS" depends on the drive's current directory, so it has no key.
  if (!rest.empty() && !IsSeparator(rest[0])) return {};
  std::string key(1, letter);
  key += ':';
  std::string part;
  // The backslash is added only together with a part that has characters, so doubled and trailing
  // separators vanish and a root stays "C:".
  auto flush = [&] {
    if (!part.empty()) key += '\\' + part;
    part.clear();
  };
  for (char c : rest) {
    if (IsSeparator(c)) {
      flush();
    } else {
      part += upper ? Upper(c) : c;
    }
  }
  // The last part has no separator behind it to flush it.
  flush();
  return key;
}

// Expects a folded key, whose first character is a capital letter. The size test turns away the
// empty key before key[0] is used.
bool DriveExists(const FakeDisk& d, const std::string& key) {
  return key.size() >= 2 && d.drives.count(static_cast<uint8_t>(key[0] - 'A')) != 0;
}

// Roots are not in the directories set; a key of two characters is answered by the drive list.
bool IsDirectory(const FakeDisk& d, const std::string& key) {
  if (key.size() == 2) return DriveExists(d, key);
  return DriveExists(d, key) && d.directories.count(key) != 0;
}

// Hands out shared ownership, so an open file keeps its record after the name is deleted or given
// to another record.
std::shared_ptr<FakeFile> FileAt(FakeDisk& d, const std::string& key) {
  auto it = d.files.find(key);
  return it == d.files.end() ? nullptr : it->second;
}

// A file's identity is the record itself: a name given another file differs.
FileId IdOf(const FakeFile& f) {
  // The record's address serves as the inode. Rename moves the same record to its new key, so a
  // file keeps its identity through a rename, while PutFile on a used name makes a new one.
  FileId id;
  id.known = true;
  id.inode = reinterpret_cast<uintptr_t>(&f);
  return id;
}

// --- The host primitives over the in-memory disk -------------------------

class FakeHostFile : public HostFile {
 public:
  // The id is raised before it is taken, so the first open file gets 1 and 0 stays free to mean
  // "no lock holder". It is read through disk_, which must therefore stay declared before id_.
  FakeHostFile(std::shared_ptr<FakeDisk> disk, std::shared_ptr<FakeFile> file, uint8_t access)
      : disk_(std::move(disk)), file_(std::move(file)), access_(access), id_(++disk_->last_open_id) {
    ++disk_->open_files;
  }
  ~FakeHostFile() override { Release(); }
  FakeHostFile(const FakeHostFile&) = delete;
  FakeHostFile& operator=(const FakeHostFile&) = delete;

  EntryKind Kind() const override { return file_->device ? EntryKind::kDevice : EntryKind::kFile; }

  HostResult Read(uint8_t* buf, size_t count, size_t& done) override {
    if (access_ == kAccessWrite) return Failed(kDosAccessDenied);
    FakeFile& f = *file_;
    if (f.device) {
      // Input is used up as it is read. Once it is gone a read succeeds with 0 bytes.
      done = std::min(count, f.device_input.size());
      std::copy_n(f.device_input.begin(), done, buf);
      f.device_input.erase(0, done);
      return HostResult::Ok();
    }
    // At or past the end nothing is copied and done is not written, so the caller must have set it
    // to 0 beforehand.
    if (position_ < f.bytes.size()) {
      done = std::min<size_t>(count, f.bytes.size() - position_);
      std::copy_n(f.bytes.begin() + static_cast<std::ptrdiff_t>(position_), done, buf);
      position_ += done;
    }
    return HostResult::Ok();
  }

  HostResult Write(const uint8_t* buf, size_t count, size_t& done) override {
    if (access_ == kAccessRead) return Failed(kDosAccessDenied);
    FakeFile& f = *file_;
    if (f.device) {
      // What is written to a device collects in bytes, apart from device_input, so a test can look
      // at the output without changing what later reads deliver.
      f.bytes.append(reinterpret_cast<const char*>(buf), count);
      done = count;
      return HostResult::Ok();
    }
    // A seek may have left the position beyond the end; the gap is filled with zeros. With 4 bytes
    // in the file, position 10 and a count of 3, the file grows to 13 bytes and bytes 4 to 9 are
    // zero.
    size_t end = position_ + count;
    if (f.bytes.size() < end) f.bytes.resize(end, '\0');
    std::copy_n(buf, count, f.bytes.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = end;
    done = count;
    return HostResult::Ok();
  }

  // Makes the position the new length. That cuts a longer file and extends a shorter one with
  // zeros.
  HostResult Truncate() override {
    if (access_ == kAccessRead) return Failed(kDosAccessDenied);
    if (!file_->device) file_->bytes.resize(position_);
    return HostResult::Ok();
  }

  HostResult Seek(int64_t offset, SeekFrom from, uint64_t& position) override {
    if (file_->device) {
      position = 0;
      return HostResult::Ok();
    }
    int64_t base = from == SeekFrom::kStart     ? 0
                   : from == SeekFrom::kCurrent ? static_cast<int64_t>(position_)
                                                : static_cast<int64_t>(file_->bytes.size());
    int64_t target = base + offset;
    // Refused before position_ is touched, so a failed seek leaves the file where it was. A target
    // beyond the end is accepted and does not change the file's size by itself.
    if (target < 0) return Failed(kDosInvalidFunction);
    position_ = static_cast<uint64_t>(target);
    position = position_;
    return HostResult::Ok();
  }

  HostResult Sync() override {
    ++file_->commits;
    return HostResult::Ok();
  }

  // The lock belongs to this open file, not to the program: a second open of the same file is
  // refused while the first holds it. Locking again through the holder succeeds. On failure taken
  // is left as it came.
  HostResult TryLock(bool& taken) override {
    // The fake's other process never lets go: it says so at once instead of
    // keeping a test waiting for the deadline.
    if (file_->locked_elsewhere || (file_->lock_holder != 0 && file_->lock_holder != id_)) {
      return Failed(kDosLockViolation);
    }
    file_->lock_holder = id_;
    taken = true;
    return HostResult::Ok();
  }

  HostResult Unlock() override {
    // Fails unless this very open file is the holder, so an unlock without a lock, or a second
    // unlock, is an error.
    if (file_->lock_holder != id_) return Failed(kDosLockViolation);
    file_->lock_holder = 0;
    return HostResult::Ok();
  }

  HostResult Identity(FileId& id) override {
    id = IdOf(*file_);
    return HostResult::Ok();
  }

  HostResult Close() override {
    Release();
    return HostResult::Ok();
  }

  FakeFile& file() { return *file_; }

 private:
  // Reached from Close and again from the destructor. The flag lets the first call alone count,
  // since a second decrement would make open_files too small or wrap it. A lock still held goes
  // with the close.
  void Release() {
    if (closed_) return;
    closed_ = true;
    if (file_->lock_holder == id_) file_->lock_holder = 0;
    --disk_->open_files;
  }

  std::shared_ptr<FakeDisk> disk_;
  // Shared with the disk's name table, so reads and writes go on working after the file's name is
  // deleted.
  std::shared_ptr<FakeFile> file_;
  uint8_t access_;
  uint64_t id_;
  // Each open file has its own position, even where two share one record.
  uint64_t position_ = 0;
  bool closed_ = false;
};

class FakeHostFiles : public HostFiles {
 public:
  explicit FakeHostFiles(std::shared_ptr<FakeDisk> disk) : d_(std::move(disk)) {}

  uint8_t CurrentDrive() override { return d_->current_drive; }

  HostResult TestDrive(uint8_t drive) override {
    return d_->drives.count(drive) != 0 ? HostResult::Ok() : Failed(kDosInvalidDrive);
  }

  // Splits the stored text at backslashes: "BBS\NODE1" gives "BBS" and "NODE1", and empty text
  // gives no parts, which is the root. For an unknown drive parts is left alone.
  HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) override {
    auto it = d_->drives.find(drive);
    if (it == d_->drives.end()) return Failed(kDosInvalidDrive);
    parts.clear();
    const std::string& dir = it->second.current_dir;
    size_t start = 0;
    while (start < dir.size()) {
      size_t end = dir.find('\\', start);
      if (end == std::string::npos) end = dir.size();
      if (end > start) parts.push_back(dir.substr(start, end - start));
      start = end + 1;
    }
    return HostResult::Ok();
  }

  std::string Root(uint8_t drive) override { return DriveKey(drive); }

  // The directory must come without a trailing backslash, as Root and the keys do: "C:" and
  // "A.TXT" give "C:\A.TXT". The case of the name is kept, so the result can be looked up
  // directly.
  std::string Join(const std::string& dir, std::string_view name) override {
    return dir + "\\" + std::string(name);
  }

  // The Follow argument has no effect, since this disk holds no links. info is reset first, so a
  // failure leaves the default values in it and nothing of an earlier entry.
  HostResult Stat(const std::string& path, Follow, EntryInfo& info) override {
    info = EntryInfo{};
    if (path.size() == 2 && IsDirectory(*d_, path)) {  // a root
      info.kind = EntryKind::kDirectory;
      return HostResult::Ok();
    }
    // The parent is tested before the name so that the two errors stay apart: with no directory
    // NO, "C:\NO\A.TXT" is a path not found, while a missing "C:\A.TXT" is a file not found. The
    // root of an unknown drive ends here too, being its own parent.
    if (!IsDirectory(*d_, ParentKey(path))) return Failed(kDosPathNotFound);
    if (IsDirectory(*d_, path)) {
      info.kind = EntryKind::kDirectory;
      return HostResult::Ok();
    }
    std::shared_ptr<FakeFile> f = FileAt(*d_, path);
    if (f == nullptr) {
      // A file standing where a directory is named is no directory.
      return Failed(kDosFileNotFound);
    }
    info.kind = f->device ? EntryKind::kDevice : EntryKind::kFile;
    info.read_only = !f->device && (f->attributes & kAttrReadOnly) != 0;
    info.hidden = (f->attributes & kAttrHidden) != 0;
    info.system = (f->attributes & kAttrSystem) != 0;
    info.size = f->bytes.size();
    info.id = IdOf(*f);
    return HostResult::Ok();
  }

  // Lists the direct children, directories first and then files. It relies on both containers
  // being sorted: the keys under a directory stand together, starting at lower_bound of the
  // prefix.
  HostResult List(const std::string& dir, NameList& names) override {
    if (!IsDirectory(*d_, dir)) return Failed(kDosPathNotFound);
    // The closing backslash keeps "C:\BBS2" out of a listing of "C:\BBS".
    std::string prefix = dir + "\\";
    auto children = [&](const auto& keys) {
      for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
        const std::string& key = KeyOf(*it);
        if (key.compare(0, prefix.size(), prefix) != 0) break;
        // A further backslash means a deeper entry: under "C:\BBS", the key "C:\BBS\A.TXT" is
        // listed as "A.TXT" and "C:\BBS\N\B.TXT" is passed over.
        if (key.find('\\', prefix.size()) == std::string::npos) {
          names.Add(std::string_view(key).substr(prefix.size()));
        }
      }
    };
    children(d_->directories);
    children(d_->files);
    return HostResult::Ok();
  }

  HostResult Open(const std::string& path, uint8_t access, Follow,
                  std::unique_ptr<HostFile>& file) override {
    if (!IsDirectory(*d_, ParentKey(path))) return Failed(kDosPathNotFound);
    if (IsDirectory(*d_, path)) return Failed(kDosAccessDenied);
    std::shared_ptr<FakeFile> f = FileAt(*d_, path);
    if (f == nullptr) return Failed(kDosFileNotFound);
    // The read-only mark refuses access that could write; opening for reading alone still works.
    // Devices are exempt.
    if (!f->device && access != kAccessRead && (f->attributes & kAttrReadOnly) != 0) {
      return Failed(kDosAccessDenied);
    }
    return Opened(std::move(f), access, file);
  }

  HostResult Create(const std::string& path, CreateHow how, bool read_only,
                    std::unique_ptr<HostFile>& file) override {
    if (!IsDirectory(*d_, ParentKey(path))) return Failed(kDosPathNotFound);
    if (IsDirectory(*d_, path)) return Failed(kDosAccessDenied);
    std::shared_ptr<FakeFile> f = FileAt(*d_, path);
    // These two ways promise a new file, so a name already in use by a file or device is refused,
    // and its contents stay as they are.
    if (f != nullptr && (how == CreateHow::kExclusive || how == CreateHow::kPrivate)) {
      return Failed(kDosFileExists);
    }
    if (f != nullptr && !f->device && (f->attributes & kAttrReadOnly) != 0) {
      return Failed(kDosAccessDenied);
    }
    // Opened tests the limit as well, but by then the file would be made or emptied. Testing here
    // leaves the disk unchanged when no handle is free.
    if (d_->open_files >= d_->max_handles) return Failed(kDosNoHandles);
    if (f == nullptr) {
      f = std::make_shared<FakeFile>();
      f->attributes = read_only ? kAttrReadOnly : 0;
      d_->files[path] = f;
    } else if (!f->device && how == CreateHow::kTruncate) {
      // The same record is emptied, not replaced, so files already open on it see the change at
      // once. An existing file reached in another way keeps its contents and attributes.
      f->bytes.clear();
      f->attributes = read_only ? kAttrReadOnly : 0;
    }
    // The new handle can write even where the file has just been marked read-only; the mark bears
    // on later opens.
    return Opened(std::move(f), kAccessReadWrite, file);
  }

  HostResult Rename(const std::string& from, const std::string& to, bool replace) override {
    // The first two characters are the drive, such as "C:". A file cannot move to another drive by
    // a change of name.
    if (from.compare(0, 2, to, 0, 2) != 0) return Failed(kDosNotSameDevice);
    if (!IsDirectory(*d_, ParentKey(from))) return Failed(kDosPathNotFound);
    std::shared_ptr<FakeFile> f = FileAt(*d_, from);
    if (f == nullptr) return IsDirectory(*d_, from) ? Failed(kDosAccessDenied) : Failed(kDosFileNotFound);
    if (!IsDirectory(*d_, ParentKey(to))) return Failed(kDosPathNotFound);
    std::shared_ptr<FakeFile> old = FileAt(*d_, to);
    // A directory is not taken as a target, nor is a device as source or target. An existing file
    // gives way only when replace is set.
    if (IsDirectory(*d_, to) || f->device || (old != nullptr && (!replace || old->device))) {
      return Failed(kDosAccessDenied);
    }
    // Must come before the move: with equal names the assignment would change nothing and the
    // erase would then remove the file.
    if (from == to) return HostResult::Ok();
    // The record itself moves, so open files on it follow. A record replaced at the target lives
    // on only as long as something still holds it.
    d_->files[to] = f;
    d_->files.erase(from);
    return HostResult::Ok();
  }

  HostResult Delete(const std::string& path) override {
    if (!IsDirectory(*d_, ParentKey(path))) return Failed(kDosPathNotFound);
    std::shared_ptr<FakeFile> f = FileAt(*d_, path);
    if (f == nullptr) return IsDirectory(*d_, path) ? Failed(kDosAccessDenied) : Failed(kDosFileNotFound);
    if (f->device) return Failed(kDosAccessDenied);
    // Removes the name. Files open on the record keep it alive until they are gone.
    d_->files.erase(path);
    return HostResult::Ok();
  }

  HostResult SyncDirectory(const std::string&) override { return HostResult::Ok(); }

  std::string Parent(const std::string& path) override { return ParentKey(path); }

  // Gives the same answer for every kind of probe: a read-only file is refused, and anything else
  // passes, a directory or a missing name included.
  HostResult Access(const std::string& path, AccessProbe) override {
    std::shared_ptr<FakeFile> f = FileAt(*d_, path);
    if (f != nullptr && !f->device && (f->attributes & kAttrReadOnly) != 0) {
      return Failed(kDosAccessDenied);
    }
    return HostResult::Ok();
  }

 private:
  // The two overloads let List walk the set of directory keys and the map of files with the same
  // loop.
  static const std::string& KeyOf(const std::string& key) { return key; }
  template <typename V>
  static const std::string& KeyOf(const std::pair<const std::string, V>& entry) {
    return entry.first;
  }

  // The common end of Open and Create. With the default limit of 15, the sixteenth file open at
  // once is refused, and file is left unset by this call.
  HostResult Opened(std::shared_ptr<FakeFile> f, uint8_t access, std::unique_ptr<HostFile>& file) {
    if (d_->open_files >= d_->max_handles) return Failed(kDosNoHandles);
    file = std::make_unique<FakeHostFile>(d_, std::move(f), access);
    return HostResult::Ok();
  }

  std::shared_ptr<FakeDisk> d_;
};

}  // namespace

std::string_view FakeOpName(FakeOp op) { return kOpNames[static_cast<size_t>(op)]; }

// --- FakeDisk: set-up and observation -------------------------------------

FakeDisk::FakeDisk() { drives[2] = FakeDrive{}; }

std::string FakeDisk::Key(std::string_view name) { return FoldName(name, true); }
std::string FakeDisk::HostKey(std::string_view name) { return FoldName(name, false); }

void FakeDisk::AddDrive(char letter) {
  // try_emplace leaves a drive that is already there alone, so its current directory survives the
  // repeated calls from the other set-up methods.
  drives.try_emplace(static_cast<uint8_t>(Upper(letter) - 'A'));
}

void FakeDisk::SetCurrentDirectory(char letter, std::string_view dir) {
  AddDrive(letter);
  std::string key = HostKey(std::string(1, letter) + ":\\" + std::string(dir));
  // Makes the directory and its parents, so the current directory exists on the disk. For 'd' and
  // "BBS\NODE1" the key is "D:\BBS\NODE1" and the text stored below is "BBS\NODE1".
  MakeDirectory(key);
  // The host names of its parts: the key without "X:\".
  drives[static_cast<uint8_t>(Upper(letter) - 'A')].current_dir =
      key.size() > 3 ? key.substr(3) : std::string();
}

void FakeDisk::MakeDirectory(std::string_view path) {
  std::string key = HostKey(path);
  if (key.empty()) return;
  AddDrive(key[0]);
  // Enters the path and then each parent, stopping at the drive: "C:\BBS\NODE1" adds itself and
  // "C:\BBS". Entries already present are not doubled, as this is a set.
  while (key.size() > 2) {
    directories.insert(key);
    key = ParentKey(key);
  }
}

FakeFile& FakeDisk::PutFile(std::string_view path, std::string bytes, uint8_t attributes) {
  std::string key = HostKey(path);
  MakeDirectory(ParentKey(key));
  auto file = std::make_shared<FakeFile>();
  file->bytes = std::move(bytes);
  file->attributes = attributes;
  // A used name gets a fresh record. Files open on the earlier one go on with the old contents,
  // and a reference returned by an earlier PutFile for this name no longer shows what is on the
  // disk.
  files[key] = file;
  return *file;
}

FakeFile& FakeDisk::PutDevice(std::string_view path, std::string input) {
  FakeFile& device = PutFile(path, {});
  device.device = true;
  device.device_input = std::move(input);
  return device;
}

FakeFault& FakeDisk::Fail(FakeOp op, DosStatus status, int nth, std::string name) {
  FakeFault fault;
  fault.op = op;
  fault.status = status;
  fault.nth = nth;
  fault.name = std::move(name);
  faults.push_back(std::move(fault));
  // The caller may go on to set extended through this reference, or read seen and fired after the
  // run.
  return faults.back();
}

FakeFault& FakeDisk::ShortWrite(size_t accepted, int nth, std::string name) {
  // The Ok status is a placeholder. It is the presence of short_write that makes
  // FakePlatform::Write shorten the call instead of failing it.
  FakeFault& fault = Fail(FakeOp::kWrite, DosStatus::Ok(), nth, std::move(name));
  fault.short_write = accepted;
  return fault;
}

FakeFile* FakeDisk::Find(std::string_view path) {
  std::string key = HostKey(path);
  auto it = files.find(key);
  // An exact spelling wins even where other entries differ from it in case alone.
  if (it != files.end()) return it->second.get();
  FakeFile* found = nullptr;
  for (const auto& [k, file] : files) {
    if (!SameIgnoringCase(k, key)) continue;
    if (found != nullptr) return nullptr;  // several: none is meant
    found = file.get();
  }
  return found;
}

bool FakeDisk::DirectoryExists(std::string_view path) const {
  std::string key = HostKey(path);
  if (key.size() == 2) return drives.count(static_cast<uint8_t>(key[0] - 'A')) != 0;
  if (directories.count(key) != 0) return true;
  // Unlike Find, this accepts several matches: one directory that is equal apart from case is
  // enough.
  return std::any_of(directories.begin(), directories.end(),
                     [&](const std::string& d) { return SameIgnoringCase(d, key); });
}

// An empty file gives an empty string, which is not the same as nullopt. For a device this is what
// was written to it.
std::optional<std::string> FakeDisk::Bytes(std::string_view path) {
  FakeFile* file = Find(path);
  if (file == nullptr) return std::nullopt;
  return file->bytes;
}

// Counts the calls made, not those that worked: the DOS calls are logged before a fault is looked
// for.
int FakeDisk::Count(FakeOp op) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [op](const FakeCall& c) { return c.op == op; }));
}

// --- FakePlatform: the DOS calls, logged and open to injected failures ----

struct FakePlatform::Calls {
  FakeDisk& d;
  // The canonical key and the file each open handle was opened under.
  std::map<Handle, std::string> handle_names;
  // Decides who answers ExtendedError: the disk's stored value after an injected failure, the file
  // core after one of its own.
  bool injected_last = false;  // the last failure was injected, not the core's

  void Log(FakeOp op, std::string name, Handle h = 0, size_t count = 0) {
    d.calls.push_back({op, std::move(name), h, count});
  }

  // The first fault that fires at this call; every matching fault counts it.
  FakeFault* Inject(FakeOp op, const std::string& key, const std::string& key2 = {}) {
    // The search goes on after a fault has fired so that the others still count this call. With
    // one fault for every call and another for the second, the second call raises seen to 2 in
    // both but fires the first alone; the other has then missed its turn.
    FakeFault* fired = nullptr;
    for (FakeFault& f : d.faults) {
      if (f.op != op) continue;
      if (!f.name.empty()) {
        // A fault's name is folded as the call's is, so its case and slashes do not matter. A name
        // that does not start at a root is compared exactly as written.
        std::string want = FakeDisk::Key(f.name);
        if (want.empty()) want = f.name;
        // Rename and Replace pass two keys and match by either; the other calls leave key2 empty.
        if (want != key && (key2.empty() || want != key2)) continue;
      }
      ++f.seen;
      if (fired == nullptr && (f.nth == 0 || f.seen == f.nth)) fired = &f;
    }
    if (fired != nullptr) ++fired->fired;
    return fired;
  }

  DosStatus Injected(const FakeFault& f) {
    // A critical error with code 2 reports 21, and a plain DOS error 5 reports 5, unless the fault
    // sets its own value.
    uint16_t fallback = f.status.critical() ? static_cast<uint16_t>(19 + f.status.code)
                                            : f.status.code;
    d.extended_error = f.extended.value_or(fallback);
    injected_last = true;
    return f.status;
  }

  DosStatus Seen(DosStatus status) {
    // A success changes nothing, so ExtendedError goes on describing the last failure.
    if (!status.ok()) injected_last = false;
    return status;
  }

  // A handle not opened through this object has no name and gives an empty key, which matches only
  // faults that name no file.
  std::string HandleKey(Handle h) const {
    auto it = handle_names.find(h);
    return it == handle_names.end() ? std::string() : it->second;
  }

  static std::string NameKey(const FileName& name) {
    std::string key = FakeDisk::Key(name.canonical);
    return key.empty() ? name.canonical : key;
  }
};

FakePlatform::FakePlatform() : FakePlatform(std::make_shared<FakeDisk>(), nullptr) {}

// The base is built before the members, so the file services must copy the disk pointer; moving it
// there would leave nothing for disk_. calls_ in turn refers to *disk_ and needs that member set
// first.
FakePlatform::FakePlatform(std::shared_ptr<FakeDisk> disk, std::unique_ptr<HostFiles> files)
    : DosFiles(files ? std::move(files) : std::make_unique<FakeHostFiles>(disk)),
      disk_(std::move(disk)),
      calls_(std::make_unique<Calls>(Calls{*disk_, {}, false})) {}

// The view has its own handle names and failure state but works on the same disk. Injected faults
// and the call log are shared too, since they live in FakeDisk. Version and date are copied once,
// so later changes do not reach the view.
std::unique_ptr<FakePlatform> FakePlatform::NoWriteView(std::shared_ptr<ViewNotes> notes) {
  auto view = std::unique_ptr<FakePlatform>(new FakePlatform(
      disk_, MakeNoWriteFiles(std::make_unique<FakeHostFiles>(disk_), std::move(notes))));
  view->version = version;
  view->date = date;
  return view;
}

// Defined here because destroying the unique_ptr needs the complete Calls type, which this file
// defines.
FakePlatform::~FakePlatform() = default;

uint8_t FakePlatform::CurrentDrive() {
  // Logged, but not open to faults: the call returns a drive number and has no status to fail
  // with.
  calls_->Log(FakeOp::kCurrentDrive, {});
  return DosFiles::CurrentDrive();
}

// The pattern of most calls here: log, then look for a fault, then ask the file core. An injected
// failure returns before the core is asked, so the disk stays as it was.
DosStatus FakePlatform::TestDrive(uint8_t drive) {
  std::string key = drive < 26 ? DriveKey(drive) : std::string();
  calls_->Log(FakeOp::kTestDrive, key);
  if (FakeFault* f = calls_->Inject(FakeOp::kTestDrive, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::TestDrive(drive));
}

DosStatus FakePlatform::CurrentDirectory(uint8_t drive, WorkingDirectory& dir) {
  std::string key = drive < 26 ? DriveKey(drive) : std::string();
  calls_->Log(FakeOp::kCurrentDirectory, key);
  if (FakeFault* f = calls_->Inject(FakeOp::kCurrentDirectory, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::CurrentDirectory(drive, dir));
}

DosStatus FakePlatform::Create(const FileName& name, uint8_t attributes, Handle& h) {
  std::string key = Calls::NameKey(name);
  calls_->Log(FakeOp::kCreate, key, 0, attributes);
  if (FakeFault* f = calls_->Inject(FakeOp::kCreate, key)) return calls_->Injected(*f);
  DosStatus status = calls_->Seen(DosFiles::Create(name, attributes, h));
  // Later calls have just the handle, so the name is kept for their log entries and faults. A
  // failed create records none.
  if (status.ok()) calls_->handle_names[h] = key;
  return status;
}

DosStatus FakePlatform::CreateNew(const FileName& name, uint8_t attributes, Handle& h) {
  std::string key = Calls::NameKey(name);
  calls_->Log(FakeOp::kCreateNew, key, 0, attributes);
  if (FakeFault* f = calls_->Inject(FakeOp::kCreateNew, key)) return calls_->Injected(*f);
  DosStatus status = calls_->Seen(DosFiles::CreateNew(name, attributes, h));
  if (status.ok()) calls_->handle_names[h] = key;
  return status;
}

DosStatus FakePlatform::CreateFresh(const FileName& name, Handle like, Handle& h) {
  std::string key = Calls::NameKey(name);
  calls_->Log(FakeOp::kCreateFresh, key, like);
  if (FakeFault* f = calls_->Inject(FakeOp::kCreateFresh, key)) return calls_->Injected(*f);
  DosStatus status = calls_->Seen(DosFiles::CreateFresh(name, like, h));
  if (status.ok()) calls_->handle_names[h] = key;
  return status;
}

DosStatus FakePlatform::LockDirectory(const FileName& name, int timeout_ms, Handle& h) {
  std::string key = Calls::NameKey(name);
  // The log's count is unsigned, so a negative timeout is logged as 0; the core still gets the
  // value unchanged.
  calls_->Log(FakeOp::kLockDirectory, key, 0, static_cast<size_t>(timeout_ms < 0 ? 0 : timeout_ms));
  if (FakeFault* f = calls_->Inject(FakeOp::kLockDirectory, key)) return calls_->Injected(*f);
  DosStatus status = calls_->Seen(DosFiles::LockDirectory(name, timeout_ms, h));
  // Success may come with handle 0, meaning that no lock is held, and then there is nothing to
  // name.
  if (status.ok() && h != 0) calls_->handle_names[h] = key;
  return status;
}

DosStatus FakePlatform::Open(const FileName& name, uint8_t access, Handle& h) {
  std::string key = Calls::NameKey(name);
  calls_->Log(FakeOp::kOpen, key, 0, access);
  if (FakeFault* f = calls_->Inject(FakeOp::kOpen, key)) return calls_->Injected(*f);
  DosStatus status = calls_->Seen(DosFiles::Open(name, access, h));
  if (status.ok()) calls_->handle_names[h] = key;
  return status;
}

DosStatus FakePlatform::Close(Handle h) {
  // Fetched before the entry is erased below, because the log and the fault both need the name.
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kClose, key, h);
  // A close that fails still gives the handle back, as on DOS.
  DosStatus status = calls_->Seen(DosFiles::Close(h));
  calls_->handle_names.erase(h);
  if (FakeFault* f = calls_->Inject(FakeOp::kClose, key)) return calls_->Injected(*f);
  return status;
}

DosStatus FakePlatform::Read(Handle h, uint8_t* buf, size_t count, size_t& done) {
  // Cleared first, so an injected failure reports no bytes whatever the caller passed in.
  done = 0;
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kRead, key, h, count);
  if (FakeFault* f = calls_->Inject(FakeOp::kRead, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Read(h, buf, count, done));
}

DosStatus FakePlatform::Write(Handle h, const uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kWrite, key, h, count);
  // A fault without short_write fails the call outright. With it, the smaller of the two counts is
  // written: a limit of 100 turns 512 bytes into 100 and leaves 50 as they are.
  FakeFault* fault = calls_->Inject(FakeOp::kWrite, key);
  if (fault != nullptr && !fault->short_write) return calls_->Injected(*fault);
  // A full disk takes what it can and reports success.
  size_t take = fault != nullptr && count > 0 ? std::min(count, *fault->short_write) : count;
  // A DOS write of 0 bytes cuts the file at the position. A full disk that takes nothing must
  // therefore not pass 0 on to the core, while a caller's own write of 0 still goes through.
  if (take == 0 && count > 0) return DosStatus::Ok();
  return calls_->Seen(DosFiles::Write(h, buf, take, done));
}

DosStatus FakePlatform::Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) {
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kSeek, key, h, static_cast<size_t>(from));
  if (FakeFault* f = calls_->Inject(FakeOp::kSeek, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Seek(h, offset, from, position));
}

DosStatus FakePlatform::Delete(const FileName& name) {
  std::string key = Calls::NameKey(name);
  calls_->Log(FakeOp::kDelete, key);
  if (FakeFault* f = calls_->Inject(FakeOp::kDelete, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Delete(name));
}

DosStatus FakePlatform::Rename(const FileName& old_name, const FileName& new_name) {
  std::string from = Calls::NameKey(old_name);
  std::string to = Calls::NameKey(new_name);
  // One log entry holds both keys with a space between them, so a test that searches the log must
  // look for the pair.
  calls_->Log(FakeOp::kRename, from + " " + to);
  if (FakeFault* f = calls_->Inject(FakeOp::kRename, from, to)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Rename(old_name, new_name));
}

DosStatus FakePlatform::Replace(const FileName& from_name, const FileName& to_name) {
  std::string from = Calls::NameKey(from_name);
  std::string to = Calls::NameKey(to_name);
  calls_->Log(FakeOp::kReplace, from + " " + to);
  if (FakeFault* f = calls_->Inject(FakeOp::kReplace, from, to)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Replace(from_name, to_name));
}

DosStatus FakePlatform::FindFirst(const FileName& pattern, uint8_t mask, FindData& data) {
  std::string key = Calls::NameKey(pattern);
  calls_->Log(FakeOp::kFindFirst, key, 0, mask);
  data = FindData{};
  if (FakeFault* f = calls_->Inject(FakeOp::kFindFirst, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::FindFirst(pattern, mask, data));
}

DosStatus FakePlatform::FindNext(FindData& data) {
  // The log shows the name found last, but the fault search below gets an empty key: a fault on
  // kFindNext that names a file never fires.
  calls_->Log(FakeOp::kFindNext, data.name);
  if (FakeFault* f = calls_->Inject(FakeOp::kFindNext, {})) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::FindNext(data));
}

DosStatus FakePlatform::DeviceInfo(Handle h, uint16_t& info) {
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kDeviceInfo, key, h);
  if (FakeFault* f = calls_->Inject(FakeOp::kDeviceInfo, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::DeviceInfo(h, info));
}

DosStatus FakePlatform::SetDeviceInfo(Handle h, uint16_t info) {
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kSetDeviceInfo, key, h, info);
  if (FakeFault* f = calls_->Inject(FakeOp::kSetDeviceInfo, key)) return calls_->Injected(*f);
  DosStatus status = calls_->Seen(DosFiles::SetDeviceInfo(h, info));
  if (status.ok()) {
    // Records the mode where a test can see it. The key is in capitals, so Find goes by its match
    // ignoring case unless the entry is spelled that way; where several match, nothing is
    // recorded.
    if (FakeFile* file = disk_->Find(key)) file->raw = (info & kDevRaw) != 0;
  }
  return status;
}

uint16_t FakePlatform::ExtendedError() {
  return calls_->injected_last ? disk_->extended_error : DosFiles::ExtendedError();
}

// Just counted: it is neither logged nor open to faults, so tests read disk_resets instead of
// Count.
void FakePlatform::ResetDisks() { ++disk_->disk_resets; }

DosStatus FakePlatform::Commit(Handle h) {
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kCommit, key, h);
  // An injected failure returns before the file is synced, so commits on the file stays the same
  // although Count includes the call.
  if (FakeFault* f = calls_->Inject(FakeOp::kCommit, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Commit(h));
}

DosStatus FakePlatform::Lock(Handle h, int timeout_ms) {
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kLock, key, h, static_cast<size_t>(timeout_ms < 0 ? 0 : timeout_ms));
  if (FakeFault* f = calls_->Inject(FakeOp::kLock, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Lock(h, timeout_ms));
}

DosStatus FakePlatform::Unlock(Handle h) {
  std::string key = calls_->HandleKey(h);
  calls_->Log(FakeOp::kUnlock, key, h);
  // After an injected failure the core is not asked, so a lock that was held stays held until a
  // later unlock or the close.
  if (FakeFault* f = calls_->Inject(FakeOp::kUnlock, key)) return calls_->Injected(*f);
  return calls_->Seen(DosFiles::Unlock(h));
}

}  // namespace yg
