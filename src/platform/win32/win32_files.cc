// File services of the Windows host. Drive letters and current directories
// are the host's own. Each part of a canonical DOS name is looked up among
// the DOS names of the entries of the directory it stands in (win32_names.h),
// and the entry is then reached by its own long name through a "\\?\" path,
// so that no byte of a name reaches the host except as the name of an entry
// that exists or is to be made, and Win32 does not reinterpret it.
#include "platform/win32/win32_files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dos_names.h"
#include "platform/win32/win32_cp437.h"
#include "platform/win32/win32_host.h"
#include "platform/win32/win32_names.h"

namespace yg {

Win32Files::~Win32Files() {
  for (const auto& entry : handles) ::CloseHandle(entry.second.handle);
}

Win32Failure FailureFromWin32(unsigned long err) {
  auto error = [](uint16_t code, uint16_t extended) {
    return Win32Failure{DosStatus::Error(code), extended};
  };
  auto critical = [](uint16_t code) {
    return Win32Failure{DosStatus::Critical(code), static_cast<uint16_t>(19 + code)};
  };
  switch (err) {
    case ERROR_SHARING_VIOLATION:
      return error(kDosAccessDenied, kDosSharingViolation);
    case ERROR_LOCK_VIOLATION:
      return error(kDosAccessDenied, kDosLockViolation);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_CANNOT_MAKE:
      return error(kDosAccessDenied, kDosCannotMake);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_DELETE_PENDING:
      return error(kDosAccessDenied, kDosAccessDenied);
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return error(kDosPathNotFound, kDosPathNotFound);
    case ERROR_NEGATIVE_SEEK:
      return error(1, 1);  // invalid function
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
      return critical(kCritNotReady);
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
      return critical(kCritUnknownMedia);
    default:
      break;
  }
  if (err >= ERROR_WRITE_PROTECT && err <= ERROR_GEN_FAILURE) {
    return critical(static_cast<uint16_t>(err - ERROR_WRITE_PROTECT));
  }
  if (err == ERROR_WRONG_DISK) return {DosStatus::Critical(15), 34};  // invalid disk change
  if (err >= 1 && err <= 88) {
    return error(static_cast<uint16_t>(err), static_cast<uint16_t>(err));
  }
  return critical(kCritGeneralFailure);
}

namespace {

constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosInvalidAccess = 12;
constexpr Handle kFirstHandle = 5;  // after the five standard handles
constexpr uint8_t kNoDrive = 0xFF;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kDosAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                    FILE_ATTRIBUTE_ARCHIVE;

using Outcome = Win32Failure;

Outcome Done() { return {}; }
Outcome Err(uint16_t code) { return {DosStatus::Error(code), code}; }
Outcome FromWin32(DWORD err) { return FailureFromWin32(err); }
Outcome LastError() { return FromWin32(::GetLastError()); }

DosStatus Finish(Win32Files& files, const Outcome& outcome) {
  if (!outcome.status.ok()) files.last_error = outcome.extended;
  return outcome.status;
}

std::wstring DriveRoot(uint8_t drive) {
  return {static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
}

std::wstring Join(const std::wstring& dir, const std::wstring& name) {
  return dir.back() == L'\\' ? dir + name : dir + L'\\' + name;
}

bool SameHostName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsDirectory(const ViewEntry& e) { return (e.host.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsReadOnly(const ViewEntry& e) { return (e.host.attributes & FILE_ATTRIBUTE_READONLY) != 0; }

// A canonical name taken apart; on this host it always names its drive.
Outcome ParseName(std::string_view name, DosPath& out) {
  if (!SplitDosPath(name, out) || !out.drive) return Err(kDosPathNotFound);
  return Done();
}

// The entries of a host directory, "." and ".." left out.
Outcome ListDirectory(const std::wstring& dir, std::vector<HostEntry>& entries) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(Join(dir, L"*").c_str(), FindExInfoStandard, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return Done();  // empty root
    if (err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY) return Err(kDosPathNotFound);
    return FromWin32(err);
  }
  DWORD err = 0;
  for (;;) {
    std::wstring_view n = data.cFileName;
    if (n != L"." && n != L"..") {
      entries.push_back({std::wstring(n), data.cAlternateFileName, data.dwFileAttributes});
    }
    if (!::FindNextFileW(find, &data)) {
      err = ::GetLastError();
      break;
    }
  }
  ::FindClose(find);
  return err == ERROR_NO_MORE_FILES ? Done() : FromWin32(err);
}

Outcome DirectoryView(const std::wstring& dir, std::vector<ViewEntry>& view) {
  std::vector<HostEntry> entries;
  Outcome o = ListDirectory(dir, entries);
  if (!o.status.ok()) return o;
  view = DosView(std::move(entries));
  return Done();
}

// The host path of the directory that the directory parts of a name reach.
Outcome WalkDirectories(uint8_t drive, const std::vector<std::string>& parts,
                        std::wstring& host_dir) {
  host_dir = L"\\\\?\\" + DriveRoot(drive);
  for (const std::string& part : parts) {
    std::optional<std::string> key = PartKey(part);
    if (!key) return Err(kDosPathNotFound);
    std::vector<ViewEntry> view;
    Outcome o = DirectoryView(host_dir, view);
    if (!o.status.ok()) return o;
    std::optional<size_t> i = FindViewEntry(view, *key);
    if (!i || !IsDirectory(view[*i])) return Err(kDosPathNotFound);
    host_dir = Join(host_dir, view[*i].host.name);
  }
  return Done();
}

// A canonical name placed on the host: its directory with the DOS view of
// that directory, the DOS name of its last part and the entry that answers
// to it, if any, or the DOS device it names.
struct Located {
  uint8_t drive = 0;
  std::wstring dir;
  std::vector<ViewEntry> view;
  std::string key;
  std::optional<size_t> index;
  std::optional<std::string> device;

  const ViewEntry* entry() const { return index ? &view[*index] : nullptr; }
  std::wstring NewName() const { return WideFromDosBytes(key); }
  // The existing entry's path, the path a new entry takes (named by the DOS
  // name itself), or the device, which Win32 finds under its bare name.
  std::wstring Path() const {
    if (device) return WideFromDosBytes(*device);
    return Join(dir, index ? view[*index].host.name : NewName());
  }
  // Whether a new entry may take the DOS name as its host name.
  bool CanMake() const { return !HostNameTaken(view, NewName()); }
};

Outcome Locate(const std::string& name, Located& out) {
  DosPath path;
  Outcome o = ParseName(name, path);
  if (!o.status.ok()) return o;
  out.drive = *path.drive;
  o = WalkDirectories(*path.drive, path.dirs, out.dir);
  if (!o.status.ok()) return o;
  std::optional<std::string> key = PartKey(path.leaf);
  if (!key) return Err(kDosPathNotFound);
  out.key = std::move(*key);
  out.device = DeviceBase(out.key);
  o = DirectoryView(out.dir, out.view);
  if (!o.status.ok()) return o;
  if (!out.device) out.index = FindViewEntry(out.view, out.key);
  return Done();
}

Outcome AddHandle(Win32Files& files, const Win32OpenFile& file, Handle& h) {
  uint32_t next = kFirstHandle;
  for (const auto& entry : files.handles) {
    if (entry.first != next) break;
    ++next;
  }
  if (next > 0xFFFF) {
    ::CloseHandle(file.handle);
    return Err(kDosNoHandles);
  }
  h = static_cast<Handle>(next);
  files.handles[h] = file;
  return Done();
}

Outcome OpenPath(Win32Files& files, const std::wstring& path, DWORD access, DWORD disposition,
                 DWORD attributes, uint8_t drive, Handle& h) {
  HANDLE f = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, attributes,
                           nullptr);
  if (f == INVALID_HANDLE_VALUE) return LastError();
  bool disk = ::GetFileType(f) == FILE_TYPE_DISK;
  return AddHandle(files, {f, drive, disk, (access & GENERIC_WRITE) != 0, false}, h);
}

const Win32OpenFile* FindHandle(const Win32Files& files, Handle h) {
  auto it = files.handles.find(h);
  return it == files.handles.end() ? nullptr : &it->second;
}

Outcome CreateEntry(Win32Files& files, const std::string& name, uint8_t attributes, bool only_new,
                    Handle& h) {
  Located loc;
  Outcome o = Locate(name, loc);
  if (!o.status.ok()) return o;
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  if (loc.device) {
    if (only_new) return Err(kDosFileExists);
    return OpenPath(files, loc.Path(), kReadWrite, OPEN_EXISTING, 0, loc.drive, h);
  }
  if (const ViewEntry* e = loc.entry()) {
    if (only_new) return Err(kDosFileExists);
    // The checks come before the open, which cuts the file.
    if (IsDirectory(*e) || IsReadOnly(*e)) return Err(kDosAccessDenied);
    return OpenPath(files, loc.Path(), kReadWrite, TRUNCATE_EXISTING, 0, loc.drive, h);
  }
  if (!loc.CanMake()) return Err(kDosAccessDenied);
  DWORD host_attributes =
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (host_attributes == 0) host_attributes = FILE_ATTRIBUTE_NORMAL;
  o = OpenPath(files, loc.Path(), kReadWrite, CREATE_NEW, host_attributes, loc.drive, h);
  if (only_new && o.extended == kDosAccessDenied &&
      ::GetFileAttributesW(loc.Path().c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Err(kDosFileExists);  // another process made it since the lookup
  }
  if (o.status.error(kDosFileNotFound)) return Err(kDosPathNotFound);  // the directory went
  return o;
}

Outcome OpenEntry(Win32Files& files, const std::string& name, uint8_t access, Handle& h) {
  uint8_t mode = access & 0x07;
  if (mode > kAccessReadWrite) return Err(kDosInvalidAccess);
  Located loc;
  Outcome o = Locate(name, loc);
  if (!o.status.ok()) return o;
  const DWORD rights[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  if (!loc.device) {
    const ViewEntry* e = loc.entry();
    if (e == nullptr) return Err(kDosFileNotFound);
    // Checked here as well, as some hosts let an administrator write anyway.
    if (IsDirectory(*e) || (mode != kAccessRead && IsReadOnly(*e))) return Err(kDosAccessDenied);
  }
  return OpenPath(files, loc.Path(), rights[mode], OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                  loc.drive, h);
}

Outcome ReadHandle(const Win32OpenFile& f, uint8_t* buf, size_t count, size_t& done) {
  while (done < count) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(f.handle, buf + done, want, &got, nullptr)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;
      return FromWin32(err);
    }
    if (got == 0) break;
    done += got;
    if (!f.disk) break;  // a device gives what it has
  }
  return Done();
}

Outcome WriteHandle(const Win32OpenFile& f, const uint8_t* buf, size_t count, size_t& done) {
  if (count == 0) {
    if (!f.disk) return Done();
    // A handle not open for writing cannot cut its file.
    if (!f.writable) return Err(kDosAccessDenied);
    if (!::SetEndOfFile(f.handle)) return LastError();
    return Done();
  }
  while (done < count) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(f.handle, buf + done, want, &put, nullptr)) {
      DWORD err = ::GetLastError();
      // A full disk is a short write; the caller sees done < count.
      if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) break;
      return FromWin32(err);
    }
    if (put == 0) break;
    done += put;
  }
  return Done();
}

Outcome DeleteEntry(const std::string& name) {
  Located loc;
  Outcome o = Locate(name, loc);
  if (!o.status.ok()) return o;
  if (loc.device) return Err(kDosAccessDenied);
  const ViewEntry* e = loc.entry();
  if (e == nullptr || IsDirectory(*e)) return Err(kDosFileNotFound);
  if (IsReadOnly(*e)) return Err(kDosAccessDenied);
  if (!::DeleteFileW(loc.Path().c_str())) return LastError();
  return Done();
}

Outcome RenameEntry(const std::string& old_name, const std::string& new_name) {
  Located from;
  Outcome o = Locate(old_name, from);
  if (!o.status.ok()) return o;
  if (from.device) return Err(kDosAccessDenied);
  if (from.entry() == nullptr) return Err(kDosFileNotFound);
  Located to;
  o = Locate(new_name, to);
  if (!o.status.ok()) return o;
  if (to.device || to.entry() != nullptr || !to.CanMake()) return Err(kDosAccessDenied);
  // Without MOVEFILE_COPY_ALLOWED another volume is ERROR_NOT_SAME_DEVICE.
  if (!::MoveFileExW(from.Path().c_str(), to.Path().c_str(), 0)) return LastError();
  return Done();
}

Outcome ReplaceEntry(const std::string& from_name, const std::string& to_name) {
  Located from;
  Outcome o = Locate(from_name, from);
  if (!o.status.ok()) return o;
  if (from.device) return Err(kDosAccessDenied);
  const ViewEntry* source = from.entry();
  if (source == nullptr) return Err(kDosFileNotFound);
  if (IsDirectory(*source)) return Err(kDosAccessDenied);
  Located to;
  o = Locate(to_name, to);
  if (!o.status.ok()) return o;
  if (to.device) return Err(kDosAccessDenied);
  if (const ViewEntry* target = to.entry()) {
    // What could not be deleted cannot be replaced either.
    if (IsDirectory(*target) || IsReadOnly(*target)) return Err(kDosAccessDenied);
  } else if (!to.CanMake()) {
    return Err(kDosAccessDenied);
  }
  // The path of an existing target keeps its host name; the move is one
  // step and is on the disk when it returns.
  if (!::MoveFileExW(from.Path().c_str(), to.Path().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  return Done();
}

Outcome FindEntries(const std::string& pattern, uint8_t mask, FindData& data) {
  DosPath path;
  Outcome o = ParseName(pattern, path);
  if (!o.status.ok()) return o;
  std::wstring dir;
  o = WalkDirectories(*path.drive, path.dirs, dir);
  if (!o.status.ok()) return o;
  std::optional<std::string> key = PartKey(path.leaf, true);
  if (!key) return Err(kDosPathNotFound);
  std::vector<ViewEntry> view;
  o = DirectoryView(dir, view);
  if (!o.status.ok()) return o;

  // One match per DOS name: the entry that the name would open.
  std::unordered_map<std::string_view, size_t> answering;
  for (size_t i = 0; i < view.size(); ++i) {
    auto [it, fresh] = answering.try_emplace(view[i].dos, i);
    if (!fresh && view[i].bytes == view[i].dos) it->second = i;
  }
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  std::vector<std::string> names;
  std::vector<uint8_t> attributes;
  for (size_t i = 0; i < view.size(); ++i) {
    const ViewEntry& e = view[i];
    if (answering[e.dos] != i || !MatchesPattern(*key, e.dos)) continue;
    // The Win32 attribute bits are DOS's own.
    auto a = static_cast<uint8_t>(e.host.attributes & kDosAttributeBits);
    if ((a & special & ~mask) != 0) continue;
    names.push_back(e.dos);
    attributes.push_back(a);
  }
  if (names.empty()) return Err(kDosFileNotFound);
  data.name = names.front();
  data.attributes = attributes.front();
  data.pending.assign(names.begin() + 1, names.end());
  data.pending_attributes.assign(attributes.begin() + 1, attributes.end());
  return Done();
}

std::wstring CallForPath(DWORD (*call)(DWORD, wchar_t*, const wchar_t*), const wchar_t* arg) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = call(static_cast<DWORD>(buf.size()), buf.data(), arg);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);
  }
}

// The process's current directory, without a "\\?\" prefix.
std::wstring ProcessCurrentDirectory() {
  std::wstring cwd = CallForPath(
      [](DWORD size, wchar_t* buf, const wchar_t*) { return ::GetCurrentDirectoryW(size, buf); },
      nullptr);
  if (cwd.starts_with(L"\\\\?\\")) cwd.erase(0, 4);
  return cwd;
}

// The host's current directory of a drive, as a full path ("C:\BBS\Node1").
std::wstring HostCurrentDirectory(uint8_t drive) {
  std::wstring cwd = ProcessCurrentDirectory();
  bool current = cwd.size() >= 2 && cwd[1] == L':' &&
                 static_cast<wchar_t>(std::towupper(cwd[0])) == L'A' + drive;
  if (!current) {
    // The current directories of the other drives, which Windows keeps for
    // each drive.
    const wchar_t drive_only[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
    cwd = CallForPath(
        [](DWORD size, wchar_t* buf, const wchar_t* name) {
          return ::GetFullPathNameW(name, size, buf, nullptr);
        },
        drive_only);
  }
  // Long names throughout: the path may hold the volume's short names.
  std::wstring full = CallForPath(
      [](DWORD size, wchar_t* buf, const wchar_t* name) {
        return ::GetLongPathNameW(name, buf, size);
      },
      cwd.c_str());
  return full.empty() ? cwd : full;
}

Outcome DosCurrentDirectory(uint8_t drive, std::string& dir) {
  dir.clear();
  std::wstring cwd = HostCurrentDirectory(drive);
  if (cwd.size() < 3 || cwd[1] != L':' || cwd[2] != L'\\') return Err(kDosPathNotFound);
  std::wstring host_dir = L"\\\\?\\" + DriveRoot(drive);
  size_t start = 3;
  while (start < cwd.size()) {
    size_t end = cwd.find(L'\\', start);
    if (end == std::wstring::npos) end = cwd.size();
    std::wstring part = cwd.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::vector<ViewEntry> view;
    Outcome o = DirectoryView(host_dir, view);
    if (!o.status.ok()) return o;
    auto it = std::find_if(view.begin(), view.end(), [&](const ViewEntry& e) {
      return SameHostName(e.host.name, part) ||
             (!e.host.volume_short.empty() && SameHostName(e.host.volume_short, part));
    });
    if (it == view.end() || !IsDirectory(*it)) return Err(kDosPathNotFound);
    size_t index = static_cast<size_t>(it - view.begin());
    // A directory whose DOS name answers for another entry cannot be named:
    // naming it would lead the door into that other directory.
    if (FindViewEntry(view, it->dos) != index) return Err(kDosPathNotFound);
    if (!dir.empty()) dir += '\\';
    dir += it->dos;
    host_dir = Join(host_dir, it->host.name);
  }
  return Done();
}

Outcome TestHostDrive(uint8_t drive) {
  if (drive >= 26) return Err(kDosInvalidDrive);
  std::wstring root = DriveRoot(drive);
  UINT type = ::GetDriveTypeW(root.c_str());
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return Err(kDosInvalidDrive);
  // The free-space query is what meets an empty drive: not ready.
  ULARGE_INTEGER free_bytes;
  if (!::GetDiskFreeSpaceExW(root.c_str(), &free_bytes, nullptr, nullptr)) {
    Outcome o = LastError();
    return o.status.critical() ? o : Err(kDosInvalidDrive);
  }
  return Done();
}

// 0, or the Win32 error of a failed attempt.
DWORD TryLock(HANDLE h, bool lock) {
  OVERLAPPED whole = {};  // from offset 0, however long the file grows
  BOOL ok = lock ? ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                MAXDWORD, MAXDWORD, &whole)
                 : ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  return ok ? 0 : ::GetLastError();
}

Outcome LockHandle(HANDLE h, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
  for (;;) {
    DWORD err = TryLock(h, true);
    if (err == 0) return Done();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) return FromWin32(err);
    Clock::time_point now = Clock::now();
    if (now >= deadline) return Err(kDosLockViolation);
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - now));
  }
}

}  // namespace

uint8_t Win32Host::CurrentDrive() {
  std::wstring cwd = ProcessCurrentDirectory();
  if (cwd.size() < 2 || cwd[1] != L':') return kNoDrive;  // a network path has no drive
  wchar_t letter = static_cast<wchar_t>(std::towupper(cwd[0]));
  if (letter < L'A' || letter > L'Z') return kNoDrive;
  return static_cast<uint8_t>(letter - L'A');
}

DosStatus Win32Host::TestDrive(uint8_t drive) { return Finish(*files_, TestHostDrive(drive)); }

DosStatus Win32Host::CurrentDirectory(uint8_t drive, std::string& dir) {
  Outcome o = TestHostDrive(drive);
  if (!o.status.ok()) return Finish(*files_, o);
  std::string found;
  o = DosCurrentDirectory(drive, found);
  if (o.status.ok()) dir = std::move(found);
  return Finish(*files_, o);
}

DosStatus Win32Host::Create(const std::string& name, uint8_t attributes, Handle& h) {
  return Finish(*files_, CreateEntry(*files_, name, attributes, false, h));
}

DosStatus Win32Host::CreateNew(const std::string& name, uint8_t attributes, Handle& h) {
  return Finish(*files_, CreateEntry(*files_, name, attributes, true, h));
}

DosStatus Win32Host::Open(const std::string& name, uint8_t access, Handle& h) {
  return Finish(*files_, OpenEntry(*files_, name, access, h));
}

DosStatus Win32Host::Close(Handle h) {
  auto it = files_->handles.find(h);
  if (it == files_->handles.end()) return Finish(*files_, Err(kDosInvalidHandle));
  HANDLE f = it->second.handle;
  files_->handles.erase(it);
  if (!::CloseHandle(f)) return Finish(*files_, LastError());
  return DosStatus::Ok();
}

DosStatus Win32Host::Read(Handle h, uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  const Win32OpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  return Finish(*files_, ReadHandle(*f, buf, count, done));
}

DosStatus Win32Host::Write(Handle h, const uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  const Win32OpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  return Finish(*files_, WriteHandle(*f, buf, count, done));
}

DosStatus Win32Host::Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) {
  const Win32OpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  if (!f->disk) {  // a pipe or device has no position, as a DOS device has none
    position = 0;
    return DosStatus::Ok();
  }
  LARGE_INTEGER move;
  move.QuadPart = offset;
  LARGE_INTEGER now;
  DWORD method = from == SeekFrom::kStart     ? FILE_BEGIN
                 : from == SeekFrom::kCurrent ? FILE_CURRENT
                                              : FILE_END;
  if (!::SetFilePointerEx(f->handle, move, &now, method)) return Finish(*files_, LastError());
  position = static_cast<uint64_t>(now.QuadPart);
  return DosStatus::Ok();
}

DosStatus Win32Host::Delete(const std::string& name) {
  return Finish(*files_, DeleteEntry(name));
}

DosStatus Win32Host::Rename(const std::string& old_name, const std::string& new_name) {
  return Finish(*files_, RenameEntry(old_name, new_name));
}

DosStatus Win32Host::FindFirst(const std::string& pattern, uint8_t mask, FindData& data) {
  data = FindData{};
  return Finish(*files_, FindEntries(pattern, mask, data));
}

DosStatus Win32Host::FindNext(FindData& data) {
  if (data.pending.empty()) return Finish(*files_, Err(kDosNoMoreFiles));
  data.name = std::move(data.pending.front());
  data.pending.erase(data.pending.begin());
  data.attributes = 0;
  if (!data.pending_attributes.empty()) {
    data.attributes = data.pending_attributes.front();
    data.pending_attributes.erase(data.pending_attributes.begin());
  }
  return DosStatus::Ok();
}

DosStatus Win32Host::DeviceInfo(Handle h, uint16_t& info) {
  const Win32OpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  if (f->disk) {
    info = f->drive;  // a disk file: its drive number in the low bits
  } else {
    info = kDevIsCharDevice | (f->raw ? kDevRaw : 0);
  }
  return DosStatus::Ok();
}

DosStatus Win32Host::SetDeviceInfo(Handle h, uint16_t info) {
  auto it = files_->handles.find(h);
  if (it == files_->handles.end()) return Finish(*files_, Err(kDosInvalidHandle));
  // The host passes every byte through as it is; raw mode is only noted.
  it->second.raw = (info & kDevRaw) != 0;
  return DosStatus::Ok();
}

uint16_t Win32Host::ExtendedError() { return files_->last_error; }

void Win32Host::ResetDisks() {
  for (const auto& entry : files_->handles) {
    if (entry.second.writable && entry.second.disk) ::FlushFileBuffers(entry.second.handle);
  }
}

DosStatus Win32Host::Commit(Handle h) {
  const Win32OpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  // A device, or a handle that wrote nothing, has nothing to commit.
  if (!f->writable || !f->disk) return DosStatus::Ok();
  if (!::FlushFileBuffers(f->handle)) return Finish(*files_, LastError());
  return DosStatus::Ok();
}

DosStatus Win32Host::Lock(Handle h, int timeout_ms) {
  const Win32OpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  return Finish(*files_, LockHandle(f->handle, timeout_ms));
}

DosStatus Win32Host::Unlock(Handle h) {
  const Win32OpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  DWORD err = TryLock(f->handle, false);
  // A region that was not locked is as unlocked as it gets.
  if (err == 0 || err == ERROR_NOT_LOCKED) return DosStatus::Ok();
  return Finish(*files_, FromWin32(err));
}

DosStatus Win32Host::Replace(const std::string& from, const std::string& to) {
  return Finish(*files_, ReplaceEntry(from, to));
}

std::string Win32Host::HostPathOf(const std::string& name) {
  Located loc;
  if (!Locate(name, loc).status.ok()) return {};
  std::wstring path = loc.Path();
  // Shown as a sysop would type it: without the long-path prefix.
  if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
  return DosBytesFromWide(path);
}

DosStatus Win32Host::ProbeWrite(const std::string& name) {
  Located loc;
  Outcome o = Locate(name, loc);
  if (!o.status.ok()) return Finish(*files_, o);
  if (loc.device) return DosStatus::Ok();
  const ViewEntry* e = loc.entry();
  if (e == nullptr) return ProbeDirectoryWrite(name);
  if (IsDirectory(*e) || IsReadOnly(*e)) return Finish(*files_, Err(kDosAccessDenied));
  // Opening for writing asks the file's rights and sharing; nothing is
  // written, and the file's times do not change.
  HANDLE f = ::CreateFileW(loc.Path().c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Finish(*files_, LastError());
  ::CloseHandle(f);
  return DosStatus::Ok();
}

DosStatus Win32Host::ProbeDirectoryWrite(const std::string& name) {
  Located loc;
  Outcome o = Locate(name, loc);
  if (!o.status.ok()) return Finish(*files_, o);
  // The right to add files, asked by opening the directory with it.
  HANDLE d = ::CreateFileW(loc.dir.c_str(), FILE_ADD_FILE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (d == INVALID_HANDLE_VALUE) return Finish(*files_, LastError());
  ::CloseHandle(d);
  return DosStatus::Ok();
}

}  // namespace yg
