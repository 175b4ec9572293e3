// Whether YEARGATE.APPLY and the programs it names may be obeyed: yeargate-
// apply runs them as the BBS's account, often root, so each is held to the
// rules sudo and sshd hold their own files to (platform/path_trust.h). The
// run applies nothing when one fails; yeargate-check warns of each.
#ifndef YEARGATE_APPLY_APPLY_TRUST_H_
#define YEARGATE_APPLY_APPLY_TRUST_H_

#include <string>
#include <vector>

#include "apply/apply_file.h"
#include "apply/apply_inputs.h"

namespace yg {

// What is at fault with the file read (`source`, kRead), one line each
// ("YEARGATE.APPLY: /srv/door is writable by its group (mode 0775)");
// empty when it may be obeyed.
std::vector<std::string> ApplyFileTrustFaults(const ApplySource& source);

// The same for the programs and the script `config` names: tool, node and
// (synchronet-jsexec) script, the installed one when it names none.
std::vector<std::string> ToolTrustFaults(const ApplyConfig& config, const std::string& script);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_TRUST_H_
