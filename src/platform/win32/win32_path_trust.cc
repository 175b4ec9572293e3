// The rules for a trusted path on Windows: its rights are ACLs, which the
// sysop sets on the folder; here a path must be absolute (a drive and a
// root, or a share), so that no search path and no working directory can
// put another program in its place.
#include <cctype>

#include "platform/path_trust.h"

namespace yg {

std::optional<std::string> PathTrustFault(const std::string& path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool share = path.size() >= 3 && (path[0] == '\\' || path[0] == '/') &&
                     (path[1] == '\\' || path[1] == '/');
  if (drive || share) return std::nullopt;
  return (path.empty() ? std::string("an empty path") : path) +
         " is not an absolute path (no search path is used)";
}

std::optional<std::string> RunFault(const std::string&) { return std::nullopt; }

}  // namespace yg
