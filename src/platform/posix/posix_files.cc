// File primitives of the POSIX host. Drive C: is the host root. Every path
// is made by the core from the parts the door spelled and the entries it
// found; nothing here interprets a DOS name.
#include "platform/posix/posix_files.h"

#include <time.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/statfs.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/confine.h"

namespace yg {

HostResult FailureFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return HostResult::Error(kDosFileNotFound);
    case ENAMETOOLONG:
      return HostResult::Error(kDosNameTooLong);
    case ENOTDIR:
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

// The byte every door's lock of a file covers: far past any real end, so
// that the lock is no file's data, and met by every other lock of the file,
// a whole-file one (of earlier doors, or a reader's) too.
constexpr off_t kLockedByte = off_t{1} << 62;

// 0, or the errno of a failed attempt (EAGAIN or EACCES: held elsewhere).
int TryLockFd(int fd, bool lock) {
#ifdef F_OFD_SETLK
  struct flock fl = {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockedByte;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
#else
  return ::flock(fd, lock ? LOCK_EX | LOCK_NB : LOCK_UN) == 0 ? 0 : errno;
#endif
}

// How another holds the lock of `fd` (F_RDLCK, F_WRLCK), or F_UNLCK: free,
// or a file system without locks. Asking takes nothing and needs no right
// to read or write the file.
short LockHeldAs(int fd) {
#ifdef F_OFD_GETLK
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockedByte;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 ? fl.l_type : short{F_UNLCK};
#else
  (void)fd;
  return short{F_UNLCK};
#endif
}

// Whether a lock that TryLockFd met on `fd` is a shared one.
bool HeldSharedFd(int fd) { return LockHeldAs(fd) == F_RDLCK; }

// Whether another holds the lock of `fd`, asked without taking it.
bool LockHeldFd(int fd) { return LockHeldAs(fd) != F_UNLCK; }

// One try of the lock of `fd`: taken, held elsewhere, or a file system
// without locks, where no door waits, as before there was any lock.
HostResult TryLockOf(int fd, bool& taken) {
  for (;;) {
    int err = TryLockFd(fd, true);
    taken = err == 0;
    if (err == 0 || err == EAGAIN || err == EACCES || err == EWOULDBLOCK) return HostResult::Ok();
    if (err == EOPNOTSUPP || err == ENOLCK || err == EINVAL) {
      taken = true;
      return HostResult::Ok();
    }
    if (err != EINTR) return FailureFromErrno(err);
  }
}

FileId IdOf(const struct stat& st) {
  FileId id;
  id.known = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

// The kind of file system `fd` is on.
FileSystemKind FileSystemOfFd(int fd) {
#ifdef __linux__
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return FileSystemKind::kLocal;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL: return FileSystemKind::kNfs;             // NFS
    case 0x517BUL:                                          // SMB
    case 0xFF534D42UL:                                      // CIFS
    case 0xFE534D42UL: return FileSystemKind::kSmb;         // SMB2
    case 0x65735546UL: return FileSystemKind::kFuse;        // FUSE (sshfs, bindfs, ...)
    case 0x01021997UL:                                      // 9p
    case 0x6B414653UL:                                      // AFS
    case 0x5346414FUL:                                      // OpenAFS
    case 0x564C: return FileSystemKind::kOtherNetwork;      // NCP
    default: return FileSystemKind::kLocal;
  }
#else
  (void)fd;
  return FileSystemKind::kLocal;
#endif
}

// A directory held for lookups only: no right to list it is needed.
#ifdef O_PATH
constexpr int kDirectoryHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryHandle = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// A directory held for the run: readable where the door may list it, so the
// same handle lists and flushes it (also once the door has confined
// itself); for lookups only where it may not (a 0733 directory).
// `readable` tells which of the two it is.
int OpenHeld(int dir, const char* name, int extra, bool& readable) {
  int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra);
  readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = ::openat(dir, name, kDirectoryHandle | extra);
#ifndef O_PATH
  readable = fd >= 0;  // the handle for lookups is a readable one too
#endif
  return fd;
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
  PosixFile(int fd, EntryKind kind, std::optional<MadeWith> made = std::nullopt,
            std::optional<struct stat> opened = std::nullopt)
      : fd_(fd), kind_(kind), made_(made), opened_(opened) {
    if (opened) id_ = IdOf(*opened);  // a file's device and inode stay its own
  }
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (append_fd_ >= 0) ::close(append_fd_);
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
      // A device gives what it has; a regular file gives less than asked
      // only at its end, where one more read would only meet it.
      if (kind_ != EntryKind::kFile || done < count) break;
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

  HostResult TryLock(bool& taken) override { return TryLockOf(fd_, taken); }

  HostResult Unlock() override {
    int err = TryLockFd(fd_, false);
    return err == 0 ? Done() : FromErrno(err);
  }

  HostResult HeldShared(bool& shared) override {
    shared = HeldSharedFd(fd_);
    return Done();
  }

  bool Alone() override {
#if defined(STATX_NLINK) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx sx;
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_NLINK, &sx) == 0) {
      // A file bind-mounted over another name is a mount's root; a kernel
      // that cannot say so is taken to have it mounted.
      const bool mount = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
                         (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      return sx.stx_nlink == 1 && !mount;
    }
#endif
    return false;
  }

  HostResult ReadyAppend() override {
#ifdef __linux__
    // A descriptor of its own opened with O_APPEND: a user-space file system
    // learns of O_APPEND only at the open, never from a later fcntl.
    if (append_fd_ < 0 && kind_ == EntryKind::kFile) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      // On a user-space file system the kernel puts an append through its
      // page cache at the end it last knew of, which another mount's (or
      // machine's) appends may have passed: a direct write leaves the
      // placing to the file system's server, which appends.
      int fd = -1;
      if (FileSystemOfFd(fd_) == FileSystemKind::kFuse) {
        fd = ::open(self.c_str(), O_WRONLY | O_APPEND | O_DIRECT | O_CLOEXEC | O_NOCTTY);
      }
      if (fd < 0) fd = ::open(self.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
      // It must be this very file (the open's identity is held).
      FileId mine;
      struct stat a;
      if (fd >= 0 && (::fstat(fd, &a) != 0 || !Identity(mine).ok() || !mine.known ||
                      IdOf(a).Differs(mine))) {
        ::close(fd);
        fd = -1;
      }
      append_fd_ = fd;
    }
#endif
    return Done();
  }

  HostResult Append(const uint8_t* buf, size_t count, size_t& done, uint64_t& at) override {
    if (append_fd_ >= 0) {
      ssize_t n = -1;
      int err = 0;
      do {
        n = ::write(append_fd_, buf, count);
        err = n < 0 ? errno : 0;
      } while (n < 0 && err == EINTR);
      if (n < 0 && err == EINVAL) {
        // A direct write the file system will not take (it asks for
        // aligned blocks): the descriptor of the open, with O_APPEND set.
        ::close(std::exchange(append_fd_, -1));
        return Append(buf, count, done, at);
      }
      if (n < 0) {
        if (err == ENOSPC || err == EDQUOT || err == EFBIG) return Done();
        return FromErrno(err);
      }
      done = static_cast<size_t>(n);
      off_t end = ::lseek(append_fd_, 0, SEEK_CUR);
      if (end >= 0) at = static_cast<uint64_t>(end) - done;
      return Done();
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return FromErrno(errno);
    if ((flags & O_APPEND) == 0 && ::fcntl(fd_, F_SETFL, flags | O_APPEND) != 0) {
      return FromErrno(errno);
    }
    // One write: the kernel places it at the end as it is then, whole.
    ssize_t n = -1;
    int err = 0;
    do {
      n = ::write(fd_, buf, count);
      err = n < 0 ? errno : 0;
    } while (n < 0 && err == EINTR);
    off_t end = n > 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    // Positional writes (a take-back) go where they are asked to again.
    if ((flags & O_APPEND) == 0) ::fcntl(fd_, F_SETFL, flags);
    if (n < 0) {
      // A full disk is a short write; the caller sees done < count.
      if (err == ENOSPC || err == EDQUOT || err == EFBIG) return Done();
      return FromErrno(err);
    }
    done = static_cast<size_t>(n);
    if (end >= 0) at = static_cast<uint64_t>(end) - done;
    return Done();
  }

  HostResult ProbeLock(bool& held) override {
    held = LockHeldFd(fd_);
    return Done();
  }

  HostResult Identity(FileId& id) override {
    if (id_.known) {
      id = id_;
      return Done();
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FromErrno(errno);
    id = IdOf(st);
    return Done();
  }

  HostResult Permissions(FilePermissions& out) override {
    struct stat st;
    if (opened_) {
      st = *opened_;
    } else if (::fstat(fd_, &st) != 0) {
      return FromErrno(errno);
    }
    out.known = true;
    out.mode = static_cast<uint32_t>(st.st_mode & 0777);
    out.owner = st.st_uid;
    out.group = st.st_gid;
    return Done();
  }

  HostResult SetPermissions(const FilePermissions& p) override {
    if (!p.known) return Done();
    opened_.reset();  // owner and mode are asked anew from now on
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
    if (append_fd_ >= 0) ::close(std::exchange(append_fd_, -1));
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
  // What the open found: the file's identity for the run, and its
  // permissions until this open changes them.
  std::optional<struct stat> opened_;
  FileId id_;
  int append_fd_ = -1;  // the same file opened with O_APPEND (ReadyAppend)
};

// What a lock file of appends must be to serve as one: a regular, empty
// file of one link, with no permission but the log's write bits (so no
// reader can open it), made by an account that may write the log.
bool IsWritersLock(const struct stat& st, const FilePermissions& log) {
  const mode_t writes = static_cast<mode_t>(log.mode & 0222);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != 0 ||
      (st.st_mode & 0777 & ~writes) != 0) {
    return false;
  }
  const bool by_owner = log.owner && st.st_uid == static_cast<uid_t>(*log.owner);
  const bool by_group = log.group && st.st_gid == static_cast<gid_t>(*log.group) &&
                        (log.mode & 0020) != 0;
  return by_owner || st.st_uid == 0 || by_group || (log.mode & 0002) != 0;
}

// Opens the lock file `name` in `dir` for the log whose permissions are
// `log`, making it where it is missing (with `make`), and cutting an entry
// there that is no lock file a door made (the entry itself, never what it
// leads to). -1 with `fault` set where it cannot be had; -1 with no fault
// where it is missing and not to be made.
int OpenLockFileAt(int dir, const std::string& name, const FilePermissions& log, bool make,
                   WritersLockFault& fault, int& err, FileId& id) {
  id = FileId{};
  fault = WritersLockFault::kNone;
  err = 0;
  const mode_t writes = static_cast<mode_t>(log.mode & 0222);
  const int open_flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int round = 0; round < 4; ++round) {
    int fd = ::openat(dir, name.c_str(), open_flags);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && IsWritersLock(st, log)) {
        // A lock file the log has since been opened wider than: given the
        // log's write bits again where this user may, so that every writer
        // of the log can open it. Never a bit the log does not give.
        if (make && (st.st_mode & 0777) != writes &&
            (::geteuid() == 0 || ::geteuid() == st.st_uid)) {
          ::fchmod(fd, writes);
        }
        id = IdOf(st);
        return fd;
      }
      ::close(fd);
    } else if (errno == ENOENT) {
      if (!make) return -1;
      fd = ::openat(dir, name.c_str(), open_flags | O_CREAT | O_EXCL, writes);
      if (fd >= 0) {
        // Owned as the log is where this user may give it away, with
        // exactly the log's write bits whatever the umask.
        // Where the owner cannot be given, the group alone may be; where
        // neither can, the lock file stays this user's, which its write bits
        // still keep to the log's writers.
        if (log.owner && log.group &&
            ::fchown(fd, static_cast<uid_t>(*log.owner), static_cast<gid_t>(*log.group)) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(*log.group)) != 0) {
        }
        if (::fchmod(fd, writes) != 0) {
          ::close(fd);
          ::unlinkat(dir, name.c_str(), 0);
          fault = WritersLockFault::kUnmakeable;
          return -1;
        }
        return fd;
      }
      if (errno == EEXIST) continue;  // made by another door in between
      err = errno;
      fault = WritersLockFault::kUnmakeable;
      return -1;
    } else if (errno == EACCES) {
      // A door's lock file this user is not let into, or another's file.
      struct stat st;
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IsWritersLock(st, log)) {
        fault = WritersLockFault::kShutOut;
        return -1;
      }
    } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EWOULDBLOCK &&
               errno != ETXTBSY && errno != EPERM) {
      err = errno;
      fault = WritersLockFault::kUnmakeable;
      return -1;
    }
    // Whatever else stands there (a link, a FIFO, a directory, a file that
    // is not a door's) is no lock of ours: the entry goes where this user
    // may remove it, and a lock file is made in its place. A look that
    // changes nothing (the check's) leaves it.
    if (!make) return -1;
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT &&
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      fault = WritersLockFault::kPlanted;
      return -1;
    }
  }
  fault = WritersLockFault::kPlanted;
  return -1;
}

// The lock file of a shared file's appends, held open for the run; once
// locked it tells whether its name still leads to it (one removed or
// swapped since it was opened is no longer the one other doors open).
class PosixLockFile : public HostFile {
 public:
  // `dir` is closed with the lock file where it is `own_dir`; else it is a
  // directory the host holds for as long as it lives.
  PosixLockFile(int fd, int dir, bool own_dir, std::string name, FileId id)
      : fd_(fd), dir_(dir), own_dir_(own_dir), name_(std::move(name)), id_(id) {}
  ~PosixLockFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (own_dir_ && dir_ >= 0) ::close(dir_);
  }
  PosixLockFile(const PosixLockFile&) = delete;
  PosixLockFile& operator=(const PosixLockFile&) = delete;

  EntryKind Kind() const override { return EntryKind::kFile; }
  HostResult Read(uint8_t*, size_t, size_t& done) override {
    done = 0;
    return HostResult::Error(kDosAccessDenied);
  }
  HostResult Write(const uint8_t*, size_t, size_t& done) override {
    done = 0;
    return HostResult::Error(kDosAccessDenied);  // never written: it is a lock only
  }
  HostResult ReadyAppend() override { return Done(); }
  HostResult Append(const uint8_t*, size_t, size_t& done, uint64_t& at) override {
    done = 0;
    at = 0;
    return HostResult::Error(kDosAccessDenied);
  }
  HostResult Truncate() override { return HostResult::Error(kDosAccessDenied); }
  HostResult Seek(int64_t, SeekFrom, uint64_t& position) override {
    position = 0;
    return Done();
  }
  HostResult Sync() override { return Done(); }

  HostResult TryLock(bool& taken) override {
    HostResult r = TryLockOf(fd_, taken);
    if (!r.ok() || !taken) return r;
    FileId mine;
    struct stat named;
    named_ = Identity(mine).ok() &&
             ::fstatat(dir_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
             mine.known && !IdOf(named).Differs(mine);
    return Done();
  }
  // Locked, the name still leads to this lock file: it is the one other
  // doors open too.
  bool Alone() override { return named_; }
  HostResult Unlock() override {
    int err = TryLockFd(fd_, false);
    return err == 0 ? Done() : FromErrno(err);
  }
  HostResult HeldShared(bool& shared) override {
    shared = HeldSharedFd(fd_);
    return Done();
  }
  HostResult ProbeLock(bool& held) override {
    held = LockHeldFd(fd_);
    return Done();
  }
  HostResult Identity(FileId& id) override {
    if (!id_.known) {
      struct stat st;
      if (::fstat(fd_, &st) != 0) return FromErrno(errno);
      id_ = IdOf(st);  // a file's device and inode stay its own
    }
    id = id_;
    return Done();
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
  // Its permissions are the shared file's write bits, set when it was
  // made; nothing widens them afterwards.
  HostResult SetPermissions(const FilePermissions&) override {
    return HostResult::Error(kDosAccessDenied);
  }
  HostResult Close() override {
    int fd = std::exchange(fd_, -1);
    const int dir = std::exchange(dir_, -1);
    if (own_dir_ && dir >= 0) ::close(dir);
    if (::close(fd) != 0 && errno != EINTR) return FromErrno(errno);
    return Done();
  }

 private:
  int fd_;
  int dir_;
  bool own_dir_;
  std::string name_;
  FileId id_;  // known from the open, or from the first look
  bool named_ = false;
};

// Where a call finds its entry: a directory handle and a name in it (the
// name empty for the directory itself), or a path as it is (AT_FDCWD).
// A handle this made for the call alone is closed with it.
class At {
 public:
  At() = default;
  At(int dir, std::string name, bool own = false) : dir_(dir), name_(std::move(name)), own_(own) {}
  ~At() {
    if (own_) ::close(dir_);
  }
  At(At&& other) noexcept
      : held_readable(other.held_readable),
        dir_(other.dir_),
        name_(std::move(other.name_)),
        own_(std::exchange(other.own_, false)) {}
  At& operator=(At&& other) noexcept {
    if (this != &other) {
      if (own_) ::close(dir_);
      dir_ = other.dir_;
      name_ = std::move(other.name_);
      own_ = std::exchange(other.own_, false);
      held_readable = other.held_readable;
    }
    return *this;
  }
  int dir() const { return dir_; }
  // The handle, given up to the caller where it is this one's own; else -1.
  int Release() {
    if (!own_) return -1;
    own_ = false;
    return dir_;
  }
  // The name to hand an *at call: "." for the directory itself.
  const char* name() const { return name_.empty() ? "." : name_.c_str(); }
  bool self() const { return name_.empty(); }
  // A held directory's own handle, which may be read (listed, flushed).
  bool held_readable = false;

 private:
  int dir_ = AT_FDCWD;
  std::string name_;
  bool own_ = false;
};

// Opens `at`. `refuse_read_only`: the open is for writing an existing file,
// which a file without owner-write permission refuses even to root.
HostResult OpenAt(const At& at, int flags, mode_t mode, bool refuse_read_only,
                  std::unique_ptr<HostFile>& file) {
  // Not blocking at the open, so that a FIFO without a peer cannot hang it.
  int fd = ::openat(at.dir(), at.name(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0 && errno == EEXIST) return HostResult::Error(kDosFileExists);  // only with O_EXCL
  if (fd < 0) return FromErrno(errno);
  const bool made = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    if (made) ::unlinkat(at.dir(), at.name(), 0);  // a create that fails leaves nothing it made
    return FromErrno(err);
  }
  if (S_ISDIR(st.st_mode) || (refuse_read_only && IsReadOnly(st))) {
    ::close(fd);
    return HostResult::Error(kDosAccessDenied);
  }
  // A file read whole is read to the size the kernel holds for it. Where
  // the file system keeps that size in a cache that another machine's write
  // leaves stale (FUSE), the size is asked of the file system itself first,
  // or the read would end short of the file's true end.
  if (S_ISREG(st.st_mode) && (flags & O_ACCMODE) == O_RDONLY) {
    struct statx fresh;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &fresh) == 0) {
      st.st_size = static_cast<off_t>(fresh.stx_size);
    }
  }
  if (!S_ISREG(st.st_mode)) {  // a regular file never blocks anyway
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  std::optional<MadeWith> made_with;
  if (made) made_with = MadeWith{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 0777)};
  file = std::make_unique<PosixFile>(fd, KindOf(st) == EntryKind::kFile ? EntryKind::kFile
                                                                        : EntryKind::kDevice,
                                     made_with, st);
  return Done();
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whose links a walk follows.
enum class LinkRule : uint8_t {
  kAny,        // every link, as the kernel would
  kOwn,        // the door's user's and root's
  kProtected,  // those, and the links of the owner of the directory that holds them
};

class PosixFiles : public HostFiles {
 public:
  ~PosixFiles() override {
    for (const Anchored& a : anchors_) ::close(a.fd);
  }

  uint8_t CurrentDrive() override { return kDriveC; }

  HostResult TestDrive(uint8_t drive) override {
    return drive == kDriveC ? Done() : HostResult::Error(kDosInvalidDrive);
  }

  HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) override {
    if (drive != kDriveC) return HostResult::Error(kDosInvalidDrive);
    // Held from the first look: the configuration and the log are found in
    // this very directory whatever happens to its path afterwards.
    bool readable = false;
    int fd = OpenHeld(AT_FDCWD, ".", 0, readable);
    if (fd < 0) return HostResult::Error(kDosPathNotFound);
    std::vector<char> buf(256);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) {
        ::close(fd);
        return HostResult::Error(kDosPathNotFound);
      }
      buf.resize(buf.size() * 2);
    }
    std::string cwd = buf.data();
    if (cwd.empty() || cwd.front() != '/') {
      ::close(fd);
      return HostResult::Error(kDosPathNotFound);
    }
    Hold(cwd, fd, readable);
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
  std::string Parent(const std::string& path) override { return ParentOfPath(path); }
  // A POSIX path is shown as it is.
  std::string Shown(const std::string& path) override { return path; }

  HostResult Stat(const std::string& path, Follow follow, EntryInfo& info) override {
    At at;
    HostResult r = Locate(path, follow, at);
    if (!r.ok()) return r;
    struct stat own;
    if (::fstatat(at.dir(), at.name(), &own, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
    info = EntryInfo{};
    info.owner = own.st_uid;
    const std::string leaf = LeafOf(path);
    info.hidden = !leaf.empty() && leaf.front() == '.';
    info.link = S_ISLNK(own.st_mode);
    struct stat st = own;
    if (info.link && follow == Follow::kYes && ::fstatat(at.dir(), at.name(), &st, 0) != 0) {
      int err = errno;
      if (err != ENOENT) return FromErrno(err);
      info.kind = EntryKind::kDangling;
      return Done();
    }
    info.kind = info.link && follow != Follow::kYes ? EntryKind::kOther : KindOf(st);
    info.read_only = IsReadOnly(st);
    info.size = static_cast<uint64_t>(st.st_size);
    info.id = IdOf(st);
    info.modified = static_cast<int64_t>(st.st_mtime);
    return Done();
  }

  HostResult List(const std::string& dir, NameList& names) override {
    At at;
    HostResult located = Locate(Join(dir, ""), Follow::kYes, at);
    if (!located.ok()) return located;
#ifdef __linux__
    // The kernel's records read straight into one buffer, many at a call.
    // A look at the names does not touch the directory's access time where
    // the process may say so (its owner, or root): the new time would be one
    // more block written at the next flush of that directory. A held
    // directory that can be read is read through its own handle.
    const bool held = at.self() && at.held_readable;
    int fd = held ? at.dir()
                  : ::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      return err == ENOENT ? HostResult::Error(kDosPathNotFound) : FromErrno(err);
    }
    if (held && ::lseek(fd, 0, SEEK_SET) != 0) return FromErrno(errno);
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
      if (names.filtering()) {
        // Only the few names kept are copied: nothing is held for the rest.
        for (ssize_t at_byte = 0; at_byte < n;) {
          const auto* e = reinterpret_cast<const struct dirent64*>(buf + at_byte);
          at_byte += e->d_reclen;
          if (!dots(e->d_name)) names.Add(e->d_name);
        }
        continue;
      }
      size_t count = 0, bytes = 0;
      for (ssize_t at_byte = 0; at_byte < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buf + at_byte);
        at_byte += e->d_reclen;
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
      for (ssize_t at_byte = 0; at_byte < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buf + at_byte);
        at_byte += e->d_reclen;
        if (dots(e->d_name)) continue;
        const size_t length = std::strlen(e->d_name);
        std::memcpy(out, e->d_name, length);
        out = names.End(out + length);
      }
      names.Trim();
    }
    if (!held) ::close(fd);
    return err == 0 ? Done() : FromErrno(err);
#else
    int fd = ::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (d == nullptr) {
      int err = errno;
      if (fd >= 0) ::close(fd);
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
    if (follow != Follow::kYes) f |= O_NOFOLLOW;
    At at;
    HostResult r = Locate(path, follow, at);
    if (!r.ok()) return r;
    return OpenAt(at, f, 0, access != kAccessRead, file);
  }

  HostResult Create(const std::string& path, CreateHow how, bool read_only,
                    std::unique_ptr<HostFile>& file) override {
    mode_t mode = how == CreateHow::kPrivate ? 0600 : read_only ? 0444 : 0666;
    At at;
    HostResult r = Locate(path, Follow::kYes, at);
    if (!r.ok()) return r;
    // A new file first: what is made here is ours, whatever its mode.
    r = OpenAt(at, O_RDWR | O_CREAT | O_EXCL, mode, false, file);
    if (!r.error(kDosFileExists) || how == CreateHow::kExclusive || how == CreateHow::kPrivate) {
      return r;
    }
    // Something is there (or a link to a file not made yet). It is checked
    // before anything is cut: a directory or a read-only file refuses.
    r = OpenAt(at, O_RDWR | O_CREAT, mode, true, file);
    if (!r.ok() || how != CreateHow::kTruncate) return r;
    return file->Truncate();
  }

  HostResult Rename(const std::string& from, const std::string& to, bool replace) override {
    At a, b;
    HostResult r = Locate(from, Follow::kNo, a);
    if (r.ok()) r = Locate(to, Follow::kNo, b);
    if (!r.ok()) return r;
    if (replace) {
      return ::renameat(a.dir(), a.name(), b.dir(), b.name()) == 0 ? Done() : FromErrno(errno);
    }
#ifdef RENAME_NOREPLACE
    if (::renameat2(a.dir(), a.name(), b.dir(), b.name(), RENAME_NOREPLACE) == 0) return Done();
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return FromErrno(errno);
#endif
    // Without a no-replace rename the new name has been checked free just
    // before; check once more as close to the rename as can be.
    struct stat st;
    if (::fstatat(b.dir(), b.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return HostResult::Error(kDosAccessDenied);
    }
    if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0) return FromErrno(errno);
    return Done();
  }

  HostResult Delete(const std::string& path) override {
    At at;
    HostResult r = Locate(path, Follow::kNo, at);
    if (!r.ok()) return r;
    return ::unlinkat(at.dir(), at.name(), 0) == 0 ? Done() : FromErrno(errno);
  }

  HostResult SyncDirectory(const std::string& dir) override {
    At at;
    HostResult r = Locate(Join(dir, ""), Follow::kYes, at);
    if (!r.ok()) return r;
    if (at.self() && at.held_readable) return SyncHandle(at.dir());
    int fd = ::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory the door may write but not read cannot be opened to be
    // flushed; its entries reach the disk as the file system writes them.
    if (fd < 0 && errno == EACCES) return Done();
    if (fd < 0) return FromErrno(errno);
    r = SyncHandle(fd);
    ::close(fd);
    return r;
  }

  HostResult Access(const std::string& path, AccessProbe probe) override {
    const int mode = probe == AccessProbe::kWriteFile        ? W_OK
                     : probe == AccessProbe::kEnterDirectory ? X_OK
                                                             : W_OK | X_OK;
    At at;
    HostResult r = Locate(path, Follow::kYes, at);
    if (!r.ok()) return r;
    if (::faccessat(at.dir(), at.name(), mode, AT_EACCESS) != 0) return FromErrno(errno);
    return Done();
  }

  HostResult FollowOwnLinks(const std::string& path, std::string& target) override {
    std::string at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
      // The directories on the way are walked link by link as well.
      At dir;
      HostResult r = Walk(ParentOf(at), LinkRule::kOwn, dir);
      if (!r.ok()) return r;
      const std::string leaf = LeafOf(at);
      struct stat st;
      if (::fstatat(dir.dir(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A link to nothing leads to the file a create would make.
        if (errno == ENOENT && links > 0) break;
        return FromErrno(errno);
      }
      if (!S_ISLNK(st.st_mode)) break;
      if (!Followed(st, LinkRule::kOwn, dir.dir())) return HostResult::Error(kDosForeignLink);
      std::string to;
      r = ReadLink(dir.dir(), leaf, st, to);
      if (!r.ok()) return r;
      if (to.empty()) continue;  // replaced while read: look at it again
      at = to.front() == '/' ? to : Join(ParentOf(at), to);
      if (links == kMaxLinks) return HostResult::Error(kDosPathNotFound);
    }
    target = at;
    return Done();
  }

  std::string Confine(const std::string& dir) override {
    if (!kConfinesItself) return {};
    const Anchored* a = AnchorOf(dir);
    if (a == nullptr) return "the directory to confine to is not held";
    // The time zone is read now: its file lies outside the directory.
    ::tzset();
    return ConfineToDirectory(a->fd).why_not;
  }

  HostResult Inspect(const std::string& path, HostFacts& facts) override {
    facts = HostFacts{};
    At at;
    HostResult r = Locate(path, Follow::kNo, at);
    if (!r.ok()) return r;
    struct stat own;
    if (::fstatat(at.dir(), at.name(), &own, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
#ifdef FS_IOC_GETFLAGS
    if (S_ISREG(own.st_mode) || S_ISDIR(own.st_mode)) {
      int fd = ::openat(at.dir(), at.name(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        facts.immutable = (flags & FS_IMMUTABLE_FL) != 0;
        facts.append_only = (flags & FS_APPEND_FL) != 0;
      }
      if (fd >= 0) ::close(fd);
    }
#endif
    At dir;
    if (Locate(Join(ParentOf(path), ""), Follow::kYes, dir).ok()) {
      struct stat holder;
      const uid_t me = ::geteuid();
      if (::fstatat(dir.dir(), dir.name(), &holder, 0) == 0 && (holder.st_mode & S_ISVTX) != 0 &&
          me != 0 && own.st_uid != me && holder.st_uid != me) {
        facts.kept_by_owner = true;
      }
      int fd = ::openat(dir.dir(), dir.name(), kDirectoryHandle);
      struct statvfs vfs;
      if (fd >= 0 && ::fstatvfs(fd, &vfs) == 0) {
        facts.free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      }
      if (fd >= 0) facts.file_system = FileSystemOfFd(fd);
      if (fd >= 0) ::close(fd);
    }
    if (S_ISREG(own.st_mode) || S_ISLNK(own.st_mode)) InspectWritersLock(path, facts);
    return Done();
  }

  // What the door would meet taking the lock file of appends to `path`
  // (OpenWritersLock), found without making, cutting or locking anything.
  void InspectWritersLock(const std::string& path, HostFacts& facts) {
    std::string target;
    if (!FollowOwnLinks(path, target).ok()) return;
    At dir;
    if (!Walk(ParentOf(target), LinkRule::kOwn, dir).ok()) return;
    struct stat log;
    const std::string leaf = LeafOf(target);
    if (::fstatat(dir.dir(), leaf.c_str(), &log, 0) != 0 || !S_ISREG(log.st_mode)) return;
    FilePermissions p;
    p.known = true;
    p.mode = static_cast<uint32_t>(log.st_mode & 0777);
    p.owner = log.st_uid;
    p.group = log.st_gid;
    const std::string name = leaf + kLockSuffix;
    facts.writers_lock_path = Join(ParentOf(target), name);
    const uid_t me = ::geteuid();
    struct stat st;
    struct stat holder;
    if (::fstatat(dir.dir(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && ::faccessat(dir.dir(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        facts.writers_lock_fault = WritersLockFault::kUnmakeable;
      }
    } else if (!IsWritersLock(st, p)) {
      // The door cuts it where it may remove it.
      const bool removable =
          ::faccessat(dir.dir(), ".", W_OK | X_OK, AT_EACCESS) == 0 &&
          (me == 0 || st.st_uid == me ||
           (::fstat(dir.dir(), &holder) == 0 &&
            ((holder.st_mode & S_ISVTX) == 0 || holder.st_uid == me)));
      if (!removable) facts.writers_lock_fault = WritersLockFault::kPlanted;
    } else if (me != 0 && me != st.st_uid &&
               ::faccessat(dir.dir(), name.c_str(), W_OK, AT_EACCESS) != 0) {
      facts.writers_lock_fault = WritersLockFault::kShutOut;
    }
  }

  HostResult Anchor(const std::string& dir) override {
    for (const Anchored& a : anchors_) {
      if (a.path == dir) return Done();
    }
    At at;
    std::optional<bool> readable;
    HostResult r = Walk(dir, LinkRule::kProtected, at, true, &readable);
    if (!r.ok()) return r.error(kDosFileNotFound) ? HostResult::Error(kDosPathNotFound) : r;
    int fd = at.Release();
    if (fd < 0) {
      fd = ::fcntl(at.dir(), F_DUPFD_CLOEXEC, 0);  // a held directory, walked to itself
      readable.reset();
    }
    if (fd < 0) return FromErrno(errno);
    Hold(dir, fd, readable);
    return Done();
  }

  HostResult OpenWritersLock(const std::string& path, HostFile& file,
                             std::unique_ptr<HostFile>& lock, WritersLockFault& fault,
                             bool make) override {
    lock.reset();
    fault = WritersLockFault::kNone;
    FilePermissions p;
    HostResult r = file.Permissions(p);
    if (!r.ok()) return r;
    if (!p.known) return Done();
    At dir;
    r = Walk(ParentOf(path), LinkRule::kOwn, dir);
    if (!r.ok()) return r;
    // A directory the host holds serves as it is: it stays open as long as
    // the host, which outlives every file it opened.
    int held = dir.Release();
    const bool own_dir = held >= 0;
    if (!own_dir) held = dir.dir();
    const std::string name = LeafOf(path) + kLockSuffix;
    int err = 0;
    FileId id;
    const int fd = OpenLockFileAt(held, name, p, make, fault, err, id);
    if (fd < 0) {
      if (own_dir) ::close(held);
      if (fault == WritersLockFault::kNone) return Done();  // missing, and not to be made
      return HostResult::Error(kDosLockViolation, err != 0 ? FromErrno(err).extended
                                                           : uint16_t{kDosLockViolation});
    }
    lock = std::make_unique<PosixLockFile>(fd, held, own_dir, name, id);
    return Done();
  }

  FileSystemKind FileSystemOf(const std::string& path) override {
    At at;
    if (!Locate(path, Follow::kYes, at).ok()) return FileSystemKind::kLocal;
    int fd = ::openat(at.dir(), at.name(), kDirectoryHandle & ~O_DIRECTORY);
    if (fd < 0) return FileSystemKind::kLocal;
    FileSystemKind kind = FileSystemOfFd(fd);
    ::close(fd);
    return kind;
  }

 private:
  static constexpr int kMaxLinks = 40;  // as the kernel's own limit
  static constexpr size_t kListBuffer = size_t{64} << 10;  // about 2,000 names a call
  static constexpr const char* kLockSuffix = ".lock";

  struct Anchored {
    std::string path;
    int fd;
    bool readable;  // may be listed and flushed through `fd`: not held for lookups only
  };

  static bool Readable(int fd) {
#ifdef O_PATH
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_PATH) == 0;
#else
    (void)fd;
    return true;
#endif
  }

  static HostResult SyncHandle(int fd) {
    // Some file systems cannot sync a directory; their renames are as
    // durable as they get.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return FromErrno(errno);
    return Done();
  }

  // `readable`: as the open that made `fd` found it, where known.
  void Hold(const std::string& path, int fd, std::optional<bool> readable) {
    for (Anchored& a : anchors_) {
      if (a.path == path) {
        ::close(fd);
        return;
      }
    }
    anchors_.push_back({path, fd, readable ? *readable : Readable(fd)});
  }

  const Anchored* AnchorOf(const std::string& dir) const {
    for (const Anchored& a : anchors_) {
      if (a.path == dir) return &a;
    }
    return nullptr;
  }

  // Where a call on `path` goes: through a held directory where `path` is
  // one or lies directly in one; part by part where links on the way must
  // be the door's own; else the path itself.
  HostResult Locate(const std::string& path, Follow follow, At& at) const {
    std::string trimmed = path;
    const bool self = trimmed.size() > 1 && trimmed.back() == '/';
    if (self) trimmed.pop_back();
    if (const Anchored* a = AnchorOf(trimmed)) {
      // The held directory itself; as an entry of its parent only where the
      // caller asks what that entry is without following it.
      if (self || follow == Follow::kYes) {
        at = At(a->fd, "");
        at.held_readable = a->readable;
        return Done();
      }
    }
    if (self) {
      if (follow == Follow::kOwnOnly) return Walk(trimmed, LinkRule::kOwn, at);
      at = At(AT_FDCWD, trimmed);
      return Done();
    }
    if (const Anchored* a = AnchorOf(ParentOf(trimmed))) {
      at = At(a->fd, LeafOf(trimmed));
      return Done();
    }
    if (follow == Follow::kOwnOnly) {
      At dir;
      HostResult r = Walk(ParentOf(trimmed), LinkRule::kOwn, dir);
      if (!r.ok()) return r;
      const int fd = dir.Release();  // -1: a held directory, kept by the host
      at = fd >= 0 ? At(fd, LeafOf(trimmed), true) : At(dir.dir(), LeafOf(trimmed));
      return Done();
    }
    at = At(AT_FDCWD, trimmed);
    return Done();
  }

  bool Followed(const struct stat& link, LinkRule rule, int dir) const {
    const uid_t me = ::geteuid();
    if (rule == LinkRule::kAny || link.st_uid == me || link.st_uid == 0) return true;
    if (rule != LinkRule::kProtected) return false;
    struct stat holder;
    return ::fstat(dir, &holder) == 0 && holder.st_uid == link.st_uid;
  }

  // A handle of the directory `dir`, found part by part from the nearest
  // held directory (or the root), each link on the way followed only as
  // `rule` allows. `at` names the directory itself.
  // With `readable`, each directory is opened readable where it may be, and
  // `opened_readable` (where given) tells whether the last one was, where
  // the walk opened it.
  HostResult Walk(const std::string& dir, LinkRule rule, At& at, bool readable = false,
                  std::optional<bool>* opened_readable = nullptr) const {
    std::vector<std::string> todo;
    int start = -1;
    // The nearest held directory that `dir` lies in.
    size_t best = 0;
    for (const Anchored& a : anchors_) {
      const std::string& p = a.path;
      if (p.size() >= best && (dir == p || (dir.compare(0, p.size(), p) == 0 &&
                                            (p == "/" || dir[p.size()] == '/')))) {
        best = p.size();
        start = a.fd;
      }
    }
    std::string rest = start >= 0 ? dir.substr(best) : dir;
    // The held directory itself is walked from, never closed here.
    int cur = start;
    bool owned = false;
    std::optional<bool> cur_readable;  // of `cur`, where this walk opened it readable or not
    auto move_to = [&](int next, std::optional<bool> next_readable = std::nullopt) {
      if (owned) ::close(cur);
      cur = next;
      owned = true;
      cur_readable = next_readable;
    };
    auto fail = [&](HostResult r) {
      if (owned) ::close(cur);
      return r;
    };
    if (cur < 0) {
      int first = ::open(dir.empty() || dir.front() != '/' ? "." : "/", kDirectoryHandle);
      if (first < 0) return FromErrno(errno);
      move_to(first);
    }
    Split(rest, todo);
    int links = 0;
    while (!todo.empty()) {
      std::string part = std::move(todo.back());
      todo.pop_back();
      // The open first: it follows no link (O_NOFOLLOW) and opens nothing
      // but a directory (O_DIRECTORY), so a directory, as nearly every part
      // is, needs no other call. Anything else is looked at only then.
      bool next_readable = false;
      int next = readable ? OpenHeld(cur, part.c_str(), O_NOFOLLOW, next_readable)
                          : ::openat(cur, part.c_str(), kDirectoryHandle | O_NOFOLLOW);
      if (next >= 0) {
        move_to(next, readable ? std::optional<bool>(next_readable) : std::nullopt);
        continue;
      }
      int err = errno;
      if (err != ENOTDIR && err != ELOOP) {
        return fail(err == ENOENT ? HostResult::Error(kDosPathNotFound) : FromErrno(err));
      }
      struct stat st;
      if (::fstatat(cur, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno;
        return fail(err == ENOENT ? HostResult::Error(kDosPathNotFound) : FromErrno(err));
      }
      if (!S_ISLNK(st.st_mode)) {
        if (!S_ISDIR(st.st_mode)) return fail(HostResult::Error(kDosPathNotFound));
        // A directory again since the open: opened once more.
        if (++links > kMaxLinks) return fail(HostResult::Error(kDosPathNotFound));
        todo.push_back(std::move(part));
        continue;
      }
      std::string to;
      HostResult r = !Followed(st, rule, cur)  ? HostResult::Error(kDosForeignLink)
                     : ++links > kMaxLinks     ? HostResult::Error(kDosPathNotFound)
                                               : ReadLink(cur, part, st, to);
      if (!r.ok()) return fail(r);
      if (to.empty()) {  // replaced while read: look at it again
        todo.push_back(std::move(part));
        continue;
      }
      if (to.front() == '/') {
        int root = ::open("/", kDirectoryHandle);
        if (root < 0) return fail(FromErrno(errno));
        move_to(root);
      }
      Split(to, todo);
    }
    at = At(cur, "", owned);
    if (opened_readable != nullptr) *opened_readable = owned ? cur_readable : std::nullopt;
    return Done();
  }

  // Pushes the parts of `path` so that the first is taken first.
  static void Split(const std::string& path, std::vector<std::string>& todo) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start && path.compare(start, end - start, ".") != 0) {
        parts.push_back(path.substr(start, end - start));
      }
      start = end + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  }

  // The target of the link `st` describes; empty when the entry is no longer
  // that link once read (its target would not be the one whose owner was
  // checked).
  static HostResult ReadLink(int dir, const std::string& name, const struct stat& st,
                             std::string& to) {
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return FromErrno(errno);
    struct stat again;
    if (::fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
    to.clear();
    if (again.st_ino != st.st_ino || again.st_dev != st.st_dev ||
        static_cast<size_t>(n) >= buf.size()) {
      return Done();
    }
    to.assign(buf.data(), static_cast<size_t>(n));
    return Done();
  }

  std::vector<Anchored> anchors_;
};

}  // namespace

std::unique_ptr<HostFiles> MakePosixFiles() { return std::make_unique<PosixFiles>(); }

}  // namespace yg
