/*
 * Supplies the POSIX versions of the host factories and describes in words what confinement a
 * probe reports. The factories only forward to the POSIX makers. The description draws on the
 * probe's result and the build constant kConfinesItself.
 */
#include "platform/host.h"
#include "platform/posix/confine.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_host.h"

namespace yg {

std::unique_ptr<HostConsole> MakeHostConsole() { return MakePosixConsole(); }

std::unique_ptr<HostFiles> MakeHostFiles() { return MakePosixFiles(); }

// The parts that apply are joined by "; ", so the result is empty only when none of the four does.
std::string ConfinementOffered() {
  ConfineResult offered = ProbeConfinement();
  std::string words;
  if (offered.landlock) {
    words = "files beneath the drop file's directory only (Landlock ABI " +
            std::to_string(offered.landlock_abi) + ")";
  }
  if (offered.seccomp) {
    if (!words.empty()) words += "; ";
    words += "only the system calls the door makes: no programs or processes started, no new "
             "sockets, no file's mode, owner, times or attributes changed by name, no signals "
             "to other processes (seccomp)";
  }
  if (!kConfinesItself) {
    if (!words.empty()) words += "; ";
    words += "not in this build (a sanitizer build confines nothing)";
  }
  if (!offered.why_not.empty()) {
    if (!words.empty()) words += "; ";
    words += "without: " + offered.why_not;
  }
  return words;
}

}  // namespace yg
