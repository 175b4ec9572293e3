// File services of the fake platform over the in-memory disk.
#include <algorithm>
#include <array>
#include <utility>

#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_platform.h"

namespace yg {

namespace {

constexpr uint16_t kDosInvalidHandle = 6;
constexpr Handle kFirstHandle = 5;  // 0 to 4 are the standard handles

// FakeOpName indexes this table with the numeric value of the operation, so the order here must
// follow the order of the FakeOp enumerators.
constexpr std::array<std::string_view, 20> kOpNames{
    "CurrentDrive", "TestDrive", "CurrentDirectory", "Create",     "Open",
    "Close",        "Read",      "Write",            "Seek",       "Delete",
    "Rename",       "FindFirst", "FindNext",         "DeviceInfo", "SetDeviceInfo",
    "Commit",       "Lock",      "Unlock",           "Replace",    "CreateNew",
};

// Raises only a-z and ignores the locale, so bytes above 7Fh pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Drive 0 is A and 2 is C. Callers pass only numbers below 26, since larger ones have no letter.
std::string DriveKey(uint8_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// "C:\BBS\DOOR.SYS" -> "C:\BBS"; a root's parent is itself.
std::string ParentKey(const std::string& key) {
  // A key writes a root as "C:" with no backslash, so nothing is cut there. A loop that climbs
  // through parents must stop at two characters itself.
  size_t cut = key.rfind('\\');
  return cut == std::string::npos ? key : key.substr(0, cut);
}

std::string LastPart(const std::string& key) {
  size_t cut = key.rfind('\\');
  return cut == std::string::npos ? std::string() : key.substr(cut + 1);
}

// A name in the 11-byte form of a directory entry; a "*" fills the rest of
// its field with "?", as the DOS directory search does.
std::string EntryForm(const std::string& name) {
  // Padding with spaces lets names of unequal length be compared byte by byte: "DOOR.SYS" becomes
  // "DOOR", four spaces, "SYS". A missing extension is three spaces, which is why "*" finds NODE1
  // but not DOOR.SYS.
  std::string form(11, ' ');
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  auto fill = [&form](const std::string& part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) form[start + j] = '?';
        return;
      }
      form[start + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return form;
}

// Only a "?" in the pattern is wild. It also accepts a padding space, so "A?" matches "A".
bool Matches(const std::string& pattern, const std::string& name) {
  std::string p = EntryForm(pattern);
  std::string n = EntryForm(name);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

// A short-lived view that each service builds around the shared disk; it holds no state of its
// own. Most services log the call, then look for an injected fault, then check their arguments,
// and change the disk last. Logging first means that failed calls are recorded too.
struct Disk {
  FakeDisk& d;

  // The size test makes an empty key, the result for an unusable name, count as no drive.
  bool DriveExists(const std::string& key) const {
    return key.size() >= 2 && d.drives.count(static_cast<uint8_t>(key[0] - 'A')) != 0;
  }
  // Roots are never entered in the directory set by MakeDirectory, so a two-character key is
  // answered from the drive table instead.
  bool IsDirectory(const std::string& key) const {
    if (key.size() == 2) return DriveExists(key);
    return DriveExists(key) && d.directories.count(key) != 0;
  }

  // `count` carries whichever number the operation has: a byte count, attributes, an access mode,
  // a search mask, a seek origin or a timeout.
  void Log(FakeOp op, std::string name, Handle h = 0, size_t count = 0) {
    d.calls.push_back({op, std::move(name), h, count});
  }

  // The first fault that fires at this call; every matching fault counts it.
  FakeFault* Inject(FakeOp op, const std::string& key, const std::string& key2 = {}) {
    FakeFault* fired = nullptr;
    for (FakeFault& f : d.faults) {
      if (f.op != op) continue;
      if (!f.name.empty()) {
        // The fault's name goes through the same normalisation as the call's, so a fault set for
        // "c:/bbs/door.sys" meets the key "C:\BBS\DOOR.SYS". Moves pass two keys, and either one
        // may match.
        std::string want = FakeDisk::Key(f.name);
        if (want.empty()) want = f.name;
        if (want != key && (key2.empty() || want != key2)) continue;
      }
      // Counting goes on after a fault has been chosen, so `nth` refers to matching calls and not
      // to firings. With `nth` 3 only the third matching call fails; with 0 each one does, unless
      // an earlier fault in the list takes the call.
      ++f.seen;
      if (fired == nullptr && (f.nth == 0 || f.seen == f.nth)) fired = &f;
    }
    if (fired != nullptr) ++fired->fired;
    return fired;
  }

  // A critical status shows up in the extended error as 19 plus its code, so critical code 2 reads
  // back as 21. An explicit `extended` value overrides either form.
  DosStatus Injected(const FakeFault& f) {
    uint16_t fallback = f.status.critical() ? static_cast<uint16_t>(19 + f.status.code)
                                            : f.status.code;
    d.extended_error = f.extended.value_or(fallback);
    return f.status;
  }

  // Returns the error and remembers it for ExtendedError. Successful calls don't reset that value,
  // so it keeps describing the last failure.
  DosStatus Err(uint16_t code) {
    d.extended_error = code;
    return DosStatus::Error(code);
  }

  // The pointer refers into the handle table and is dead once Close erases the entry. Null means
  // the handle isn't open.
  FakeOpenFile* Open(Handle h) {
    auto it = d.handles.find(h);
    return it == d.handles.end() ? nullptr : &it->second;
  }
  // An unopened handle gives an empty key, so the call can still be logged and can meet an unnamed
  // fault before the handle is refused.
  std::string HandleKey(Handle h) {
    FakeOpenFile* f = Open(h);
    return f == nullptr ? std::string() : f->key;
  }

  // The handle shares ownership of the file, which keeps the contents alive after Delete or
  // Replace has removed the directory entry. `h` is written only on success.
  DosStatus NewHandle(const std::string& key, std::shared_ptr<FakeFile> file,
                      uint8_t access, Handle& h) {
    if (d.handles.size() >= d.max_handles) return Err(kDosNoHandles);
    // Takes the lowest free number, so closed handles are reused: with 5 and 7 open the next one
    // is 6.
    Handle next = kFirstHandle;
    while (d.handles.count(next) != 0) ++next;
    d.handles[next] = FakeOpenFile{key, std::move(file), access, 0};
    h = next;
    return DosStatus::Ok();
  }

  // Directories live in a separate set, so a directory's key gives null here just as a missing
  // file does.
  std::shared_ptr<FakeFile> FileAt(const std::string& key) {
    auto it = d.files.find(key);
    return it == d.files.end() ? nullptr : it->second;
  }
};

}  // namespace

std::string_view FakeOpName(FakeOp op) { return kOpNames[static_cast<size_t>(op)]; }

// --- FakeDisk: set-up and observation -------------------------------------

FakeDisk::FakeDisk() { drives[2] = FakeDrive{}; }

// Builds the one spelling under which files and directories are stored: "c:/bbs//door.sys" becomes
// "C:\BBS\DOOR.SYS". A name without a drive, or one relative to a drive's current directory such
// as "C:DOOR.SYS", gives an empty key. Parts are only raised in case, not cut to 8.3.
std::string FakeDisk::Key(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return {};
  char letter = Upper(name[0]);
  if (letter < 'A' || letter > 'Z') return {};
  std::string rest(name.substr(2));
  if (!rest.empty() && !IsSeparator(rest[0])) return {};
  std::string key(1, letter);
  key += ':';
  std::string part;
  // Empty parts are skipped, so doubled and trailing separators vanish and "C:\" comes out as
  // "C:".
  auto flush = [&] {
    if (!part.empty()) key += '\\' + part;
    part.clear();
  };
  for (char c : rest) {
    if (IsSeparator(c)) {
      flush();
    } else {
      part += Upper(c);
    }
  }
  // The last part has no separator after it to trigger the flush.
  flush();
  return key;
}

// try_emplace leaves an existing drive alone, so adding it again doesn't lose its current
// directory.
void FakeDisk::AddDrive(char letter) {
  drives.try_emplace(static_cast<uint8_t>(Upper(letter) - 'A'));
}

void FakeDisk::SetCurrentDirectory(char letter, std::string_view dir) {
  AddDrive(letter);
  // The added root makes `dir` count from the top of the drive; a leading separator in it does no
  // harm, since Key drops empty parts.
  std::string key = Key(std::string(1, letter) + ":\\" + std::string(dir));
  MakeDirectory(key);
  // Back to the DOS form: the key without "X:\".
  drives[static_cast<uint8_t>(Upper(letter) - 'A')].current_dir =
      key.size() > 3 ? key.substr(3) : std::string();
}

// Adds the directory and each missing parent: "C:\A\B" enters itself and "C:\A", then stops at the
// root "C:".
void FakeDisk::MakeDirectory(std::string_view path) {
  std::string key = Key(path);
  if (key.empty()) return;
  AddDrive(key[0]);
  while (key.size() > 2) {
    directories.insert(key);
    key = ParentKey(key);
  }
}

// Creates the parent directories and puts a fresh object under the key. Handles already open on a
// former file of that name keep the old object and its bytes.
FakeFile& FakeDisk::PutFile(std::string_view path, std::string bytes, uint8_t attributes) {
  std::string key = Key(path);
  MakeDirectory(ParentKey(key));
  auto file = std::make_shared<FakeFile>();
  file->bytes = std::move(bytes);
  file->attributes = attributes;
  files[key] = file;
  return *file;
}

// A device sits in the file table but keeps its two directions apart: reads consume
// `device_input`, and writes collect in `bytes`, where Bytes can fetch them.
FakeFile& FakeDisk::PutDevice(std::string_view path, std::string input) {
  FakeFile& device = PutFile(path, {});
  device.device = true;
  device.device_input = std::move(input);
  return device;
}

// Returns the stored fault so that the caller can set further fields on it, as ShortWrite does.
FakeFault& FakeDisk::Fail(FakeOp op, DosStatus status, int nth, std::string name) {
  FakeFault fault;
  fault.op = op;
  fault.status = status;
  fault.nth = nth;
  fault.name = std::move(name);
  faults.push_back(std::move(fault));
  return faults.back();
}

// The Ok status is never returned as a failure: Write sees `short_write` and carries on with fewer
// bytes. With 3 accepted, a write of 10 succeeds and reports 3.
FakeFault& FakeDisk::ShortWrite(size_t accepted, int nth, std::string name) {
  FakeFault& fault = Fail(FakeOp::kWrite, DosStatus::Ok(), nth, std::move(name));
  fault.short_write = accepted;
  return fault;
}

// The pointer doesn't own the file, and is null for a directory or an unusable name.
FakeFile* FakeDisk::Find(std::string_view path) {
  auto it = files.find(Key(path));
  return it == files.end() ? nullptr : it->second.get();
}

bool FakeDisk::DirectoryExists(std::string_view path) const {
  std::string key = Key(path);
  if (key.size() == 2) return drives.count(static_cast<uint8_t>(key[0] - 'A')) != 0;
  return directories.count(key) != 0;
}

// Returns a copy, and tells a missing file (none) from an empty one (an empty string).
std::optional<std::string> FakeDisk::Bytes(std::string_view path) {
  FakeFile* file = Find(path);
  if (file == nullptr) return std::nullopt;
  return file->bytes;
}

// Failed calls count as well, because services log before they check anything.
int FakeDisk::Count(FakeOp op) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [op](const FakeCall& c) { return c.op == op; }));
}

// --- FakePlatform: the file services ----------------------------------------

uint8_t FakePlatform::CurrentDrive() {
  Disk{*disk_}.Log(FakeOp::kCurrentDrive, {});
  return disk_->current_drive;
}

DosStatus FakePlatform::TestDrive(uint8_t drive) {
  Disk k{*disk_};
  // A number without a letter is logged under an empty key, which no named fault can match.
  std::string key = drive < 26 ? DriveKey(drive) : std::string();
  k.Log(FakeOp::kTestDrive, key);
  if (FakeFault* f = k.Inject(FakeOp::kTestDrive, key)) return k.Injected(*f);
  if (disk_->drives.count(drive) == 0) return k.Err(kDosInvalidDrive);
  return DosStatus::Ok();
}

// `dir` is written only on success, in the stored form without drive or leading backslash; a root
// is an empty string.
DosStatus FakePlatform::CurrentDirectory(uint8_t drive, std::string& dir) {
  Disk k{*disk_};
  std::string key = drive < 26 ? DriveKey(drive) : std::string();
  k.Log(FakeOp::kCurrentDirectory, key);
  if (FakeFault* f = k.Inject(FakeOp::kCurrentDirectory, key)) return k.Injected(*f);
  auto it = disk_->drives.find(drive);
  if (it == disk_->drives.end()) return k.Err(kDosInvalidDrive);
  dir = it->second.current_dir;
  return DosStatus::Ok();
}

DosStatus FakePlatform::Create(const std::string& name, uint8_t attributes, Handle& h) {
  return CreateEntry(name, attributes, FakeOp::kCreate, h);
}

DosStatus FakePlatform::CreateNew(const std::string& name, uint8_t attributes, Handle& h) {
  return CreateEntry(name, attributes, FakeOp::kCreateNew, h);
}

// Serves both kinds of creation, which differ only when the name exists: kCreateNew refuses it,
// kCreate empties it. Every check comes before the first change, so a refused call leaves files as
// they were.
DosStatus FakePlatform::CreateEntry(const std::string& name, uint8_t attributes, FakeOp op,
                                    Handle& h) {
  Disk k{*disk_};
  std::string key = FakeDisk::Key(name);
  // An unusable name is logged as the caller wrote it, since its key would be empty.
  k.Log(op, key.empty() ? name : key, 0, attributes);
  if (FakeFault* f = k.Inject(op, key)) return k.Injected(*f);
  if (key.empty() || !k.IsDirectory(ParentKey(key))) return k.Err(kDosPathNotFound);
  // A root passes the parent test, being its own parent, so it needs this separate refusal.
  if (key.size() == 2 || k.IsDirectory(key)) return k.Err(kDosAccessDenied);
  std::shared_ptr<FakeFile> file = k.FileAt(key);
  if (file != nullptr && op == FakeOp::kCreateNew) return k.Err(kDosFileExists);
  if (file != nullptr && !file->device && (file->attributes & kAttrReadOnly) != 0) {
    return k.Err(kDosAccessDenied);
  }
  // NewHandle checks this limit too, but only after an existing file would have been emptied or a
  // new one entered.
  if (disk_->handles.size() >= disk_->max_handles) return k.Err(kDosNoHandles);
  if (file == nullptr) {
    file = std::make_shared<FakeFile>();
    disk_->files[key] = file;
  }
  // The existing object is emptied in place, so other handles open on it see the loss at once. A
  // device keeps its collected output and attributes.
  if (!file->device) {
    file->bytes.clear();
    file->attributes = attributes;
  }
  // The new handle may write even if `attributes` holds the read-only bit, which is tested on
  // later opens and not on writes.
  return k.NewHandle(key, file, kAccessReadWrite, h);
}

DosStatus FakePlatform::Open(const std::string& name, uint8_t access, Handle& h) {
  Disk k{*disk_};
  std::string key = FakeDisk::Key(name);
  k.Log(FakeOp::kOpen, key.empty() ? name : key, 0, access);
  if (FakeFault* f = k.Inject(FakeOp::kOpen, key)) return k.Injected(*f);
  if (key.empty() || !k.IsDirectory(ParentKey(key))) return k.Err(kDosPathNotFound);
  if (access > kAccessReadWrite) return k.Err(kDosAccessDenied);
  if (key.size() == 2 || k.IsDirectory(key)) return k.Err(kDosAccessDenied);
  std::shared_ptr<FakeFile> file = k.FileAt(key);
  if (file == nullptr) return k.Err(kDosFileNotFound);
  // A read-only file can still be opened for reading; devices aren't held to the attribute.
  if (!file->device && access != kAccessRead && (file->attributes & kAttrReadOnly) != 0) {
    return k.Err(kDosAccessDenied);
  }
  return k.NewHandle(key, file, access, h);
}

DosStatus FakePlatform::Close(Handle h) {
  Disk k{*disk_};
  // The key is taken now because the handle's entry is already gone when the fault lookup needs
  // it.
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kClose, key, h);
  // An unopened handle is refused before the fault lookup, so such a call doesn't advance any
  // fault's count.
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  // A close that fails still gives the handle back, as on DOS.
  if (open->file->lock_holder == h) open->file->lock_holder = 0;
  disk_->handles.erase(h);
  if (FakeFault* f = k.Inject(FakeOp::kClose, key)) return k.Injected(*f);
  return DosStatus::Ok();
}

DosStatus FakePlatform::Read(Handle h, uint8_t* buf, size_t count, size_t& done) {
  Disk k{*disk_};
  done = 0;
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kRead, key, h, count);
  if (FakeFault* f = k.Inject(FakeOp::kRead, key)) return k.Injected(*f);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  if (open->access == kAccessWrite) return k.Err(kDosAccessDenied);
  FakeFile& file = *open->file;
  if (file.device) {
    // Device input is used up as it is read. Once it runs out, reads succeed with zero bytes, just
    // as at the end of a disk file.
    done = std::min(count, file.device_input.size());
    std::copy_n(file.device_input.begin(), done, buf);
    file.device_input.erase(0, done);
    return DosStatus::Ok();
  }
  // A seek may have left the position past the end. Without this test the unsigned subtraction
  // below would wrap to a huge count.
  if (open->position < file.bytes.size()) {
    done = std::min<size_t>(count, file.bytes.size() - open->position);
    std::copy_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(open->position), done, buf);
    open->position += done;
  }
  return DosStatus::Ok();
}

DosStatus FakePlatform::Write(Handle h, const uint8_t* buf, size_t count, size_t& done) {
  Disk k{*disk_};
  done = 0;
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kWrite, key, h, count);
  FakeFault* fault = k.Inject(FakeOp::kWrite, key);
  // Only a fault without a short length ends the call here; a short write still has to pass the
  // handle and access checks.
  if (fault != nullptr && !fault->short_write) return k.Injected(*fault);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  if (open->access == kAccessRead) return k.Err(kDosAccessDenied);
  size_t take = fault != nullptr ? std::min(count, *fault->short_write) : count;
  FakeFile& file = *open->file;
  if (file.device) {
    file.bytes.append(reinterpret_cast<const char*>(buf), take);
    done = take;
    return DosStatus::Ok();
  }
  // A write of zero bytes sets the file's length to the current position, cutting or extending it,
  // as on DOS. The test uses `count` and not `take`, so a short write that accepts nothing isn't
  // mistaken for this request.
  if (count == 0) {
    file.bytes.resize(open->position);
    return DosStatus::Ok();
  }
  size_t end = open->position + take;
  // Fills the gap left by a seek past the end: 3 bytes written at position 10 of a 4-byte file
  // give 13 bytes, with six zeros between.
  if (file.bytes.size() < end) file.bytes.resize(end, '\0');
  std::copy_n(buf, take, file.bytes.begin() + static_cast<std::ptrdiff_t>(open->position));
  open->position = end;
  done = take;
  return DosStatus::Ok();
}

DosStatus FakePlatform::Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) {
  Disk k{*disk_};
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kSeek, key, h, static_cast<size_t>(from));
  if (FakeFault* f = k.Inject(FakeOp::kSeek, key)) return k.Injected(*f);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  // A device has no position, so any seek on it succeeds and reports 0.
  if (open->file->device) {
    position = 0;
    return DosStatus::Ok();
  }
  int64_t base = from == SeekFrom::kStart     ? 0
                 : from == SeekFrom::kCurrent ? static_cast<int64_t>(open->position)
                                              : static_cast<int64_t>(open->file->bytes.size());
  // A target past the end is allowed and doesn't grow the file; a later write does that.
  int64_t target = base + offset;
  if (target < 0) return k.Err(1);  // invalid function, as for a bad seek
  open->position = static_cast<uint64_t>(target);
  position = open->position;
  return DosStatus::Ok();
}

DosStatus FakePlatform::Delete(const std::string& name) {
  Disk k{*disk_};
  std::string key = FakeDisk::Key(name);
  k.Log(FakeOp::kDelete, key.empty() ? name : key);
  if (FakeFault* f = k.Inject(FakeOp::kDelete, key)) return k.Injected(*f);
  if (key.empty() || !k.IsDirectory(ParentKey(key))) return k.Err(kDosPathNotFound);
  if (key.size() == 2 || k.IsDirectory(key)) return k.Err(kDosAccessDenied);
  std::shared_ptr<FakeFile> file = k.FileAt(key);
  if (file == nullptr) return k.Err(kDosFileNotFound);
  if (file->device || (file->attributes & kAttrReadOnly) != 0) return k.Err(kDosAccessDenied);
  // Removes only the directory entry. Handles open on the file keep it and can go on reading and
  // writing.
  disk_->files.erase(key);
  return DosStatus::Ok();
}

namespace {

// What a rename and a replacement ask first, logged as `op`: both names on
// one drive and the file to move there. Ok with `file` set, or the failure.
DosStatus StartMove(Disk& k, FakeOp op, const std::string& from_name, const std::string& to_name,
                    std::string& from, std::string& to, std::shared_ptr<FakeFile>& file) {
  from = FakeDisk::Key(from_name);
  to = FakeDisk::Key(to_name);
  // Both names go into one log entry, separated by a space.
  k.Log(op, (from.empty() ? from_name : from) + " " + (to.empty() ? to_name : to));
  if (FakeFault* f = k.Inject(op, from, to)) return k.Injected(*f);
  if (from.empty() || to.empty()) return k.Err(kDosPathNotFound);
  // Only the drive letters are compared. The target's directory and any file already there are
  // left to the callers, which treat an existing target differently.
  if (from[0] != to[0]) return k.Err(kDosNotSameDevice);
  if (!k.IsDirectory(ParentKey(from))) return k.Err(kDosPathNotFound);
  file = k.FileAt(from);
  if (file == nullptr) {
    return k.IsDirectory(from) ? k.Err(kDosAccessDenied) : k.Err(kDosFileNotFound);
  }
  return DosStatus::Ok();
}

}  // namespace

DosStatus FakePlatform::Rename(const std::string& old_name, const std::string& new_name) {
  Disk k{*disk_};
  std::string from, to;
  std::shared_ptr<FakeFile> file;
  DosStatus started = StartMove(k, FakeOp::kRename, old_name, new_name, from, to, file);
  if (!started.ok()) return started;
  if (file->device) return k.Err(kDosAccessDenied);
  if (!k.IsDirectory(ParentKey(to))) return k.Err(kDosPathNotFound);
  // Any existing target is refused, including the file's own name.
  if (to.size() == 2 || k.IsDirectory(to) || k.FileAt(to) != nullptr) {
    return k.Err(kDosAccessDenied);
  }
  // The same object moves to the new key, so open handles stay valid. They keep the key they were
  // opened with, and later calls on them are logged and matched to faults under the old name.
  disk_->files.erase(from);
  disk_->files[to] = file;
  return DosStatus::Ok();
}

// Gathers all matches at once and stores them in `data`, so FindNext doesn't see later changes to
// the disk.
DosStatus FakePlatform::FindFirst(const std::string& pattern, uint8_t mask, FindData& data) {
  Disk k{*disk_};
  std::string key = FakeDisk::Key(pattern);
  k.Log(FakeOp::kFindFirst, key.empty() ? pattern : key, 0, mask);
  data = FindData{};
  if (FakeFault* f = k.Inject(FakeOp::kFindFirst, key)) return k.Injected(*f);
  if (key.size() <= 2) return k.Err(kDosPathNotFound);
  std::string dir = ParentKey(key);
  std::string want = LastPart(key);
  if (!k.IsDirectory(dir)) return k.Err(kDosPathNotFound);
  const uint8_t hidden = kAttrHidden | kAttrSystem | kAttrDirectory;
  std::vector<std::pair<std::string, uint8_t>> found;
  auto consider = [&](const std::string& entry, uint8_t attributes) {
    // Keeps only direct children of the searched directory; entries further down have a different
    // parent.
    if (ParentKey(entry) != dir || entry.size() <= dir.size()) return;
    // Each hidden, system or directory bit of an entry must also be in `mask`: a file that is both
    // hidden and system needs both. Other attributes, such as read-only, never exclude an entry.
    if ((attributes & hidden & ~mask) != 0) return;
    std::string part = LastPart(entry);
    if (Matches(want, part)) found.emplace_back(part, attributes);
  };
  for (const auto& [entry, file] : disk_->files) {
    if (!file->device) consider(entry, file->attributes);
  }
  for (const std::string& entry : disk_->directories) consider(entry, kAttrDirectory);
  if (found.empty()) return k.Err(kDosNoMoreFiles);
  // Sorting by name gives a fixed order, with files and directories mixed.
  std::sort(found.begin(), found.end());
  data.name = found.front().first;
  data.attributes = found.front().second;
  // Stored in reverse: for A, B and C, A is returned now and `pending` holds C, B, so FindNext
  // pops B and then C. The two lists must stay in step.
  for (size_t i = found.size(); i-- > 1;) {  // pending is taken from the back
    data.pending.push_back(found[i].first);
    data.pending_attributes.push_back(found[i].second);
  }
  return DosStatus::Ok();
}

DosStatus FakePlatform::FindNext(FindData& data) {
  Disk k{*disk_};
  k.Log(FakeOp::kFindNext, data.name);
  // No key is passed, so only faults without a name can fire here.
  if (FakeFault* f = k.Inject(FakeOp::kFindNext, {})) return k.Injected(*f);
  if (data.pending.empty()) return k.Err(kDosNoMoreFiles);
  data.name = data.pending.back();
  data.pending.pop_back();
  // Copes with an attribute list shorter than the name list by reporting 0.
  data.attributes = data.pending_attributes.empty() ? 0 : data.pending_attributes.back();
  if (!data.pending_attributes.empty()) data.pending_attributes.pop_back();
  return DosStatus::Ok();
}

DosStatus FakePlatform::DeviceInfo(Handle h, uint16_t& info) {
  Disk k{*disk_};
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kDeviceInfo, key, h);
  if (FakeFault* f = k.Inject(FakeOp::kDeviceInfo, key)) return k.Injected(*f);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  if (open->file->device) {
    info = static_cast<uint16_t>(kDevIsCharDevice | (open->file->raw ? kDevRaw : 0));
  } else {
    info = static_cast<uint16_t>(key[0] - 'A');  // a disk file: its drive number
  }
  return DosStatus::Ok();
}

DosStatus FakePlatform::SetDeviceInfo(Handle h, uint16_t info) {
  Disk k{*disk_};
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kSetDeviceInfo, key, h, info);
  if (FakeFault* f = k.Inject(FakeOp::kSetDeviceInfo, key)) return k.Injected(*f);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  if (!open->file->device) return k.Err(1);  // only devices take device settings
  // Only the raw bit is kept; other bits in `info` have no effect. It belongs to the device, so
  // all handles on it see the change.
  open->file->raw = (info & kDevRaw) != 0;
  return DosStatus::Ok();
}

// Reading the value neither clears it nor enters a call in the log.
uint16_t FakePlatform::ExtendedError() { return disk_->extended_error; }

void FakePlatform::ResetDisks() { ++disk_->disk_resets; }

DosStatus FakePlatform::Commit(Handle h) {
  Disk k{*disk_};
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kCommit, key, h);
  if (FakeFault* f = k.Inject(FakeOp::kCommit, key)) return k.Injected(*f);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  // The count sits on the file and not on the handle, so commits through several handles add up.
  // Calls that failed aren't included.
  ++open->file->commits;
  return DosStatus::Ok();
}

DosStatus FakePlatform::Lock(Handle h, int timeout_ms) {
  Disk k{*disk_};
  std::string key = k.HandleKey(h);
  // A negative timeout is logged as 0, since the cast to size_t would turn it into a huge number.
  k.Log(FakeOp::kLock, key, h, static_cast<size_t>(timeout_ms < 0 ? 0 : timeout_ms));
  if (FakeFault* f = k.Inject(FakeOp::kLock, key)) return k.Injected(*f);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  FakeFile& file = *open->file;
  // A conflict fails at once; the timeout is only logged and nothing waits. Holder 0 means free,
  // which can't clash with a real handle because those start at 5. Locking again through the same
  // handle succeeds but isn't counted, so one Unlock releases it.
  if (file.locked_elsewhere || (file.lock_holder != 0 && file.lock_holder != h)) {
    return k.Err(kDosLockViolation);
  }
  file.lock_holder = h;
  return DosStatus::Ok();
}

DosStatus FakePlatform::Unlock(Handle h) {
  Disk k{*disk_};
  std::string key = k.HandleKey(h);
  k.Log(FakeOp::kUnlock, key, h);
  if (FakeFault* f = k.Inject(FakeOp::kUnlock, key)) return k.Injected(*f);
  FakeOpenFile* open = k.Open(h);
  if (open == nullptr) return k.Err(kDosInvalidHandle);
  // Only the holder may unlock, so a second Unlock in a row fails as a lock violation.
  if (open->file->lock_holder != h) return k.Err(kDosLockViolation);
  open->file->lock_holder = 0;
  return DosStatus::Ok();
}

DosStatus FakePlatform::Replace(const std::string& from_name, const std::string& to_name) {
  Disk k{*disk_};
  std::string from, to;
  std::shared_ptr<FakeFile> file;
  DosStatus started = StartMove(k, FakeOp::kReplace, from_name, to_name, from, to, file);
  if (!started.ok()) return started;
  if (!k.IsDirectory(ParentKey(to))) return k.Err(kDosPathNotFound);
  // Unlike Rename, an existing target is accepted unless it is a directory, a device or read-only.
  std::shared_ptr<FakeFile> old = k.FileAt(to);
  if (to.size() == 2 || k.IsDirectory(to) || file->device ||
      (old != nullptr && (old->device || (old->attributes & kAttrReadOnly) != 0))) {
    return k.Err(kDosAccessDenied);
  }
  // With equal names the erase below would remove the very entry just written, and the file would
  // be lost.
  if (from == to) return DosStatus::Ok();
  // Handles open on the replaced file keep its old contents, because they share ownership of that
  // object.
  disk_->files[to] = file;
  disk_->files.erase(from);
  return DosStatus::Ok();
}

}  // namespace yg
