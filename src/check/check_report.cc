/*
 * Turns a finished CheckReport into the text a sysop reads. FormatReport makes one Lines buffer,
 * writes the head and the warnings, passes the buffer through the section functions in a fixed
 * order and takes the text out at the end. The sections only read the report, and several return
 * without writing when the part they need is unset, so a check that stopped early gives a shorter
 * report. Each failure is explained by Why, which tries the recorded reason first, then trouble
 * with the drop directory, then the step and its error number. ShowHostPath and ShowDosName spell
 * control bytes out as \xNN.
 */
#include "check/check_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "door/activity_log.h"
#include "door/config.h"
#include "door/drop_file_format.h"
#include "door/run_report.h"
#include "errors/error_numbers.h"
#include "text/field_reader.h"
#include "text/number.h"

namespace yg {

namespace {

// Fact adds 2 for the indent of depth 1, so values line up at column 24 whatever the depth. A
// deeper fact has that much less room for its label.
constexpr size_t kLabelWidth = 22;

// Terminal escape sequences. They reach the output only through Paint, which closes each coloured
// piece with kReset so that no colour runs into the next line.
constexpr char kBold[] = "\x1b[1m";
constexpr char kGreen[] = "\x1b[32m";
constexpr char kRed[] = "\x1b[31m";
constexpr char kYellow[] = "\x1b[33m";
constexpr char kReset[] = "\x1b[0m";

// What a value means to the reader, kept apart from how it looks: Colour alone ties a tone to a
// sequence, and kPlain has none.
enum class Tone { kPlain, kGood, kBad, kNote };

// Collects the report as one string that grows line by line. Whether to colour is fixed at
// construction, so the sections name a tone and need not know if it will show.
class Lines {
 public:
  explicit Lines(bool colour) : colour_(colour) {}

  void Title(std::string_view title) {
    // The blank line goes before a title and not after a section, so the report neither begins nor
    // ends with an empty line.
    if (!out_.empty()) out_ += '\n';
    out_ += Paint(title, kBold);
    out_ += '\n';
  }
  // "  label   value"; an empty label continues the fact above.
  void Fact(std::string_view label, std::string_view value, Tone tone = Tone::kPlain,
            int depth = 1) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += label;
    size_t width = kLabelWidth + 2;
    // Padding is counted on the bare label, before the value is painted, so escape bytes cannot
    // shift the columns. A label that reaches column 24 or goes past it still gets one space: at
    // depth 1 a label of 22 characters fills the width, and its value starts one column late.
    line += line.size() < width ? std::string(width - line.size(), ' ') : std::string(" ");
    out_ += line;
    out_ += Paint(value, Colour(tone));
    out_ += '\n';
  }
  // A line of its own, for a sysop scanning the report or grepping it.
  void Warning(std::string_view text) {
    out_ += "warning: ";
    out_ += text;
    out_ += '\n';
  }
  void Line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }
  // Moves the text out, so it has to be the last call on the object; FormatReport ends with it.
  std::string Take() { return std::move(out_); }

 private:
  static const char* Colour(Tone tone) {
    switch (tone) {
      case Tone::kGood: return kGreen;
      case Tone::kBad: return kRed;
      case Tone::kNote: return kYellow;
      default: return nullptr;
    }
  }
  std::string Paint(std::string_view text, const char* colour) const {
    // A null colour is how kPlain arrives here. Both cases return the text without a reset
    // sequence, so uncoloured output holds no escape bytes of its own.
    if (!colour_ || colour == nullptr) return std::string(text);
    return colour + std::string(text) + kReset;
  }

  bool colour_;
  std::string out_;
};

// Writes a double with all its decimal digits and no exponent, then trims it. ShowNumber compares
// the result with the shortest form to learn whether that form was rounded.
std::string Exact(double value) {
  // Every binary fraction has a finite decimal form; 1100 places hold the
  // smallest double's.
  std::vector<char> buf(1600);
  // The buffer has room for the longest case: a sign, 309 digits before the point, the point and
  // 1100 places come to 1411 characters, below 1600.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::fixed, 1100);
  // An empty string tells ShowNumber that there is no exact form, and it then falls back on the
  // shortest one.
  if (ec != std::errc()) return {};
  std::string s(buf.data(), end);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // With 1100 places there is always a point, so trimming zeros stops there and cannot eat into a
  // whole number: 100.000 becomes 100. and then 100, not 1.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// For values that were floats before they were widened. The flag makes ShowNumber look for the
// shortest digits as a float; as a double, 0.1f would come out as 0.10000000149011612.
std::string Number(double value) { return ShowNumber(value, true); }

// The drop file's facts in the report's words.
std::string LinesNeeded() { return std::to_string(kDropFileLines) + " are needed"; }
std::string ButLevelLine() { return "but for line " + std::to_string(kLevelLine); }
std::string AsFields() { return "read as " + std::to_string(kDropFields) + " fields"; }

std::string LineLabel(std::string_view what, int line) {
  return std::string(what) + " (line " + std::to_string(line) + ")";
}

}  // namespace

std::string_view RoleName(FileRole role) {
  switch (role) {
    case FileRole::kConfig: return "configuration";
    case FileRole::kDrop: return "drop file";
    case FileRole::kTemp: return "temporary file";
    case FileRole::kLog: return "log";
  }
  // Reached only by a value that is none of the enumerators; the label is then empty.
  return {};
}

// Words for one file, tested from what hides the most to what hides the least: a refused name or
// several matches come before the question of existence, and a directory comes before links and
// attributes. FileTone picks the colour from the same facts, so a new state here usually needs a
// case there too.
std::string FileStatus(const FileFacts& f) {
  if (f.name_error != 0) return "its name is refused: error " + ErrorWords(f.name_error);
  if (!f.several.empty()) return "not found: several entries answer to this name";
  bool temp = f.role == FileRole::kTemp;
  if (!f.exists) {
    // The temporary file and the log may be absent without harm, as the door makes them; only the
    // other roles get the bare "not found".
    if (temp) return "not there (the door makes it for the run and leaves none behind)";
    if (f.role == FileRole::kLog) return "not there (the door makes it)";
    return "not found";
  }
  if ((f.attributes & kAttrDirectory) != 0) return "a directory, not a file";
  // A link in the temporary file's place returns here, before the general wording, because the
  // door treats it unlike a link at the other files: it removes the link instead of following it.
  if (temp && f.link) {
    return "a symbolic link left there (the door removes the link, never writing through it, "
           "and makes its own file)";
  }
  std::string s = temp ? "there (left by an earlier run that was killed; the door removes it "
                         "and makes its own)"
                       : "found";
  if (!temp && f.link) {
    // Only the drop file is replaced as a whole when a level is set, which is why its link gets a
    // longer warning than one at the configuration or the log.
    s += f.role == FileRole::kDrop
             ? ", through a symbolic link (setting a level, the door replaces the link by a "
               "regular file; the link's target keeps the old level)"
             : ", through a symbolic link";
  }
  // Added to whatever was said above, so a file can be reported as found, through a symbolic link
  // and read-only in one line.
  if ((f.attributes & kAttrReadOnly) != 0) s += ", read-only";
  return s;
}

namespace {

Tone FileTone(const FileFacts& f) {
  if (f.name_error != 0 || (f.attributes & kAttrDirectory) != 0) return Tone::kBad;
  if (!f.several.empty()) return Tone::kBad;
  if (!f.exists) {
    // The door cannot do without its configuration and drop file, so their absence is bad. The
    // temporary file and the log are made when needed, so theirs is plain.
    return f.role == FileRole::kConfig || f.role == FileRole::kDrop ? Tone::kBad : Tone::kPlain;
  }
  return (f.attributes & kAttrReadOnly) != 0 ? Tone::kNote : Tone::kPlain;
}

// Says which ages pass, with 0 standing for a limit that is not set. AgeLimit1 is the lower end
// only when both are set; alone it is an upper bound. So 0 and 18 give "18 or more", 17 and 0 give
// "17 or less", and 13 and 17 give "from 13 to 17". The rules printed by LevelSection must agree
// with these words.
std::string LimitsInWords(const DoorConfig& c) {
  std::string l1 = Number(c.AgeLimit1);
  std::string l2 = Number(c.AgeLimit2);
  if (c.AgeLimit1 == 0.0f && c.AgeLimit2 == 0.0f) return "every age of 0 or more passes";
  if (c.AgeLimit1 == 0.0f) return "an age of " + l2 + " or more passes";
  if (c.AgeLimit2 == 0.0f) return "an age of " + l1 + " or less passes";
  // Both limits are nonzero by now. With 30 and 18, an age would have to be at least 30 and at
  // most 18, so the range is empty.
  if (c.AgeLimit1 > c.AgeLimit2) return "no age passes: AgeLimit1 is above AgeLimit2";
  return "ages from " + l1 + " to " + l2 + " pass";
}

// Counts the lines by the way they end. A file of one kind gives "52, every one ended by CR LF"; a
// mixed one lists the kinds that occur, as in "52: 51 by CR LF, the last ended by nothing".
std::string LineEndsInWords(const LineEnds& e) {
  int total = e.crlf + e.lf + e.cr + e.none;
  std::vector<std::pair<int, std::string>> kinds = {
      {e.crlf, "CR LF"}, {e.lf, "LF alone"}, {e.cr, "CR alone"}, {e.none, "nothing"}};
  std::string s = std::to_string(total);
  for (const auto& [count, words] : kinds) {
    // The test for total > 0 matters for an empty file: every count then equals the total, and the
    // first kind would be reported for lines that do not exist.
    if (count == total && total > 0) return s + ", every one ended by " + words;
  }
  s += ":";
  const char* sep = " ";
  for (const auto& [count, words] : kinds) {
    if (count == 0) continue;
    s += sep;
    // The last kind is worded without its count, since the phrase speaks of a single final line.
    s += words == "nothing" ? "the last ended by nothing" : std::to_string(count) + " by " + words;
    sep = ", ";
  }
  return s;
}

}  // namespace

std::string Operation(const CheckFailure& f) { return StepWords(f.step, f.entry); }

namespace {

// Finds the first file with this role. The pointer leads into r.files and lives no longer than
// that list; it is null when the report has no such file, and callers have to test for that.
const FileFacts* FactsFor(const CheckReport& r, FileRole role) {
  for (const FileFacts& f : r.files) {
    if (f.role == role) return &f;
  }
  return nullptr;
}

// The fixed name for the file a step works on, chosen through the step's role, so that several
// steps on one file share a name in the explanations.
std::string_view FileWord(CheckStep step) {
  switch (RoleOf(step)) {
    case FileRole::kConfig: return "YEARGATE.CFG";
    case FileRole::kTemp: return "DOORFILE.TMP";
    case FileRole::kLog: return "YEARGATE.LOG";
    case FileRole::kDrop: return "DOOR.SYS";
  }
  return {};
}

// Shifting by 20 divides by 1048576 and drops the rest, so 1.5 MiB shows as 1 MiB. That suits
// limits that are whole mebibytes.
std::string Mebibytes(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Built forwards, digit by digit: GCC 12 warns falsely of overlapping
// copies where a comma is inserted (GCC bug 105329).
std::string Thousands(size_t n) {
  // Built forwards: GCC 12 warns falsely of an insert into the digits
  // (GCC bug 105329).
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three. For 1234567 that is
    // at i = 1, with 6 left, and at i = 4, with 3 left, giving 1,234,567. The test for i > 0 keeps
    // 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// What a reason says of the file, where it says all there is to say.
std::string ReasonWords(const CheckFailure& f, const CheckReport& r) {
  // An empty result means that the reason does not settle the matter, and Why goes on to the step
  // and the error number.
  const std::string name(FileWord(f.step));
  switch (f.reason) {
    case Reason::kMemory: return "the host has no memory left for the check";
    case Reason::kNotRegular:
      return name + " is not a regular file (a device, FIFO or socket); the door reads and "
             "writes regular files only";
    case Reason::kForeignLink:
      return name + " is a symbolic link, or leads through one, that belongs to another "
             "account; the door follows only links of its own user or of root";
    case Reason::kLockHeld:
      // Two different locks share this reason. The step tells them apart: the node's lock is held
      // on DOORFILE.TMP, and the other one guards appending to the log.
      return f.step == CheckStep::kLockNode
                 ? "another door is at work on this node: it holds DOORFILE.TMP's lock (the "
                   "door waits 10 seconds for it, then gives up); if no door runs, another "
                   "program holds it"
                 : "another door is appending to YEARGATE.LOG: it holds the log's lock "
                   "(YEARGATE.LOG.lock, or the log's own, which every door takes; the door "
                   "waits 10 seconds for it, then gives up); if no door runs, another "
                   "program that may write the log holds it";
    case Reason::kImmutable:
      return name + " is immutable (chattr +i): nobody, not even root, may change or replace "
             "it; lsattr shows it, chattr -i removes it";
    case Reason::kAppendOnly:
      return name + " is append-only (chattr +a): the door opens it to read and write, which "
             "that refuses; chattr -a removes it";
    case Reason::kKeptByOwner:
      return name + " belongs to another account in a directory that keeps entries to their "
             "owners (the sticky bit): the door can neither remove nor replace it";
    case Reason::kWriteOnly:
      return "YEARGATE.LOG can be written but not read: the door reads its end to find where "
             "its line goes; let the door's user read it as well";
    case Reason::kNoSpace:
      return "the file system holding " + name + " has less room left than the door needs";
    case Reason::kReadOnly:
      return name + " is read-only, so it cannot be replaced";
    case Reason::kFileSizeLimit:
      // Reads the limit without testing for it, so whoever records this reason must also have set
      // r.file_size_limit.
      return name + " would be larger than the " + Thousands(static_cast<size_t>(*r.file_size_limit)) +
             " bytes a process of this account may write (ulimit -f, RLIMIT_FSIZE; the limit "
             "the BBS starts the door with is what counts): the write fails as a full disk "
             "does; raise the limit (ulimit -f unlimited) where the BBS starts the door";
    case Reason::kLockFile:
      return "YEARGATE.LOG.lock, the lock every door appending to this log takes, cannot be "
             "had by this user (see the warning): the door refuses the append at once";
    case Reason::kQuota:
      return "the quota of this account on the file system holding " + name +
             " leaves less room than the door needs (quota -s shows it)";
    // Other reasons, kTooLarge among them, need the step to be worded well; Why handles that one
    // under kReadDrop.
    default: return {};
  }
}

// A drive DropFileDir names that the host does not have, in the host's words.
std::string MissingDriveWords(const std::string& file) {
  // Stays this vague when the name does not start with a letter and a colon. Otherwise the letter
  // is put in upper case, so d:\bbs gives "drive D:".
  std::string drive = "a drive";
  if (file.size() >= 2 && file[1] == ':') {
    char letter = file[0] >= 'a' && file[0] <= 'z' ? static_cast<char>(file[0] - 'a' + 'A') : file[0];
    drive = std::string("drive ") + letter + ":";
  }
#ifdef _WIN32
  return "DropFileDir names " + drive + ", which this computer does not have, or which is "
         "not ready (a removed disk, a network drive not connected for this user)";
#else
  return "DropFileDir names " + drive + ", but this host has drive C: alone (its root /): "
         "write the directory as a path of this host, or with C:";
#endif
}

}  // namespace

// An addition to DirectoryTroubleWords for a DOS path used on a host whose paths start at the
// slash. The text opens with a full stop because it is joined straight onto that sentence, and it
// is empty when it does not apply, so callers can append it without a test.
std::string DosPathHint(const CheckReport& r) {
  if (!r.config || !r.drop_dir_trouble) return {};
  const Text& dir = r.config->DropFileDir;
  const DirectoryTrouble& t = *r.drop_dir_trouble;
  // Asks for a letter, a colon and a slash of either kind. The size test comes first so that
  // dir[2] exists; a path relative to a drive, such as C:BBS, gets no hint.
  const bool drive = dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/') &&
                     ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
  // A host whose paths start at "/" took the drive for its root.
  const std::string& host = t.path.empty() ? t.at : t.path;
  // On a host whose paths begin with a drive the DOS path is right as it stands, so only a host
  // path starting with a slash earns the hint.
  if (!drive || !host.starts_with("/")) return {};
  return ". DropFileDir " + ShowText(dir) + " is a DOS path, and on this host " +
         dir.substr(0, 2) + " is the root, /: write the Linux path of that directory (as "
         "/srv/bbs/node1 is one)";
}

namespace {
// Why the step failed, in the sysop's terms.
}  // namespace

// Goes from the most specific cause to the least: the recorded reason, the trouble on the way to
// the drop directory, a missing drive, then the error number read in the light of the step. The
// order matters, because one error number can have several causes and the earlier tests know more.
// An empty result means there is nothing to add, and Failure then leaves out its "why" line.
std::string Why(const CheckFailure& f, const CheckReport& r) {
  ErrorNumber n = f.number;
  std::string said = ReasonWords(f, r);
  if (!said.empty()) return said;
  // A directory of DropFileDir's that is missing, ambiguous or closed to
  // this user stops the lock, the temporary file and the drop file alike.
  const bool drop_dir_step = f.step == CheckStep::kLockNode || f.step == CheckStep::kOpenDrop ||
                             f.step == CheckStep::kOpenTemp;
  if (drop_dir_step && r.drop_dir_trouble) {
    const DirectoryTrouble& t = *r.drop_dir_trouble;
    // A directory that may be entered but not listed. The user can still reach a name in it that
    // is spelled exactly, so the missing listing explains a drop file that was not found, but not
    // a failed lock or temporary file. Those two fall through to the wording by error number. When
    // may_enter is unknown, the trouble is told for all three steps.
    const bool unlisted = t.kind == DirectoryTrouble::Kind::kRefused && t.may_enter.value_or(false);
    if (!unlisted || f.step == CheckStep::kOpenDrop) return DirectoryTroubleWords(t) + DosPathHint(r);
  }
  if (n == kDeviceUnavailable && drop_dir_step) return MissingDriveWords(f.file);
  // Shared wording for a refused read. A directory standing where the file should be is told
  // first, since talk of permissions would send the sysop the wrong way.
  auto unreadable = [&](FileRole role, const std::string& name) {
    const FileFacts* facts = FactsFor(r, role);
    if (facts != nullptr && facts->exists && (facts->attributes & kAttrDirectory) != 0) {
      return name + " is a directory, not a file";
    }
    if (facts != nullptr && facts->exists) {
      return "this user may not read " + name + " (its permissions, or those of a directory "
             "on the way)";
    }
    return name + " cannot be read by this user";
  };
  // Shared wording for a refused write. What is known of the file itself comes first, then the
  // error number, and only then is its directory blamed; "where" names that directory in the
  // sentence.
  auto unwritable = [&](FileRole role, std::string_view name, std::string_view where) {
    const FileFacts* facts = FactsFor(r, role);
    if (facts != nullptr && facts->exists && (facts->attributes & kAttrDirectory) != 0) {
      return std::string(name) + " is a directory";
    }
    if (facts != nullptr && facts->exists && (facts->attributes & kAttrReadOnly) != 0) {
      return std::string(name) + " is read-only";
    }
    if (n == kPermissionDenied) return std::string(name) + " is locked, or the file system is read-only";
    if (n == kPathNotFound) return std::string(where) + " does not exist";
    return std::string(where) + " cannot be written by this user";
  };
  // A case that ends in break has no words for the remaining error numbers and yields an empty
  // string. The others close with a general sentence that fits any number.
  switch (f.step) {
    case CheckStep::kOpenConfig:
      if (n == kFileNotFound) return "there is no YEARGATE.CFG in the current directory";
      if (n == kAccessError || n == kPermissionDenied) {
        return unreadable(FileRole::kConfig, "YEARGATE.CFG");
      }
      if (n == kDeviceUnavailable || n == kPathNotFound) return "the current directory cannot be named as a DOS path";
      break;
    case CheckStep::kReadConfig:
      if (n == kOutOfStringSpace) {
        return "YEARGATE.CFG is larger than " + Mebibytes(kConfigFileLimit) +
               ": it is no configuration";
      }
      return "YEARGATE.CFG cannot be read";
    case CheckStep::kReadEntry:
      // f.entry is the entry that could not be read, so a file with four entries is said to end
      // before entry 5.
      if (n == kInputPastEnd) {
        return "YEARGATE.CFG ends before entry " + std::to_string(f.entry) +
               "; it needs seven entries";
      }
      if (n == kOverflow) return "entry " + std::to_string(f.entry) + " is too large for its kind";
      if (n == kTypeMismatch) {
        return "entry " + std::to_string(f.entry) +
               " carries a type suffix its number does not fit";
      }
      if (n == kIllegalFunctionCall) {
        return "entry " + std::to_string(f.entry) + " is longer than " +
               Thousands(kMaxRawField) + " bytes";
      }
      break;
    case CheckStep::kCheckLevel:
      return std::string(ConfigEntryName(f.entry)) +
             " is written across a line end or a 1Ah (often a quoted level over two lines): "
             "in DOOR.SYS it would add a line or end the file early";
    case CheckStep::kLockNode:
      if (n == kPathNotFound) return "the directory that DropFileDir names does not exist";
      if (n == kBadFileName) {
        return "DropFileDir makes a name DOS refuses (a comma, a quote, a part that starts "
               "with a dot), or one the host refuses as too long";
      }
      return unwritable(FileRole::kTemp, "DOORFILE.TMP", "the drop file's directory");
    case CheckStep::kOpenDrop:
      if (n == kFileNotFound) return "there is no DOOR.SYS in the directory that DropFileDir names";
      if (n == kPathNotFound) return "the directory that DropFileDir names does not exist";
      if (n == kBadFileName) {
        return "DropFileDir makes a name DOS refuses (a comma, a quote, a part that starts "
               "with a dot), or one the host refuses as too long";
      }
      if (n == kAccessError || n == kPermissionDenied) {
        return unreadable(FileRole::kDrop, "DOOR.SYS");
      }
      if (n == kBadNameOrNumber) return "DropFileDir makes an empty name";
      break;
    case CheckStep::kOpenTemp:
      return unwritable(FileRole::kTemp, "DOORFILE.TMP", "the drop file's directory");
    case CheckStep::kOpenLog:
      return unwritable(FileRole::kLog, "YEARGATE.LOG", "the current directory");
    case CheckStep::kReadDrop:
      // The layout's own words can be used only if the drop file was read far enough to be judged
      // too short. The same error without such a layout gets the general sentence below.
      if (n == kInputPastEnd && r.layout && r.layout->kind == DropFileLayout::Kind::kTooShort) {
        return "the drop file has " + r.layout->reason + ", " + LinesNeeded();
      }
      if (n == kIllegalFunctionCall) {
        return "a line of the drop file is longer than " + Thousands(kMaxRawField) + " bytes";
      }
      // The size limit can arrive as a recorded reason or as an error number, and both get the
      // same words.
      if (f.reason == Reason::kTooLarge || n == kOutOfStringSpace) {
        return "the drop file is larger than " + Mebibytes(kDropFileLimit) +
               " (a real one is under 2 KiB): the door refuses it before reading it";
      }
      return "the drop file cannot be read";
    case CheckStep::kAgeRule:
      return "a number in today's date or the birth date is out of range";
    case CheckStep::kWriteTemp:
      return "DOORFILE.TMP cannot be written in full";
    case CheckStep::kWriteLog:
      return "the line cannot be put in YEARGATE.LOG";
    case CheckStep::kReplace:
      return "the drop file's directory cannot be written by this user, so DOOR.SYS "
             "cannot be replaced";
  }
  return {};
}

namespace {

// One failure as a block of facts. VerdictSection uses it for the failure that decides the verdict
// and for those listed after it, so both look alike.
void Failure(Lines& out, const CheckFailure& f, const CheckReport& r) {
  out.Fact("error", ErrorWords(f.number), Tone::kBad);
  out.Fact("file", ShowDosName(f.file));
  if (!f.host_path.empty()) out.Fact("host path", ShowHostPath(f.host_path));
  std::string op = Operation(f);
  // A predicted failure was worked out and not met, since the check leaves writing to the door;
  // the note keeps the sysop from looking for traces of an attempt.
  if (f.predicted) op += " (foreseen: the check does not write)";
  out.Fact("operation", op);
  std::string why = Why(f, r);
  if (!why.empty()) out.Fact("why", why);
}

// Takes the first of r.files as the configuration, so the list must not be empty and its order
// counts; FilesSection skips that entry for the same reason.
void ConfigSection(Lines& out, const CheckReport& r) {
  out.Title("Configuration");
  const FileFacts& cfg = r.files.front();
  out.Fact("file", ShowDosName(cfg.canonical.empty() ? cfg.given : cfg.canonical));
  if (!cfg.host_path.empty()) out.Fact("host path", ShowHostPath(cfg.host_path));
  out.Fact("status", FileStatus(cfg), FileTone(cfg));
  // A file without any CR is converted as a whole and reads well. The case further down is the
  // opposite: one CR in the file turns the conversion off, and lines ending in LF alone then run
  // together.
  if (r.config_lf_converted) {
    out.Fact("line ends", "LF alone (no CR in the file): each LF is read as CR LF");
  }
  for (const std::string& p : cfg.several) out.Fact("", ShowHostPath(p), Tone::kBad);
  if (r.config_lone_lf > 0) {
    out.Fact("line ends", std::to_string(r.config_lone_lf) +
                              " lines end in LF alone: the door joins them into one entry",
             Tone::kBad);
    out.Fact("", "the file holds a CR, so it is read byte for byte: write every line end the "
                 "same way (for instance with unix2dos)");
  }
  for (const ConfigEntryRead& e : r.entries) {
    std::string label = std::to_string(e.number) + " " + e.name;
    std::string value;
    if (!e.numeric) {
      value = ShowText(e.text);
    } else {
      // Whole-number entries are shown with the digits of a double, the others as floats. Only the
      // latter get "(not set)" at 0, since 0 is how an age limit is left out.
      value = e.integer ? ShowNumber(e.value, false) : Number(e.value);
      if (e.value == 0 && !e.integer) value += " (not set)";
    }
    out.Fact(label, value);
  }
  // The limits can be put into words only once the configuration was read as a whole; the entries
  // above are shown even if reading stopped partway.
  if (r.config) {
    out.Fact("limits", LimitsInWords(*r.config));
    out.Fact("", "an unknown birth date always gets FailLevel");
  }
}

void FilesSection(Lines& out, const CheckReport& r) {
  if (r.files.size() < 2) return;
  out.Title("Files");
  // Starts at 1 because ConfigSection has already shown the first file.
  for (size_t i = 1; i < r.files.size(); ++i) {
    const FileFacts& f = r.files[i];
    out.Fact(RoleName(f.role), ShowDosName(f.canonical.empty() ? f.given : f.canonical));
    if (!f.host_path.empty()) out.Fact("host path", ShowHostPath(f.host_path), Tone::kPlain, 2);
    // Both files live in the directory that DropFileDir names, so trouble on the way there
    // replaces their own status, which would only repeat the symptom.
    const bool in_drop_dir = f.role == FileRole::kDrop || f.role == FileRole::kTemp;
    if (in_drop_dir && r.drop_dir_trouble) {
      // The way to the directory is what stops the door: told once, as the verdict tells it.
      out.Fact("status", (f.role == FileRole::kDrop ? "not found: " : "cannot be made: ") +
                             DirectoryTroubleWords(*r.drop_dir_trouble) + DosPathHint(r),
               Tone::kBad, 2);
    } else {
      out.Fact("status", FileStatus(f), FileTone(f), 2);
      for (const std::string& p : f.several) out.Fact("", ShowHostPath(p), Tone::kBad, 2);
    }
    if (f.role == FileRole::kDrop && !r.drop_file_from.empty()) {
      // A file given with --drop-file is named even when it was not used, so that the sysop does
      // not take the results for its contents.
      if (r.drop_file_from_read) {
        out.Fact("read from", r.drop_file_from + " (--drop-file), in its place", Tone::kNote, 2);
      } else {
        out.Fact("read from", "nothing: " + r.drop_file_from + " (--drop-file) stands in for "
                 "DOOR.SYS only in a directory that is found, where one entry at most answers "
                 "to the name", Tone::kBad, 2);
      }
    }
  }
}

// Without a layout the drop file was not read, and the section is left out; the verdict tells why.
void DropSection(Lines& out, const CheckReport& r) {
  if (!r.layout) return;
  const DropFileLayout& layout = *r.layout;
  out.Title("Drop file");
  out.Fact("lines", LineEndsInWords(r.line_ends));
  if (r.line_ends.eof_byte) {
    out.Fact("end of data", "a 1Ah byte; " + std::to_string(r.line_ends.bytes_after_data) +
                                " bytes from it on are kept but not read");
  }
  switch (layout.kind) {
    case DropFileLayout::Kind::kStandard:
      // 0 means that no line would change if its fields were written back. Any other number is the
      // line whose fields would not give back its bytes, and it is shown as the reason for
      // carrying the file over line by line.
      if (r.fields_change_line == 0) {
        out.Fact("layout", "standard: " + AsFields() + ", written back the same " + ButLevelLine(),
                 Tone::kGood);
      } else {
        out.Fact("layout", "standard: " + AsFields() + " for the values, carried over line by "
                           "line, byte for byte " + ButLevelLine());
        out.Fact("because", "line " + std::to_string(r.fields_change_line) +
                                ": its fields would not give back its bytes");
      }
      break;
    case DropFileLayout::Kind::kLineByLine:
      out.Fact("layout", "carried over line by line, byte for byte " + ButLevelLine());
      out.Fact("because", "line " + std::to_string(layout.reason_line) + ": " + layout.reason);
      break;
    case DropFileLayout::Kind::kTooShort:
      out.Fact("layout", "refused: " + layout.reason + ", " + LinesNeeded(), Tone::kBad);
      break;
  }
}

void CallerSection(Lines& out, const CheckReport& r) {
  if (!r.caller) return;
  out.Title("Caller");
  out.Fact(LineLabel("name", kNameLine), ShowText(r.caller->name));
  out.Fact(LineLabel("level", kLevelLine), ShowText(r.caller->level));
  out.Fact(LineLabel("birth date", kBirthDateLine), ShowText(r.caller->birth_date));
}

// Retells a decision already made, step by step, and decides nothing itself. The values in the
// decision are final ones, so the earlier steps are worked out backwards from them.
void AgeSection(Lines& out, const CheckReport& r) {
  if (!r.decision) return;
  const AgeDecision& d = *r.decision;
  // ThisYear was lowered by one if the birthday is still to come. Adding it back shows the real
  // year: a stored 24 is shown as 25 here, and as "the year counts as 24" below.
  float this_year = d.year_before_birthday ? d.ThisYear + 1.0f : d.ThisYear;
  out.Title("Age");
  out.Fact("today", ShowText(r.today) + ": year " + Number(this_year) + ", month " +
                        Number(d.ThisMonth));
  out.Fact("birth date", "year " + Number(d.BirthYear) + ", month " + Number(d.BirthMonth));
  // The day matters only in the birth month itself. An unreadable day counts as a birthday not yet
  // reached, so the caller gets the lower age.
  if (d.birth_month_now) {
    std::string day = std::to_string(d.ThisDay);
    if (!d.birth_day_known) {
      out.Fact("birthday", "this month, on a day that cannot be read (characters 4 and 5), "
                           "so not yet: the year counts as " + Number(d.ThisYear));
    } else if (d.year_before_birthday) {
      out.Fact("birthday", "not yet: today is day " + day + ", the birthday day " +
                               std::to_string(d.BirthDay) + ", so the year counts as " +
                               Number(d.ThisYear));
    } else {
      out.Fact("birthday", "reached: today is day " + day + ", the birthday day " +
                               std::to_string(d.BirthDay));
    }
  } else if (d.year_before_birthday) {
    out.Fact("birthday", "not yet: month " + Number(d.ThisMonth) + " is before " +
                             Number(d.BirthMonth) + ", so the year counts as " +
                             Number(d.ThisYear));
  } else {
    out.Fact("birthday", "reached: month " + Number(d.ThisMonth) + " is after " +
                             Number(d.BirthMonth));
  }
  // Takes the added century off again to show the subtraction as it came out. With year 5 and
  // birth year 86 the stored age is 19, so raw is -81, and the line reads "5 - 86 = -81, below 0,
  // so 100 is added: 19".
  float raw = d.century_added ? d.Age - 100.0f : d.Age;
  std::string age = Number(d.ThisYear) + " - " + Number(d.BirthYear) + " = " + Number(raw);
  if (d.century_added) age += ", below 0, so 100 is added: " + Number(d.Age);
  out.Fact("age", age);
  if (!d.birth_known) {
    out.Fact("birth date known", "no: it needs a whole month 1 to 12 and a whole year 0 to 99",
             Tone::kNote);
  }
}

// Needs the decision, the configuration and the caller together; without any one of them there is
// no level to explain.
void LevelSection(Lines& out, const CheckReport& r) {
  if (!r.decision || !r.config || !r.caller) return;
  const AgeDecision& d = *r.decision;
  const DoorConfig& c = *r.config;
  const Text& level = r.caller->level;
  out.Title("Level");
  // A caller whose level is neither of the two is left alone, so the section ends here with no
  // rule or test to show.
  if (!d.managed) {
    out.Fact("managed", "no: " + ShowText(level) + " is neither PassLevel " +
                            ShowText(c.PassLevel) + " nor FailLevel " + ShowText(c.FailLevel),
             Tone::kNote);
    // The same number written another way is the usual slip.
    ScanResult mine = TextToNumberCore(level);
    for (const Text* other : {&c.PassLevel, &c.FailLevel}) {
      ScanResult theirs = TextToNumberCore(*other);
      // Two texts can mean one number and still differ as bytes, for instance 50 and 050 if both
      // read as 50. Empty texts are left out, as nobody wrote a number there, and the loop stops
      // at the first match so the remark appears once at most.
      if (mine.error == 0 && theirs.error == 0 && mine.value == theirs.value && !level.empty() &&
          !other->empty()) {
        out.Fact("", "levels are compared as texts, byte for byte: " + ShowText(level) +
                         " and " + ShowText(*other) + " differ");
        break;
      }
    }
    return;
  }
  bool pass = level == c.PassLevel;
  bool fail = level == c.FailLevel;
  // Both comparisons can hold, when PassLevel and FailLevel are the same text; that case is asked
  // for first so that neither name hides the other.
  out.Fact("managed", "yes: " + ShowText(level) + " is " +
                          (pass && fail ? "both PassLevel and FailLevel"
                           : pass       ? "the PassLevel"
                                        : "the FailLevel"));
  std::string age = Number(d.Age);
  // table_row tells which rule was used: 0 for an unknown birth date, 1 and 2 for a single limit,
  // anything else for both. The test line puts the real numbers into the rule, such as "20 >= 18:
  // passes".
  switch (d.table_row) {
    case 0:
      out.Fact("rule", "unknown birth date: FailLevel, whatever the limits");
      break;
    case 1:
      out.Fact("rule", "row 1 (AgeLimit1 is 0): age >= AgeLimit2");
      out.Fact("test", age + " >= " + Number(c.AgeLimit2) + (d.passed ? ": passes" : ": fails"));
      break;
    case 2:
      out.Fact("rule", "row 2 (AgeLimit2 is 0): age <= AgeLimit1");
      out.Fact("test", age + " <= " + Number(c.AgeLimit1) + (d.passed ? ": passes" : ": fails"));
      break;
    default:
      out.Fact("rule", "row 3 (both set): AgeLimit1 <= age <= AgeLimit2");
      out.Fact("test", Number(c.AgeLimit1) + " <= " + age + " <= " + Number(c.AgeLimit2) +
                           (d.passed ? ": passes" : ": fails"));
      break;
  }
  out.Fact("new level", ShowText(d.level) + (d.passed ? " (PassLevel)" : " (FailLevel)"));
}

// The outcomes that set a level or stop with an error take parts of the report for granted:
// kLevelSet needs a decision, and the three error verdicts need at least one failure.
void VerdictSection(Lines& out, const CheckReport& r) {
  out.Title("Verdict");
  switch (r.verdict) {
    case Verdict::kLevelSet:
      out.Fact("the door", "sets the level to " + ShowText(r.decision->level) +
                               ", rewrites DOOR.SYS and logs one line",
               Tone::kGood);
      out.Fact("log line", ShowText(LogLine(r)));
      break;
    case Verdict::kNotManaged:
      out.Fact("the door", "leaves the caller alone: DOOR.SYS stays as it is, nothing is logged",
               Tone::kGood);
      out.Fact("it shows", kNotManagedLine);
      break;
    case Verdict::kConfigHandler:
    case Verdict::kDoorPassHandler:
    case Verdict::kUntrapped: {
      bool config = r.verdict == Verdict::kConfigHandler;
      if (r.verdict == Verdict::kUntrapped) {
        out.Fact("the door", "stops with its untrapped-error report, exit code 255", Tone::kBad);
      } else {
        out.Fact("the door", config ? "ends in its configuration handler"
                                    : "ends in its door-pass handler",
                 Tone::kBad);
      }
      Failure(out, r.failures.front(), r);
      std::vector<std::string_view> lines = HandlerLines(r.verdict);
      // The handler's screen lines form one fact: the first carries the label, and the empty
      // labels make the rest continue it.
      for (size_t i = 0; i < lines.size(); ++i) {
        out.Fact(i == 0 ? "it shows" : "", lines[i]);
      }
      if (r.verdict == Verdict::kDoorPassHandler) {
        out.Fact("DOOR.SYS", "stays as it is; no line is logged");
      }
      break;
    }
  }
  // The first failure belongs to the verdict above. The later ones did not decide it, but would
  // turn up once that one is mended.
  if (r.failures.size() > 1) out.Title("Also to mend, further on");
  for (size_t i = 1; i < r.failures.size(); ++i) Failure(out, r.failures[i], r);
}

}  // namespace

// The log line for this caller, with the level as decided and not the one in the drop file. Empty
// when the check did not get as far as a caller and a decision.
Text LogLine(const CheckReport& r) {
  if (!r.caller || !r.decision) return {};
  return LogLineText(r.caller->name, r.decision->level, r.today);
}

namespace {

std::string Hex(unsigned char c) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // The high four bits give the first digit and the low four the second, so 0x1A becomes \x1A.
  // Taking an unsigned char keeps both indexes within 0 to 15.
  return std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
}

// Makes text printable as plain ASCII by spelling every other byte as \xNN. The quote flag is for
// text that will stand between double quotes, where a quote inside would seem to end it.
std::string Escaped(std::string_view text, bool quote) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A backslash that happens to stand before an x is escaped as well, or it could not be told
    // from an escape made here. The four characters \x41 in the input come out as \x5Cx41.
    bool escape_start = c == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
    if (c < 0x20 || c >= 0x7F || (quote && c == '"') || escape_start) {
      out += Hex(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string ShowHostPath(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    bool escape_start = c == '\\' && i + 1 < path.size() && path[i + 1] == 'x';
    // Unlike Escaped, lets bytes of 0x80 and above through, so names in UTF-8 stay readable and
    // can be copied. Control bytes and DEL are still spelled out.
    out += c < 0x20 || c == 0x7F || escape_start ? Hex(c) : std::string(1, path[i]);
  }
  return out;
}

std::string ShowDosName(std::string_view name) {
  std::string dos(name);
  // The slashes are turned before escaping, so a backslash made here is also checked for an x
  // after it: C:/xfer shows as C:\x5Cxfer.
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return Escaped(dos, false);
}

std::string DirectoryTroubleWords(const DirectoryTrouble& t) {
  switch (t.kind) {
    case DirectoryTrouble::Kind::kMissing:
      return "the directory " + ShowHostPath(t.path) + " does not exist: " + ShowHostPath(t.at) +
             " holds nothing named " + ShowHostPath(t.part) + " (in any letter case)";
    case DirectoryTrouble::Kind::kSeveral: {
      std::string s = "several entries in " + ShowHostPath(t.at) + " answer to " +
                      ShowHostPath(t.part) + ":";
      const char* sep = " ";
      for (const std::string& p : t.several) {
        // The separator changes after the first name, which gives "a and b and c" without a test
        // for the position.
        s += sep + ShowHostPath(p);
        sep = " and ";
      }
      return s + "; the door takes none of them: rename or remove all but one";
    }
    case DirectoryTrouble::Kind::kNotDirectory:
      return ShowHostPath(t.path) + " is a file, not a directory";
    case DirectoryTrouble::Kind::kRefused:
      // may_enter has three states. False means that entering is refused, true that only listing
      // is, and unset that it is not known which, so the last sentence names both.
      if (t.may_enter && !*t.may_enter) {
        return "this user may not enter the directory " + ShowHostPath(t.at) +
               " (no search permission, x, there)";
      }
      if (t.may_enter) {
        return "this user may not list the directory " + ShowHostPath(t.at) +
               " (no read permission, r, there), so the door cannot find " + ShowHostPath(t.part) +
               " spelled another way";
      }
      return "this user may not enter or list the directory " + ShowHostPath(t.at);
  }
  return {};
}

// Gives the shortest digits that read back as the same number, and adds the exact value when those
// digits hide a rounding. So 18 stays 18, while 0.1f becomes "0.1 (exactly
// 0.100000001490116119384765625)", which can explain a comparison that fails by a hair.
std::string ShowNumber(double value, bool single) {
  // NaN and the infinities have no decimal digits, so they are named before any conversion.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-infinity" : "infinity";
  char buf[64];
  std::to_chars_result done =
      single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value))
             : std::to_chars(buf, buf + sizeof buf, value);
  std::string shortest(buf, done.ptr);
  std::string exact = Exact(value);
  if (exact.empty() || exact == shortest) return shortest;
  // Large whole numbers may come out shortest with an exponent. For those the plain digits replace
  // that form: 1e+10 becomes 10000000000.
  if (exact.find('.') == std::string::npos) return exact;  // whole: the digits say it all
  return shortest + " (exactly " + exact + ")";
}

// Builds up to four parts, such as "sysop (1000), by --as". The last one warns that for root the
// permission checks prove little about other accounts.
std::string AccountWords(const CheckReport& r) {
  std::string words = r.account.name.empty() ? std::string("?") : r.account.name;
  if (!r.account.id.empty()) words += " (" + r.account.id + ")";
  if (!r.as_user.empty()) words += ", by --as";
  if (r.account.superuser) words += ": root, whom no permission stops";
  return words;
}

// Fixes the order of the report: the circumstances of the check, the warnings, then the sections
// in the order in which the door does its work, with the verdict last.
std::string FormatReport(const CheckReport& r, bool colour,
                         const std::vector<ConfigWarning>& config_warnings) {
  Lines out(colour);
  out.Title(r.directory.empty() ? std::string("Yeargate check") : "Yeargate check of " + r.directory);
  out.Fact("current directory",
           r.current_directory.empty() ? std::string("(cannot be named)")
                                       : ShowDosName(r.current_directory));
  if (!r.files.empty() && !r.files.front().host_path.empty()) {
    std::string host = r.files.front().host_path;
    // Cuts the first file's path after its last separator, so /srv/bbs/YEARGATE.CFG gives
    // /srv/bbs/. With no separator, npos + 1 wraps round to 0 and the result is empty.
    out.Fact("host path", ShowHostPath(host.substr(0, host.find_last_of("/\\") + 1)));
  }
  out.Fact("checked as", AccountWords(r));
  if (!r.confinement.empty()) out.Fact("confinement", r.confinement);
  out.Fact("system log", r.system_log_unreachable.empty()
                             ? std::string("reachable")
                             : "not reachable (" + r.system_log_unreachable +
                                   "): a failure of the door is logged nowhere",
           r.system_log_unreachable.empty() ? Tone::kPlain : Tone::kNote);
  if (r.file_size_limit) {
    out.Fact("file-size limit", Thousands(static_cast<size_t>(*r.file_size_limit)) +
                                    " bytes a file (ulimit -f)", Tone::kNote);
  }
  for (const std::string& warning : r.warnings) out.Warning(warning);
  // These messages are printed as they come, without the "warning: " that the lines above receive.
  for (const ConfigWarning& warning : config_warnings) out.Line(warning.message);
  ConfigSection(out, r);
  FilesSection(out, r);
  DropSection(out, r);
  CallerSection(out, r);
  AgeSection(out, r);
  LevelSection(out, r);
  VerdictSection(out, r);
  return out.Take();
}

}  // namespace yg
