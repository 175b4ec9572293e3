#include "check/check_host.h"

#include "platform/host.h"

namespace yg {

CheckHost::CheckHost(std::shared_ptr<ViewNotes> notes)
    : DosFiles(MakeNoWriteFiles(MakeHostFiles(), std::move(notes))), clock_(MakeHost()) {}

CheckHost::~CheckHost() = default;

DosDate CheckHost::Today() { return clock_->Today(); }

}  // namespace yg
