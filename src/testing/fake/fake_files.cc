// The in-memory host's files: the in-memory disk and the host primitives
// over it.
#include <algorithm>
#include <utility>

#include "testing/fake/fake_disk.h"
#include "platform/host_files.h"

namespace yg {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Lengths are compared first because this form of std::equal reads b as far as a goes. Only the
// letters a to z are folded, so other bytes must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// Drive 0 gives "A:" and drive 2 gives "C:". This two-character string is both the key of the
// drive's root and the start of each key on that drive.
std::string DriveKey(uint8_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// "C:\BBS\DOOR.SYS" -> "C:\BBS"; a root's parent is itself.
std::string ParentKey(const std::string& key) {
  // Keys from FoldName hold single backslashes and no trailing one, so the last backslash always
  // stands before the last part: "C:\BBS" gives "C:".
  size_t cut = key.rfind('\\');
  return cut == std::string::npos ? key : key.substr(0, cut);
}

// Brings a full name into key form, or returns an empty string when it has no drive letter. With
// upper false, "c:/bbs//door.sys" becomes "C:\bbs\door.sys": the drive letter is a capital in both
// modes, the parts keep their case. "." and ".." are not resolved but kept as ordinary parts.
std::string FoldName(std::string_view name, bool upper) {
  if (name.size() < 2 || name[1] != ':') return {};
  char letter = Upper(name[0]);
  if (letter < 'A' || letter > 'Z') return {};
  std::string_view rest = name.substr(2);
  // "C:BBS" depends on the drive's current directory and is refused here, while a bare "C:" passes
  // as the root.
  if (!rest.empty() && !IsSeparator(rest[0])) return {};
  std::string key(1, letter);
  key += ':';
  std::string part;
  auto flush = [&] {
    // An empty part adds nothing, which is how doubled, leading and trailing separators disappear
    // from the key.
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
  // The last part has no separator after it, so it is added here.
  flush();
  return key;
}

bool DriveExists(const FakeDisk& d, const std::string& key) {
  // The length test keeps key[0] from being read as a drive when the key is empty, as FoldName
  // leaves it for a refused name.
  return key.size() >= 2 && d.drives.count(static_cast<uint8_t>(key[0] - 'A')) != 0;
}

bool IsDirectory(const FakeDisk& d, const std::string& key) {
  // A key of two characters is a root. Roots exist through their drive alone and are not entered
  // in directories.
  if (key.size() == 2) return DriveExists(d, key);
  return DriveExists(d, key) && d.directories.count(key) != 0;
}

std::shared_ptr<FakeFile> FileAt(FakeDisk& d, const std::string& key) {
  auto it = d.files.find(key);
  return it == d.files.end() ? nullptr : it->second;
}

// A file's identity is the record itself: a name given another file differs.
FileId IdOf(const FakeFile& f) {
  FileId id;
  id.known = true;
  // The record's address stands in for an inode. Rename moves the record without copying it, so
  // the identity follows the file to its new name, and two records that exist together differ.
  id.inode = reinterpret_cast<uintptr_t>(&f);
  return id;
}

// --- The host primitives over the in-memory disk -------------------------

class FakeHostFile : public HostFile {
 public:
  // The disk pointer is a member declared before id_, so it is already set when the id is drawn
  // from it. The counter is raised before use, which makes the first id 1 and leaves 0 free to
  // mean that nobody holds the lock.
  FakeHostFile(std::shared_ptr<FakeDisk> disk, std::shared_ptr<FakeFile> file, uint8_t access)
      : disk_(std::move(disk)), file_(std::move(file)), access_(access), id_(++disk_->last_open_id) {
    ++disk_->open_files;
  }
  // A file dropped without Close still gives back its handle and its lock.
  ~FakeHostFile() override { Release(); }
  FakeHostFile(const FakeHostFile&) = delete;
  FakeHostFile& operator=(const FakeHostFile&) = delete;

  EntryKind Kind() const override { return file_->device ? EntryKind::kDevice : EntryKind::kFile; }

  HostResult Read(uint8_t* buf, size_t count, size_t& done) override {
    if (access_ == kAccessWrite) return Failed(kDosAccessDenied);
    FakeFile& f = *file_;
    if (f.device) {
      // Reading a device uses its input up from the front: with 6 bytes waiting, a read of 4
      // delivers 4 and leaves 2. Once it is empty, reads succeed with a count of 0.
      done = std::min(count, f.device_input.size());
      std::copy_n(f.device_input.begin(), done, buf);
      f.device_input.erase(0, done);
      return HostResult::Ok();
    }
    // At or past the end nothing is copied and done keeps the value it came in with, so the caller
    // has to pass it in as 0 to recognise the end.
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
      f.bytes.append(reinterpret_cast<const char*>(buf), count);
      done = count;
      return HostResult::Ok();
    }
    size_t end = position_ + count;
    // The file must grow before the copy, which writes into existing bytes. A gap left by a seek
    // past the end is filled with zeros: with 4 bytes held and the position at 10, writing 2 makes
    // 12 bytes, of which 4 to 9 are zero.
    if (f.bytes.size() < end) f.bytes.resize(end, '\0');
    std::copy_n(buf, count, f.bytes.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = end;
    done = count;
    return HostResult::Ok();
  }

  HostResult Truncate() override {
    if (access_ == kAccessRead) return Failed(kDosAccessDenied);
    // The size becomes the position in either direction, so a position past the end lengthens the
    // file with zero bytes.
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
    // A target before the start is refused with the position unchanged; one past the end is
    // allowed. In a file of 10 bytes, -4 from the end gives 6, while -11 gives -1 and fails.
    if (target < 0) return Failed(kDosInvalidFunction);
    position_ = static_cast<uint64_t>(target);
    position = position_;
    return HostResult::Ok();
  }

  HostResult Sync() override {
    // The count is kept in the file's record, so it adds up over all opens of the file.
    ++file_->commits;
    return HostResult::Ok();
  }

  HostResult TryLock(bool& taken) override {
    // The fake's other process never lets go: it says so at once instead of
    // keeping a test waiting for the deadline.
    if (file_->locked_elsewhere || (file_->lock_holder != 0 && file_->lock_holder != id_)) {
      return Failed(kDosLockViolation);
    }
    // A shared lock elsewhere is reported as success with taken false, which sets it apart from
    // the violation above.
    if (file_->shared_elsewhere) {
      taken = false;
      return HostResult::Ok();
    }
    // The holder may take its lock again. Nothing is counted, so a single Unlock frees it.
    file_->lock_holder = id_;
    taken = true;
    return HostResult::Ok();
  }

  HostResult Unlock() override {
    // Ids belong to opens, not files: a second open of the same file cannot release the lock of
    // the first.
    if (file_->lock_holder != id_) return Failed(kDosLockViolation);
    file_->lock_holder = 0;
    return HostResult::Ok();
  }

  HostResult HeldShared(bool& shared) override {
    shared = file_->shared_elsewhere;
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
  void Release() {
    // Close and the destructor both come here, and the flag keeps the handle from being given back
    // twice.
    if (closed_) return;
    closed_ = true;
    // Closing frees the lock only if this open holds it; another open's lock on the same file
    // stays.
    if (file_->lock_holder == id_) file_->lock_holder = 0;
    --disk_->open_files;
  }

  std::shared_ptr<FakeDisk> disk_;
  // Shared with the disk's map, so an open file can still be read and written after its name is
  // deleted or replaced.
  std::shared_ptr<FakeFile> file_;
  uint8_t access_;
  uint64_t id_;
  uint64_t position_ = 0;
  bool closed_ = false;
};

// Paths are looked up exactly as given, case included, and are not folded again. They must already
// have the form that Root and Join build.
class FakeHostFiles : public HostFiles {
 public:
  explicit FakeHostFiles(std::shared_ptr<FakeDisk> disk) : d_(std::move(disk)) {}

  uint8_t CurrentDrive() override { return d_->current_drive; }

  HostResult TestDrive(uint8_t drive) override {
    return d_->drives.count(drive) != 0 ? HostResult::Ok() : Failed(kDosInvalidDrive);
  }

  HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) override {
    auto it = d_->drives.find(drive);
    if (it == d_->drives.end()) return Failed(kDosInvalidDrive);
    parts.clear();
    const std::string& dir = it->second.current_dir;
    size_t start = 0;
    while (start < dir.size()) {
      size_t end = dir.find('\\', start);
      if (end == std::string::npos) end = dir.size();
      // Empty parts are skipped, so "BBS\NODE1" gives two parts and the root's empty string gives
      // none.
      if (end > start) parts.push_back(dir.substr(start, end - start));
      start = end + 1;
    }
    return HostResult::Ok();
  }

  std::string Root(uint8_t drive) override { return DriveKey(drive); }

  std::string Join(const std::string& dir, std::string_view name) override {
    // A root's key has no trailing backslash, so "C:" and "BBS" join to "C:\BBS" with no special
    // case.
    return dir + "\\" + std::string(name);
  }

  HostResult Stat(const std::string& path, Follow, EntryInfo& info) override {
    info = EntryInfo{};
    if (path.size() == 2 && IsDirectory(*d_, path)) {  // a root
      info.kind = EntryKind::kDirectory;
      return HostResult::Ok();
    }
    // A missing parent is a path error, a missing last part a file error. The root of an unknown
    // drive also ends here, since it is its own parent.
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
    info.modified = f->modified;
    return HostResult::Ok();
  }

  FileSystemKind FileSystemOf(const std::string&) override { return d_->file_system; }

  HostResult List(const std::string& dir, NameList& names) override {
    if (!IsDirectory(*d_, dir)) return Failed(kDosPathNotFound);
    // The trailing backslash keeps "C:\BBS2" from counting as an entry of "C:\BBS".
    std::string prefix = dir + "\\";
    auto children = [&](const auto& keys) {
      for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
        const std::string& key = KeyOf(*it);
        // Keys are sorted, so those sharing the prefix stand together and the first mismatch ends
        // the search.
        if (key.compare(0, prefix.size(), prefix) != 0) break;
        // A further backslash means the entry lies deeper: "C:\BBS\NODE1\X" is not listed for
        // "C:\BBS".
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
    // These two ways demand a new name, so an existing device is refused just as a file is.
    if (f != nullptr && (how == CreateHow::kExclusive || how == CreateHow::kPrivate)) {
      return Failed(kDosFileExists);
    }
    if (f != nullptr && !f->device && (f->attributes & kAttrReadOnly) != 0) {
      return Failed(kDosAccessDenied);
    }
    // Opened makes this test too, but it has to come before the changes below: a create refused
    // for want of handles must neither leave a new file nor empty an old one.
    if (d_->open_files >= d_->max_handles) return Failed(kDosNoHandles);
    if (f == nullptr) {
      f = std::make_shared<FakeFile>();
      f->attributes = read_only ? kAttrReadOnly : 0;
      d_->files[path] = f;
    } else if (!f->device && how == CreateHow::kTruncate) {
      // The record is emptied in place, so its identity stays and other opens of it see the
      // change. Ways other than truncating keep the bytes and attributes.
      f->bytes.clear();
      f->attributes = read_only ? kAttrReadOnly : 0;
    }
    // The handle can write even when the file was just made read-only; the attribute only affects
    // later calls.
    return Opened(std::move(f), kAccessReadWrite, file);
  }

  HostResult Rename(const std::string& from, const std::string& to, bool replace) override {
    // The first two characters are the drive, so this compares "C:" with "D:" before anything is
    // looked up.
    if (from.compare(0, 2, to, 0, 2) != 0) return Failed(kDosNotSameDevice);
    if (!IsDirectory(*d_, ParentKey(from))) return Failed(kDosPathNotFound);
    std::shared_ptr<FakeFile> f = FileAt(*d_, from);
    if (f == nullptr) return IsDirectory(*d_, from) ? Failed(kDosAccessDenied) : Failed(kDosFileNotFound);
    if (!IsDirectory(*d_, ParentKey(to))) return Failed(kDosPathNotFound);
    std::shared_ptr<FakeFile> old = FileAt(*d_, to);
    if (IsDirectory(*d_, to) || f->device || (old != nullptr && (!replace || old->device))) {
      return Failed(kDosAccessDenied);
    }
    // Without this return, the erase below would remove the file that was just stored under the
    // same key.
    if (from == to) return HostResult::Ok();
    // The same record moves to the new key, so open handles stay attached to it. A record replaced
    // here lives on while it is open.
    d_->files[to] = f;
    d_->files.erase(from);
    return HostResult::Ok();
  }

  HostResult Delete(const std::string& path) override {
    if (!IsDirectory(*d_, ParentKey(path))) return Failed(kDosPathNotFound);
    std::shared_ptr<FakeFile> f = FileAt(*d_, path);
    if (f == nullptr) return IsDirectory(*d_, path) ? Failed(kDosAccessDenied) : Failed(kDosFileNotFound);
    if (f->device) return Failed(kDosAccessDenied);
    d_->files.erase(path);
    return HostResult::Ok();
  }

  HostResult SyncDirectory(const std::string&) override { return HostResult::Ok(); }

  std::string Parent(const std::string& path) override { return ParentKey(path); }

  HostResult Access(const std::string& path, AccessProbe) override {
    // Only a read-only file is refused, whichever probe is asked for. Directories and absent names
    // pass.
    std::shared_ptr<FakeFile> f = FileAt(*d_, path);
    if (f != nullptr && !f->device && (f->attributes & kAttrReadOnly) != 0) {
      return Failed(kDosAccessDenied);
    }
    return HostResult::Ok();
  }

 private:
  // Two overloads let List walk the set of directories and the map of files with the same code.
  static const std::string& KeyOf(const std::string& key) { return key; }
  template <typename V>
  static const std::string& KeyOf(const std::pair<const std::string, V>& entry) {
    return entry.first;
  }

  HostResult Opened(std::shared_ptr<FakeFile> f, uint8_t access, std::unique_ptr<HostFile>& file) {
    // The open itself is counted by the FakeHostFile constructor, so a refusal here leaves the
    // count alone.
    if (d_->open_files >= d_->max_handles) return Failed(kDosNoHandles);
    file = std::make_unique<FakeHostFile>(d_, std::move(f), access);
    return HostResult::Ok();
  }

  std::shared_ptr<FakeDisk> d_;
};

}  // namespace

std::unique_ptr<HostFiles> MakeFakeHostFiles(std::shared_ptr<FakeDisk> disk) {
  return std::make_unique<FakeHostFiles>(std::move(disk));
}

// --- FakeDisk: set-up and observation -------------------------------------

FakeDisk::FakeDisk() { drives[2] = FakeDrive{}; }

std::string FakeDisk::Key(std::string_view name) { return FoldName(name, true); }
std::string FakeDisk::HostKey(std::string_view name) { return FoldName(name, false); }

void FakeDisk::AddDrive(char letter) {
  // A drive that is already there keeps its current directory, so this may be repeated freely.
  drives.try_emplace(static_cast<uint8_t>(Upper(letter) - 'A'));
}

void FakeDisk::SetCurrentDirectory(char letter, std::string_view dir) {
  AddDrive(letter);
  std::string key = HostKey(std::string(1, letter) + ":\\" + std::string(dir));
  MakeDirectory(key);
  // The host names of its parts: the key without "X:\".
  drives[static_cast<uint8_t>(Upper(letter) - 'A')].current_dir =
      key.size() > 3 ? key.substr(3) : std::string();
}

void FakeDisk::MakeDirectory(std::string_view path) {
  std::string key = HostKey(path);
  if (key.empty()) return;
  AddDrive(key[0]);
  // Enters the directory and each parent up to the root: "C:\BBS\NODE1", then "C:\BBS", stopping
  // at "C:".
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
  // An existing entry gets a new record instead of new contents, so handles opened earlier go on
  // using the old one.
  files[key] = file;
  return *file;
}

FakeFile& FakeDisk::PutDevice(std::string_view path, std::string input) {
  // The contents start empty because, for a device, they collect what is written to it.
  FakeFile& device = PutFile(path, {});
  device.device = true;
  device.device_input = std::move(input);
  return device;
}

FakeFile* FakeDisk::Find(std::string_view path) {
  std::string key = HostKey(path);
  // The exact spelling wins, even when other entries differ from it only in case.
  auto it = files.find(key);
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
  // Unlike Find, this accepts several directories that differ only in case, since it only has to
  // say whether one exists.
  return std::any_of(directories.begin(), directories.end(),
                     [&](const std::string& d) { return SameIgnoringCase(d, key); });
}

std::optional<std::string> FakeDisk::Bytes(std::string_view path) {
  FakeFile* file = Find(path);
  if (file == nullptr) return std::nullopt;
  return file->bytes;
}

}  // namespace yg
