/*
 * Runs the door's own main sequence on one view of the files, with a watcher copying what it meets
 * into a report, and then examines a second view for what that run did not reach or could not
 * show. CheckDoor fixes the order: run, file facts, configuration, the run's failure, foreseen
 * failures, sorting, verdict, warnings. Each stage reads the report the earlier ones filled;
 * failures take their names and reasons from its file facts, so those come first.
 * ForeseeHostLimits may then add failures to a finished report, and the exit status functions
 * reduce reports to one number for scripts.
 */
#include "check/check_run.h"

#include <algorithm>
#include <utility>
#include <iterator>
#include <new>
#include <optional>

#include "check/check_report.h"
#include "door/activity_log.h"
#include "door/config.h"
#include "door/door_pass.h"
#include "door/drop_file_format.h"
#include "door/run_sequence.h"
#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "runtime/run_program.h"
#include "text/field_reader.h"
#include "text/shown_text.h"
#include "text/text_ops.h"

namespace yg {

namespace {


// Every entry a directory search can show, so that a directory or a hidden
// file standing where the door expects a file is seen too.
constexpr uint8_t kSeeEverything = kAttrHidden | kAttrSystem | kAttrDirectory;

// The door's file `role` as the host shows it, its name formed as the door
// forms it, with the door's options for it.
FileFacts Facts(Program& program, FileRole role, const Text& drop_dir = {}) {
  DosFiles& host = program.files;
  const ChannelOptions& options = DoorFileOf(role).options;
  FileFacts facts;
  facts.role = role;
  facts.given = TypedName(role, drop_dir);
  const std::string& given = facts.given;
  // Forming the name can raise. The error number is then kept and the rest stays at its defaults:
  // no canonical name, not existing. Callers test name_error before they use `file`.
  try {
    facts.file = NormalizeFileName(program, given).file;
    facts.canonical = facts.file.canonical;
  } catch (const RaisedError& error) {
    facts.name_error = error.number;
    return facts;
  }
  // Set before the name is located and searched, so that both calls look under the door's own
  // options for this file.
  facts.file.regular_only = options.regular_only;
  facts.file.own_links_only = options.own_links_only;
  HostLocation where = host.Locate(facts.file);
  facts.host_path = where.path;
  facts.link = where.link;
  facts.several = std::move(where.several);
  FindData found;
  // Attributes and host facts are filled for an entry that was found. For a missing file they keep
  // their defaults, so its free space, for one, stays unknown.
  if (host.FindFirst(facts.file, kSeeEverything, found).ok()) {
    facts.exists = true;
    facts.attributes = found.attributes;
    facts.facts = host.Inspect(facts.file);
  }
  return facts;
}

// The parts of a canonical name after its drive, whichever separator.
std::vector<std::string> DosParts(const std::string& canonical) {
  // C:\BBS\NODE1\DOOR.SYS gives BBS, NODE1 and DOOR.SYS. Empty parts are dropped, so a doubled or
  // trailing separator adds none; a name without a drive is read from its first byte.
  std::vector<std::string> parts;
  size_t at = canonical.find(':');
  at = at == std::string::npos ? 0 : at + 1;
  while (at < canonical.size()) {
    size_t end = canonical.find_first_of("/\\", at);
    if (end == std::string::npos) end = canonical.size();
    if (end > at) parts.push_back(canonical.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The directory of a host path as the host shows it, its root kept.
std::string HostParent(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) return path;
  // The separator stays where it is the root itself: /bbs gives / and C:\BBS gives C:\, while
  // /home/bbs gives /home. Without it C: would no longer name the root.
  if (at == 0 || (at > 0 && path[at - 1] == ':')) return path.substr(0, at + 1);
  return path.substr(0, at);
}

// The first of `file`'s directories that stops the way to it, walked from
// the first part not the working directory's own.
std::optional<DirectoryTrouble> TraceDirectories(DosFiles& host, const FileName& file) {
  // Lengthens the path one part at a time and stops at the first prefix that cannot be passed. The
  // result is empty when every directory is there, and also when the cause cannot be told.
  const std::vector<std::string> dos = DosParts(file.canonical);
  // One index walks both lists below, the DOS spelling and the host spelling, so they must pair
  // one to one. With different counts nothing is told.
  if (dos.size() != file.parts.size() || file.parts.empty()) return std::nullopt;
  const std::string drive = file.canonical.substr(0, file.canonical.find(':') + 1);
  std::string found;  // the host path of the last directory found
  // k is the number of parts in the prefix. With 4 parts and settled at 2, the rounds take 2, 3
  // and 4 parts; the last one is the file itself, not a directory.
  for (size_t k = std::max<size_t>(file.settled, 1); k <= file.parts.size(); ++k) {
    // A prefix names a directory, so the options meant for the file are switched off, and its
    // canonical name is rebuilt to match the shortened parts: C: becomes C:\BBS, then
    // C:\BBS\NODE1.
    FileName prefix = file;
    prefix.parts.resize(k);
    prefix.settled = std::min(file.settled, k);
    prefix.regular_only = false;
    prefix.own_links_only = false;
    prefix.canonical = drive;
    for (size_t i = 0; i < k; ++i) prefix.canonical += "\\" + dos[i];
    HostLocation loc = host.Locate(prefix);
    DirectoryTrouble trouble;
    trouble.part = file.parts[k - 1];
    // Empty in the first round, when no directory has been found yet. The branches below then take
    // the parent of the host path at hand, or give up where there is none.
    trouble.at = found;
    const bool last = k == file.parts.size();
    if (!loc.several.empty()) {
      if (last) return std::nullopt;  // the file's own name: the Files section tells it
      trouble.kind = DirectoryTrouble::Kind::kSeveral;
      trouble.several = loc.several;
      if (trouble.at.empty()) trouble.at = HostParent(loc.several.front());
      return trouble;
    }
    // A refusal concerns the directory searched, which is the one found in the round before, not
    // the part looked for. In the first round there is no such directory to name, so nothing is
    // told.
    if (loc.status.error(kDosAccessDenied)) {
      trouble.kind = DirectoryTrouble::Kind::kRefused;
      if (trouble.at.empty()) return std::nullopt;
      return trouble;
    }
    // Any other failure has no kind of its own here, and reaching the last part means that the
    // directories before it let the walk through.
    if (!loc.status.ok() || last) return std::nullopt;
    trouble.path = loc.path;
    if (trouble.at.empty()) trouble.at = HostParent(loc.path);
    if (!loc.exists) {
      trouble.kind = DirectoryTrouble::Kind::kMissing;
      return trouble;
    }
    FindData entry;
    // Something stands there, but it is no directory. When the search itself fails, the walk goes
    // on and leaves the verdict to the next part.
    if (host.FindFirst(prefix, kSeeEverything, entry).ok() &&
        (entry.attributes & kAttrDirectory) == 0) {
      trouble.kind = DirectoryTrouble::Kind::kNotDirectory;
      return trouble;
    }
    found = loc.path;
  }
  return std::nullopt;
}

// The error the door's open would raise for what the host foresees.
ErrorNumber ForeseenError(Program& program, const DosStatus& status) {
  // The order decides the number: critical errors go to the device rules first, then refused links
  // and irregular files, then sharing, then missing paths and files. A status that none of these
  // tests takes ends as kAccessError.
  if (status.ok()) return kNoError;
  if (status.critical()) return DeviceFailureError(program.console, program.files, status);
  if (status.error(kDosForeignLink) || status.error(kDosNotRegular)) return kPermissionDenied;
  if (IsSharingFailure(program.console, program.files, status)) return kPermissionDenied;
  if (status.error(kDosPathNotFound)) return kPathNotFound;
  if (status.error(kDosFileNotFound)) return kFileNotFound;
  return kAccessError;
}

// `bytes` must be the bytes the layout was made from. A line's `end` is the length of its line
// end, so for 1 the byte just past the content tells CR from LF.
LineEnds CountLineEnds(std::string_view bytes, const DropFileLayout& layout) {
  LineEnds ends;
  for (const DropLine& line : layout.lines) {
    if (line.end == 2) {
      ++ends.crlf;
    } else if (line.end == 0) {
      ++ends.none;
    } else if (bytes[line.start + line.length] == '\r') {
      ++ends.cr;
    } else {
      ++ends.lf;
    }
  }
  ends.eof_byte = layout.data_end < bytes.size();
  // Counted from data_end, so the byte that ends the data is included: 128 bytes with data_end at
  // 120 give 8.
  ends.bytes_after_data = bytes.size() - layout.data_end;
  return ends;
}

// An empty text is not a number. LevelWarnings relies on this to warn of an empty level.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// Today's date as BBS software writes a birth date: MM/DD/YY, MM-DD-YYYY...
bool IsToday(std::string_view date, std::string_view today) {
  // `today` must be ten characters with a four-digit year last. For 03-09-2024 the dates that
  // match are 03/09/2024, 03/09/24, 03-09-2024 and 03-09-24.
  std::string month_day(today.substr(0, 5));
  std::string year(today.substr(6));
  for (char sep : {'/', '-'}) {
    month_day[2] = sep;
    if (date == month_day + sep + year || date == month_day + sep + year.substr(2)) return true;
  }
  return false;
}

// Between double quotes, every byte that cannot be shown escaped.
std::string Quoted(std::string_view text) { return ShowText(text); }

// Adds at most one warning, for the first test that matches. The caller must be present in the
// report, which CollectWarnings checks before the call.
void BirthDateWarnings(const CheckReport& r, std::vector<std::string>& out) {
  const Text& birth = r.caller->birth_date;
  std::string shown = "the birth date " + Quoted(birth);
  if (birth == "01/01/00") {
    out.push_back(shown + " is what Synchronet writes when it knows none; the door takes it "
                          "as a real date (born 2000)");
  } else if (birth == "00/00/00") {
    out.push_back(shown + " is what WWIV writes when it knows none; the door gives FailLevel");
  } else if (birth.empty()) {
    out.push_back("the birth date (line " + std::to_string(kBirthDateLine) +
                  ") is empty, as a BBS writes it when it knows none or writes " +
                  std::to_string(kBirthDateLine - 1) + "-line files; the door gives FailLevel");
  } else if (birth == "01-01-1971") {
    out.push_back(shown + " is the fixed date Magicka writes for every caller; the door cannot "
                          "tell anyone's age from it");
  } else if (!r.today.empty() && IsToday(birth, r.today)) {
    // Five digits or more and nothing else: 45000 is told as a number, while 1234 and anything
    // with a separator pass without a warning.
    out.push_back(shown + " is today's date, which ENiGMA writes when it knows none; the door "
                          "takes the caller as 0 years old");
  } else if (AllDigits(birth) && birth.size() > 4) {
    out.push_back(shown + " is a number, not a date (Mystic writes a Julian day number); the "
                          "door gives FailLevel");
  }
}

void LevelWarnings(const DoorConfig& c, std::vector<std::string>& out) {
  for (const auto& [name, level] : {std::pair<const char*, const Text*>{"PassLevel", &c.PassLevel},
                                   {"FailLevel", &c.FailLevel}}) {
    // Tells a padded number from a text that is no number. For "20 " the last other byte is at 1,
    // and 2 is less than the size 3, so "20" is tested and the first warning fits. " 20" and an
    // empty level fall to the second, and plain "20" gives none.
    const size_t end = level->find_last_not_of(" \t");
    if (end != std::string::npos && end + 1 < level->size() &&
        AllDigits(std::string_view(*level).substr(0, end + 1))) {
      out.push_back(std::string(name) + " " + Quoted(*level) +
                    " ends in a tab or blank, which the door keeps: a caller's level matches "
                    "it only with the same bytes");
    } else if (!AllDigits(*level)) {
      const bool pass = std::string_view(name) == "PassLevel";
      out.push_back(std::string(name) + " " + Quoted(*level) +
                    " is not a plain level (digits alone, as the BBS writes line " +
                    std::to_string(kLevelLine) + " of DOOR.SYS): the door writes " +
                    Quoted(*level) + " as the level of every managed caller who " +
                    (pass ? "passes" : "fails") + ", and manages a caller only when line " +
                    std::to_string(kLevelLine) + " holds exactly " + Quoted(*level) +
                    "; write the level in digits alone");
    }
  }
}

// Words the log's lock fault as a warning. kNone and kReader leave `why` null and give none;
// Foresee passes over the same two, so a lock failure it adds comes with this explanation.
void LogLockWarning(CheckReport& r) {
  for (const FileFacts& f : r.files) {
    if (f.role != FileRole::kLog || !f.exists) continue;
    const std::string& lock = f.facts.writers_lock_path;
    const char* why = nullptr;
    switch (f.facts.writers_lock_fault) {
      case WritersLockFault::kNone: break;
      case WritersLockFault::kUnmakeable:
        why = " is not there and this user cannot make it (its directory cannot be written)";
        break;
      case WritersLockFault::kShutOut:
        why = " does not let this user write it: it keeps the log's write permissions of when "
              "it was made";
        break;
      case WritersLockFault::kPlanted:
        why = " is not a lock file a door made (a link, FIFO, directory, a file with read "
              "permissions or of an account that may not write the log) and this user may not "
              "remove it";
        break;
      case WritersLockFault::kRemoved: why = " was taken away"; break;
      case WritersLockFault::kReader: break;  // a moment's, not the files'
    }
    if (why == nullptr) continue;
    r.warnings.push_back(
        "the door will refuse to append to the log at once (error 70): " + lock + why +
        ". Every door that appends to one log takes the one lock file beside it; make it as the "
        "log's owner, empty, with the log's write permissions only (for instance touch " + lock +
        "; chmod 0220 " + lock + "), or run a door once as root, which makes or mends it");
  }
}

// A node or a log on a file system whose locks may stay on one machine.
void NetworkWarning(CheckReport& r) {
  for (const FileFacts& f : r.files) {
    // The kind of file system is known from an entry that was found, so a missing file is passed
    // over. The log and the drop file are judged apart, and both can warn.
    if ((f.role != FileRole::kLog && f.role != FileRole::kDrop) || !f.exists) continue;
    if (!LocksMayStayOnOneMachine(f.facts.file_system)) continue;
    r.warnings.push_back(
        std::string(f.role == FileRole::kLog ? "YEARGATE.LOG" : "the drop file's directory") +
        " is on a user-space or network file system (" +
        (f.facts.file_system == FileSystemKind::kFuse ? "FUSE: sshfs, bindfs and the like"
                                                      : "9P, AFS or NCP") +
        ") whose locks may not reach other machines: doors on two machines then do not "
        "exclude each other. Keep one log per machine, or share the board over NFSv4 or SMB, "
        "whose locks reach the server");
  }
}

// Reads the files, the configuration, the count of drop entries and the caller, so it runs after
// CheckDoor has set them. The order of the calls is the order in which the warnings are stored.
void CollectWarnings(CheckReport& r) {
  LogLockWarning(r);
  NetworkWarning(r);
  if (r.config) LevelWarnings(*r.config, r.warnings);
  if (r.drop_entries > 1) {
    r.warnings.push_back("both DOOR.SYS and door.sys are in the drop file's directory: the door "
                         "reads one of them and the BBS may read the other; remove the stale one");
  }
  if (r.caller) BirthDateWarnings(r, r.warnings);
}

// Lets ReasonFor keep a string space error met in the configuration from being told as a file that
// is too large.
bool InConfigPhase(CheckStep step) {
  return step == CheckStep::kOpenConfig || step == CheckStep::kReadConfig ||
         step == CheckStep::kReadEntry || step == CheckStep::kCheckLevel;
}

// What the door's run tells, gathered into the report as it goes.
class CheckWatch : public DoorWatch {
 public:
  // Keeps a reference, so the report must outlive the watch; CheckDoor declares it first.
  explicit CheckWatch(CheckReport& report) : r_(report) {}

  // Only the latest step and entry are kept. When an error ends the run, they name the place where
  // it happened.
  void Step(DoorStep step, int entry) override {
    step_ = step;
    entry_ = entry;
  }
  void ConfigBytes(std::string_view original, bool lf_converted) override {
    // The report keeps the whole file. The copy is made before the view is cut at the first 1Ah
    // for the count below.
    r_.config_bytes = original;
    r_.config_lf_converted = lf_converted;
    if (lf_converted) return;
    // Lines ended by LF alone in a file that holds a CR too: those the
    // door joins into one entry.
    original = original.substr(0, std::min(original.find('\x1A'), original.size()));
    // NULs count for nothing: the door drops them (UTF-16 holds one after each CR).
    char before = '\0';
    // In "A", LF, "B", CR, LF the first LF counts and the second does not, as a CR stands before
    // it. An LF at the very start counts too.
    for (char c : original) {
      if (c == '\0') continue;
      if (c == '\n' && before != '\r') ++r_.config_lone_lf;
      before = c;
    }
  }
  void ConfigEntry(int number, const Text& text, double value) override {
    // `number` counts from 1 and indexes the table unchecked, so it must lie within it. The type
    // needs its namespace because this method's name hides it inside the class.
    const yg::ConfigEntry& kind = kConfigEntries[static_cast<size_t>(number - 1)];
    ConfigEntryRead read;
    read.number = number;
    read.name = kind.name;
    read.numeric = kind.numeric;
    read.integer = kind.target == NumberTarget::kInt32;
    read.text = text;
    read.value = value;
    // Entries are stored in the order they arrive. CheckDoor takes the position as the entry's
    // index and a full count as proof that the whole configuration was read.
    r_.entries.push_back(std::move(read));
  }
  void DropFile(std::string_view bytes, const DropFileLayout& layout, const Text& today) override {
    r_.layout = layout;
    r_.line_ends = CountLineEnds(bytes, layout);
    r_.today = today;
    r_.drop_bytes = bytes.size();
    // Caller receives no bytes but must compare the fields with them, so a copy is kept here.
    // DropFile therefore has to come before Caller.
    bytes_.assign(bytes);
    r_.drop_lines.clear();
    for (int n = 1; n <= static_cast<int>(layout.lines.size()); ++n) {
      r_.drop_lines.emplace_back(LineContent(bytes, layout, n));
    }
  }
  void Caller(const CallerValues& values, const DropFileRecord& record) override {
    r_.caller = values;
    // The comparison is made for a standard file only; for other kinds fields_change_line stays 0.
    if (r_.layout && r_.layout->kind == DropFileLayout::Kind::kStandard) {
      r_.fields_change_line = FirstLineFieldsChange(bytes_, *r_.layout, record);
    }
  }
  void Decision(const AgeDecision& decision) override { r_.decision = decision; }
  // Copies the error state at the moment a handler is entered. `handler_` stays empty if neither
  // handler ran, which is how CheckDoor tells an untrapped error from a trapped one.
  void Handler(Program& program, bool configuration) override {
    handler_ = configuration ? Verdict::kConfigHandler : Verdict::kDoorPassHandler;
    error_ = program.last_error;
    extended_ = program.files.ExtendedError();
  }

  CheckStep step() const { return step_; }
  int entry() const { return entry_; }
  std::optional<Verdict> handler() const { return handler_; }
  ErrorNumber error() const { return error_; }
  uint16_t extended() const { return extended_; }

 private:
  CheckReport& r_;
  CheckStep step_ = CheckStep::kOpenConfig;
  int entry_ = 0;
  std::optional<Verdict> handler_;
  ErrorNumber error_ = kNoError;
  uint16_t extended_ = 0;
  std::string bytes_;
};

// The door stops at the first step that fails: a write foreseen to fail
// comes before a failure the run on the view met further on.
void InDoorOrder(std::vector<CheckFailure>& failures) {
  // Depends on the step values rising in the door's order. The sort is stable: at the same step
  // the failure the run met, added first, stays ahead of a foreseen one.
  std::stable_sort(failures.begin(), failures.end(),
                   [](const CheckFailure& a, const CheckFailure& b) { return a.step < b.step; });
}

// The pointer leads into the report's vector and holds until files are added. It is null for a
// role not gathered, as for all but the configuration when that was not read whole.
const FileFacts* FactsOf(const CheckReport& r, FileRole role) {
  for (const FileFacts& f : r.files) {
    if (f.role == role) return &f;
  }
  return nullptr;
}

// Adds a failure the door would meet at `step`, on the file of `role`.
void AddForeseen(CheckReport& r, CheckStep step, FileRole role, ErrorNumber number,
                 Reason reason) {
  const FileFacts* facts = FactsOf(r, role);
  CheckFailure f;
  f.number = number;
  f.step = step;
  // A file whose name could not be formed has no canonical name and is told by the name as given.
  f.file = facts == nullptr ? "" : facts->canonical.empty() ? facts->given : facts->canonical;
  f.host_path = facts == nullptr ? "" : facts->host_path;
  f.predicted = true;
  f.reason = reason;
  r.failures.push_back(std::move(f));
}

// Why the door's run failed, as far as what it met and the files show.
Reason ReasonFor(const CheckReport& r, const CheckFailure& f, uint16_t extended,
                 const ViewNotes& notes) {
  // The first match wins, from what the run met to what the file's state suggests. Memory and the
  // run's extended error come first because they are direct evidence; attributes only show a
  // likely cause.
  if (f.number == kOutOfMemory) return Reason::kMemory;
  if (extended == kDosForeignLink) return Reason::kForeignLink;
  if (extended == kDosNotRegular) return Reason::kNotRegular;
  // The view's note says only that some lock was held. It explains the failure just when the error
  // is permission denied at one of the two steps named here.
  if (notes.lock_held && f.number == kPermissionDenied &&
      (f.step == CheckStep::kLockNode || f.step == CheckStep::kWriteLog)) {
    return Reason::kLockHeld;
  }
  if (f.number == kOutOfStringSpace && !InConfigPhase(f.step)) return Reason::kTooLarge;
  const FileFacts* facts = FactsOf(r, RoleOf(f.step));
  // The remaining reasons are read from the file's own state, and an absent file has none.
  if (facts == nullptr || !facts->exists) return Reason::kNone;
  if (facts->facts.immutable) return Reason::kImmutable;
  if (facts->facts.append_only && RoleOf(f.step) != FileRole::kDrop) return Reason::kAppendOnly;
  if (facts->facts.kept_by_owner) return Reason::kKeptByOwner;
  if ((facts->attributes & kAttrReadOnly) != 0) return Reason::kReadOnly;
  // Comes after the flags and the read-only attribute, so that an access error at the log's
  // opening is put down to a log that cannot be read back only when none of those explains it.
  if (f.step == CheckStep::kOpenLog && f.number == kAccessError) return Reason::kWriteOnly;
  return Reason::kNone;
}

// What the door would meet at steps its run did not reach (it stops at the
// first failure; the check goes on, so that one look shows everything there
// is to mend), and what no run shows: the room on the file systems.
void Foresee(Program& look, CheckReport& r, CheckStep reached) {
  // `reached` splits the work. Steps beyond it are probed, as the run said nothing of them; the
  // lock file and the room are judged for steps at or before it, where the run on the view came
  // through or stopped.
  DosFiles& host = look.files;
  auto foresee = [&](CheckStep step, FileRole role, ErrorNumber number, Reason reason) {
    AddForeseen(r, step, role, number, reason);
  };
  const FileFacts* temp = FactsOf(r, FileRole::kTemp);
  const FileFacts* log = FactsOf(r, FileRole::kLog);
  const FileFacts* drop = FactsOf(r, FileRole::kDrop);
  if (reached < CheckStep::kLockNode && temp != nullptr && temp->name_error == 0) {
    ErrorNumber n = ForeseenError(look, host.ProbeDirectoryWrite(temp->file));
    if (n != kNoError) foresee(CheckStep::kLockNode, FileRole::kTemp, n, Reason::kDirectory);
  }
  if (reached < CheckStep::kOpenLog && log != nullptr && log->name_error == 0) {
    DosStatus status = host.ProbeWrite(log->file);
    Reason why = status.error(kDosForeignLink)  ? Reason::kForeignLink
                 : status.error(kDosNotRegular) ? Reason::kNotRegular
                 : log->facts.immutable         ? Reason::kImmutable
                 : log->facts.append_only       ? Reason::kAppendOnly
                                                : Reason::kNone;
    ErrorNumber n = ForeseenError(look, status);
    // A flag outweighs a probe that found nothing wrong: the log is still told as failing to open,
    // with the access error.
    if (n == kNoError && (why == Reason::kImmutable || why == Reason::kAppendOnly)) n = kAccessError;
    if (n != kNoError) foresee(CheckStep::kOpenLog, FileRole::kLog, n, why);
  }
  // A log whose lock file this user cannot have: the door refuses its
  // append at once (70), rather than lock what the other doors do not.
  if (reached >= CheckStep::kWriteLog && log != nullptr && log->exists &&
      log->facts.writers_lock_fault != WritersLockFault::kNone &&
      log->facts.writers_lock_fault != WritersLockFault::kReader) {
    foresee(CheckStep::kWriteLog, FileRole::kLog, kPermissionDenied, Reason::kLockFile);
  }
  // A full disk is met only by writing: the room each write needs, a block
  // more than its bytes.
  constexpr uint64_t kBlock = 4096;
  // The room is read from the drop file's facts and the failure told on the temporary file. With a
  // drop file of 1500 bytes, anything under 5596 free is too little. Unknown room foresees
  // nothing.
  if (reached >= CheckStep::kWriteTemp && drop != nullptr && drop->facts.free_bytes &&
      *drop->facts.free_bytes < r.drop_bytes + kBlock) {
    foresee(CheckStep::kWriteTemp, FileRole::kTemp, kDiskFull, Reason::kNoSpace);
  }
  // One block is asked for the log line, whatever the log's size. A log that does not exist yet
  // has no known room and is passed over.
  if (reached >= CheckStep::kWriteLog && log != nullptr && log->facts.free_bytes &&
      *log->facts.free_bytes < kBlock) {
    foresee(CheckStep::kWriteLog, FileRole::kLog, kDiskFull, Reason::kNoSpace);
  }
}

}  // namespace

std::string_view ConfigEntryName(int n) {
  // A number outside the table gives "?" instead of reading past its ends.
  if (n < 1 || n > static_cast<int>(kConfigEntries.size())) return "?";
  return kConfigEntries[static_cast<size_t>(n - 1)].name;
}

CheckReport CheckDoor(DosFiles& run_on, HostConsole& console, DosFiles& look_on,
                      const ViewNotes& notes) {
  CheckReport report;
  CheckWatch watch(report);
  Program run(run_on, console);
  // The watch must be in place before the run starts, or the report would stay empty.
  run.watch = &watch;
  const int exit_code = RunProgram(run, DoorMainSequence);

  // The files as they stand, in the order the door meets them.
  Program look(look_on, console);
  FileFacts config_file = Facts(look, FileRole::kConfig);
  // Taken before the facts are moved into the list on the next line.
  report.current_directory = DirectoryPart(config_file.canonical);
  report.files.push_back(std::move(config_file));
  // The other names are formed from DropFileDir, so they need a complete configuration. With fewer
  // entries the list holds the configuration file alone, and nothing is foreseen further down.
  if (report.entries.size() == kConfigEntries.size()) {
    DoorConfig config;
    for (size_t i = 0; i < report.entries.size(); ++i) {
      StoreConfigEntry(config, i, report.entries[i].text, report.entries[i].value);
    }
    for (FileRole role : {FileRole::kDrop, FileRole::kTemp, FileRole::kLog}) {
      report.files.push_back(Facts(look, role, config.DropFileDir));
    }
    // Position 1 is the drop file: the configuration went in first, and the loop above begins with
    // kDrop. Changing either order breaks this line.
    const FileFacts& drop = report.files[1];
    if (drop.name_error == 0) report.drop_entries = look_on.CaseVariants(drop.file);
    if (drop.name_error == 0 && !drop.exists) {
      report.drop_dir_trouble = TraceDirectories(look_on, drop.file);
    }
    // Moved in last, as the loop above still reads DropFileDir from it.
    report.config = std::move(config);
  }

  if (watch.handler() || exit_code == 255) {
    CheckFailure failure;
    // A trapped error was copied by the watch when its handler began. An untrapped one, told by
    // exit code 255, is read from the program itself.
    failure.number = watch.handler() ? watch.error() : run.untrapped_error;
    failure.step = watch.step();
    failure.entry = watch.entry();
    if (const FileFacts* facts = FactsOf(report, RoleOf(failure.step))) {
      failure.file = facts->canonical.empty() ? facts->given : facts->canonical;
      failure.host_path = facts->host_path;
    } else if (RoleOf(failure.step) == FileRole::kDrop && report.config) {
      failure.file = TypedName(FileRole::kDrop, report.config->DropFileDir);
    }
    // Works from the number and step set above and from the file facts already in the report, so
    // it comes after both.
    failure.reason = ReasonFor(report, failure, watch.extended(), notes);
    report.failures.push_back(std::move(failure));
    report.verdict = watch.handler() ? *watch.handler() : Verdict::kUntrapped;
  } else {
    report.verdict = report.decision && report.decision->managed ? Verdict::kLevelSet
                                                                  : Verdict::kNotManaged;
  }
  if (report.config) {
    // A caller left alone ends the run after the age rule: nothing written.
    const CheckStep reached = !report.failures.empty()                  ? watch.step()
                              : report.verdict == Verdict::kNotManaged ? CheckStep::kAgeRule
                                                                       : CheckStep::kReplace;
    Foresee(look, report, reached);
    InDoorOrder(report.failures);
  }
  // A run that went well on the view meets what is foreseen (a full disk)
  // on the real files, and ends in the door-pass handler there.
  if (!report.failures.empty() && report.verdict == Verdict::kLevelSet) {
    // Only kLevelSet changes. A handler that ran stands, and kNotManaged is kept whatever was
    // foreseen.
    report.verdict = Verdict::kDoorPassHandler;
  }
  CollectWarnings(report);
  return report;
}

void ForeseeHostLimits(CheckReport& r, const HostLimits& limits) {
  // Other verdicts mean that the run made no writes for these limits to stop. kDoorPassHandler
  // stays in because the failure behind it may lie at or after the first write.
  if (r.verdict != Verdict::kLevelSet && r.verdict != Verdict::kDoorPassHandler) return;
  if (!r.caller || !r.decision || !r.decision->managed) return;
  // Only where the run reached the writes, and each step told once.
  auto told = [&](CheckStep step) {
    return std::any_of(r.failures.begin(), r.failures.end(),
                       [&](const CheckFailure& f) { return f.step == step; });
  };
  // The failures are sorted by step, so the front one is where the door stops. If that comes
  // before the temporary file is written, neither write happens.
  if (!r.failures.empty() && r.failures.front().step < CheckStep::kWriteTemp) return;
  auto foresee = [&](CheckStep step, Reason reason) {
    AddForeseen(r, step, RoleOf(step), kDiskFull, reason);
  };
  constexpr uint64_t kBlock = 4096;
  // The new file differs from the old by its level alone: 1500 bytes with level "20" changed to
  // "100" give 1500 - 2 + 3 = 1501.
  const uint64_t new_drop =
      r.drop_bytes - r.caller->level.size() + r.decision->level.size();
  // The line goes at the log's end, so the size limit applies to the whole log: 1000 bytes there
  // and a line of 60 make 1062.
  const uint64_t log_after = limits.log_bytes + LogLine(r).size() + 2;  // CR LF
  if (!told(CheckStep::kWriteTemp)) {
    // A file of exactly the limit still fits: 1501 bytes pass a limit of 1501 and fail one of
    // 1500. The quota is looked at only when the size limit does not stop the write, so a step
    // gets one reason.
    if (limits.file_size && new_drop > *limits.file_size) {
      foresee(CheckStep::kWriteTemp, Reason::kFileSizeLimit);
    } else if (limits.drop_quota && *limits.drop_quota < new_drop + kBlock) {
      foresee(CheckStep::kWriteTemp, Reason::kQuota);
    }
  }
  if (!told(CheckStep::kWriteLog)) {
    if (limits.file_size && log_after > *limits.file_size) {
      foresee(CheckStep::kWriteLog, Reason::kFileSizeLimit);
    } else if (limits.log_quota && *limits.log_quota < kBlock) {
      foresee(CheckStep::kWriteLog, Reason::kQuota);
    }
  }
  // Sorted again, because the additions went to the end of the list while its first failure is the
  // one that decides.
  InDoorOrder(r.failures);
  if (!r.failures.empty() && r.verdict == Verdict::kLevelSet) r.verdict = Verdict::kDoorPassHandler;
}

int CheckExitStatus(const CheckReport& report) {
  if (report.verdict != Verdict::kLevelSet && report.verdict != Verdict::kNotManaged) {
    return kExitFails;
  }
  // CheckDoor fills only `warnings`; the other two lists count if they were filled before this
  // call. Of the apply lines, those that start with "warning: " count and the rest are
  // information.
  const bool warned = !report.warnings.empty() || !report.config_warnings.empty() ||
                      std::any_of(report.apply.begin(), report.apply.end(),
                                  [](const std::string& line) { return line.starts_with("warning: "); });
  return warned ? kExitWarned : kExitWorks;
}

int WorseExitStatus(int a, int b) {
  // Failures first: a door that fails, then a directory that could not be
  // checked (it may hide a failure), then warnings, then nothing to tell.
  auto rank = [](int status) {
    switch (status) {
      case kExitFails: return 3;
      case kExitNotChecked: return 2;
      case kExitWarned: return 1;
      default: return 0;
    }
  };
  // The numbers themselves do not rank: for 3 and 1 the ranks are 1 and 3, so the answer is 1. On
  // a tie `a` is returned, and a status not listed ranks with kExitWorks.
  return rank(b) > rank(a) ? b : a;
}

std::vector<std::string_view> HandlerLines(Verdict handler) {
  // Word for word what the door's handlers write.
  switch (handler) {
    case Verdict::kConfigHandler:
      return {std::begin(kConfigHandlerLines), std::end(kConfigHandlerLines)};
    case Verdict::kDoorPassHandler:
      return {std::begin(kDoorPassHandlerLines), std::end(kDoorPassHandlerLines)};
    default:
      // Verdicts that are no handler, kUntrapped among them, have no lines to show.
      return {};
  }
}

}  // namespace yg
