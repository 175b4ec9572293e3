#include "platform/host.h"
#include "platform/posix/posix_host.h"

namespace yg {

std::unique_ptr<DosFiles> MakeHost() { return std::make_unique<PosixHost>(); }

}  // namespace yg
