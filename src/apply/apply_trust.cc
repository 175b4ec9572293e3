/*
 * Turns path checks into fault lines, each labelled with the role of the path it concerns; an
 * empty list means no fault was found.
 */
#include "apply/apply_trust.h"

#include "platform/path_trust.h"

namespace yg {

std::vector<std::string> ApplyFileTrustFaults(const ApplySource& source) {
  std::vector<std::string> faults;
  // A file that was not read has no host_path to check.
  if (source.state != ApplySource::State::kRead) return faults;
  if (auto fault = PathTrustFault(source.host_path)) {
    faults.push_back(std::string(kApplyFileName) + ": " + *fault);
  }
  return faults;
}

std::vector<std::string> ToolTrustFaults(const ApplyConfig& config, const std::string& script) {
  std::vector<std::string> faults;
  auto check = [&](const char* what, const std::string& path) {
    if (auto fault = PathTrustFault(path)) faults.push_back(std::string(what) + ": " + *fault);
  };
  if (!config.node.empty()) check("node", config.node);
  check("tool", config.tool);
  if (config.package == ApplyPackage::kSynchronetJsexec) {
    // The configured script wins; the caller's default is checked only when none is named.
    check("script", config.script.empty() ? script : config.script);
  }
  return faults;
}

}  // namespace yg
