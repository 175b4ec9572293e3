/*
 * Turns the reports of a call into one JSON text. FormatJson has Directory build an object for
 * each checked directory, Directory fills it from the smaller builders, and a single dump at the
 * end writes the tree out. Three converters stand between report bytes and JSON, chosen by where
 * the bytes come from: code page 437 for DOS text, HostTextAsUtf8 for host paths, WordsAsUtf8 for
 * the report's sentences. The choice matters because that dump throws on a string that is not
 * UTF-8. A part the report does not hold becomes null or an empty array, so a reader finds the
 * same fields whether or not the directory was entered.
 */
#include "check/check_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "check/check_report.h"
#include "errors/error_text.h"
#include "platform/cp437.h"

namespace yg {

namespace {

// Fields in the order the manual page gives them.
using json = nlohmann::ordered_json;

#ifndef _WIN32
// The length of the well-formed UTF-8 sequence at the start of `s`
// (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF), or 0.
size_t Utf8Sequence(std::string_view s) {
  // Reads bytes as unsigned, since a plain char may be signed and the range tests below would then
  // fail for 80h and up. `s` must not be empty: the first byte is read without a test.
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  // The lead byte gives the length. C0h and C1h could only start overlong forms and F5h and up
  // would pass U+10FFFF, so they get 0, as does a continuation byte standing alone.
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
  }
  // At least two bytes are known to be there by now. Four lead bytes narrow the range of the
  // second: after E0h and F0h a low one means an overlong form, after EDh a high one means a
  // surrogate (ED A0 80), and after F4h a high one passes U+10FFFF (F4 90 80 80).
  const unsigned char second = at(1);
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
      (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return n;
}
#endif

// The report's own words, values in them already escaped as the report
// shows them; host bytes in them are taken as HostTextAsUtf8 takes them,
// but for a backslash, which the words' escapes already account for.
std::string WordsAsUtf8(std::string_view words) {
#ifdef _WIN32
  return DosTextAsUtf8(words);
#else
  std::string out;
  for (size_t i = 0; i < words.size();) {
    const size_t n = Utf8Sequence(words.substr(i));
    if (n == 0) {
      // Handing over a single byte keeps the backslash rule of HostTextAsUtf8 out of play, as that
      // rule needs to see an "x" behind the backslash. E9h alone comes back as the four characters
      // \xE9.
      out += HostTextAsUtf8(words.substr(i, 1));
      ++i;
    } else {
      out.append(words.substr(i, n));
      i += n;
    }
  }
  return out;
#endif
}

json Words(std::string_view words) { return WordsAsUtf8(words); }
json DosText(std::string_view bytes) { return DosTextAsUtf8(bytes); }
// A DOS name with DOS's separator, as the report shows it.
json DosName(std::string_view name) {
  // Works on a copy, since the view cannot be changed. Replacing before the conversion is sound
  // because in code page 437 a byte is a whole character, so 2Fh is never part of a longer one.
  std::string dos(name);
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return DosTextAsUtf8(dos);
}
json HostText(std::string_view bytes) { return HostTextAsUtf8(bytes); }
// For fields where an empty string in the report stands for nothing known; programs then test for
// null alone.
json HostTextOrNull(std::string_view bytes) {
  return bytes.empty() ? json(nullptr) : HostText(bytes);
}
// JSON has no form for infinity or NaN, so these become null in the tree itself.
json NumberOrNull(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// The keys here and in the functions below are what programs compare against, so renaming an
// enumerator must not change its string. The switches have no default, which lets a compiler warn
// about an enumerator without a case; the return behind them serves values outside the enum.
const char* StepKey(CheckStep step) {
  switch (step) {
    case CheckStep::kOpenConfig: return "open_config";
    case CheckStep::kReadConfig: return "read_config";
    case CheckStep::kReadEntry: return "read_entry";
    case CheckStep::kCheckLevel: return "check_level";
    case CheckStep::kLockNode: return "lock_node";
    case CheckStep::kOpenDrop: return "open_drop";
    case CheckStep::kOpenTemp: return "open_temp";
    case CheckStep::kOpenLog: return "open_log";
    case CheckStep::kReadDrop: return "read_drop";
    case CheckStep::kAgeRule: return "age_rule";
    case CheckStep::kWriteTemp: return "write_temp";
    case CheckStep::kWriteLog: return "write_log";
    case CheckStep::kReplace: return "replace";
  }
  return "";
}

// Returns json and not a C string, so that kNone can be a real null instead of an empty key.
json ReasonKey(Reason reason) {
  switch (reason) {
    case Reason::kNone: return nullptr;
    case Reason::kMemory: return "memory";
    case Reason::kForeignLink: return "foreign_link";
    case Reason::kNotRegular: return "not_regular";
    case Reason::kTooLarge: return "too_large";
    case Reason::kReadOnly: return "read_only";
    case Reason::kLockHeld: return "lock_held";
    case Reason::kImmutable: return "immutable";
    case Reason::kAppendOnly: return "append_only";
    case Reason::kKeptByOwner: return "kept_by_owner";
    case Reason::kWriteOnly: return "write_only";
    case Reason::kNoSpace: return "no_space";
    case Reason::kDirectory: return "directory";
    case Reason::kFileSizeLimit: return "file_size_limit";
    case Reason::kQuota: return "quota";
    case Reason::kLockFile: return "lock_file";
  }
  return nullptr;
}

const char* RoleKey(FileRole role) {
  switch (role) {
    case FileRole::kConfig: return "configuration";
    case FileRole::kDrop: return "drop_file";
    case FileRole::kTemp: return "temporary_file";
    case FileRole::kLog: return "log";
  }
  return "";
}

const char* VerdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::kLevelSet: return "level_set";
    case Verdict::kNotManaged: return "not_managed";
    case Verdict::kConfigHandler: return "configuration_handler";
    case Verdict::kDoorPassHandler: return "door_pass_handler";
    case Verdict::kUntrapped: return "untrapped";
  }
  return "";
}

const char* LayoutKey(DropFileLayout::Kind kind) {
  switch (kind) {
    case DropFileLayout::Kind::kStandard: return "standard";
    case DropFileLayout::Kind::kLineByLine: return "line_by_line";
    case DropFileLayout::Kind::kTooShort: return "too_short";
  }
  return "";
}

json Entry(const ConfigEntryRead& e) {
  // A braced list of pairs that start with a string becomes a JSON object. Of "text" and "value"
  // the one that does not fit the entry's type is null, while "shown" is filled for both types.
  return {{"number", e.number},
          {"name", e.name},
          {"numeric", e.numeric},
          {"text", e.numeric ? json(nullptr) : DosText(e.text)},
          {"value", e.numeric ? NumberOrNull(e.value) : json(nullptr)},
          {"shown", e.numeric ? ShowNumber(e.value, !e.integer) : ShowText(e.text)}};
}

json File(const FileFacts& f) {
  json several = json::array();
  for (const std::string& p : f.several) several.push_back(HostText(p));
  // Attributes count only for a file that exists; without that test, leftover bits could report a
  // missing file as a directory or as read-only. The explicit json(...) in the conditionals gives
  // both branches one type.
  return {{"role", RoleKey(f.role)},
          {"given", DosText(f.given)},
          {"canonical", f.canonical.empty() ? json(nullptr) : DosName(f.canonical)},
          {"host_path", HostTextOrNull(f.host_path)},
          {"exists", f.exists},
          {"directory", f.exists && (f.attributes & kAttrDirectory) != 0},
          {"read_only", f.exists && (f.attributes & kAttrReadOnly) != 0},
          {"link", f.link},
          {"several", std::move(several)},
          {"name_error", f.name_error == 0 ? json(nullptr)
                                           : json{{"number", f.name_error},
                                                  {"text", std::string(ErrorText(f.name_error))}}},
          {"status", Words(FileStatus(f))}};
}

// Takes the whole report as well, because the explanation from Why draws on it. The entry number
// is given for kReadEntry alone and is null for other steps.
json Failure(const CheckFailure& f, const CheckReport& r) {
  return {{"number", f.number},
          {"text", std::string(ErrorText(f.number))},
          {"file", DosName(f.file)},
          {"host_path", HostTextOrNull(f.host_path)},
          {"step", StepKey(f.step)},
          {"entry", f.step == CheckStep::kReadEntry ? json(f.entry) : json(nullptr)},
          {"operation", Operation(f)},
          {"why", Words(Why(f, r))},
          {"reason", ReasonKey(f.reason)},
          {"foreseen", f.predicted}};
}

json DropFile(const CheckReport& r) {
  if (!r.layout) return nullptr;
  const LineEnds& e = r.line_ends;
  // The line count is the sum over the kinds of ending, with unended text counted under `none`: 30
  // CRLF lines and one unended line give 31.
  return {{"bytes", r.drop_bytes},
          {"lines", e.crlf + e.lf + e.cr + e.none},
          {"line_ends", {{"crlf", e.crlf}, {"lf", e.lf}, {"cr", e.cr}, {"none", e.none}}},
          {"eof_byte", e.eof_byte},
          {"layout", LayoutKey(r.layout->kind)}};
}

json Age(const CheckReport& r) {
  if (!r.decision) return nullptr;
  const AgeDecision& d = *r.decision;
  // "birthday_reached" is the report's flag turned round: year_before_birthday true gives false
  // here.
  return {{"years", NumberOrNull(d.Age)},
          {"birth_known", d.birth_known},
          {"birthday_reached", !d.year_before_birthday},
          {"century_added", d.century_added}};
}

json Level(const CheckReport& r) {
  // Needs both the decision and the caller, since the current level comes from one and the new
  // level from the other. For an unmanaged caller the new level, the pass and the rule row are
  // null, so they cannot be taken for a result. The log line is given only under kLevelSet.
  if (!r.decision || !r.caller) return nullptr;
  const AgeDecision& d = *r.decision;
  return {{"current", DosText(r.caller->level)},
          {"managed", d.managed},
          {"new", d.managed ? DosText(d.level) : json(nullptr)},
          {"passed", d.managed ? json(d.passed) : json(nullptr)},
          {"rule_row", d.managed ? json(d.table_row) : json(nullptr)},
          {"log_line", r.verdict == Verdict::kLevelSet ? DosText(LogLine(r)) : json(nullptr)}};
}

json Trouble(const CheckReport& r) {
  if (!r.drop_dir_trouble) return nullptr;
  const DirectoryTrouble& t = *r.drop_dir_trouble;
  // The last branch takes whatever is not one of the three kinds named, so a new kind would be
  // reported as "refused" until it gets a branch of its own.
  const char* kind = t.kind == DirectoryTrouble::Kind::kMissing       ? "missing"
                     : t.kind == DirectoryTrouble::Kind::kSeveral     ? "several"
                     : t.kind == DirectoryTrouble::Kind::kNotDirectory ? "not_directory"
                                                                       : "refused";
  json several = json::array();
  for (const std::string& p : t.several) several.push_back(HostText(p));
  // "may_enter" has three states: true, false, and null where it is unknown, as on Windows.
  return {{"kind", kind},
          {"at", HostText(t.at)},
          {"part", HostText(t.part)},
          {"path", HostTextOrNull(t.path)},
          {"several", std::move(several)},
          {"may_enter", t.may_enter ? json(*t.may_enter) : json(nullptr)},
          {"words", Words(DirectoryTroubleWords(t))}};
}

json Directory(const CheckedDirectory& c) {
  // An ordered_json object keeps the order of insertion, so the order of these pairs and of the
  // assignments below is the order of the output.
  json out = {{"directory", c.given.empty() ? json(nullptr) : HostText(c.given)},
              {"entered", c.report.has_value()},
              {"refused", c.refused.empty() ? json(nullptr) : Words(c.refused)},
              {"exit_status", c.exit_status}};
  // Null for a directory that was not entered. What follows must test `r` before using it and
  // still set its field.
  const CheckReport* r = c.report ? &*c.report : nullptr;
  json entries = json::array();
  json files = json::array();
  json warnings = json::array();
  json further = json::array();
  if (r != nullptr) {
    for (const ConfigEntryRead& e : r->entries) entries.push_back(Entry(e));
    for (const FileFacts& f : r->files) files.push_back(File(f));
    for (const std::string& w : r->warnings) warnings.push_back(Words(w));
    // The configuration's, without the "warning: " every one of them starts with.
    for (const std::string& w : r->config_warnings) {
      // The prefix is nine characters long: "warning: no rule" becomes "no rule".
      warnings.push_back(Words(w.starts_with("warning: ") ? w.substr(9) : w));
    }
    // Warnings among the apply lines are gathered here without their prefix, and also stay in
    // "apply" below with it, so that list remains complete.
    for (const std::string& line : r->apply) {
      if (line.starts_with("warning: ")) warnings.push_back(Words(line.substr(9)));
    }
    // Starts at 1 because the first failure is given as "error"; starting at 0 would report it
    // twice.
    for (size_t i = 1; i < r->failures.size(); ++i) further.push_back(Failure(r->failures[i], *r));
  }
  json apply = json::array();
  if (r != nullptr) {
    for (const std::string& line : r->apply) apply.push_back(Words(line));
  }
  const bool fails = r != nullptr && !r->failures.empty();
  std::string host_dir;
  if (r != nullptr && !r->files.empty()) {
    const std::string& host = r->files.front().host_path;
    // The directory of the first file, with its closing separator: "/srv/node1/A.CFG" gives
    // "/srv/node1/". Without a separator, npos + 1 wraps to 0, the result is empty and the field
    // becomes null.
    host_dir = host.substr(0, host.find_last_of("/\\") + 1);
  }
  out["current_directory"] =
      r == nullptr || r->current_directory.empty() ? json(nullptr) : DosName(r->current_directory);
  out["host_directory"] = HostTextOrNull(host_dir);
  out["drop_file_from"] = r == nullptr || r->drop_file_from.empty()
                              ? json(nullptr)
                              : json{{"file", HostText(r->drop_file_from)},
                                     {"read", r->drop_file_from_read}};
  out["account"] = r == nullptr ? json(nullptr)
                               : json{{"name", HostText(r->account.name)},
                                      {"id", HostTextOrNull(r->account.id)},
                                      {"root", r->account.superuser},
                                      {"as", HostTextOrNull(r->as_user)},
                                      {"words", Words(AccountWords(*r))}};
  // The report holds only the reason a log cannot be reached, so an empty reason means it can be.
  out["system_log"] = r == nullptr ? json(nullptr)
                                   : json{{"reachable", r->system_log_unreachable.empty()},
                                          {"why_not", HostTextOrNull(r->system_log_unreachable)}};
  out["file_size_limit"] =
      r == nullptr || !r->file_size_limit ? json(nullptr) : json(*r->file_size_limit);
  out["confinement"] = r == nullptr ? json(nullptr) : HostTextOrNull(r->confinement);
  out["drop_link_target"] = r == nullptr ? json(nullptr) : HostTextOrNull(r->drop_link_target);
  out["entries"] = std::move(entries);
  out["files"] = std::move(files);
  out["drop_directory_problem"] = r == nullptr ? json(nullptr) : Trouble(*r);
  out["drop_file"] = r == nullptr ? json(nullptr) : DropFile(*r);
  out["caller"] = r == nullptr || !r->caller
                      ? json(nullptr)
                      : json{{"name", DosText(r->caller->name)},
                             {"level", DosText(r->caller->level)},
                             {"birth_date", DosText(r->caller->birth_date)}};
  out["today"] = r == nullptr || r->today.empty() ? json(nullptr) : DosText(r->today);
  out["age"] = r == nullptr ? json(nullptr) : Age(*r);
  out["level"] = r == nullptr ? json(nullptr) : Level(*r);
  out["verdict"] = r == nullptr ? json(nullptr) : json(VerdictKey(r->verdict));
  out["warnings"] = std::move(warnings);
  // `fails` guards front(), which must not be called on an empty vector.
  out["error"] = fails ? Failure(r->failures.front(), *r) : json(nullptr);
  out["further_errors"] = std::move(further);
  out["apply"] = std::move(apply);
  return out;
}

}  // namespace

std::string DosTextAsUtf8(std::string_view bytes) {
  std::string out;
  // Only a lower bound: characters from 80h up take two or three bytes in UTF-8, and the string
  // grows as needed.
  out.reserve(bytes.size());
  for (char b : bytes) {
    const unsigned char c = static_cast<unsigned char>(b);
    // Bytes below 80h skip the glyph table, so a tab stays a tab. 82h goes through it and comes
    // out as U+00E9.
    AppendUtf8(out, c < 0x80 ? c : Cp437Glyph(c));
  }
  return out;
}

std::string HostTextAsUtf8(std::string_view bytes) {
#ifdef _WIN32
  return DosTextAsUtf8(bytes);
#else
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = Utf8Sequence(bytes.substr(i));
    // A backslash is well-formed UTF-8 by itself, so it needs this test of its own. In `/a\xb` the
    // backslash turns into \x5C and the "xb" is copied, giving `/a\x5Cxb`; a "\x" in the result
    // thus always starts an escape.
    const bool escape_start = bytes[i] == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'x';
    if (n == 0 || escape_start) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
      // Moves on by one byte even when a longer sequence was broken, so well-formed text right
      // after a bad byte is still found and kept.
      ++i;
      continue;
    }
    out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
#endif
}

std::string FormatJson(const std::vector<CheckedDirectory>& directories, int exit_status,
                       std::string_view version) {
  json list = json::array();
  for (const CheckedDirectory& c : directories) list.push_back(Directory(c));
  json doc = {{"format", 1},
              {"program", "yeargate-check"},
              {"version", std::string(version)},
              {"exit_status", exit_status},
              {"directories", std::move(list)}};
  return doc.dump(2, ' ', false, json::error_handler_t::strict) + "\n";
}

}  // namespace yg
