// File primitives of the Windows host. Drive letters and current directories
// are the host's own. Every path is made by the core from the parts the door
// spelled and the entries it found, and reaches Win32 in the "\\?\" form, so
// that Win32 reinterprets nothing in it (no device names, no trailing dots
// or blanks dropped) and a path is as long as the volume allows. Names match
// case-blind, as Windows has them; an entry that a path reaches only through
// the volume's short name counts as missing, since the door's own DOS forms
// are the only short names it goes by. A symbolic link or junction is a
// link as a POSIX symbolic link is; the ACL a new file inherits from its
// directory is its permission (Permissions keeps the default: a DACL has no
// place in FilePermissions).
#include "platform/win32/win32_files.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/win32_cp437.h"

namespace yg {

HostResult FailureFromWin32(unsigned long err) {
  switch (err) {
    case ERROR_SHARING_VIOLATION:
      return HostResult::Error(kDosAccessDenied, kDosSharingViolation);
    case ERROR_LOCK_VIOLATION:
      return HostResult::Error(kDosAccessDenied, kDosLockViolation);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_CANNOT_MAKE:
      return HostResult::Error(kDosAccessDenied, kDosCannotMake);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_DELETE_PENDING:
      return HostResult::Error(kDosAccessDenied);
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return HostResult::Error(kDosPathNotFound);
    case ERROR_FILENAME_EXCED_RANGE:
      return HostResult::Error(kDosNameTooLong);  // a spelling the host refuses as too long
    case ERROR_NEGATIVE_SEEK:
      return HostResult::Error(kDosInvalidFunction);
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
      return HostResult::Critical(kCritNotReady);
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
      return HostResult::Critical(kCritUnknownMedia);
    case ERROR_WRONG_DISK:
      return HostResult::Critical(15);  // invalid disk change, extended 34
    default:
      break;
  }
  if (err >= ERROR_WRITE_PROTECT && err <= ERROR_GEN_FAILURE) {
    return HostResult::Critical(static_cast<uint16_t>(err - ERROR_WRITE_PROTECT));
  }
  if (err >= 1 && err <= 88) return HostResult::Error(static_cast<uint16_t>(err));
  return HostResult::Critical(kCritGeneralFailure);
}

namespace {

constexpr uint8_t kNoDrive = 0xFF;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HostResult Done() { return HostResult::Ok(); }
HostResult FromWin32(DWORD err) { return FailureFromWin32(err); }
HostResult LastError() { return FromWin32(::GetLastError()); }

std::wstring Wide(const std::string& path) { return WideFromHostBytes(path); }

std::wstring_view LastPart(std::wstring_view path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// Whether Windows takes the two names for one.
bool SameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A name no Windows entry can have; given to FindFirstFile, its wildcards
// would match others.
bool NoWindowsName(std::wstring_view name) {
  return name.empty() || std::any_of(name.begin(), name.end(), [](wchar_t c) {
           return c < 0x20 || std::wstring_view(L"*?<>\"|:/").find(c) != std::wstring_view::npos;
         });
}

// What a path's last part reaches: the entry under that very name (Windows
// matching case-blind), or one that only the volume's short name answers
// to, or nothing.
enum class Reached : uint8_t { kItself, kShortNameOfOther, kNothing };

struct Found {
  Reached reached = Reached::kNothing;
  WIN32_FIND_DATAW data;
};

HostResult FindEntry(const std::wstring& path, Found& out) {
  out.reached = Reached::kNothing;
  if (NoWindowsName(LastPart(path))) return Done();
  HANDLE find = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &out.data,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return Done();
    return FromWin32(err);
  }
  ::FindClose(find);
  out.reached = SameName(out.data.cFileName, LastPart(path)) ? Reached::kItself
                                                             : Reached::kShortNameOfOther;
  return Done();
}

// A reparse point that stands for another name (a symbolic link, a
// junction, a WSL link) is a link. Any other (a deduplicated, cloud or
// compressed file) is the file itself, read through its filter.
bool IsLink(DWORD attributes, DWORD tag) {
  constexpr DWORD kNameSurrogate = 0x20000000;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag & kNameSurrogate) != 0;
}

bool IsLink(const WIN32_FIND_DATAW& d) { return IsLink(d.dwFileAttributes, d.dwReserved0); }

// The attributes and reparse tag of the entry open as `h` (opened with
// FILE_FLAG_OPEN_REPARSE_POINT: the link itself).
bool TagOf(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& tag) {
  return ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) != FALSE;
}

bool IsLink(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  return TagOf(h, tag) && IsLink(tag.FileAttributes, tag.ReparseTag);
}

void TakeAttributes(DWORD attributes, uint64_t size, EntryInfo& info) {
  info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kDirectory : EntryKind::kFile;
  info.read_only = info.kind == EntryKind::kFile && (attributes & FILE_ATTRIBUTE_READONLY);
  info.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  info.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  info.size = size;
}

uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Which file the open handle `h` is: its volume serial number and file id.
// The 128-bit ids of ReFS are folded into 64 bits.
HostResult IdentityOf(HANDLE h, FileId& id) {
  id = FileId{};
  FILE_ID_INFO full;
  if (::GetFileInformationByHandleEx(h, FileIdInfo, &full, sizeof full)) {
    uint64_t low = 0, high = 0;
    std::memcpy(&low, full.FileId.Identifier, sizeof low);
    std::memcpy(&high, full.FileId.Identifier + sizeof low, sizeof high);
    id.known = true;
    id.device = full.VolumeSerialNumber;
    id.inode = high == 0 ? low : low ^ (high * 0x9E3779B97F4A7C15u);
    return Done();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LastError();
  id.known = true;
  id.device = info.dwVolumeSerialNumber;
  id.inode = SizeOf(info.nFileIndexHigh, info.nFileIndexLow);
  return Done();
}

// Whether the last failure was an open of a file whose delete is pending:
// its name stays taken until its last handle is closed, which Win32 tells
// only as access denied. The last error is kept as it was.
bool DeletePending() {
  constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
  const DWORD err = ::GetLastError();
  if (err != ERROR_ACCESS_DENIED) return false;
  using LastStatus = LONG(WINAPI*)();
  static const LastStatus last = reinterpret_cast<LastStatus>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  const bool pending = last != nullptr && last() == kStatusDeletePending;
  ::SetLastError(err);
  return pending;
}

// The target of a link: its attributes, or kDangling when it is missing.
HostResult FollowLink(const std::wstring& path, EntryInfo& info) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return FromWin32(err);
    info.kind = EntryKind::kDangling;
    return Done();
  }
  BY_HANDLE_FILE_INFORMATION target;
  BOOL ok = ::GetFileInformationByHandle(h, &target);
  DWORD err = ::GetLastError();
  if (ok) IdentityOf(h, info.id);
  ::CloseHandle(h);
  if (!ok) return FromWin32(err);
  TakeAttributes(target.dwFileAttributes, SizeOf(target.nFileSizeHigh, target.nFileSizeLow), info);
  return Done();
}

// A path whose last part answers only as the volume's short name of another
// entry: nothing may be made or replaced under it, or that entry would be
// the one changed.
HostResult RefuseShortNameOfOther(const std::wstring& path) {
  Found found;
  HostResult r = FindEntry(path, found);
  if (!r.ok()) return r;
  return found.reached == Reached::kShortNameOfOther ? HostResult::Error(kDosAccessDenied) : r;
}

// Whether the process's token holds this SID as its user or as the owner
// it gives the entries it makes.
bool IsOwnAccount(PSID sid) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool own = false;
  for (TOKEN_INFORMATION_CLASS what : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<uint8_t> buf(size);
    if (size == 0 || !::GetTokenInformation(token, what, buf.data(), size, &size)) continue;
    PSID mine = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buf.data())->Owner;
    own = own || ::EqualSid(sid, mine);
  }
  ::CloseHandle(token);
  return own;
}

// Whether the entry open as `h` belongs to the door's own account, or to
// Administrators or LocalSystem, who may point the door's files anywhere
// anyway. Symbolic links need an administrator or developer mode, but any
// user may make a junction in a directory they can write.
HostResult OwnedByUs(HANDLE h, bool& ours) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD err = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &sd);
  if (err != ERROR_SUCCESS) return FromWin32(err);
  ours = owner != nullptr && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                              ::IsWellKnownSid(owner, WinLocalSystemSid) || IsOwnAccount(owner));
  ::LocalFree(sd);
  return Done();
}

// The next path a link open as `h` (at `at`) leads to, once its owner is
// known to be ours; empty when `h` is no link, or one whose target is no
// path (it is then opened as itself, and refused there).
HostResult NextLink(HANDLE h, const std::wstring& at, std::wstring& next) {
  next.clear();
  if (!IsLink(h)) return Done();
  bool ours = false;
  HostResult r = OwnedByUs(h, ours);
  if (!r.ok()) return r;
  if (!ours) return HostResult::Error(kDosForeignLink);
  std::vector<uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                         static_cast<DWORD>(data.size()), &got, nullptr)) {
    return LastError();
  }
  next = ReparseTarget(at, data.data(), got);
  return Done();
}

// A directory link (a junction or a directory symbolic link) is removed as
// itself, by a handle to the link; DeleteFile refuses every directory.
// Anything else that refused DeleteFile is refused here too.
HostResult RemoveDirectoryLink(const std::wstring& path) {
  HANDLE h = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return HostResult::Error(kDosAccessDenied);
  FILE_ATTRIBUTE_TAG_INFO tag;
  bool link = TagOf(h, tag) && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
              IsLink(tag.FileAttributes, tag.ReparseTag);
  FILE_DISPOSITION_INFO gone = {TRUE};
  bool removed =
      link && ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != FALSE;
  DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (!link) return HostResult::Error(kDosAccessDenied);
  return removed ? Done() : FromWin32(err);
}

class Win32File : public HostFile {
 public:
  Win32File(HANDLE h, EntryKind kind, bool writable) : h_(h), kind_(kind), writable_(writable) {}
  ~Win32File() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  EntryKind Kind() const override { return kind_; }

  HostResult Read(uint8_t* buf, size_t count, size_t& done) override {
    while (done < count) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
      DWORD got = 0;
      if (!::ReadFile(h_, buf + done, want, &got, nullptr)) {
        DWORD err = ::GetLastError();
        if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;
        return FromWin32(err);
      }
      if (got == 0) break;
      done += got;
      if (kind_ != EntryKind::kFile) break;  // a device gives what it has
    }
    return Done();
  }

  HostResult Write(const uint8_t* buf, size_t count, size_t& done) override {
    while (done < count) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
      DWORD put = 0;
      if (!::WriteFile(h_, buf + done, want, &put, nullptr)) {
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

  // One write at the end of the file as it is then (an offset of all ones),
  // whatever the handle's position: no other writer's bytes are overwritten.
  HostResult Append(const uint8_t* buf, size_t count, size_t& done, uint64_t& at) override {
    if (kind_ != EntryKind::kFile) {
      at = 0;
      return Write(buf, count, done);
    }
    OVERLAPPED end = {};
    end.Offset = 0xFFFFFFFF;
    end.OffsetHigh = 0xFFFFFFFF;
    DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(h_, buf, want, &put, &end)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) return Done();
      return FromWin32(err);
    }
    done = put;
    LARGE_INTEGER zero = {};
    LARGE_INTEGER now;
    if (::SetFilePointerEx(h_, zero, &now, FILE_CURRENT)) {
      at = static_cast<uint64_t>(now.QuadPart) - done;
    }
    return Done();
  }

  HostResult Truncate() override {
    if (kind_ != EntryKind::kFile) return Done();
    // A handle not open for writing cannot cut its file.
    if (!writable_) return HostResult::Error(kDosAccessDenied);
    return ::SetEndOfFile(h_) ? Done() : LastError();
  }

  HostResult Seek(int64_t offset, SeekFrom from, uint64_t& position) override {
    if (kind_ != EntryKind::kFile) {  // a pipe or device has no position, as a DOS device has none
      position = 0;
      return Done();
    }
    LARGE_INTEGER move;
    move.QuadPart = offset;
    LARGE_INTEGER now;
    DWORD method = from == SeekFrom::kStart     ? FILE_BEGIN
                   : from == SeekFrom::kCurrent ? FILE_CURRENT
                                                : FILE_END;
    if (!::SetFilePointerEx(h_, move, &now, method)) return LastError();
    position = static_cast<uint64_t>(now.QuadPart);
    return Done();
  }

  HostResult Sync() override {
    // A device, or a handle that wrote nothing, has nothing to commit.
    if (kind_ != EntryKind::kFile || !writable_) return Done();
    return ::FlushFileBuffers(h_) ? Done() : LastError();
  }

  // The lock is one byte far past any data (2^62): Windows' locks are
  // mandatory, and one on the data would refuse every read of it by others
  // (a BBS reading the DOOR.SYS that a door's locked DOORFILE.TMP has just
  // become, a sysop reading the log) for as long as it is held. That byte
  // still meets every other door's lock, this one and the whole-file lock
  // of earlier versions alike.
  static OVERLAPPED LockedByte() {
    OVERLAPPED at = {};
    at.OffsetHigh = 0x40000000;
    return at;
  }

  HostResult TryLock(bool& taken) override {
    OVERLAPPED at = LockedByte();
    taken = ::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
            FALSE;
    if (taken) locked_ = true;
    if (taken) return Done();
    DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Done();  // held elsewhere
    return FromWin32(err);
  }

  HostResult Unlock() override {
    OVERLAPPED at = LockedByte();
    locked_ = false;
    if (::UnlockFileEx(h_, 0, 1, 0, &at)) return Done();
    DWORD err = ::GetLastError();
    // A file that was not locked is as unlocked as it gets.
    return err == ERROR_NOT_LOCKED ? Done() : FromWin32(err);
  }

  // Windows has no question that takes no lock: the lock is taken and given
  // back at once. A door trying for it at that moment finds it held and
  // tries again 10 ms later, as it would for any other holder.
  HostResult ProbeLock(bool& held) override {
    held = false;
    bool taken = false;
    HostResult r = TryLock(taken);
    if (!r.ok()) return Done();  // no locks here: none held
    if (!taken) {
      held = true;
      return Done();
    }
    return Unlock();
  }

  HostResult Identity(FileId& id) override { return IdentityOf(h_, id); }

  HostResult Close() override {
    // A lock still held is given back first: Windows frees the locks of a
    // closed handle only in its own time, and the next door would wait.
    if (locked_) Unlock();
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) ? Done() : LastError();
  }

 private:
  HANDLE h_;
  EntryKind kind_;
  bool writable_;
  bool locked_ = false;  // TryLock took the lock and Unlock has not given it back
};

// Wraps an open host handle. `refuse_read_only`: the open is for writing an
// existing file, which the read-only attribute refuses even to an
// administrator.
HostResult Wrap(HANDLE h, bool writable, bool refuse_read_only, std::unique_ptr<HostFile>& file) {
  EntryKind kind = EntryKind::kDevice;
  if (::GetFileType(h) == FILE_TYPE_DISK) {
    kind = EntryKind::kFile;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
      HostResult r = LastError();
      ::CloseHandle(h);
      return r;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (refuse_read_only && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))) {
      ::CloseHandle(h);
      return HostResult::Error(kDosAccessDenied);
    }
  }
  file = std::make_unique<Win32File>(h, kind, writable);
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

// The host's current directory of a drive as a full path ("C:\BBS\Node1"),
// in long names throughout.
std::wstring HostCurrentDirectory(uint8_t drive) {
  std::wstring cwd = ProcessCurrentDirectory();
  bool current = cwd.size() >= 2 && cwd[1] == L':' &&
                 static_cast<wchar_t>(std::towupper(cwd[0])) == L'A' + drive;
  if (!current) {
    // Windows keeps a current directory for each drive.
    const wchar_t drive_only[] = {static_cast<wchar_t>(L'A' + drive), L':', L'.', L'\0'};
    cwd = CallForPath(
        [](DWORD size, wchar_t* buf, const wchar_t* name) {
          return ::GetFullPathNameW(name, size, buf, nullptr);
        },
        drive_only);
    if (cwd.starts_with(L"\\\\?\\")) cwd.erase(0, 4);
  }
  // The path may hold the volume's short names, which name nothing here.
  // A directory past MAX_PATH is asked about in the "\\?\" form.
  auto long_names = [](const std::wstring& path) {
    return CallForPath(
        [](DWORD size, wchar_t* buf, const wchar_t* name) {
          return ::GetLongPathNameW(name, buf, size);
        },
        path.c_str());
  };
  std::wstring full = long_names(cwd);
  if (full.empty()) {
    full = long_names(L"\\\\?\\" + cwd);
    if (full.starts_with(L"\\\\?\\")) full.erase(0, 4);
  }
  return full.empty() ? cwd : full;
}

size_t RootLength(std::wstring_view path);  // below

// The final path of the open directory `h` ("\\?\C:\BBS\NODE1"), every
// link and junction on the way resolved, as the file system names it; empty
// where it has none in that form.
std::wstring FinalPathOf(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);
  }
  return buf.starts_with(L"\\\\?\\") ? buf : std::wstring();
}

// Opens the directory `path` so that it cannot be renamed or removed while
// the handle is open: without FILE_SHARE_DELETE, and with a right that takes
// part in the share check (attributes alone do not), whichever of traverse,
// list and add a file the account holds; with none of them, attributes only.
HANDLE PinDirectory(const std::wstring& path) {
  HANDLE h = INVALID_HANDLE_VALUE;
  const DWORD rights[] = {FILE_TRAVERSE, FILE_LIST_DIRECTORY, FILE_ADD_FILE, 0};
  for (DWORD right : rights) {
    h = ::CreateFileW(path.c_str(), right | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD err = ::GetLastError();
    if (h != INVALID_HANDLE_VALUE) break;
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
  }
  return h;
}

// Whether `path` reaches the file open as `h`: kUnknown where either cannot
// be asked.
enum class Same : uint8_t { kYes, kNo, kUnknown };

Same SameFile(const std::wstring& path, HANDLE h) {
  HANDLE other = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return Same::kUnknown;
  FileId a, b;
  bool known = IdentityOf(h, a).ok() && IdentityOf(other, b).ok();
  ::CloseHandle(other);
  if (!known) return Same::kUnknown;
  return a.Differs(b) ? Same::kNo : Same::kYes;
}

// The identity of the entry at `path` itself (a link's own), where it can be
// opened; left unknown otherwise, and nothing is then taken to differ.
void TakeIdentity(const std::wstring& path, EntryInfo& info) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  IdentityOf(h, info.id);
  ::CloseHandle(h);
}

// An open that failed: a file whose delete is pending is still there for
// every handle already open to it, and is gone once they close; it counts
// as a file another holds, as a sharing violation does.
HostResult OpenFailure() {
  if (DeletePending()) return HostResult::Error(kDosAccessDenied, kDosSharingViolation);
  return LastError();
}

class Win32Files : public HostFiles {
 public:
  Win32Files() = default;
  ~Win32Files() override {
    for (Anchored& a : anchors_) Release(a);
  }
  Win32Files(const Win32Files&) = delete;
  Win32Files& operator=(const Win32Files&) = delete;

  uint8_t CurrentDrive() override {
    std::wstring cwd = ProcessCurrentDirectory();
    if (cwd.size() < 2 || cwd[1] != L':') return kNoDrive;  // a network path has no drive
    wchar_t letter = static_cast<wchar_t>(std::towupper(cwd[0]));
    if (letter < L'A' || letter > L'Z') return kNoDrive;
    return static_cast<uint8_t>(letter - L'A');
  }

  HostResult TestDrive(uint8_t drive) override {
    if (drive >= 26) return HostResult::Error(kDosInvalidDrive);
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', L'\0'};
    UINT type = ::GetDriveTypeW(root);
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
      return HostResult::Error(kDosInvalidDrive);
    }
    // The free-space query is what meets an empty drive: not ready.
    ULARGE_INTEGER free_bytes;
    if (!::GetDiskFreeSpaceExW(root, &free_bytes, nullptr, nullptr)) {
      HostResult r = LastError();
      return r.status.critical() ? r : HostResult::Error(kDosInvalidDrive);
    }
    return Done();
  }

  HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) override {
    HostResult r = TestDrive(drive);
    if (!r.ok()) return r;
    std::wstring cwd = HostCurrentDirectory(drive);
    if (cwd.size() < 3 || cwd[1] != L':' || cwd[2] != L'\\' ||
        static_cast<wchar_t>(std::towupper(cwd[0])) != L'A' + drive) {
      return HostResult::Error(kDosPathNotFound);
    }
    parts.clear();
    size_t start = 3;
    while (start < cwd.size()) {
      size_t end = cwd.find(L'\\', start);
      if (end == std::wstring::npos) end = cwd.size();
      if (end > start) {
        parts.push_back(HostBytesFromWide(std::wstring_view(cwd).substr(start, end - start)));
      }
      start = end + 1;
    }
    // Held from the first look, as the path the core forms names it: the
    // configuration and the log are found in this very directory whatever
    // happens to its path afterwards. One that cannot be held is still
    // reached by its path.
    std::string dir = Root(drive);
    for (const std::string& part : parts) dir = Join(dir, part);
    Anchor(dir);
    return Done();
  }

  std::string Root(uint8_t drive) override {
    return {'\\', '\\', '?', '\\', static_cast<char>('A' + drive), ':', '\\'};
  }

  std::string Join(const std::string& dir, std::string_view name) override {
    std::string out = dir;
    if (out.empty() || out.back() != '\\') out += '\\';
    out.append(name);
    return out;
  }

  HostResult Stat(const std::string& path, Follow follow, EntryInfo& info) override {
    std::wstring w = Real(path, follow);
    Found found;
    HostResult r = FindEntry(w, found);
    if (!r.ok()) return r;
    if (found.reached != Reached::kItself) return HostResult::Error(kDosFileNotFound);
    info = EntryInfo{};
    std::string stored = HostBytesFromWide(found.data.cFileName);
    size_t slash = path.rfind('\\');
    if (path.compare(slash + 1, std::string::npos, stored) != 0) info.stored_name = stored;
    const WIN32_FIND_DATAW& d = found.data;
    info.link = IsLink(d);
    if (info.link && follow == Follow::kYes) return FollowLink(w, info);
    TakeAttributes(d.dwFileAttributes, SizeOf(d.nFileSizeHigh, d.nFileSizeLow), info);
    if (info.link) info.kind = EntryKind::kOther;
    TakeIdentity(w, info);
    return Done();
  }

  HostResult List(const std::string& dir, NameList& names) override {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(Real(Join(dir, "*")).c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return Done();  // an empty root
      return FromWin32(err);
    }
    DWORD err = 0;
    for (;;) {
      std::wstring_view n = data.cFileName;
      if (n != L"." && n != L"..") names.Add(HostBytesFromWide(n));
      if (!::FindNextFileW(find, &data)) {
        err = ::GetLastError();
        break;
      }
    }
    ::FindClose(find);
    return err == ERROR_NO_MORE_FILES ? Done() : FromWin32(err);
  }

  HostResult Open(const std::string& path, uint8_t access, Follow follow,
                  std::unique_ptr<HostFile>& file) override {
    const DWORD rights[] = {GENERIC_READ, GENERIC_WRITE, kReadWrite};
    DWORD right = rights[access <= kAccessReadWrite ? access : 0];
    // kOwnOnly follows no link in the last part either: its links were
    // followed before, by FollowOwnLinks.
    const bool itself = follow != Follow::kYes;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // The core may open a spelled name before any look-up: one that only
    // the volume's short name of another entry answers to opens nothing.
    std::wstring w = Real(path);
    Found found;
    HostResult r = FindEntry(w, found);
    if (!r.ok()) return r;
    if (found.reached != Reached::kItself) return HostResult::Error(kDosFileNotFound);
    if (itself) right |= FILE_READ_ATTRIBUTES;  // to tell a link by its handle
    HANDLE h = ::CreateFileW(w.c_str(), right, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return OpenFailure();
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (itself && TagOf(h, tag) && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::CloseHandle(h);
      // A link is not followed (as O_NOFOLLOW refuses one); any other
      // reparse point is its own file, read through its filter.
      if (IsLink(tag.FileAttributes, tag.ReparseTag)) return HostResult::Error(kDosPathNotFound);
      h = ::CreateFileW(w.c_str(), right, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
      if (h == INVALID_HANDLE_VALUE) return OpenFailure();
    }
    bool writable = (right & GENERIC_WRITE) != 0;
    return Wrap(h, writable, writable, file);
  }

  HostResult Create(const std::string& path, CreateHow how, bool read_only,
                    std::unique_ptr<HostFile>& file) override {
    std::wstring w = Real(path);
    DWORD attributes = read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    if (how == CreateHow::kExclusive || how == CreateHow::kPrivate) {
      // The link itself counts as there: a reparse point is not followed.
      HANDLE h = ::CreateFileW(w.c_str(), kReadWrite, kShareAll, nullptr, CREATE_NEW,
                               attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h != INVALID_HANDLE_VALUE) return Wrap(h, true, false, file);
      // A file whose delete is pending holds its name until it is closed.
      if (DeletePending()) return HostResult::Error(kDosFileExists);
      DWORD err = ::GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return FromWin32(err);
      HostResult r = RefuseShortNameOfOther(w);
      return r.ok() ? HostResult::Error(kDosFileExists) : r;
    }
    // Opening comes first, the checks next and the cut last, so that nothing
    // is cut that may not be written.
    HANDLE h = ::CreateFileW(w.c_str(), kReadWrite, kShareAll, nullptr, OPEN_ALWAYS, attributes,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (existed) {
      HostResult r = RefuseShortNameOfOther(w);
      if (!r.ok()) {
        ::CloseHandle(h);
        return r;
      }
    }
    HostResult r = Wrap(h, true, existed, file);
    if (!r.ok() || !existed || how != CreateHow::kTruncate) return r;
    r = file->Truncate();  // at position 0
    if (!r.ok()) file.reset();
    return r;
  }

  HostResult Rename(const std::string& from, const std::string& to, bool replace) override {
    std::wstring target = Real(to);
    DWORD flags = 0;
    if (replace) {
      HostResult r = RefuseShortNameOfOther(target);
      if (!r.ok()) return r;
      flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    }
    // Without MOVEFILE_COPY_ALLOWED another volume is ERROR_NOT_SAME_DEVICE;
    // without REPLACE_EXISTING an entry at `to` is ERROR_ALREADY_EXISTS.
    return ::MoveFileExW(Real(from).c_str(), target.c_str(), flags) ? Done() : LastError();
  }

  // DeleteFile removes a file or a file's symbolic link, never a link's
  // target; a directory link is removed as itself.
  HostResult Delete(const std::string& path) override {
    std::wstring w = Real(path);
    if (::DeleteFileW(w.c_str())) return Done();
    DWORD err = ::GetLastError();
    return err == ERROR_ACCESS_DENIED ? RemoveDirectoryLink(w) : FromWin32(err);
  }

  // MoveFileEx with MOVEFILE_WRITE_THROUGH has made the replacement durable.
  HostResult SyncDirectory(const std::string&) override { return Done(); }

  // Windows answers what a handle may do only by opening one: the file or
  // directory is opened with the right asked and closed again, nothing
  // written, no time changed.
  HostResult Access(const std::string& path, AccessProbe probe) override {
    bool directory = probe == AccessProbe::kWriteDirectory;
    HANDLE h = ::CreateFileW(Real(path).c_str(), directory ? FILE_ADD_FILE : GENERIC_WRITE,
                             kShareAll, nullptr, OPEN_EXISTING,
                             directory ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    ::CloseHandle(h);
    return Done();
  }

  std::string Shown(const std::string& path) override {
    std::wstring w = Wide(path);
    if (w.starts_with(L"\\\\?\\")) w.erase(0, 4);
    return ShownBytesFromWide(w);
  }

  // Each link is opened as itself and its owner and target are read from
  // that one handle, so a link swapped in between is never the one followed.
  HostResult FollowOwnLinks(const std::string& path, std::string& target) override {
    std::wstring at = Real(path);
    int links = 0;
    for (;; ++links) {
      HANDLE h = ::CreateFileW(at.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        // A link to nothing leads to the file a create would make.
        if (err == ERROR_FILE_NOT_FOUND && links > 0) break;
        return FromWin32(err);
      }
      std::wstring next;
      HostResult r = NextLink(h, at, next);
      ::CloseHandle(h);
      if (!r.ok()) return r;
      if (next.empty()) break;
      if (links == kMaxLinks) return HostResult::Error(kDosPathNotFound);
      at = std::move(next);
    }
    target = links == 0 ? path : HostBytesFromWide(at);
    return Done();
  }

  // The directory is held without FILE_SHARE_DELETE, and so is every
  // directory on its final path: none of them can be renamed, moved or
  // removed while the door runs. (NTFS by itself refuses to rename a
  // directory with a handle open below it; Wine does not.) Later calls on
  // the directory and on entries directly in it go by that final path,
  // every part of it held, so a link or junction on the way that is
  // changed afterwards changes nothing. Links on the way are followed as
  // Windows follows them (FollowOwnLinks checks the last part's).
  HostResult Anchor(const std::string& dir) override {
    for (const Anchored& a : anchors_) {
      if (a.path == dir) return Done();
    }
    Anchored held{dir, Wide(dir), {}};
    HANDLE h = PinDirectory(held.real);
    if (h == INVALID_HANDLE_VALUE) {
      HostResult r = LastError();
      return r.error(kDosFileNotFound) ? HostResult::Error(kDosPathNotFound) : r;
    }
    held.handles.push_back(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Release(held);
      return HostResult::Error(kDosPathNotFound);
    }
    const std::wstring real = FinalPathOf(h);
    if (!real.empty()) {
      for (size_t at = RootLength(real); (at = real.find(L'\\', at)) != std::wstring::npos; ++at) {
        HANDLE up = PinDirectory(real.substr(0, at));
        if (up != INVALID_HANDLE_VALUE) held.handles.push_back(up);
      }
      // The parts held lead to the directory held, or it was moved away
      // as it was taken.
      Same same = SameFile(real, h);
      if (same == Same::kNo) {
        Release(held);
        return HostResult::Error(kDosPathNotFound);
      }
      if (same == Same::kYes) held.real = real;
    }
    anchors_.push_back(std::move(held));
    return Done();
  }

 private:
  static constexpr int kMaxLinks = 63;  // as Windows' own limit of reparse points in a path

  // A directory held for the run (Anchor): the path the core names it by,
  // the path calls in it take, and the handles that hold it and the
  // directories above it.
  struct Anchored {
    std::string path;
    std::wstring real;
    std::vector<HANDLE> handles;
  };

  static void Release(Anchored& a) {
    for (HANDLE h : a.handles) ::CloseHandle(h);
    a.handles.clear();
  }

  // The path a call on `path` takes: through a held directory where `path`
  // is one (but as the entry in its parent where the entry itself is
  // asked about) or lies directly in one; else `path` itself.
  std::wstring Real(const std::string& path, Follow follow = Follow::kYes) const {
    for (const Anchored& a : anchors_) {
      if (path == a.path) return follow == Follow::kYes ? a.real : Wide(path);
      const size_t cut = a.path.size() + (a.path.ends_with('\\') ? 0 : 1);
      if (path.size() > cut && path.compare(0, a.path.size(), a.path) == 0 &&
          path[cut - 1] == '\\' && path.find('\\', cut) == std::string::npos) {
        std::wstring out = a.real;
        if (!out.ends_with(L'\\')) out += L'\\';
        return out + Wide(path.substr(cut));
      }
    }
    return Wide(path);
  }

  std::vector<Anchored> anchors_;
};

}  // namespace

namespace {

// Where the root of a "\\?\" path ends: after "\\?\C:\", after
// "\\?\UNC\server\share\", after "\\?\Volume{...}\".
size_t RootLength(std::wstring_view path) {
  size_t at = 4;
  int parts = path.substr(at).starts_with(L"UNC\\") ? 3 : 1;
  for (; parts > 0 && at < path.size(); --parts) {
    size_t slash = path.find(L'\\', at);
    at = slash == std::wstring_view::npos ? path.size() : slash + 1;
  }
  return at;
}

// "." and ".." applied to the parts after the root.
std::wstring Lexical(std::wstring_view path) {
  size_t root = RootLength(path);
  std::vector<std::wstring_view> parts;
  for (size_t at = root; at < path.size();) {
    size_t end = std::min(path.find(L'\\', at), path.size());
    std::wstring_view part = path.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::wstring out(path.substr(0, root));
  if (!out.empty() && out.back() != L'\\') out += L'\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += L'\\';
    out += parts[i];
  }
  return out;
}

uint32_t LittleEndian(const uint8_t* data, size_t size, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes && at + i < size; ++i) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  return v;
}

}  // namespace

std::wstring ReparseTarget(const std::wstring& link, const uint8_t* data, size_t size) {
  // REPARSE_DATA_BUFFER: the tag, then for a symbolic link the offsets and
  // lengths (in bytes) of its names and its flags, for a junction the
  // same without flags, then the names.
  constexpr uint32_t kRelative = 1;  // SYMLINK_FLAG_RELATIVE
  if (size < 16 || !link.starts_with(L"\\\\?\\")) return {};
  uint32_t tag = LittleEndian(data, size, 0, 4);
  size_t names = 0;
  bool relative = false;
  if (tag == IO_REPARSE_TAG_SYMLINK && size >= 20) {
    names = 20;
    relative = (LittleEndian(data, size, 16, 4) & kRelative) != 0;
  } else if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
    names = 16;
  } else {
    return {};
  }
  size_t offset = LittleEndian(data, size, 8, 2);
  size_t length = LittleEndian(data, size, 10, 2);
  if (length == 0 || length % 2 != 0 || names + offset + length > size) return {};
  std::wstring name(length / 2, L'\0');
  std::memcpy(name.data(), data + names + offset, length);
  std::wstring path;
  if (!relative) {
    // An absolute target is an NT path in the DOS devices' directory.
    if (!name.starts_with(L"\\??\\")) return {};
    path = L"\\\\?\\" + name.substr(4);
  } else if (name.starts_with(L"\\")) {
    path = link.substr(0, RootLength(link)) + name.substr(1);  // from the link's root
  } else {
    path = link.substr(0, link.rfind(L'\\') + 1) + name;  // from the link's directory
  }
  return Lexical(path);
}

std::unique_ptr<HostFiles> MakeWin32Files() { return std::make_unique<Win32Files>(); }

}  // namespace yg
