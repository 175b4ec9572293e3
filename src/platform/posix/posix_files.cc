// File services of the POSIX host. Drive C: is the host root; each part of a
// canonical DOS name is looked up among the DOS names of the entries of the
// host directory it stands in (dos_names.h), so no byte of a name reaches
// the host except as the name of an entry that exists or is to be made.
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dos_names.h"
#include "platform/posix/posix_host.h"

namespace yg {

PosixFiles::~PosixFiles() {
  for (const auto& entry : handles) ::close(entry.second.fd);
}

HostFailure FailureFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return {DosStatus::Error(kDosFileNotFound), kDosFileNotFound};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {DosStatus::Error(kDosPathNotFound), kDosPathNotFound};
    case EMFILE:
    case ENFILE:
      return {DosStatus::Error(kDosNoHandles), kDosNoHandles};
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBADF:
      return {DosStatus::Error(kDosAccessDenied), kDosAccessDenied};
    case EBUSY:
    case ETXTBSY:
      return {DosStatus::Error(kDosAccessDenied), kDosSharingViolation};
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return {DosStatus::Error(kDosAccessDenied), kDosLockViolation};
    case EXDEV:
      return {DosStatus::Error(kDosNotSameDevice), kDosNotSameDevice};
    case ENOSPC:
    case EDQUOT:
    case EMLINK:
      return {DosStatus::Error(kDosAccessDenied), kDosCannotMake};
    case EINVAL:
      return {DosStatus::Error(1), 1};  // invalid function
    // Extended errors 19 to 31 are the critical-error codes plus 19.
    case EROFS:
      return {DosStatus::Critical(kCritWriteProtected), 19 + kCritWriteProtected};
    case ENXIO:
    case ENODEV:
      return {DosStatus::Critical(kCritUnknownUnit), 19 + kCritUnknownUnit};
    case EIO:
    default:
      return {DosStatus::Critical(kCritGeneralFailure), 19 + kCritGeneralFailure};
  }
}

namespace {

constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosInvalidAccess = 12;
constexpr Handle kFirstHandle = 5;  // after the five standard handles
constexpr uint8_t kDriveC = 2;

using Outcome = HostFailure;

Outcome Done() { return {}; }
Outcome Err(uint16_t code) { return {DosStatus::Error(code), code}; }
Outcome FromErrno(int err) { return FailureFromErrno(err); }

DosStatus Finish(PosixFiles& files, const Outcome& outcome) {
  if (!outcome.status.ok()) files.last_error = outcome.extended;
  return outcome.status;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return s;
}

// A canonical name taken apart; this host has drive C: only.
Outcome ParseName(std::string_view name, DosPath& out) {
  if (!SplitDosPath(name, out)) return Err(kDosPathNotFound);
  if (out.drive && *out.drive != kDriveC) return Err(kDosPathNotFound);
  return Done();
}

// The names in a host directory, "." and ".." left out; 0 or an errno.
int ListNames(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return err;
}

// The DOS view of a host directory. A directory that may be passed through
// but not read shows only the entries spelt as `key` is or in small letters;
// `whole` tells whether the directory was read.
Outcome DirectoryView(const std::string& dir, const std::string& key,
                      std::vector<DosEntry>& entries, bool& whole) {
  std::vector<std::string> names;
  int err = ListNames(dir, names);
  whole = err == 0;
  if (err == EACCES) {
    names.clear();
    err = 0;
    bool pattern = key.find_first_of("*?") != std::string::npos;
    if (!key.empty() && !pattern) {
      std::string lower = Lower(key);
      for (const std::string& spelling : {key, lower}) {
        if (std::find(names.begin(), names.end(), spelling) != names.end()) continue;
        struct stat st;
        if (::lstat(Join(dir, spelling).c_str(), &st) == 0) {
          names.push_back(spelling);
        } else if (errno == EACCES) {
          return Err(kDosAccessDenied);  // not even to be passed through
        }
      }
    }
  }
  if (err == ENOENT || err == ENOTDIR) return Err(kDosPathNotFound);
  if (err != 0) return FromErrno(err);
  entries = DosDirectory(std::move(names));
  return Done();
}

// An entry looked for in the DOS view of a directory.
using EntryFinder = std::optional<size_t> (*)(const std::vector<DosEntry>&, std::string_view);
struct Found {
  const std::vector<DosEntry>* view = nullptr;
  std::optional<size_t> index;
};

// Whether an entry missing from a kept view is looked for again on the disk.
enum class Miss { kReread, kTrust };

// Looks for an entry in the view of `dir` kept from earlier in the run, and
// reads the directory only when that view is missing or lacks the entry:
// another node may have just made it. A run resolves a dozen names through
// the same few directories. With Miss::kTrust a kept view that lacks the
// entry is taken as it is.
Outcome FindInView(PosixFiles& files, const std::string& dir, const std::string& key,
                   EntryFinder find, std::string_view wanted, Found& found,
                   Miss miss = Miss::kReread) {
  auto it = files.views.find(dir);
  if (it != files.views.end()) {
    found = {&it->second, find(it->second, wanted)};
    if (found.index || miss == Miss::kTrust) return Done();
  }
  std::vector<DosEntry> entries;
  bool whole = false;
  Outcome o = DirectoryView(dir, key, entries, whole);
  if (!o.status.ok()) return o;
  std::vector<DosEntry>& kept = whole ? files.views[dir] : files.unlisted_view;
  kept = std::move(entries);
  found = {&kept, find(kept, wanted)};
  return Done();
}

// Brings the kept view of `dir` in step with a change the door made itself:
// the entry `gone` left it and `made` came in (either may be empty). Short
// names are given again from the host names, as a new listing would.
void NoteChange(PosixFiles& files, const std::string& dir, const std::string& gone,
                const std::string& made) {
  auto it = files.views.find(dir);
  if (it == files.views.end()) return;
  std::vector<std::string> names;
  for (DosEntry& e : it->second) {
    if (e.host != gone && e.host != made) names.push_back(std::move(e.host));
  }
  if (!made.empty()) names.push_back(made);
  it->second = DosDirectory(std::move(names));
}

// The host name of the entry that a part key names in a host directory.
Outcome LookUp(PosixFiles& files, const std::string& dir, const std::string& key,
               std::optional<std::string>& host, Miss miss = Miss::kReread) {
  host.reset();
  Found found;
  Outcome o = FindInView(files, dir, key, FindEntry, key, found, miss);
  if (!o.status.ok()) return o;
  if (found.index) host = (*found.view)[*found.index].host;
  return Done();
}

// The host path of the directory that the directory parts of a name reach.
Outcome WalkDirectories(PosixFiles& files, const std::vector<std::string>& parts,
                        std::string& host_dir) {
  host_dir.assign(1, '/');  // GCC 12 takes = "/" here for an overlapping copy
  for (const std::string& part : parts) {
    std::optional<std::string> key = PartKey(part);
    if (!key) return Err(kDosPathNotFound);
    std::optional<std::string> host;
    Outcome o = LookUp(files, host_dir, *key, host);
    if (!o.status.ok()) return o;
    if (!host) return Err(kDosPathNotFound);
    std::string next = Join(host_dir, *host);
    if (files.views.count(next) != 0) {  // listed as a directory earlier in the run
      host_dir = std::move(next);
      continue;
    }
    struct stat st;
    if (::stat(next.c_str(), &st) != 0) {
      int err = errno;
      return err == ENOENT ? Err(kDosPathNotFound) : FromErrno(err);
    }
    if (!S_ISDIR(st.st_mode)) return Err(kDosPathNotFound);
    host_dir = std::move(next);
  }
  return Done();
}

// A canonical name placed on the host: its directory, the DOS name of its
// last part and the host name of the entry that answers to it, if any.
struct Located {
  std::string dir;
  std::string key;
  std::optional<std::string> host;

  // The existing entry's path, or the path a new entry takes: a new entry
  // is named by the DOS name itself.
  std::string Path() const { return Join(dir, host ? *host : key); }
};

Outcome Locate(PosixFiles& files, const std::string& name, Located& out,
               Miss miss = Miss::kReread) {
  DosPath path;
  Outcome o = ParseName(name, path);
  if (!o.status.ok()) return o;
  o = WalkDirectories(files, path.dirs, out.dir);
  if (!o.status.ok()) return o;
  std::optional<std::string> key = PartKey(path.leaf);
  if (!key) return Err(kDosPathNotFound);
  out.key = std::move(*key);
  return LookUp(files, out.dir, out.key, out.host, miss);
}

bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

bool IsCharacterLike(const struct stat& st) {
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

uint8_t AttributesOf(const std::string& path, const std::string& host_name) {
  uint8_t a = host_name.front() == '.' ? kAttrHidden : 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return a | kAttrSystem;  // a link to nothing
  if (S_ISDIR(st.st_mode)) return a | kAttrDirectory;
  if (!S_ISREG(st.st_mode)) return a | kAttrSystem;
  if (IsReadOnly(st)) a |= kAttrReadOnly;
  return a;
}

Outcome AddHandle(PosixFiles& files, int fd, bool regular, bool character, Handle& h) {
  uint32_t next = kFirstHandle;
  for (const auto& entry : files.handles) {
    if (entry.first != next) break;
    ++next;
  }
  if (next > 0xFFFF) {
    ::close(fd);
    return Err(kDosNoHandles);
  }
  h = static_cast<Handle>(next);
  files.handles[h] = PosixOpenFile{fd, false, regular, character};
  return Done();
}

// Opens a host path. `refuse_read_only`: the open is for writing an existing
// file, which a file without owner-write permission refuses even to root.
Outcome OpenPath(PosixFiles& files, const std::string& path, int flags, mode_t mode,
                 bool refuse_read_only, Handle& h) {
  // Not blocking at the open, so that a FIFO without a peer cannot hang it.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0 && errno == EEXIST) return Err(kDosFileExists);  // only with O_EXCL
  if (fd < 0) return FromErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return FromErrno(err);
  }
  if (S_ISDIR(st.st_mode) || (refuse_read_only && IsReadOnly(st))) {
    ::close(fd);
    return Err(kDosAccessDenied);
  }
  if (!S_ISREG(st.st_mode)) {  // a regular file never blocks anyway
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return AddHandle(files, fd, S_ISREG(st.st_mode), IsCharacterLike(st), h);
}

Outcome SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; their renames are as durable
  // as they get.
  if (rc != 0 && err != EINVAL && err != EROFS) return FromErrno(err);
  return Done();
}

// 0, or the errno of a failed attempt (EAGAIN or EACCES: held elsewhere).
int TryLock(int fd, bool lock) {
#ifdef F_OFD_SETLK
  struct flock fl = {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
#else
  return ::flock(fd, lock ? LOCK_EX | LOCK_NB : LOCK_UN) == 0 ? 0 : errno;
#endif
}

Outcome LockFile(int fd, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
  for (;;) {
    int err = TryLock(fd, true);
    if (err == 0) return Done();
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EACCES && err != EWOULDBLOCK) return FromErrno(err);
    Clock::time_point now = Clock::now();
    if (now >= deadline) return Err(kDosLockViolation);
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - now));
  }
}

Outcome RenamePath(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Done();
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return FromErrno(errno);
#endif
  // Without a no-replace rename the new name has been checked free just
  // before; check once more as close to the rename as can be.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return Err(kDosAccessDenied);
  if (::rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
  return Done();
}

const PosixOpenFile* FindHandle(const PosixFiles& files, Handle h) {
  auto it = files.handles.find(h);
  return it == files.handles.end() ? nullptr : &it->second;
}

Outcome CreateFile(PosixFiles& files, const std::string& name, uint8_t attributes, bool only_new,
                   Handle& h) {
  // A file made since the view was kept is not missed: O_EXCL refuses it and
  // a cutting create cuts it, as DOS does.
  Located loc;
  Outcome o = Locate(files, name, loc, Miss::kTrust);
  if (!o.status.ok()) return o;
  std::string path = loc.Path();
  // O_EXCL: a file another process made since the lookup is never cut.
  int flags = O_RDWR | O_CREAT | (only_new ? O_EXCL : O_TRUNC);
  if (loc.host) {
    struct stat st;
    bool dangling = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (only_new && !dangling) return Err(kDosFileExists);
    // A link to a file not made yet (a node's link to a shared log) makes
    // its target; O_EXCL would refuse any link.
    if (only_new) flags = O_RDWR | O_CREAT;
    // The checks come before the open, which cuts the file.
    if (!dangling && (S_ISDIR(st.st_mode) || IsReadOnly(st))) return Err(kDosAccessDenied);
  }
  mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
  o = OpenPath(files, path, flags, mode, false, h);
  if (o.status.ok()) {
    NoteChange(files, loc.dir, {}, loc.host ? *loc.host : loc.key);
  } else {
    files.views.erase(loc.dir);
  }
  if (o.status.error(kDosFileNotFound)) return Err(kDosPathNotFound);  // the directory went
  return o;
}

Outcome OpenFile(PosixFiles& files, const std::string& name, uint8_t access, Handle& h) {
  uint8_t mode = access & 0x07;
  if (mode > kAccessReadWrite) return Err(kDosInvalidAccess);
  Located loc;
  Outcome o = Locate(files, name, loc);
  if (!o.status.ok()) return o;
  if (!loc.host) return Err(kDosFileNotFound);
  const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  return OpenPath(files, loc.Path(), flags[mode], 0, mode != kAccessRead, h);
}

Outcome ReadFile(const PosixOpenFile& f, uint8_t* buf, size_t count, size_t& done) {
  while (done < count) {
    ssize_t n = ::read(f.fd, buf + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (!f.regular) break;  // a device gives what it has
  }
  return Done();
}

Outcome WriteFile(const PosixOpenFile& f, const uint8_t* buf, size_t count, size_t& done) {
  if (count == 0) {
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return FromErrno(errno);
    if (!S_ISREG(st.st_mode)) return Done();
    off_t pos = ::lseek(f.fd, 0, SEEK_CUR);
    if (pos < 0) return FromErrno(errno);
    if (::ftruncate(f.fd, pos) != 0) {
      // A handle not open for writing cannot cut its file.
      if (errno == EBADF || errno == EINVAL) return Err(kDosAccessDenied);
      return FromErrno(errno);
    }
    return Done();
  }
  while (done < count) {
    ssize_t n = ::write(f.fd, buf + done, count - done);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      // A full disk is a short write; the caller sees done < count.
      if (err == ENOSPC || err == EDQUOT || err == EFBIG) break;
      return FromErrno(err);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return Done();
}

Outcome DeleteFile(PosixFiles& files, const std::string& name) {
  Located loc;
  Outcome o = Locate(files, name, loc);
  if (!o.status.ok()) return o;
  if (!loc.host) return Err(kDosFileNotFound);
  std::string path = loc.Path();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return Err(kDosFileNotFound);
  if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return Err(kDosAccessDenied);
  if (::unlink(path.c_str()) != 0) {
    files.views.erase(loc.dir);
    return FromErrno(errno);
  }
  NoteChange(files, loc.dir, *loc.host, {});
  return Done();
}

// Kept views after a rename of the door's: in step with it, or dropped when
// it failed and what is on the disk is not known.
void NoteRename(PosixFiles& files, const Located& from, const Located& to, const Outcome& o) {
  if (!o.status.ok()) {
    files.views.erase(from.dir);
    files.views.erase(to.dir);
    return;
  }
  std::string made = to.host ? *to.host : to.key;
  if (from.dir == to.dir) {
    NoteChange(files, from.dir, *from.host, made);
  } else {
    NoteChange(files, from.dir, *from.host, {});
    NoteChange(files, to.dir, {}, made);
  }
}

Outcome RenameFile(PosixFiles& files, const std::string& old_name, const std::string& new_name) {
  Located from;
  Outcome o = Locate(files, old_name, from);
  if (!o.status.ok()) return o;
  if (!from.host) return Err(kDosFileNotFound);
  Located to;
  o = Locate(files, new_name, to);
  if (!o.status.ok()) return o;
  if (to.host) return Err(kDosAccessDenied);
  o = RenamePath(from.Path(), to.Path());
  NoteRename(files, from, to, o);
  return o;
}

Outcome ReplaceFile(PosixFiles& files, const std::string& from_name,
                    const std::string& to_name) {
  Located from;
  Outcome o = Locate(files, from_name, from);
  if (!o.status.ok()) return o;
  if (!from.host) return Err(kDosFileNotFound);
  Located to;
  o = Locate(files, to_name, to);
  if (!o.status.ok()) return o;
  std::string to_path = to.Path();  // keeps the host name of an existing `to`
  if (to.host) {
    // What could not be deleted cannot be replaced either.
    struct stat st;
    if (::stat(to_path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnly(st))) {
      return Err(kDosAccessDenied);
    }
  }
  o = ::rename(from.Path().c_str(), to_path.c_str()) == 0 ? Done() : FromErrno(errno);
  NoteRename(files, from, to, o);
  if (!o.status.ok()) return o;
  o = SyncDirectory(to.dir);
  if (o.status.ok() && from.dir != to.dir) o = SyncDirectory(from.dir);
  return o;
}

std::optional<size_t> AnyMatch(const std::vector<DosEntry>& entries, std::string_view pattern) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (MatchesPattern(pattern, entries[i].dos)) return i;
  }
  return std::nullopt;
}

Outcome FindFiles(PosixFiles& files, const std::string& pattern, uint8_t mask, FindData& data) {
  DosPath path;
  Outcome o = ParseName(pattern, path);
  if (!o.status.ok()) return o;
  std::string dir;
  o = WalkDirectories(files, path.dirs, dir);
  if (!o.status.ok()) return o;
  std::optional<std::string> key = PartKey(path.leaf, true);
  if (!key) return Err(kDosPathNotFound);
  Found found;
  o = FindInView(files, dir, *key, AnyMatch, *key, found);
  if (!o.status.ok()) return o;
  const std::vector<DosEntry>& entries = *found.view;

  // One match per DOS name: the entry that the name would open.
  std::unordered_map<std::string_view, size_t> answering;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto [it, fresh] = answering.try_emplace(entries[i].dos, i);
    if (!fresh && entries[i].host == entries[i].dos) it->second = i;
  }
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  std::vector<std::string> names;
  std::vector<uint8_t> attributes;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DosEntry& e = entries[i];
    if (answering[e.dos] != i || !MatchesPattern(*key, e.dos)) continue;
    uint8_t a = AttributesOf(Join(dir, e.host), e.host);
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

std::optional<size_t> FindHostName(const std::vector<DosEntry>& entries, std::string_view host) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const DosEntry& e) { return e.host == host; });
  if (it == entries.end()) return std::nullopt;
  return static_cast<size_t>(it - entries.begin());
}

Outcome CurrentHostDirectory(PosixFiles& files, std::string& dir) {
  dir.clear();
  std::vector<char> buf(256);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return errno == ENOENT ? Err(kDosPathNotFound) : FromErrno(errno);
    buf.resize(buf.size() * 2);
  }
  std::string cwd = buf.data();
  if (cwd.empty() || cwd.front() != '/') return Err(kDosPathNotFound);
  std::string host_dir = "/";
  size_t start = 1;
  while (start < cwd.size()) {
    size_t end = cwd.find('/', start);
    if (end == std::string::npos) end = cwd.size();
    std::string part = cwd.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::optional<std::string> own = EightThreeName(part);
    Found found;
    Outcome o = FindInView(files, host_dir, own ? *own : std::string(), FindHostName, part, found);
    if (!o.status.ok()) return o;
    if (!found.index) return Err(kDosPathNotFound);
    const DosEntry& entry = (*found.view)[*found.index];
    // A directory whose DOS name answers for another entry cannot be named:
    // naming it would lead the door into that other directory.
    if (FindEntry(*found.view, entry.dos) != found.index) return Err(kDosPathNotFound);
    if (!dir.empty()) dir += '\\';
    dir += entry.dos;
    host_dir = Join(host_dir, part);
  }
  return Done();
}

}  // namespace

uint8_t PosixHost::CurrentDrive() { return kDriveC; }

DosStatus PosixHost::TestDrive(uint8_t drive) {
  return Finish(*files_, drive == kDriveC ? Done() : Err(kDosInvalidDrive));
}

DosStatus PosixHost::CurrentDirectory(uint8_t drive, std::string& dir) {
  if (drive != kDriveC) return Finish(*files_, Err(kDosInvalidDrive));
  std::string found;
  Outcome o = CurrentHostDirectory(*files_, found);
  if (o.status.ok()) dir = std::move(found);
  return Finish(*files_, o);
}

DosStatus PosixHost::Create(const std::string& name, uint8_t attributes, Handle& h) {
  return Finish(*files_, CreateFile(*files_, name, attributes, false, h));
}

DosStatus PosixHost::CreateNew(const std::string& name, uint8_t attributes, Handle& h) {
  return Finish(*files_, CreateFile(*files_, name, attributes, true, h));
}

DosStatus PosixHost::Open(const std::string& name, uint8_t access, Handle& h) {
  return Finish(*files_, OpenFile(*files_, name, access, h));
}

DosStatus PosixHost::Close(Handle h) {
  auto it = files_->handles.find(h);
  if (it == files_->handles.end()) return Finish(*files_, Err(kDosInvalidHandle));
  int fd = it->second.fd;
  files_->handles.erase(it);
  // The descriptor is gone whatever close says; only an I/O failure matters.
  if (::close(fd) != 0 && errno != EINTR) return Finish(*files_, FromErrno(errno));
  return DosStatus::Ok();
}

DosStatus PosixHost::Read(Handle h, uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  const PosixOpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  return Finish(*files_, ReadFile(*f, buf, count, done));
}

DosStatus PosixHost::Write(Handle h, const uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  const PosixOpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  return Finish(*files_, WriteFile(*f, buf, count, done));
}

DosStatus PosixHost::Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) {
  const PosixOpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(f->fd, static_cast<off_t>(offset), whence);
  if (r < 0) {
    if (errno == ESPIPE) {  // a pipe has no position, as a DOS device has none
      position = 0;
      return DosStatus::Ok();
    }
    return Finish(*files_, FromErrno(errno));
  }
  position = static_cast<uint64_t>(r);
  return DosStatus::Ok();
}

DosStatus PosixHost::Delete(const std::string& name) {
  return Finish(*files_, DeleteFile(*files_, name));
}

DosStatus PosixHost::Rename(const std::string& old_name, const std::string& new_name) {
  return Finish(*files_, RenameFile(*files_, old_name, new_name));
}

DosStatus PosixHost::FindFirst(const std::string& pattern, uint8_t mask, FindData& data) {
  data = FindData{};
  return Finish(*files_, FindFiles(*files_, pattern, mask, data));
}

DosStatus PosixHost::FindNext(FindData& data) {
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

DosStatus PosixHost::DeviceInfo(Handle h, uint16_t& info) {
  const PosixOpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  if (f->character) {
    info = kDevIsCharDevice | (f->raw ? kDevRaw : 0);
  } else {
    info = kDriveC;  // a disk file: its drive number in the low bits
  }
  return DosStatus::Ok();
}

DosStatus PosixHost::SetDeviceInfo(Handle h, uint16_t info) {
  auto it = files_->handles.find(h);
  if (it == files_->handles.end()) return Finish(*files_, Err(kDosInvalidHandle));
  // The host passes every byte through as it is; raw mode is only noted.
  it->second.raw = (info & kDevRaw) != 0;
  return DosStatus::Ok();
}

uint16_t PosixHost::ExtendedError() { return files_->last_error; }

void PosixHost::ResetDisks() {
  for (const auto& entry : files_->handles) ::fsync(entry.second.fd);
}

DosStatus PosixHost::Commit(Handle h) {
  const PosixOpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  // A device has nothing to commit.
  if (::fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) {
    return Finish(*files_, FromErrno(errno));
  }
  return DosStatus::Ok();
}

DosStatus PosixHost::Lock(Handle h, int timeout_ms) {
  const PosixOpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  return Finish(*files_, LockFile(f->fd, timeout_ms));
}

DosStatus PosixHost::Unlock(Handle h) {
  const PosixOpenFile* f = FindHandle(*files_, h);
  if (f == nullptr) return Finish(*files_, Err(kDosInvalidHandle));
  int err = TryLock(f->fd, false);
  return err == 0 ? DosStatus::Ok() : Finish(*files_, FromErrno(err));
}

DosStatus PosixHost::Replace(const std::string& from, const std::string& to) {
  return Finish(*files_, ReplaceFile(*files_, from, to));
}

std::string PosixHost::HostPathOf(const std::string& name) {
  Located loc;
  if (!Locate(*files_, name, loc).status.ok()) return {};
  return loc.Path();
}

DosStatus PosixHost::ProbeWrite(const std::string& name) {
  Located loc;
  Outcome o = Locate(*files_, name, loc);
  if (!o.status.ok()) return Finish(*files_, o);
  struct stat st;
  if (loc.host && ::stat(loc.Path().c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return Finish(*files_, Err(kDosAccessDenied));
    if (::faccessat(AT_FDCWD, loc.Path().c_str(), W_OK, AT_EACCESS) != 0) {
      return Finish(*files_, FromErrno(errno));
    }
    return DosStatus::Ok();
  }
  return ProbeDirectoryWrite(name);
}

DosStatus PosixHost::ProbeDirectoryWrite(const std::string& name) {
  Located loc;
  Outcome o = Locate(*files_, name, loc);
  if (!o.status.ok()) return Finish(*files_, o);
  if (::faccessat(AT_FDCWD, loc.dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Finish(*files_, FromErrno(errno));
  }
  return DosStatus::Ok();
}

}  // namespace yg
