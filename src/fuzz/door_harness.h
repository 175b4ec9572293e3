// One fuzz input for a whole door run in the in-memory host: a
// YEARGATE.CFG, a DOOR.SYS and a YEARGATE.LOG (each may be missing), today's
// date and at most one injected failure. After the run the files and the
// screen are checked against what the door may leave behind, worked out
// here on its own from the bytes given. Shared by the fuzz target and the
// tests.
#ifndef YEARGATE_FUZZ_DOOR_HARNESS_H_
#define YEARGATE_FUZZ_DOOR_HARNESS_H_

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_file_format.h"
#include "door/run_sequence.h"
#include "errors/error_trap.h"
#include "fuzz/field_reference.h"
#include "fuzz/fuzz_check.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "testing/fault_files.h"

namespace yg::fuzz {

inline constexpr std::string_view kSectionBreak = "\xFF\xFF\xFF";
inline constexpr size_t kDoorHeader = 5;

inline constexpr char kCwd[] = "C:\\BBS";
inline constexpr char kConfigPath[] = "C:\\BBS\\YEARGATE.CFG";
inline constexpr char kLogPath[] = "C:\\BBS\\YEARGATE.LOG";
inline constexpr char kNodeDir[] = "C:\\BBS\\NODE1";
inline constexpr char kDropPath[] = "C:\\BBS\\NODE1\\DOOR.SYS";
inline constexpr char kTempPath[] = "C:\\BBS\\NODE1\\DOORFILE.TMP";
// Put before the fuzzed configuration when the header asks for it, so that
// the limits and levels are fuzzed with a drop directory that exists.
inline constexpr char kConfigStart[] = "C:\\BBS\\NODE1\r\nreserved\r\n0\r\n";

// The input taken apart. Header bytes: flags; year since 1980; month and
// day; the failure's host call kind and kind of status; the failure's call count.
struct DoorInput {
  std::optional<std::string> config, drop, log;
  bool read_only_drop = false;
  DosDate date;
  bool fault = false;
  HostOp fault_op = HostOp::kOpen;
  int fault_nth = 1;
  unsigned fault_kind = 0;
};

enum DoorFlags : uint8_t {
  kConfigPrefix = 1,
  kNoConfig = 2,
  kNoDrop = 4,
  kNoLog = 8,
  kReadOnlyDrop = 16,
  kInjectFault = 32,
};

inline DoorInput ParseDoorInput(std::string_view input) {
  std::string header(input.substr(0, std::min(input.size(), kDoorHeader)));
  header.resize(kDoorHeader, '\0');
  input.remove_prefix(std::min(input.size(), kDoorHeader));
  std::vector<std::string> sections;
  for (;;) {
    size_t cut = input.find(kSectionBreak);
    sections.emplace_back(input.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + kSectionBreak.size());
  }
  sections.resize(std::max<size_t>(sections.size(), 3));

  auto byte = [&](size_t i) { return static_cast<uint8_t>(header[i]); };
  DoorInput in;
  uint8_t flags = byte(0);
  if (!(flags & kNoConfig)) {
    in.config = (flags & kConfigPrefix) ? kConfigStart + sections[0] : sections[0];
  }
  if (!(flags & kNoDrop)) in.drop = sections[1];
  if (!(flags & kNoLog)) in.log = sections[2];
  in.read_only_drop = (flags & kReadOnlyDrop) != 0;
  in.date = {1980 + byte(1), 1 + byte(2) % 12, 1 + (byte(2) / 12) % 28};
  in.fault = (flags & kInjectFault) != 0;
  in.fault_op = static_cast<HostOp>(byte(3) % kHostOps);
  in.fault_kind = byte(3) / 20u;
  in.fault_nth = 1 + byte(4) % 24;
  return in;
}

// --- What the door may do to a drop file, worked out from its bytes --------

// The lines of the drop file's one description, counted from 1; what the
// door makes of them is worked out here on its own.
inline constexpr size_t kLines = kDropFileLines;
inline constexpr size_t kSplitLine = kLocationLine;
inline constexpr size_t kLevelAt = kLevelLine - 1;  // index into the lines
inline constexpr size_t kBirthAt = kBirthDateLine - 1;

struct Line {
  size_t start = 0, length = 0, end = 0;  // end: bytes of the line end
};

// Lines of the data before the first 1Ah, ended by CR LF, LF or CR.
inline std::vector<Line> SplitDropLines(std::string_view file) {
  std::string_view data = file.substr(0, file.find('\x1A'));
  std::vector<Line> lines;
  size_t at = 0;
  while (at < data.size()) {
    Line line{at, 0, 0};
    while (at < data.size() && data[at] != '\r' && data[at] != '\n') ++at;
    line.length = at - line.start;
    if (at < data.size()) {
      line.end = (data[at] == '\r' && at + 1 < data.size() && data[at + 1] == '\n') ? 2 : 1;
    }
    at += line.end;
    lines.push_back(line);
  }
  return lines;
}

inline std::string WithoutNuls(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '\0') out += c;
  }
  return out;
}

inline bool BeginsWithQuote(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  return i != std::string_view::npos && s[i] == '"';
}

enum class DropKind { kStandard, kLineByLine, kTooShort };

inline DropKind KindOf(std::string_view file, const std::vector<Line>& lines) {
  if (lines.size() < kLines) return DropKind::kTooShort;
  const Line& last = lines[kLines - 1];
  std::string_view tail = file.substr(last.start + last.length + last.end);
  if (tail.find_first_not_of(" \x1A") != std::string_view::npos) return DropKind::kLineByLine;
  for (size_t n = 1; n <= kLines; ++n) {
    const Line& l = lines[n - 1];
    std::string_view content = file.substr(l.start, l.length);
    if (l.end != 2 && !(n == kLines && l.end == 0)) return DropKind::kLineByLine;
    size_t commas = static_cast<size_t>(std::count(content.begin(), content.end(), ','));
    if (commas != (n == kSplitLine ? 1u : 0u)) return DropKind::kLineByLine;
    if (BeginsWithQuote(content)) return DropKind::kLineByLine;
    // The half after the comma is a field of its own: a quote there would
    // let the field run past its line.
    if (n == kSplitLine && BeginsWithQuote(content.substr(content.find(',') + 1))) {
      return DropKind::kLineByLine;
    }
  }
  return DropKind::kStandard;
}

// The value a line of a drop file carries.
inline std::string LineText(std::string_view file, const Line& l) {
  return reference::TextValue(WithoutNuls(file.substr(l.start, l.length)));
}

// The drop file as the door writes it back, with the level left out, and
// the place where the level goes.
struct Rewrite {
  std::string bytes;
  size_t level_at = 0;
};

// Every drop file comes back byte for byte but for the content of line 15,
// whichever way its values were read.
inline Rewrite RewrittenWithoutLevel(std::string_view file, DropKind) {
  std::vector<Line> lines = SplitDropLines(file);
  Rewrite r;
  const Line& l = lines[kLevelAt];
  r.bytes = std::string(file.substr(0, l.start)) + std::string(file.substr(l.start + l.length));
  r.level_at = l.start;
  return r;
}

inline std::string Rewritten(std::string_view file, DropKind kind, const std::string& level) {
  Rewrite r = RewrittenWithoutLevel(file, kind);
  return r.bytes.insert(r.level_at, level);
}

// The level a rewritten drop file holds, or nothing when `now` is not one of
// the door's rewrites of `file`.
inline std::optional<std::string> LevelOfRewrite(std::string_view file, DropKind kind,
                                                 std::string_view now) {
  Rewrite r = RewrittenWithoutLevel(file, kind);
  std::string_view head = std::string_view(r.bytes).substr(0, r.level_at);
  std::string_view tail = std::string_view(r.bytes).substr(r.level_at);
  if (now.size() < r.bytes.size() || now.substr(0, head.size()) != head ||
      now.substr(now.size() - tail.size()) != tail) {
    return std::nullopt;
  }
  return std::string(now.substr(head.size(), now.size() - r.bytes.size()));
}

// --- The screen ---------------------------------------------------------

inline constexpr char kBannerText[] = "Yeargate v1.00\r\nSecurity level by age, for DOOR.SYS\r\n";
inline constexpr char kConfigEnding[] =
    "Could not find YEARGATE.CFG. This file MUST be in the same\r\n"
    "directory as YEARGATE.EXE!\r\n";
inline constexpr char kPassEnding[] =
    "Could not find TRIBBS.SYS. Make sure your path information is\r\n"
    "correct in YEARGATE.CFG.\r\n";
inline constexpr char kNotManagedEnding[] = "User is set at the correct security level\r\n";

enum class Ending { kDone, kNotManaged, kConfig, kPass, kOther };

struct Screen {
  Ending ending = Ending::kOther;
  int reports = 0;  // untrapped reports after the ending
};

inline bool IsReport(std::string_view s) {
  // CR LF, a text, " in line No line number in module YEARGT1  at address ",
  // eight hexadecimal digits around a colon, CR LF.
  const std::string_view middle = " in line No line number in module YEARGT1  at address ";
  if (s.size() < 2 + middle.size() + 9 + 2 || s.substr(0, 2) != "\r\n") return false;
  if (s.substr(s.size() - 2) != "\r\n") return false;
  size_t m = s.find(middle);
  if (m == std::string_view::npos || m < 3) return false;
  std::string_view address = s.substr(m + middle.size(), s.size() - 2 - m - middle.size());
  if (address.size() != 9 || address[4] != ':') return false;
  for (size_t i = 0; i < 9; ++i) {
    if (i != 4 && !std::isxdigit(static_cast<unsigned char>(address[i]))) return false;
    if (i != 4 && std::islower(static_cast<unsigned char>(address[i]))) return false;
  }
  return true;
}

inline Screen ReadScreen(std::string_view out) {
  Screen screen;
  if (out.substr(0, std::string_view(kBannerText).size()) != kBannerText) return screen;
  out.remove_prefix(std::string_view(kBannerText).size());
  const std::pair<Ending, std::string_view> endings[] = {
      {Ending::kConfig, kConfigEnding},
      {Ending::kPass, kPassEnding},
      {Ending::kNotManaged, kNotManagedEnding},
  };
  screen.ending = Ending::kDone;
  for (const auto& [ending, text] : endings) {
    if (out.substr(0, text.size()) == text) {
      screen.ending = ending;
      out.remove_prefix(text.size());
      break;
    }
  }
  // Reports follow, each "\r\n...\r\n".
  while (!out.empty()) {
    size_t end = out.find("\r\n", 2);
    if (end == std::string_view::npos || !IsReport(out.substr(0, end + 2))) {
      screen.ending = Ending::kOther;
      return screen;
    }
    ++screen.reports;
    out.remove_prefix(end + 2);
  }
  return screen;
}

// --- What the run must end in, worked out apart from the door ---------------

// The ending and level a run without failures comes to; `known` is false
// where the drop directory is not plainly the node directory.
struct Expected {
  bool known = false;
  Ending ending = Ending::kOther;
  bool logs = false;  // the run logs `level`
  std::string level;
};

inline float Piece(const std::string& text, bool last, int& error) {
  std::string two = text.size() <= 2 ? text : last ? text.substr(text.size() - 2) : text.substr(0, 2);
  reference::Number n = reference::TextToNumber(two);
  if (n.error == 0) {
    reference::Single s = reference::NarrowToSingle(n.value);
    if (s.error == 0) return s.value;
    n.error = s.error;
  }
  if (error == 0) error = n.error;
  return 0;
}

inline bool WholeBetween(float v, float low, float high) {
  return v >= low && v <= high && static_cast<float>(static_cast<int>(v)) == v;
}

inline Expected ExpectedRun(const DoorInput& in, const std::string& today) {
  Expected e;
  e.known = true;
  e.ending = Ending::kConfig;
  if (!in.config) return e;
  // A configuration without any CR before its first 1Ah is read with each
  // LF as CR LF.
  std::string config_bytes = *in.config;
  size_t data_end = std::min(config_bytes.find('\x1A'), config_bytes.size());
  if (config_bytes.substr(0, data_end).find('\r') == std::string::npos) {
    std::string converted;
    for (size_t i = 0; i < data_end; ++i) {
      if (config_bytes[i] == '\n') converted += '\r';
      converted += config_bytes[i];
    }
    config_bytes = converted + config_bytes.substr(data_end);
  }
  reference::FieldData config(config_bytes);
  using K = reference::FieldKind;
  const K kinds[] = {K::kText, K::kText, K::kInt32, K::kSingle, K::kSingle, K::kText, K::kText};
  reference::Field f[7];
  for (int i = 0; i < 7; ++i) {
    f[i] = config.Read(kinds[i]);
    if (f[i].error != 0) return e;
  }
  // A level text that would break the drop file is refused: one holding a
  // line end or 1Ah, or a FailLevel the 1Ah cut with more on its line.
  constexpr std::string_view kBreaking("\r\n\x1A", 3);
  if (f[5].text.find_first_of(kBreaking) != std::string::npos ||
      f[6].text.find_first_of(kBreaking) != std::string::npos) {
    return e;
  }
  // The FailLevel was cut where the reader met the end of the data looking
  // for its end: not after a line end or a comma, which end a field there.
  size_t mark = config_bytes.find('\x1A');
  if (mark != std::string::npos && config.position() == mark && mark > 0 &&
      std::string_view("\r\n,").find(config_bytes[mark - 1]) == std::string_view::npos) {
    size_t line_end = std::min(config_bytes.find_first_of("\r\n", mark), config_bytes.size());
    for (size_t i = mark + 1; i < line_end; ++i) {
      char c = config_bytes[i];
      if (c != ' ' && c != '\t' && c != '\x1A') return e;
    }
  }
  if (f[0].text != kNodeDir) {
    e.known = false;
    return e;
  }
  float limit1 = static_cast<float>(f[3].number), limit2 = static_cast<float>(f[4].number);
  const std::string& pass = f[5].text;
  const std::string& fail = f[6].text;

  e.ending = Ending::kPass;
  if (!in.drop) return e;
  const std::string& file = *in.drop;
  std::vector<Line> lines = SplitDropLines(file);
  DropKind kind = KindOf(file, lines);
  if (kind == DropKind::kTooShort) return e;
  // Raw field texts over 32,766 bytes are error 5: every field of a
  // standard file, the three lines the door reads of any other.
  auto raw_length = [&](std::string_view content, bool skip_spaces) {
    std::string raw = WithoutNuls(content);
    size_t from = skip_spaces ? std::min(raw.find_first_not_of(' '), raw.size()) : 0;
    return raw.size() - from;
  };
  if (kind == DropKind::kStandard) {
    for (size_t n = 1; n <= kLines; ++n) {
      std::string_view content = std::string_view(file).substr(lines[n - 1].start, lines[n - 1].length);
      if (n == kSplitLine) {
        size_t comma = content.find(',');
        if (raw_length(content.substr(0, comma), true) > reference::kLongestRawField ||
            raw_length(content.substr(comma + 1), true) > reference::kLongestRawField) {
          return e;
        }
      } else if (raw_length(content, true) > reference::kLongestRawField) {
        return e;
      }
    }
    // A last line of blanks with no line end gives no 53rd field.
    const Line& last = lines[kLines - 1];
    std::string_view last_content = std::string_view(file).substr(last.start, last.length);
    if (last.end == 0 && last_content.find_first_not_of(' ') == std::string_view::npos) return e;
  } else {
    for (int n : {kNameLine, kLevelLine, kBirthDateLine}) {
      const Line& l = lines[static_cast<size_t>(n - 1)];
      std::string_view content = std::string_view(file).substr(l.start, l.length);
      if (raw_length(content, false) > reference::kLongestRawField) return e;
    }
  }
  std::string level = LineText(file, lines[kLevelAt]);
  std::string birth = LineText(file, lines[kBirthAt]);

  // The age rule, in single precision, with the century mended and an
  // unknown birth date failing every gate.
  int error = 0;
  float this_year = Piece(today, true, error);
  float this_month = Piece(today, false, error);
  float birth_year = Piece(birth, true, error);
  float birth_month = Piece(birth, false, error);
  if (error != 0) return e;
  // In the birth month the birthday counts from its day (characters 4 and 5
  // when characters 1, 2, 4 and 5 are digits); an unreadable day is not
  // reached.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  bool day_known = birth.size() >= 5 && digit(birth[0]) && digit(birth[1]) && digit(birth[3]) &&
                   digit(birth[4]);
  int birth_day = day_known ? (birth[3] - '0') * 10 + (birth[4] - '0') : 0;
  int this_day = (today[3] - '0') * 10 + (today[4] - '0');
  if (this_month < birth_month ||
      (this_month == birth_month && (!day_known || this_day < birth_day))) {
    this_year = this_year - 1.0f;
  }
  float age = this_year - birth_year;
  if (age < 0.0f) age = age + 100.0f;
  if (level != pass && level != fail) {
    e.ending = Ending::kNotManaged;
    return e;
  }
  bool known_birth = WholeBetween(birth_month, 1, 12) && WholeBetween(birth_year, 0, 99);
  bool passed;
  if (!known_birth) {
    passed = false;
  } else if (limit1 == 0.0f) {
    passed = age >= limit2;
  } else if (limit2 == 0.0f) {
    passed = age <= limit1;
  } else {
    passed = limit1 <= age && age <= limit2;
  }
  e.level = passed ? pass : fail;
  // A read-only drop file is not replaced, and then nothing is logged.
  e.logs = !in.read_only_drop;
  e.ending = in.read_only_drop ? Ending::kPass : Ending::kDone;
  return e;
}

// --- The run and its checks --------------------------------------------------

inline std::string TodayFor(const DosDate& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", d.month, d.day, d.year);
  return text;
}

// Where appended text starts: the first 1Ah of the last 128 bytes, or the end.
inline size_t AppendSpot(std::string_view log) {
  size_t from = log.size() > 128 ? log.size() - 128 : 0;
  size_t z = log.find('\x1A', from);
  return z == std::string_view::npos ? log.size() : z;
}

inline std::string Appended(std::string_view log, std::string_view line) {
  size_t at = AppendSpot(log);
  std::string out(log.substr(0, at));
  out += line;
  if (at + line.size() < log.size()) out += log.substr(at + line.size());
  return out;
}

// Empty when the run left what it may; otherwise what it did not.
// `seen`, when given, gets the ending the screen showed.
inline std::string CheckDoorRun(std::string_view input, Ending* seen = nullptr) {
  DoorInput in = ParseDoorInput(input);
  FakeHost platform;
  platform.console.date = in.date;
  FakeDisk& disk = platform.disk();
  disk.SetCurrentDirectory('C', "BBS");
  disk.MakeDirectory(kNodeDir);
  if (in.config) disk.PutFile(kConfigPath, *in.config);
  if (in.drop) disk.PutFile(kDropPath, *in.drop, in.read_only_drop ? kAttrReadOnly : 0);
  if (in.log) disk.PutFile(kLogPath, *in.log);
  if (in.fault) {
    const HostResult results[] = {
        HostResult::Error(kDosAccessDenied),        HostResult::Error(kDosFileNotFound),
        HostResult::Error(kDosPathNotFound),        HostResult::Error(kDosNoHandles),
        HostResult::Error(kDosSharingViolation),    HostResult::Error(kDosLockViolation),
        HostResult::Error(kDosCannotMake),          HostResult::Critical(kCritWriteProtected),
        HostResult::Critical(kCritNotReady),        HostResult::Critical(kCritGeneralFailure),
        HostResult::Critical(kCritNotReady, false), HostResult::Error(1),
    };
    FaultPlan& faults = platform.faults();
    if (in.fault_op == HostOp::kWrite && in.fault_kind >= 10) {
      faults.ShortWrite(in.fault_kind - 10, in.fault_nth);  // a full disk
    } else {
      faults.Fail(in.fault_op, results[in.fault_kind % std::size(results)], in.fault_nth);
    }
  }
  std::map<std::string, std::string> before;
  for (const auto& [key, file] : disk.files) before[key] = file->bytes;

  int code = RunDoor(platform.files, platform.console);

  std::string what = "run of " + Escaped(input);
  Screen screen = ReadScreen(platform.console.stdout_bytes);
  if (seen != nullptr) *seen = screen.ending;
  if (screen.ending == Ending::kOther) {
    return what + ": the screen shows \"" + Escaped(platform.console.stdout_bytes) + "\"";
  }
  if (code != (screen.reports > 0 ? 255 : 0)) {
    return what + ": exit code " + std::to_string(code) + " with " +
           std::to_string(screen.reports) + " reports";
  }
  if (!in.fault && screen.reports > 0) return what + ": a report without a failure";
  if (disk.OpenHandles() != 0) return what + ": handles left open";

  // Only the log and the temporary file may be new; the configuration never
  // changes. The temporary file is the node's lock, made before DOOR.SYS is
  // opened, in whatever directory DropFileDir names: a failure in the run's
  // own clean-up may leave it there, as a killed run would.
  const std::string_view temp_leaf = "\\DOORFILE.TMP";
  for (const auto& [key, file] : disk.files) {
    const bool temp = key == kTempPath || (in.fault && key.ends_with(temp_leaf));
    if (before.count(key) == 0 && key != kLogPath && !temp) {
      return what + ": made " + key;
    }
  }
  auto now = [&](const char* path) { return disk.Bytes(path); };
  if (in.config && now(kConfigPath) != in.config) return what + ": the configuration changed";
  if (!in.config && now(kConfigPath)) return what + ": a configuration appeared";

  // DOOR.SYS: there as before, and either as it was or rewritten whole.
  std::optional<std::string> drop = now(kDropPath);
  if (drop.has_value() != in.drop.has_value()) return what + ": DOOR.SYS came or went";
  std::optional<std::string> log = now(kLogPath);
  std::string old_log = in.log.value_or("");
  bool log_line = log && *log != old_log;
  if (!in.log && log && !log->empty()) log_line = true;
  if (!in.drop) {
    if (log != in.log) return what + ": the log changed without a drop file";
    return {};
  }
  std::vector<Line> lines = SplitDropLines(*in.drop);
  DropKind kind = KindOf(*in.drop, lines);
  bool changed = *drop != *in.drop;
  if ((changed || log_line) && kind == DropKind::kTooShort) {
    return what + ": a short drop file was taken";
  }
  std::string level;
  if (log_line) {
    // The line names the caller and the level the rewritten file holds.
    std::string name = LineText(*in.drop, lines[9]);
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::string prefix = name + " has been set to Sec. level ";
    std::string suffix = " on " + TodayFor(in.date) + ".\r\n";
    size_t at = AppendSpot(old_log);
    std::string_view added = std::string_view(*log).substr(std::min(at, log->size()));
    // The level may hold anything, a line end too: the line is the one that
    // leaves the log as the append rule makes it.
    bool found = false;
    if (added.substr(0, prefix.size()) == prefix) {
      for (size_t end = added.find(suffix, prefix.size()); end != std::string_view::npos;
           end = added.find(suffix, end + 1)) {
        std::string_view line = added.substr(0, end + suffix.size());
        if (*log == Appended(old_log, line)) {
          level = std::string(line.substr(prefix.size(), end - prefix.size()));
          found = true;
          break;
        }
      }
    }
    if (!found) return what + ": the log got \"" + Escaped(added) + "\"";
  } else if (log && *log != old_log) {
    return what + ": the log changed";
  }
  // The log tells the truth: DOOR.SYS changed exactly when the line was
  // added, and the failure message only with both as they were.
  // (A level set to what it was rewrites the same bytes.)
  if (changed && !log_line) return what + ": DOOR.SYS rewritten without a log line";
  if (log_line && !changed && Rewritten(*in.drop, kind, level) != *in.drop) {
    return what + ": a log line without DOOR.SYS rewritten";
  }
  if (screen.ending == Ending::kPass && (changed || log_line)) {
    return what + ": the door-pass message after the files changed";
  }
  // The run's own DOORFILE.TMP never outlives it.
  if (!in.fault && now(kTempPath)) return what + ": DOORFILE.TMP left behind";
  if (changed) {
    std::optional<std::string> held = LevelOfRewrite(*in.drop, kind, *drop);
    if (!held) return what + ": DOOR.SYS rewritten as \"" + Escaped(*drop) + "\"";
    if (*held != level) return what + ": DOOR.SYS holds another level than logged";
  }

  // What each ending leaves, when nothing failed underneath.
  if (!in.fault) {
    Expected expected = ExpectedRun(in, TodayFor(in.date));
    if (expected.known && expected.ending != screen.ending) {
      return what + ": ending " + std::to_string(static_cast<int>(screen.ending)) +
             ", expected " + std::to_string(static_cast<int>(expected.ending));
    }
    if (expected.known && expected.logs != log_line) {
      return what + ": a log line " + (log_line ? "where none was due" : "missing");
    }
    if (expected.known && log_line && level != expected.level) {
      return what + ": level \"" + Escaped(level) + "\", expected \"" +
             Escaped(expected.level) + "\"";
    }
    bool temp = now(kTempPath).has_value();
    switch (screen.ending) {
      case Ending::kConfig:
        if (changed || log_line || temp || (!in.log && log)) {
          return what + ": the configuration ending touched files";
        }
        break;
      case Ending::kNotManaged:
        if (changed || log_line) {
          return what + ": the not-managed ending touched files";
        }
        break;
      case Ending::kDone:
        if (!log_line || temp) return what + ": a normal end without a log line";
        if (*drop != Rewritten(*in.drop, kind, level)) return what + ": DOOR.SYS not rewritten";
        break;
      case Ending::kPass:
        if (changed) return what + ": the door-pass ending changed DOOR.SYS";
        break;
      case Ending::kOther:
        break;
    }
  }
  return {};
}

}  // namespace yg::fuzz

#endif  // YEARGATE_FUZZ_DOOR_HARNESS_H_
