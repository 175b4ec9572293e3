#include "check/check_host.h"

#include <filesystem>
#include <system_error>

#include "platform/host.h"
#include "platform/host_account.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace yg {

namespace {

// Whether this user may enter the directory at the host path `dir`: where
// a search in it is refused, no means no search permission, yes that it
// cannot be listed. Unknown on Windows, where access lists decide.
std::optional<bool> MayEnter(const std::string& dir) {
#ifdef _WIN32
  (void)dir;
  return std::nullopt;
#else
  return ::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) == 0;
#endif
}

}  // namespace

namespace {

const FileFacts* FileOf(const CheckReport& r, FileRole role) {
  for (const FileFacts& f : r.files) {
    if (f.role == role && !f.host_path.empty()) return &f;
  }
  return nullptr;
}

std::string DirectoryOf(const std::string& host_path) {
  return std::filesystem::path(host_path).parent_path().string();
}

// What the host shows beyond the files, for the account the check runs as:
// its limits on the door's writes, its system log, a linked DOOR.SYS, and,
// for root, whose node this is.
void LookAtHost(CheckReport& r) {
  r.account = CurrentAccount();
  r.system_log_unreachable = SystemLogUnreachable();
  const FileFacts* drop = FileOf(r, FileRole::kDrop);
  const FileFacts* log = FileOf(r, FileRole::kLog);
  HostLimits limits;
  limits.file_size = FileSizeLimit();
  r.file_size_limit = limits.file_size;
  std::error_code error;
  if (drop != nullptr) limits.drop_quota = QuotaRoom(DirectoryOf(drop->host_path));
  if (log != nullptr) {
    limits.log_quota = QuotaRoom(DirectoryOf(log->host_path));
    const uintmax_t size = std::filesystem::file_size(log->host_path, error);
    if (!error) limits.log_bytes = size;
  }
  ForeseeHostLimits(r, limits);
  if (drop != nullptr && drop->link && drop->exists) {
    std::filesystem::path target = std::filesystem::canonical(drop->host_path, error);
    if (error) target = std::filesystem::read_symlink(drop->host_path, error);
    r.drop_link_target = error ? std::string() : target.string();
    if (r.verdict == Verdict::kLevelSet) {
      const std::string shown = r.drop_link_target.empty() ? "its target" : r.drop_link_target;
      r.warnings.push_back(
          "DOOR.SYS (" + drop->host_path + ") is a symbolic link to " + shown +
          ": the door replaces the link by a regular file that holds the new level, and " +
          shown + " keeps the old level. If the BBS reads " + shown +
          ", name its directory as DropFileDir (or let the BBS write DOOR.SYS where the link is)");
    }
  }
  if (r.account.superuser) {
    const FileFacts* config = FileOf(r, FileRole::kConfig);
    for (const FileFacts* f : {config, drop}) {
      if (f == nullptr) continue;
      const std::string dir = DirectoryOf(f->host_path);
      std::optional<HostAccount> owner = OwnerOf(dir);
      if (!owner || owner->superuser) continue;
      r.warnings.push_back(
          "the check runs as root, but " + dir + " belongs to " + owner->name +
          ": root may read and write what " + owner->name + " may not, so this check vouches "
          "for root alone. The account the BBS runs the door as is what counts: check as it "
          "with yeargate-check --as " + owner->name);
      break;
    }
  }
  if (!r.system_log_unreachable.empty() && r.verdict != Verdict::kLevelSet &&
      r.verdict != Verdict::kNotManaged) {
    r.warnings.push_back("no system log can be reached (" + r.system_log_unreachable +
                         "): the door's failure is shown to the caller alone and logged "
                         "nowhere; start the host's system logger (rsyslog, syslog-ng or "
                         "systemd-journald)");
  }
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
  LookAtHost(report);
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
