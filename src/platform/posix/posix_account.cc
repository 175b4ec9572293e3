// The account and the limits of a POSIX process, for yeargate-check.
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/quota.h>
#include <sys/syscall.h>
#endif

#include "platform/host_account.h"

namespace yg {

namespace {

// The strings of the returned entry point into `buffer`, so the caller must keep it alive and
// unresized while reading them.
std::optional<struct passwd> PasswdOf(uid_t uid, std::vector<char>& buffer) {
  struct passwd entry = {};
  struct passwd* found = nullptr;
  buffer.resize(16384);
  // An unknown uid is no error to getpwuid_r: it returns 0 and leaves `found` null, hence both
  // tests.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return entry;
}

HostAccount AccountOf(uid_t uid, gid_t gid) {
  HostAccount account;
  std::vector<char> buffer;
  std::optional<struct passwd> entry = PasswdOf(uid, buffer);
  // A uid without a passwd entry, as a deleted account leaves behind, is shown by its number.
  account.name = entry ? entry->pw_name : std::to_string(uid);
  account.id = "uid " + std::to_string(uid) + ", gid " + std::to_string(gid);
  account.superuser = uid == 0;
  return account;
}

}  // namespace

HostAccount CurrentAccount() { return AccountOf(::geteuid(), ::getegid()); }

// stat follows links, so this is the owner of a link's target; the gid is the file's group, not
// the owner's login group.
std::optional<HostAccount> OwnerOf(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return AccountOf(st.st_uid, st.st_gid);
}

// Returns an empty string on success, else the message to show. The change holds for the whole
// process.
std::string BecomeAccount(const std::string& user) {
  if (::geteuid() != 0) {
    return "--as needs root, which alone may become another account: run yeargate-check as " +
           user + " instead (su, sudo -u, or the BBS's own start)";
  }
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // Digits are tried as a name first, then as a uid: "1000" means uid 1000 only where no account
  // is called that.
  if (found == nullptr && !user.empty() &&
      user.find_first_not_of("0123456789") == std::string::npos) {
    ::getpwuid_r(static_cast<uid_t>(std::stoul(user)), &entry, buffer.data(), buffer.size(),
                 &found);
  }
  if (found == nullptr) return "--as " + user + ": there is no such account";
  const uid_t uid = entry.pw_uid;
  const gid_t gid = entry.pw_gid;
  // Its groups as a login gives them, then its group, then its user: the
  // user last, since only root may change the others.
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // With 80 groups the 64 slots are too few: glibc returns -1 and sets `count` to 80, which sizes
  // the second try.
  if (::getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    // Zero groups still goes to setgroups, which then drops root's own supplementary groups.
    if (::getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<size_t>(count));
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 ||
      ::setuid(uid) != 0) {
    return "--as " + user + ": cannot become that account: " + std::strerror(errno);
  }
  // Proves the change cannot be undone; skipped for uid 0, where setuid(0) rightly succeeds.
  if (uid != 0 && (::setuid(0) == 0 || ::geteuid() == 0)) {
    return "--as " + user + ": root could be taken back, so the check would not see as " + user;
  }
  return {};
}

// The soft limit in bytes, the one writes are held to; no value means unlimited or not known.
std::optional<uint64_t> FileSizeLimit() {
  struct rlimit limit = {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

std::optional<uint64_t> QuotaRoom(const std::string& path) {
#if defined(__linux__) && defined(SYS_quotactl_fd)
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<uint64_t> room;
  auto take = [&](int type, unsigned id) {
    struct dqblk quota = {};
    if (::syscall(SYS_quotactl_fd, fd, QCMD(Q_GETQUOTA, type), id, &quota) != 0) return;
    if ((quota.dqb_valid & QIF_BLIMITS) == 0 || quota.dqb_bhardlimit == 0) return;
    // The limit is in blocks but dqb_curspace in bytes: 1000 blocks are 1,024,000 bytes, so
    // 1,000,000 used leaves 24,000. Usage at or past the limit gives 0, as the unsigned
    // subtraction would wrap.
    const uint64_t limit = quota.dqb_bhardlimit * 1024;  // in blocks of 1 KiB
    const uint64_t left = quota.dqb_curspace >= limit ? 0 : limit - quota.dqb_curspace;
    // Both quotas bind at once, so the smaller room counts.
    if (!room || left < *room) room = left;
  };
  take(USRQUOTA, ::geteuid());
  take(GRPQUOTA, ::getegid());
  ::close(fd);
  return room;
#else
  (void)path;
  return std::nullopt;
#endif
}

std::string SystemLogUnreachable() {
  // Where syslog(3) sends its lines; connecting sends nothing.
  constexpr char kLog[] = "/dev/log";
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kLog, sizeof kLog);
  std::string why;
  // A log socket may be of either type; connecting with the wrong one gives EPROTOTYPE, the only
  // error that makes the other type worth trying.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("no socket for it: ") + std::strerror(errno);
    const bool reached =
        ::connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (reached) return {};
    why = std::string(kLog) + ": " + std::strerror(error);
    if (error != EPROTOTYPE) break;
  }
  return why;
}

}  // namespace yg
