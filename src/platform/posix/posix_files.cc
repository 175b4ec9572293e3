// File primitives of the POSIX host. Drive C: is the host root. Every path
// is made by the core from the parts the door spelled and the entries it
// found; nothing here interprets a DOS name.
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace yg {

HostResult FailureFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return HostResult::Error(kDosFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return HostResult::Error(kDosPathNotFound);
    case EMFILE:
    case ENFILE:
      return HostResult::Error(kDosNoHandles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBADF:
      return HostResult::Error(kDosAccessDenied);
    case EBUSY:
    case ETXTBSY:
      return HostResult::Error(kDosAccessDenied, kDosSharingViolation);
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return HostResult::Error(kDosAccessDenied, kDosLockViolation);
    case EXDEV:
      return HostResult::Error(kDosNotSameDevice);
    case ENOSPC:
    case EDQUOT:
    case EMLINK:
      return HostResult::Error(kDosAccessDenied, kDosCannotMake);
    case EINVAL:
      return HostResult::Error(kDosInvalidFunction);
    case EROFS:
      return HostResult::Critical(kCritWriteProtected);
    case ENXIO:
    case ENODEV:
      return HostResult::Critical(kCritUnknownUnit);
    case EIO:
    default:
      return HostResult::Critical(kCritGeneralFailure);
  }
}

namespace {

constexpr uint8_t kDriveC = 2;

HostResult Done() { return HostResult::Ok(); }
HostResult FromErrno(int err) { return FailureFromErrno(err); }

bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

EntryKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return EntryKind::kDevice;
  return EntryKind::kOther;
}

// 0, or the errno of a failed attempt (EAGAIN or EACCES: held elsewhere).
int TryLockFd(int fd, bool lock) {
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

// A directory is locked with flock: OFD and fcntl write locks need a
// descriptor open for writing, which a directory never has.
int TryLockDirectory(int fd, bool lock) {
  return ::flock(fd, lock ? LOCK_EX | LOCK_NB : LOCK_UN) == 0 ? 0 : errno;
}

// The owner, group and mode of a file the process has just made: nobody but
// its owner (the process) or root can have changed them since.
struct MadeWith {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};

class PosixFile : public HostFile {
 public:
  PosixFile(int fd, EntryKind kind, std::optional<MadeWith> made = std::nullopt)
      : fd_(fd), kind_(kind), made_(made) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  EntryKind Kind() const override { return kind_; }

  HostResult Read(uint8_t* buf, size_t count, size_t& done) override {
    while (done < count) {
      ssize_t n = ::read(fd_, buf + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
      if (kind_ != EntryKind::kFile) break;  // a device gives what it has
    }
    return Done();
  }

  HostResult Write(const uint8_t* buf, size_t count, size_t& done) override {
    while (done < count) {
      ssize_t n = ::write(fd_, buf + done, count - done);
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

  HostResult Truncate() override {
    if (kind_ != EntryKind::kFile) return Done();
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return FromErrno(errno);
    if (::ftruncate(fd_, pos) != 0) {
      // A handle not open for writing cannot cut its file.
      if (errno == EBADF || errno == EINVAL) return HostResult::Error(kDosAccessDenied);
      return FromErrno(errno);
    }
    return Done();
  }

  HostResult Seek(int64_t offset, SeekFrom from, uint64_t& position) override {
    int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) {
      if (errno == ESPIPE) {  // a pipe has no position, as a DOS device has none
        position = 0;
        return Done();
      }
      return FromErrno(errno);
    }
    position = static_cast<uint64_t>(r);
    return Done();
  }

  HostResult Sync() override {
    // A device has nothing to commit.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return FromErrno(errno);
    return Done();
  }

  HostResult TryLock(bool& taken) override {
    for (;;) {
      int err = kind_ == EntryKind::kDirectory ? TryLockDirectory(fd_, true) : TryLockFd(fd_, true);
      taken = err == 0;
      if (err == 0 || err == EAGAIN || err == EACCES || err == EWOULDBLOCK) return Done();
      if (kind_ == EntryKind::kDirectory &&
          (err == EOPNOTSUPP || err == ENOLCK || err == EBADF || err == EINVAL)) {
        // A file system without locks on directories: no door waits here,
        // as before there was any lock.
        taken = true;
        return Done();
      }
      if (err != EINTR) return FromErrno(err);
    }
  }

  HostResult Unlock() override {
    int err = kind_ == EntryKind::kDirectory ? TryLockDirectory(fd_, false) : TryLockFd(fd_, false);
    return err == 0 ? Done() : FromErrno(err);
  }

  HostResult Permissions(FilePermissions& out) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FromErrno(errno);
    out.known = true;
    out.mode = static_cast<uint32_t>(st.st_mode & 0777);
    out.owner = st.st_uid;
    out.group = st.st_gid;
    return Done();
  }

  HostResult SetPermissions(const FilePermissions& p) override {
    if (!p.known) return Done();
    const auto mode = static_cast<mode_t>(p.mode & 0777);
    // A file just made that has them already is left as it is.
    bool owned = !(p.owner && p.group);
    if (made_ && !owned) {
      owned = made_->owner == static_cast<uid_t>(*p.owner) &&
              made_->group == static_cast<gid_t>(*p.group);
    }
    if (!owned) {
      auto uid = static_cast<uid_t>(*p.owner);
      auto gid = static_cast<gid_t>(*p.group);
      // Only root may give a file away; the group alone may still be one of
      // the process's own.
      if (::fchown(fd_, uid, gid) != 0) {
        if (errno != EPERM) return FromErrno(errno);
        if (::fchown(fd_, static_cast<uid_t>(-1), gid) != 0 && errno != EPERM) {
          return FromErrno(errno);
        }
      }
    }
    // After the owner: a change of owner may clear mode bits. fchmod is
    // exact, the umask plays no part.
    if (owned && made_ && made_->mode == mode) return Done();
    if (::fchmod(fd_, mode) != 0) return FromErrno(errno);
    made_.reset();  // what the file has now is no longer known here
    return Done();
  }

  HostResult Close() override {
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone whatever close says; only an I/O failure matters.
    if (::close(fd) != 0 && errno != EINTR) return FromErrno(errno);
    return Done();
  }

 private:
  int fd_;
  EntryKind kind_;
  std::optional<MadeWith> made_;  // a file this open made new
};

// Opens a host path. `refuse_read_only`: the open is for writing an existing
// file, which a file without owner-write permission refuses even to root.
HostResult OpenPath(const std::string& path, int flags, mode_t mode, bool refuse_read_only,
                    std::unique_ptr<HostFile>& file) {
  // Not blocking at the open, so that a FIFO without a peer cannot hang it.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0 && errno == EEXIST) return HostResult::Error(kDosFileExists);  // only with O_EXCL
  if (fd < 0) return FromErrno(errno);
  const bool made = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    if (made) ::unlink(path.c_str());  // a create that fails leaves nothing it made
    return FromErrno(err);
  }
  if (S_ISDIR(st.st_mode) || (refuse_read_only && IsReadOnly(st))) {
    ::close(fd);
    return HostResult::Error(kDosAccessDenied);
  }
  if (!S_ISREG(st.st_mode)) {  // a regular file never blocks anyway
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  std::optional<MadeWith> made_with;
  if (made) made_with = MadeWith{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 0777)};
  file = std::make_unique<PosixFile>(fd, KindOf(st) == EntryKind::kFile ? EntryKind::kFile
                                                                        : EntryKind::kDevice,
                                     made_with);
  return Done();
}

class PosixFiles : public HostFiles {
 public:
  uint8_t CurrentDrive() override { return kDriveC; }

  HostResult TestDrive(uint8_t drive) override {
    return drive == kDriveC ? Done() : HostResult::Error(kDosInvalidDrive);
  }

  HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) override {
    if (drive != kDriveC) return HostResult::Error(kDosInvalidDrive);
    std::vector<char> buf(256);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return HostResult::Error(kDosPathNotFound);
      buf.resize(buf.size() * 2);
    }
    std::string cwd = buf.data();
    if (cwd.empty() || cwd.front() != '/') return HostResult::Error(kDosPathNotFound);
    parts.clear();
    size_t start = 1;
    while (start < cwd.size()) {
      size_t end = cwd.find('/', start);
      if (end == std::string::npos) end = cwd.size();
      if (end > start) parts.push_back(cwd.substr(start, end - start));
      start = end + 1;
    }
    return Done();
  }

  std::string Root(uint8_t) override { return "/"; }

  std::string Join(const std::string& dir, std::string_view name) override {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(name);
    return out;
  }

  HostResult Stat(const std::string& path, Follow follow, EntryInfo& info) override {
    struct stat own;
    if (::lstat(path.c_str(), &own) != 0) return FromErrno(errno);
    info = EntryInfo{};
    info.owner = own.st_uid;
    size_t slash = path.rfind('/');
    info.hidden = slash != std::string::npos && slash + 1 < path.size() && path[slash + 1] == '.';
    info.link = S_ISLNK(own.st_mode);
    struct stat st = own;
    if (info.link && follow == Follow::kYes && ::stat(path.c_str(), &st) != 0) {
      int err = errno;
      if (err != ENOENT) return FromErrno(err);
      info.kind = EntryKind::kDangling;
      return Done();
    }
    info.kind = info.link && follow == Follow::kNo ? EntryKind::kOther : KindOf(st);
    info.read_only = IsReadOnly(st);
    info.size = static_cast<uint64_t>(st.st_size);
    return Done();
  }

  HostResult List(const std::string& dir, NameList& names) override {
#ifdef __linux__
    // The kernel's records read straight into one buffer, many at a call.
    // A look at the names does not touch the directory's access time where
    // the process may say so (its owner, or root): the new time would be one
    // more block written at the next flush of that directory.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      return err == ENOENT ? HostResult::Error(kDosPathNotFound) : FromErrno(err);
    }
    // On the stack: only what the kernel fills is ever touched.
    alignas(struct dirent64) char buf[kListBuffer];
    int err = 0;
    bool first = true;
    for (;;) {
      ssize_t n = ::getdents64(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n < 0 ? errno : 0;
        break;
      }
      // The batch's names measured, then copied into room of just that size.
      auto dots = [](const char* name) {
        return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
      };
      size_t count = 0, bytes = 0;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
        at += e->d_reclen;
        if (dots(e->d_name)) continue;
        ++count;
        bytes += std::strlen(e->d_name);
      }
      // A first batch that fills half the buffer is a large directory: room for
      // about sixteen such batches at once (some 30,000 names), so that the
      // block is not moved, copied and touched anew as it grows.
      if (first && static_cast<size_t>(n) > sizeof buf / 2) names.Expect(count * 16, bytes * 16);
      first = false;
      char* out = names.Extend(bytes);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
        at += e->d_reclen;
        if (dots(e->d_name)) continue;
        const size_t length = std::strlen(e->d_name);
        std::memcpy(out, e->d_name, length);
        out += length;
        names.End(out);
      }
    }
    ::close(fd);
    return err == 0 ? Done() : FromErrno(err);
#else
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      int err = errno;
      return err == ENOENT ? HostResult::Error(kDosPathNotFound) : FromErrno(err);
    }
    int err = 0;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (e == nullptr) {
        err = errno;
        break;
      }
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.Add(n);
    }
    ::closedir(d);
    return err == 0 ? Done() : FromErrno(err);
#endif
  }

  HostResult Open(const std::string& path, uint8_t access, Follow follow,
                  std::unique_ptr<HostFile>& file) override {
    const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int f = flags[access <= kAccessReadWrite ? access : 0];
    if (follow == Follow::kNo) f |= O_NOFOLLOW;
    return OpenPath(path, f, 0, access != kAccessRead, file);
  }

  HostResult Create(const std::string& path, CreateHow how, bool read_only,
                    std::unique_ptr<HostFile>& file) override {
    mode_t mode = how == CreateHow::kPrivate ? 0600 : read_only ? 0444 : 0666;
    // A new file first: what is made here is ours, whatever its mode.
    HostResult r = OpenPath(path, O_RDWR | O_CREAT | O_EXCL, mode, false, file);
    if (!r.error(kDosFileExists) || how == CreateHow::kExclusive || how == CreateHow::kPrivate) {
      return r;
    }
    // Something is there (or a link to a file not made yet). It is checked
    // before anything is cut: a directory or a read-only file refuses.
    r = OpenPath(path, O_RDWR | O_CREAT, mode, true, file);
    if (!r.ok() || how != CreateHow::kTruncate) return r;
    return file->Truncate();
  }

  HostResult Rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? Done() : FromErrno(errno);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return Done();
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return FromErrno(errno);
#endif
    // Without a no-replace rename the new name has been checked free just
    // before; check once more as close to the rename as can be.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return HostResult::Error(kDosAccessDenied);
    if (::rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
    return Done();
  }

  HostResult Delete(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? Done() : FromErrno(errno);
  }

  HostResult SyncDirectory(const std::string& dir) override {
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

  HostResult Access(const std::string& path, AccessProbe probe) override {
    int mode = probe == AccessProbe::kWriteFile ? W_OK : W_OK | X_OK;
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) return FromErrno(errno);
    return Done();
  }

  HostResult FollowOwnLinks(const std::string& path, std::string& target) override {
    const uid_t me = ::geteuid();
    std::string at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
      struct stat st;
      if (::lstat(at.c_str(), &st) != 0) {
        // A link to nothing leads to the file a create would make.
        if (errno == ENOENT && links > 0) break;
        return FromErrno(errno);
      }
      if (!S_ISLNK(st.st_mode)) break;
      if (st.st_uid != me && st.st_uid != 0) return HostResult::Error(kDosForeignLink);
      std::string to;
      HostResult r = ReadLink(at, st, to);
      if (!r.ok()) return r;
      if (to.empty()) continue;  // replaced while read: look at it again
      if (to.front() == '/') {
        at = to;
      } else {
        at = at.substr(0, at.rfind('/') + 1) + to;
      }
      if (links == kMaxLinks) return HostResult::Error(kDosPathNotFound);
    }
    target = at;
    return Done();
  }

  HostResult OpenDirectoryLock(const std::string& dir, std::unique_ptr<HostFile>& file) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    file = std::make_unique<PosixFile>(fd, EntryKind::kDirectory);
    return Done();
  }

 private:
  static constexpr int kMaxLinks = 40;  // as the kernel's own limit
  static constexpr size_t kListBuffer = size_t{64} << 10;  // about 2,000 names a call

  // The target of the link `st` describes; empty when the entry at `path`
  // is no longer that link once read (its target would not be the one whose
  // owner was checked).
  static HostResult ReadLink(const std::string& path, const struct stat& st, std::string& to) {
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return FromErrno(errno);
    struct stat again;
    if (::lstat(path.c_str(), &again) != 0) return FromErrno(errno);
    to.clear();
    if (again.st_ino != st.st_ino || again.st_dev != st.st_dev ||
        static_cast<size_t>(n) >= buf.size()) {
      return Done();
    }
    to.assign(buf.data(), static_cast<size_t>(n));
    return Done();
  }
};

}  // namespace

std::unique_ptr<HostFiles> MakePosixFiles() { return std::make_unique<PosixFiles>(); }

}  // namespace yg
