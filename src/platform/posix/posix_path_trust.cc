// The rules for a trusted path on POSIX hosts.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/path_trust.h"

namespace yg {

namespace {

// Judges a path by its resolved target and every directory above it, giving the first fault as
// text or nothing when all pass. PathTrustFault resolves links first, then hands the file and each
// parent up to the root to EntryFault, which checks type, owner and write bits; Mode and Account
// only word its messages. RunFault is a separate question, whether this process may execute the
// file.
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Account(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  std::string buf(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // An unknown uid also returns 0, but leaves found null; the text then stays the bare number.
  if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    text += " (" + std::string(found->pw_name) + ")";
  }
  return text;
}

// What is wrong with one entry on the way, if anything.
std::optional<std::string> EntryFault(const std::string& path, bool last) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return path + " cannot be examined: " + std::strerror(errno);
  }
  const uid_t self = ::geteuid();
  if (last && !S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (!last && !S_ISDIR(st.st_mode)) return path + " is not a directory";
  if (st.st_uid != self && st.st_uid != 0) {
    return path + " is owned by " + Account(st.st_uid) + ", not by this program's account (" +
           Account(self) + ") or root";
  }
  // In a sticky directory, others cannot rename or remove entries they don't own, so mode 01777
  // passes here; the file itself gets no such exemption.
  const bool sticky_dir = !last && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & S_IWOTH) != 0 && !sticky_dir) {
    return path + " is writable by others (mode " + Mode(st.st_mode) + ")";
  }
  if ((st.st_mode & S_IWGRP) != 0 && !sticky_dir) {
    return path + " is writable by its group (mode " + Mode(st.st_mode) + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PathTrustFault(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return (path.empty() ? std::string("an empty path") : path) +
           " is not an absolute path (no search path is used)";
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return path + " cannot be found: " + std::strerror(errno);
  }
  std::string at = resolved;
  if (auto fault = EntryFault(at, true)) return fault;
  while (at != "/") {
    size_t slash = at.rfind('/');
    // "/usr/bin" becomes "/usr", then "/"; without the slash == 0 case the last step would give an
    // empty string and the root would go unchecked.
    at = slash == 0 ? "/" : at.substr(0, slash);
    if (auto fault = EntryFault(at, false)) return fault;
  }
  return std::nullopt;
}

std::optional<std::string> RunFault(const std::string& path) {
  if (::access(path.c_str(), X_OK) == 0) return std::nullopt;
  return path + " cannot be run by this user (not executable)";
}

}  // namespace yg
