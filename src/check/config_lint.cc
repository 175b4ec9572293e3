/*
 * Reads the configuration by the door's own field rules and warns about entries that load but may
 * not mean what the sysop intended. ReadConfigEntries splits the bytes into entries with their
 * values, lines and positions, and stops at the first one the door would refuse. LintConfig hands
 * that reading to one function per kind of slip; each appends to a shared list, which is then put
 * in file order. Since a reading can be short, these functions check how many entries there are
 * before they index them. LintMissingConfig works from file names alone, and GateOpen from the
 * finished warnings.
 */
#include "check/config_lint.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "check/check_report.h"
#include "door/config.h"
#include "text/field_reader.h"
#include "text/number.h"
#include "text/shown_text.h"

namespace yg {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The line a position is on, from 1: CR LF, CR and LF each end one.
int LineOf(std::string_view data, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos && i < data.size(); ++i) {
    if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// The text of the line that holds `pos`, from `pos` on when `from_pos`.
std::string_view LineAt(std::string_view data, size_t pos, bool from_pos = false) {
  // The result is a view into `data`, which must outlive it. `pos` may equal the size, which gives
  // an empty tail, but must not pass it, or substr throws.
  size_t start = pos;
  while (!from_pos && start > 0 && !IsLineEnd(data[start - 1])) --start;
  size_t end = pos;
  while (end < data.size() && !IsLineEnd(data[end])) ++end;
  return data.substr(start, end - start);
}

// Takes off blanks and tabs but not line ends. Text made of nothing else comes back empty.
std::string_view Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// After a field that ended at a quote, a blank or the end of the data:
// blanks, then a comma or a line end that belongs to it.
size_t AfterField(std::string_view data, size_t at) {
  while (at < data.size() && data[at] == ' ') ++at;
  // Just one separator is taken. After "18 " in "18 years" nothing is skipped and the next read
  // starts at the y; in "18 \r\n20" the CR LF goes too and it starts at the 2. A second comma or
  // line end is left for the next field.
  if (at < data.size() && data[at] == ',') return at + 1;
  if (at < data.size() && data[at] == '\r') {
    ++at;
    if (at < data.size() && data[at] == '\n') ++at;
  }
  return at;
}

// One field from `at` by the door's field rules (text/field_reader.cc):
// its raw text and where the next read begins; nullopt at the end of the
// data, where the door's read fails.
struct RawField {
  // `start` is the first byte after leading blanks, while `end` lies past the separator, where the
  // next read begins. The bytes between them are therefore not the same as `raw`.
  size_t start = 0;
  size_t end = 0;
  std::string raw;
};
std::optional<RawField> ScanField(std::string_view data, size_t at, bool text_field) {
  while (at < data.size() && data[at] == ' ') ++at;
  // Blanks alone up to the end of the data count as no field at all, not as an empty one.
  if (at == data.size()) return std::nullopt;
  RawField field;
  field.start = at;
  // Inside quotes commas and line ends are kept and NULs dropped; without a closing quote the
  // field runs to the end of the data. `raw` keeps the opening quote but not the closing one. In a
  // numeric field a quote is an ordinary byte.
  if (text_field && data[at] == '"') {
    field.raw += '"';
    ++at;
    while (at < data.size() && data[at] != '"') {
      if (data[at] != '\0') field.raw += data[at];
      ++at;
    }
    if (at < data.size()) ++at;
    field.end = AfterField(data, at);
    return field;
  }
  // A CR ends the field unless it follows a line feed; then it is dropped and reading goes on.
  // Text fields drop the line feeds themselves, numeric ones keep them in `raw`.
  bool after_lf = false;
  for (;;) {
    if (at == data.size()) break;
    char b = data[at++];
    if (b == '\r' && !after_lf) {
      if (at < data.size() && data[at] == '\n') ++at;
      field.end = at;
      return field;
    }
    if (b == ',') {
      field.end = at;
      return field;
    }
    // A blank ends a number but is part of a text. So "0 18" gives two numeric entries, while a
    // text keeps the blanks inside it and after it.
    if (b == ' ' && !text_field) break;
    if (b == '\n') {
      if (!text_field) field.raw += b;
      after_lf = true;
    } else if (b == '\r') {
      after_lf = false;  // a CR right after line feeds is dropped
    } else if (b != '\0') {
      field.raw += b;
      after_lf = false;
    }
  }
  // Reached at the end of the data or after the blank that ended a number. The returns above have
  // already taken their comma or line end; here it may still lie ahead.
  field.end = AfterField(data, at);
  return field;
}

// A numeric field's value as the door stores it, or nullopt for the
// errors that stop the door.
std::optional<double> NumberValue(std::string_view raw, NumberTarget target) {
  // A number can fail twice: in the scan, or when its value does not fit the type the door stores
  // it in. The narrowed value is returned, so later comparisons see what the door compares,
  // rounding included.
  ScanResult scanned = ScanNumberCore(raw);
  if (scanned.error != 0) return std::nullopt;
  if (target == NumberTarget::kSingle) {
    SingleResult single = NarrowToSingleCore(scanned.value);
    if (single.error != 0) return std::nullopt;
    return single.value;
  }
  Int32Result whole = NarrowToInt32Core(scanned.value);
  if (whole.error != 0) return std::nullopt;
  return whole.value;
}

// `index` counts from 0 and must be inside kConfigEntries; it is not checked here.
std::string Name(size_t index) { return kConfigEntries[index].name; }

std::string LineWords(int line) { return "line " + std::to_string(line); }

// A line of 0 means the warning belongs to no line: the message then leaves out the place and the
// raw text, though `raw` is still stored.
ConfigWarning Warn(ConfigWarningKind kind, int line, std::string_view raw, std::string text) {
  std::string where = line > 0 ? LineWords(line) + " " + ShowText(raw) + ": " : "";
  return {kind, line, std::string(raw), "warning: " + where + text};
}

// Digits, with at most one point among them: what a sysop means by an age.
bool PlainNumber(std::string_view text) {
  // At least one digit is required, so "" and "." fail, while "18", "18." and ".5" pass. A sign,
  // an exponent or a second point fails too.
  bool digits = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// The UTF-16 a Windows editor writes as "Unicode": a byte-order mark, or a
// NUL beside nearly every ASCII byte of the first line.
bool LooksUtf16(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  // At most 64 bytes, rounded down to whole pairs; under two pairs there is too little to judge.
  size_t n = std::min<size_t>(bytes.size(), 64) & ~size_t{1};
  if (n < 4) return false;
  int odd_nuls = 0;
  int even_nuls = 0;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\0') ++(i % 2 == 0 ? even_nuls : odd_nuls);
  }
  int pairs = static_cast<int>(n / 2);
  // Three quarters of the pairs must have their NUL on the same side, and the other side none.
  // With 64 bytes that is 24 of 32 pairs, so a few characters beyond ASCII do not hide the
  // pattern.
  return std::max(odd_nuls, even_nuls) * 4 >= pairs * 3 && std::min(odd_nuls, even_nuls) == 0;
}

void AgeLimitWarnings(const ConfigReading& r, std::vector<ConfigWarning>& out) {
  for (size_t i = 3; i <= 4 && i < r.entries.size(); ++i) {
    const ConfigEntryAt& e = r.entries[i];
    // Goes back to the text of the line instead of the scanned field, because the scan ends at a
    // blank: for "18 years" it holds 18 and would look plain. The text is cut at a comma, which
    // begins another entry and is told by TwoEntryWarnings.
    std::string_view line = LineAt(r.data, e.start, true);
    std::string_view text = Trimmed(line.substr(0, std::min(line.find(','), line.size())));
    if (text.empty() || PlainNumber(text)) continue;
    std::string reads = "the door reads it as " + ShowNumber(e.value);
    if (e.value == 0) reads += " (not set)";
    // The next entry starts on the same line without a comma right before it, so a blank split the
    // text. With "18 years" as AgeLimit2, the door reads 18 and "years" becomes PassLevel.
    if (i + 1 < r.entries.size() && r.entries[i + 1].line == e.line &&
        r.data[r.entries[i + 1].start - 1] != ',') {
      // A blank ends a number: what follows is the next entry.
      const ConfigEntryAt& next = r.entries[i + 1];
      std::string_view rest = Trimmed(LineAt(r.data, next.start, true));
      reads = "the door reads " + ShowNumber(e.value) + ", and " + ShowText(rest) +
              " becomes the next entry, " + Name(i + 1) + ", so every entry after it moves up";
    }
    out.push_back(Warn(ConfigWarningKind::kAgeLimitNotNumber, e.line, text,
                       Name(i) + " is not a plain number: " + reads +
                           "; write the age in digits alone"));
  }
}

void BothZeroWarning(const ConfigReading& r, std::vector<ConfigWarning>& out) {
  // Tests the values the door reads, not the text, so anything read as 0 counts. Both limits must
  // have been read, hence at least five entries.
  if (r.entries.size() < 5 || r.entries[3].value != 0 || r.entries[4].value != 0) return;
  const ConfigEntryAt& one = r.entries[3];
  const ConfigEntryAt& two = r.entries[4];
  std::string_view raw1 = Trimmed(LineAt(r.data, one.start, true));
  std::string_view raw2 = Trimmed(LineAt(r.data, two.start, true));
  std::string raw = std::string(raw1) + "\n" + std::string(raw2);
  // GateOpen looks for this kind, so dropping or renaming it changes that answer too.
  out.push_back({ConfigWarningKind::kBothLimitsZero, one.line, raw,
                 "warning: " + LineWords(one.line) + " " + ShowText(raw1) + " and " +
                     LineWords(two.line) + " " + ShowText(raw2) +
                     ": AgeLimit1 and AgeLimit2 are both 0 (not set), so every age passes: "
                     "every caller at a managed level with a known birth date gets PassLevel"});
}

// Two entries' lines, as "line 4 "18" and line 5 "0"", and their raw texts.
struct TwoLines {
  std::string words;
  std::string raw;
};
// Both indexes must be below the number of entries; the callers check this first. Each raw text
// runs from the entry to the end of its line.
TwoLines LinesOf(const ConfigReading& r, size_t first, size_t second) {
  const ConfigEntryAt& one = r.entries[first];
  const ConfigEntryAt& two = r.entries[second];
  std::string_view raw1 = Trimmed(LineAt(r.data, one.start, true));
  std::string_view raw2 = Trimmed(LineAt(r.data, two.start, true));
  return {LineWords(one.line) + " " + ShowText(raw1) + " and " + LineWords(two.line) + " " +
              ShowText(raw2),
          std::string(raw1) + "\n" + std::string(raw2)};
}

// The whole ages (0 to 99: the door takes the age modulo 100) up to `limit`.
std::string AgesUpTo(double limit) {
  // Ages are whole numbers, so a limit counts by its floor: 18.5 gives "ages 0 to 18" and 0.5
  // gives "age 0 alone". The limit must not be negative; the caller asks just for limits above 0.
  const double whole = std::floor(limit);
  if (whole >= 99) return "every age";
  if (whole == 0) return "age 0 alone";
  return "ages 0 to " + ShowNumber(whole);
}

// Limits that close the gate or turn it round: AgeLimit1 alone, read as
// "this age or older" when the door reads "this age or younger"; AgeLimit1
// above AgeLimit2, which no age lies between.
void LimitOrderWarnings(const ConfigReading& r, std::vector<ConfigWarning>& out) {
  if (r.entries.size() < 5) return;
  const double one = r.entries[3].value;
  const double two = r.entries[4].value;
  // An unset AgeLimit1 is the usual way to say "this age or older", and when both are 0
  // BothZeroWarning speaks.
  if (one == 0) return;
  const TwoLines lines = LinesOf(r, 3, 4);
  const std::string l1 = ShowNumber(one);
  if (two == 0 && one > 0) {
    const std::string passes = AgesUpTo(one);
    // Uses the same floor and the same bound of 99 as AgesUpTo, so the two halves of the message
    // fit together: with 18.5, ages 0 to 18 pass and ages above 18 fail.
    std::string fails = std::floor(one) >= 99 ? "no age fails"
                                              : "ages above " + ShowNumber(std::floor(one)) +
                                                    " get FailLevel";
    out.push_back({ConfigWarningKind::kOnlyAgeLimit1, r.entries[3].line, lines.raw,
                   "warning: " + lines.words +
                       ": only AgeLimit1 is set, and alone it is the highest age that passes: "
                       "the door gives PassLevel to " + passes + " and " + fails +
                       ". For \"" + l1 + " or older\" write 0 as AgeLimit1 and " + l1 +
                       " as AgeLimit2"});
  } else if (two != 0 && one > two) {
    // Here AgeLimit1 is strictly above AgeLimit2, as with 21 and 18. Equal limits give no warning,
    // since that one age still passes.
    const std::string l2 = ShowNumber(two);
    out.push_back({ConfigWarningKind::kLimitsCrossed, r.entries[3].line, lines.raw,
                   "warning: " + lines.words + ": AgeLimit1 (" + l1 + ") is above AgeLimit2 (" +
                       l2 + "): with both set the door passes the ages from AgeLimit1 up to "
                       "AgeLimit2, so no age passes and every managed caller gets FailLevel. "
                       "Write the lower age as AgeLimit1 and the higher as AgeLimit2 (" + l2 +
                       " and " + l1 + "), or 0 as AgeLimit1 for \"" + l2 + " or older\""});
  }
}

// One level for both outcomes: the age decides nothing.
void SameLevelsWarning(const ConfigReading& r, std::vector<ConfigWarning>& out) {
  // Compares the texts byte for byte, so "10" and "10" with a tab after it are different levels
  // here. The size test comes first and keeps the two indexes inside the list.
  if (r.entries.size() < 7 || r.entries[5].text != r.entries[6].text) return;
  const TwoLines lines = LinesOf(r, 5, 6);
  const std::string level = ShowText(r.entries[5].text);
  out.push_back({ConfigWarningKind::kSameLevels, r.entries[5].line, lines.raw,
                 "warning: " + lines.words + ": PassLevel and FailLevel are the same level, " +
                     level + ", so the age decides nothing: the door manages only callers at " +
                     level + " and gives them " + level + " again, whatever their age, and "
                     "leaves a caller at any other level alone. Make FailLevel the level the "
                     "BBS gives a new caller and PassLevel the level a caller old enough gets"});
}

void TwoEntryWarnings(const ConfigReading& r, std::vector<ConfigWarning>& out) {
  // The line last warned about. A line with three entries fits the test twice but gets one
  // warning, naming the first two.
  int warned = 0;
  for (size_t i = 1; i < r.entries.size(); ++i) {
    const ConfigEntryAt& e = r.entries[i];
    if (e.line != r.entries[i - 1].line || e.line == warned) continue;
    // `start` lies after any leading blanks, so step back over them to find what really separates
    // the entries. In "NODE1, r" the r has a blank before it, but the comma behind that blank
    // decides.
    size_t before = e.start;
    while (before > 0 && r.data[before - 1] == ' ') --before;
    if (before == 0 || r.data[before - 1] != ',') continue;  // a blank: told as an age limit
    warned = e.line;
    std::string_view line = LineAt(r.data, e.start);
    out.push_back(Warn(ConfigWarningKind::kTwoEntries, e.line, line,
                       "this line holds two entries, " + Name(i - 1) + " and " + Name(i) +
                           ": a comma ends an entry, so every entry after it moves up one "
                           "line; write one entry a line (a comma inside double quotes is "
                           "kept)"));
  }
}

void NeverReadWarning(const ConfigReading& r, std::vector<ConfigWarning>& out) {
  // With fewer than seven entries the door stopped early, so the text behind them is unread for
  // another reason.
  if (r.entries.size() < kConfigEntries.size()) return;
  size_t at = r.entries.back().end;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0' || IsLineEnd(c); };
  while (at < r.data.size() && blank(r.data[at])) ++at;
  if (at >= r.data.size()) return;
  int line = LineOf(r.data, at);
  // Past the seventh line, an empty line starts the sysop's notes (as in
  // the shipped example): only text right after the entries is a slip.
  if (line > static_cast<int>(kConfigEntries.size()) &&
      std::any_of(r.data.begin() + static_cast<std::ptrdiff_t>(r.entries.back().end),
                  r.data.begin() + static_cast<std::ptrdiff_t>(at), IsLineEnd)) {
    return;
  }
  std::string_view text = Trimmed(LineAt(r.data, at, true));
  int more = 0;
  for (size_t i = at; i < r.data.size(); ++i) {
    // Counts a line at the line end before its first byte. A CR followed by LF does not count, so
    // CR LF gives one, and empty lines give none.
    if (IsLineEnd(r.data[i]) && i + 1 < r.data.size() && !IsLineEnd(r.data[i + 1])) ++more;
  }
  std::string why;
  // Seven entries were used up before the eighth line, so some line held more than one. The value
  // taken as FailLevel is shown because it helps to find where the shift began.
  if (line <= static_cast<int>(kConfigEntries.size())) {
    why = "the door has read its seven entries by then (FailLevel is " +
          ShowText(r.entries.back().text) +
          "), so an entry before it took up more than its line or a line of its own";
  } else {
    why = "the door reads seven entries, one a line, and stops";
  }
  if (more > 0) why += "; " + std::to_string(more) + " more lines after it are not read either";
  out.push_back(Warn(ConfigWarningKind::kNeverRead, line, text, "this is never read: " + why));
}

void TrailingBlankWarnings(const ConfigReading& r, std::vector<ConfigWarning>& out) {
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const ConfigEntryAt& e = r.entries[i];
    // Numbers are left out, as a blank ends them and cannot become part of the value. The index is
    // valid for both lists, since entries are stored in the order of kConfigEntries without gaps.
    if (kConfigEntries[i].numeric || e.text.empty()) continue;
    char last = e.text.back();
    if (last != '\t' && last != ' ') continue;
    std::string trimmed(Trimmed(e.text));
    out.push_back(Warn(ConfigWarningKind::kTrailingBlank, e.line, e.text,
                       Name(i) + " ends in " + (last == '\t' ? "a tab" : "a blank") +
                           ", which the door keeps: it reads " + ShowText(e.text) + ", not " +
                           ShowText(trimmed) + "; remove it"));
  }
}

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping one row of the
// table. Before a pass, row[j] is the distance from the first i - 1 bytes of `a` to the first j of
// `b`; `diagonal` saves the value the previous step overwrote. Two swapped letters cost 2:
// "yeargate.cgf" is 2 away from "yeargate.cfg".
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes ASCII letters alone, whatever the locale; bytes of other characters stay as they
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Returns the entries up to the first that is missing, too long or not a valid number. A list
// shorter than kConfigEntries is the one sign that reading stopped early.
ConfigReading ReadConfigEntries(std::string_view bytes) {
  ConfigReading reading;
  // Line ends are converted before anything is measured, so `start` and `end` are positions in
  // reading.data and must not be used on `bytes`.
  std::string data = HostLineEnds(bytes);
  // Byte 0x1A ends the text, as in DOS text files, and what follows it is cut off. Without one,
  // find gives npos and min keeps the whole text.
  reading.data = data.substr(0, std::min(data.find('\x1A'), data.size()));
  size_t at = 0;
  for (const ConfigEntry& kind : kConfigEntries) {
    std::optional<RawField> field = ScanField(reading.data, at, !kind.numeric);
    if (!field || field->raw.size() > kMaxRawField) break;
    ConfigEntryAt entry;
    entry.start = field->start;
    entry.end = field->end;
    entry.line = LineOf(reading.data, entry.start);
    if (kind.numeric) {
      std::optional<double> value = NumberValue(field->raw, kind.target);
      if (!value) break;
      entry.value = *value;
    } else {
      entry.text = FormTextValue(field->raw);
    }
    reading.entries.push_back(std::move(entry));
    // The next read begins past this field's separator. A field therefore belongs to an entry by
    // its turn, not by its line, which is why one extra comma shifts all that follow.
    at = field->end;
  }
  return reading;
}

std::vector<ConfigWarning> LintConfig(std::string_view bytes) {
  std::vector<ConfigWarning> out;
  // UTF-16 gets this warning alone: the other checks would quote lines full of NULs and advise on
  // details that saving as plain text may settle.
  if (LooksUtf16(bytes)) {
    // The door drops the NULs: what is left decides whether it works.
    const ConfigReading reading = ReadConfigEntries(bytes);
    const bool mark = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    std::string does = "the door reads bytes and finds a NUL beside every letter";
    // ScanField leaves out NULs, so UTF-16 text can still give readable entries. A byte-order mark
    // is not dropped and spoils DropFileDir. Without one, seven entries mean the file works; with
    // fewer, the message says just that NULs were found.
    if (!reading.entries.empty() && mark) {
      does = "the door drops the NUL beside every letter, but reads the byte-order mark as the "
             "first bytes of DropFileDir (" + ShowText(reading.entries[0].text) +
             "), so it finds no drop file there";
    } else if (reading.entries.size() == kConfigEntries.size()) {
      does = "the door drops the NUL beside every letter and reads the entries as plain text "
             "gives them (DropFileDir " + ShowText(reading.entries[0].text) +
             "), so it works as it is";
    }
    out.push_back(Warn(ConfigWarningKind::kUtf16, 1, bytes.substr(0, 16),
                       "YEARGATE.CFG is UTF-16 text (Notepad's \"Unicode\"): " + does +
                           "; save it as plain text (ANSI or ASCII), which every editor and "
                           "tool reads alike"));
    return out;
  }
  // Unlike UTF-16, the rest of this file is ordinary text, so the other checks still run after
  // this warning.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    out.push_back(Warn(ConfigWarningKind::kByteOrderMark, 1, bytes.substr(0, 3),
                       "YEARGATE.CFG starts with a UTF-8 byte-order mark, which the door reads "
                       "as the first bytes of DropFileDir; save it as plain text (ANSI or "
                       "ASCII, or UTF-8 without a byte-order mark)"));
  }
  ConfigReading reading = ReadConfigEntries(bytes);
  TwoEntryWarnings(reading, out);
  AgeLimitWarnings(reading, out);
  BothZeroWarning(reading, out);
  LimitOrderWarnings(reading, out);
  SameLevelsWarning(reading, out);
  TrailingBlankWarnings(reading, out);
  NeverReadWarning(reading, out);
  // In the order of the file; warnings of one line in the order made.
  std::vector<ConfigWarning> sorted;
  for (ConfigWarning& w : out) {
    // Insertion from the back: a warning stops behind the last one whose line is not greater, so
    // those of one line keep the order of the calls above. A plain std::sort would not promise
    // that.
    auto at = sorted.end();
    while (at != sorted.begin() && (at - 1)->line > w.line) --at;
    sorted.insert(at, std::move(w));
  }
  return sorted;
}

std::vector<ConfigWarning> LintMissingConfig(const std::vector<std::string>& names) {
  const std::string wanted = Lower(kConfigFileName);
  std::vector<std::string> sorted = names;
  // Sorted so that the warnings come out in the same order however the directory was listed.
  std::sort(sorted.begin(), sorted.end());
  std::vector<ConfigWarning> out;
  for (const std::string& name : sorted) {
    std::string lower = Lower(name);
    // The right name in any letter case is not a near miss.
    if (lower == wanted) continue;
    std::string stem = lower.substr(0, lower.find('.'));
    // These share the stem "yeargate" and would pass the test below, but they belong beside the
    // door and are not misnamed configurations.
    bool other_door_file = lower == "yeargate.log" || lower == "yeargate.exe" ||
                           lower.starts_with("yeargate-");
    // Four ways to be near: the full name with more around it ("yeargate.cfg.txt"), up to two
    // edits away ("yeargte.cfg"), the same stem with another ending ("yeargate.ini"), or
    // "yeargate" somewhere in a name that ends in ".cfg" ("yeargate_node1.cfg").
    bool near = lower.find(wanted) != std::string::npos || EditDistance(lower, wanted) <= 2 ||
                (stem == "yeargate" && lower.size() > stem.size()) ||
                (lower.find("yeargate") != std::string::npos && lower.ends_with(".cfg"));
    if (!near || other_door_file) continue;
    std::string text = "there is no YEARGATE.CFG, but there is " + ShowText(name);
    if (lower == wanted + ".example") {
      text += ", the example that comes with the door: copy it to YEARGATE.CFG and set its "
              "entries";
    } else if (lower == wanted + ".txt") {
      text += ": Notepad adds \".txt\" to the name (and Explorer hides it); rename it to "
              "YEARGATE.CFG";
    } else {
      text += ": is that the configuration under another name? The door opens YEARGATE.CFG "
              "alone; rename it";
    }
    out.push_back(Warn(ConfigWarningKind::kNearName, 0, name, text));
  }
  return out;
}

// Answers from the warnings LintConfig made, not from the configuration, so it needs that full
// list. A file that stopped before its fifth entry has no such warning and gives false.
bool GateOpen(const std::vector<ConfigWarning>& warnings) {
  return std::any_of(warnings.begin(), warnings.end(), [](const ConfigWarning& w) {
    return w.kind == ConfigWarningKind::kBothLimitsZero;
  });
}

}  // namespace yg
