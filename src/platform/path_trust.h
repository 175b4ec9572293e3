// Whether a file may say what this program runs, by the rules sudo and
// sshd hold their own files to: an absolute path to a regular file owned
// by this program's account or root and writable by no one else, in
// directories that are the same all the way up to the root (a directory
// others may write passes only with the sticky bit and such an owner).
// Windows keeps its rights in ACLs: there only the absolute path is asked.
#ifndef YEARGATE_PLATFORM_PATH_TRUST_H_
#define YEARGATE_PLATFORM_PATH_TRUST_H_

#include <optional>
#include <string>

namespace yg {

// What is at fault, naming the file or directory and the bit or owner
// ("/srv/door is writable by its group (mode 2775)"); nothing when the
// path may be trusted.
std::optional<std::string> PathTrustFault(const std::string& path);

// Why this program's account could not start the file at `path` as a
// program (POSIX: no execute permission for it); nothing when it could, or
// where the host cannot tell before it tries.
std::optional<std::string> RunFault(const std::string& path);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_PATH_TRUST_H_
