#include "check/check_host.h"

#include "platform/host.h"

namespace yg {

CheckConsole::CheckConsole() : clock_(MakeHostConsole()) {}

CheckConsole::~CheckConsole() = default;

DosDate CheckConsole::Today() { return clock_->Today(); }

CheckHost::CheckHost(std::shared_ptr<ViewNotes> notes)
    : files(MakeNoWriteFiles(MakeHostFiles(), std::move(notes))) {}

}  // namespace yg
