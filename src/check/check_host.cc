#include "check/check_host.h"

#include "platform/host.h"

namespace yg {

namespace {

// Whether this user may enter the directory at the host path `dir`: where
// a search in it is refused, no means no search permission, yes that it
// cannot be listed. Unknown where the host cannot tell (Windows, where
// access lists decide).
std::optional<bool> MayEnter(const std::string& dir) {
  HostResult r = MakeHostFiles()->Access(dir, AccessProbe::kEnterDirectory);
  if (r.error(kDosInvalidFunction)) return std::nullopt;
  return r.ok();
}

}  // namespace

CheckConsole::CheckConsole() : clock_(MakeHostConsole()) {}

CheckConsole::~CheckConsole() = default;

DosDate CheckConsole::Today() { return clock_->Today(); }

CheckHost::CheckHost(std::shared_ptr<ViewNotes> notes, std::optional<StandIn> stand_in)
    : files(MakeNoWriteFiles(MakeHostFiles(), std::move(notes), std::move(stand_in))) {}

CheckReport CheckWorkingDirectory(const std::optional<DropFileGiven>& drop_file) {
  std::optional<StandIn> stand_in;
  if (drop_file) {
    // Where the door looks for its drop file is known from the
    // configuration it reads: a first run, on views of its own, finds it.
    auto notes = std::make_shared<ViewNotes>();
    CheckHost run_on(notes);
    CheckHost look_on(std::make_shared<ViewNotes>());
    CheckReport first = CheckDoor(run_on.files, run_on.console, look_on.files, *notes);
    for (const FileFacts& f : first.files) {
      if (f.role == FileRole::kDrop && !f.host_path.empty()) {
        stand_in = StandIn{f.host_path, drop_file->bytes};
      }
    }
  }
  // The door runs on one view of the files, and the files as they stand
  // are looked at through another, which the run has not touched.
  auto notes = std::make_shared<ViewNotes>();
  CheckHost run_on(notes, stand_in);
  CheckHost look_on(std::make_shared<ViewNotes>(), stand_in);
  CheckReport report = CheckDoor(run_on.files, run_on.console, look_on.files, *notes);
  report.confinement = ConfinementOffered();
  if (report.drop_dir_trouble && report.drop_dir_trouble->kind == DirectoryTrouble::Kind::kRefused) {
    report.drop_dir_trouble->may_enter = MayEnter(report.drop_dir_trouble->at);
  }
  if (drop_file) {
    report.drop_file_from = drop_file->name;
    report.drop_file_from_read = stand_in.has_value();
  }
  return report;
}

}  // namespace yg
