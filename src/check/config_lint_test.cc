/*
 * Tests the configuration lint at two levels: the exact warnings for whole files given as bytes,
 * and the entry reading those warnings stand on. The first part feeds LintConfig small files, most
 * of them built by Config and Lines, and compares kind, line, raw bytes and message. The second
 * runs the same bytes through the door's own reader on an in-memory disk and through
 * ReadConfigEntries, and requires equal entries, on fixed files and then on seeded random ones. A
 * last test gives LintMissingConfig lists of directory names. The tests share helpers but no
 * state, so they can run in any order.
 */
#include "check/config_lint.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/config.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "runtime/program.h"
#include "text/field_reader.h"

namespace yg {
namespace {

// The end goes after the last line too, so a file without a final line end has to be cut
// afterwards, as the "no final line end" case does by dropping two bytes.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& line : lines) out += line + end;
  return out;
}

// Entries 4 to 7 after a good drop directory and the reserved two.
std::string Config(const std::string& limit1, const std::string& limit2,
                   const std::string& pass = "20", const std::string& fail = "10") {
  return Lines({"node1", "reserved", "0", limit1, limit2, pass, fail});
}

// A literal's bytes, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the NUL the compiler adds, so N - 1 leaves just the written bytes. The explicit
  // length matters: a string built from the bare pointer would stop at the first NUL inside the
  // text.
  return std::string(text, N - 1);
}

// Used as the text of a failed count check, so that the log shows which warnings came instead of a
// bare number.
std::string Messages(const std::vector<ConfigWarning>& warnings) {
  std::string out;
  for (const ConfigWarning& w : warnings) out += w.message + "\n";
  return out;
}

// Each case: the bytes, and the warnings (kind, line, raw text, message).
TEST(LintConfig, WarnsOfWhatTheDoorReadsOtherwiseThanMeant) {
  using K = ConfigWarningKind;
  // The expected warnings are compared by index, so they must be listed in the order LintConfig
  // gives them; an empty list means the file must pass without a warning.
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<ConfigWarning> expected;
  };
  const std::string bom_config = "\xEF\xBB\xBF" + Config("0", "18");
  // FF FE is the UTF-16 little-endian byte-order mark, so in the loop below the letter comes first
  // and its zero high byte second. The case's raw text is the first 16 bytes: 2 for the mark and
  // 14 for the seven units of "node1" and its CR LF.
  std::string utf16 = "\xFF\xFE";
  // The braces make a string of two characters, the letter and a NUL. With parentheses the letter
  // would be taken as a count of NULs.
  for (char c : Config("0", "18")) utf16 += std::string{c, '\0'};
  std::string utf16_no_mark;
  for (char c : Config("0", "18")) utf16_no_mark += std::string{c, '\0'};
  const std::vector<Case> cases = {
      {"good", Config("0", "18"), {}},
      {"good, LF line ends", Lines({"node1", "r", "0", "0", "18", "20", "10"}, "\n"), {}},
      {"good, no final line end", Config("0", "18").substr(0, Config("0", "18").size() - 2), {}},
      {"fraction", Config("0", "18.5"), {}},
      {"an empty age limit is not set, as meant", Config("", "18"), {}},
      {"a blank after an unquoted level is dropped", Config("0", "18", "20 ", "10  "), {}},
      {"a 1Ah after the last entry", Config("0", "18") + "\x1A" "anything", {}},
      {"l for 1 opens the gate", Config("0", "l8"),
       {{K::kBothLimitsZero, 4, "0\nl8",
         "warning: line 4 \"0\" and line 5 \"l8\": AgeLimit1 and AgeLimit2 are both 0 (not "
         "set), so every age passes: every caller at a managed level with a known birth date "
         "gets PassLevel"},
        {K::kAgeLimitNotNumber, 5, "l8",
         "warning: line 5 \"l8\": AgeLimit2 is not a plain number: the door reads it as 0 (not "
         "set); write the age in digits alone"}}},
      {"O for 0", Config("0", "1O"),
       {{K::kAgeLimitNotNumber, 5, "1O",
         "warning: line 5 \"1O\": AgeLimit2 is not a plain number: the door reads it as 1; "
         "write the age in digits alone"}}},
      {"18 years", Config("0", "18 years"),
       {{K::kAgeLimitNotNumber, 5, "18 years",
         "warning: line 5 \"18 years\": AgeLimit2 is not a plain number: the door reads 18, "
         "and \"years\" becomes the next entry, PassLevel, so every entry after it moves up; "
         "write the age in digits alone"},
        {K::kNeverRead, 7, "10",
         "warning: line 7 \"10\": this is never read: the door has read its seven entries by "
         "then (FailLevel is \"20\"), so an entry before it took up more than its line or a "
         "line of its own"}}},
      {"both limits 0", Config("0", "0"),
       {{K::kBothLimitsZero, 4, "0\n0",
         "warning: line 4 \"0\" and line 5 \"0\": AgeLimit1 and AgeLimit2 are both 0 (not "
         "set), so every age passes: every caller at a managed level with a known birth date "
         "gets PassLevel"}}},
      {"AgeLimit1 alone is the highest age", Config("18", "0"),
       {{K::kOnlyAgeLimit1, 4, "18\n0",
         "warning: line 4 \"18\" and line 5 \"0\": only AgeLimit1 is set, and alone it is the "
         "highest age that passes: the door gives PassLevel to ages 0 to 18 and ages above 18 "
         "get FailLevel. For \"18 or older\" write 0 as AgeLimit1 and 18 as AgeLimit2"}}},
      {"AgeLimit1 alone, a fraction", Config("17.5", "0"),
       {{K::kOnlyAgeLimit1, 4, "17.5\n0",
         "warning: line 4 \"17.5\" and line 5 \"0\": only AgeLimit1 is set, and alone it is "
         "the highest age that passes: the door gives PassLevel to ages 0 to 17 and ages above "
         "17 get FailLevel. For \"17.5 or older\" write 0 as AgeLimit1 and 17.5 as "
         "AgeLimit2"}}},
      {"AgeLimit1 alone, 99 or more", Config("120", "0"),
       {{K::kOnlyAgeLimit1, 4, "120\n0",
         "warning: line 4 \"120\" and line 5 \"0\": only AgeLimit1 is set, and alone it is the "
         "highest age that passes: the door gives PassLevel to every age and no age fails. For "
         "\"120 or older\" write 0 as AgeLimit1 and 120 as AgeLimit2"}}},
      {"limits crossed", Config("21", "18"),
       {{K::kLimitsCrossed, 4, "21\n18",
         "warning: line 4 \"21\" and line 5 \"18\": AgeLimit1 (21) is above AgeLimit2 (18): "
         "with both set the door passes the ages from AgeLimit1 up to AgeLimit2, so no age "
         "passes and every managed caller gets FailLevel. Write the lower age as AgeLimit1 and "
         "the higher as AgeLimit2 (18 and 21), or 0 as AgeLimit1 for \"18 or older\""}}},
      {"equal limits pass one age, as meant", Config("18", "18"), {}},
      {"one level for both", Config("0", "18", "20", "20"),
       {{K::kSameLevels, 6, "20\n20",
         "warning: line 6 \"20\" and line 7 \"20\": PassLevel and FailLevel are the same level, "
         "\"20\", so the age decides nothing: the door manages only callers at \"20\" and gives "
         "them \"20\" again, whatever their age, and leaves a caller at any other level alone. "
         "Make FailLevel the level the BBS gives a new caller and PassLevel the level a caller "
         "old enough gets"}}},
      {"levels that differ by a blank the door keeps are not one",
       Config("0", "18", "\"20 \"", "20"),
       {{K::kTrailingBlank, 6, "20 ",
         "warning: line 6 \"20 \": PassLevel ends in a blank, which the door keeps: it reads "
         "\"20 \", not \"20\"; remove it"}}},
      {"notes after an empty line are not entries", Config("0", "18") + "\r\nLine 4 is AgeLimit1\r\n",
       {}},
      {"two entries on a line", Lines({"node1", "r", "0", "0", "18,5", "20", "10"}),
       {{K::kTwoEntries, 5, "18,5",
         "warning: line 5 \"18,5\": this line holds two entries, AgeLimit2 and PassLevel: a "
         "comma ends an entry, so every entry after it moves up one line; write one entry a "
         "line (a comma inside double quotes is kept)"},
        {K::kNeverRead, 7, "10",
         "warning: line 7 \"10\": this is never read: the door has read its seven entries by "
         "then (FailLevel is \"20\"), so an entry before it took up more than its line or a "
         "line of its own"}}},
      {"an eighth line", Config("0", "18") + "30\r\n; a note\r\n",
       {{K::kNeverRead, 8, "30",
         "warning: line 8 \"30\": this is never read: the door reads seven entries, one a "
         "line, and stops; 1 more lines after it are not read either"}}},
      {"a trailing tab", Config("0", "18", "20", "10\t"),
       {{K::kTrailingBlank, 7, "10\t",
         "warning: line 7 \"10\\x09\": FailLevel ends in a tab, which the door keeps: it reads "
         "\"10\\x09\", not \"10\"; remove it"}}},
      {"a quoted trailing blank", Config("0", "18", "\"20 \"", "10"),
       {{K::kTrailingBlank, 6, "20 ",
         "warning: line 6 \"20 \": PassLevel ends in a blank, which the door keeps: it reads "
         "\"20 \", not \"20\"; remove it"}}},
      {"a byte-order mark", bom_config,
       {{K::kByteOrderMark, 1, "\xEF\xBB\xBF",
         "warning: line 1 \"\\xEF\\xBB\\xBF\": YEARGATE.CFG starts with a UTF-8 byte-order "
         "mark, which the door reads as the first bytes of DropFileDir; save it as plain text "
         "(ANSI or ASCII, or UTF-8 without a byte-order mark)"}}},
      {"UTF-16", utf16,
       {{K::kUtf16, 1, utf16.substr(0, 16),
         "warning: line 1 \"\\xFF\\xFEn\\x00o\\x00d\\x00e\\x001\\x00\\x0D\\x00\\x0A\\x00\": "
         "YEARGATE.CFG is UTF-16 text (Notepad's \"Unicode\"): the door drops the NUL beside "
         "every letter, but reads the byte-order mark as the first bytes of DropFileDir "
         "(\"\\xFF\\xFEnode1\"), so it finds no drop file there; save it as plain text (ANSI or "
         "ASCII), which every editor and tool reads alike"}}},
  };
  for (const Case& c : cases) {
    std::vector<ConfigWarning> got = LintConfig(c.bytes);
    // Must be fatal: the loop below indexes both lists by the same i. A wrong count ends the whole
    // test here, so the cases after it do not run.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name << "\n" << Messages(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind) << c.name << " " << i;
      EXPECT_EQ(got[i].line, c.expected[i].line) << c.name << " " << i;
      EXPECT_EQ(got[i].raw, c.expected[i].raw) << c.name << " " << i;
      EXPECT_EQ(got[i].message, c.expected[i].message) << c.name << " " << i;
    }
    // The gate cases are picked out by name, so renaming either one, or adding another case where
    // both limits read as 0, needs a change here too. The check runs for the other cases as well
    // and shows that their warnings do not count as an open gate.
    EXPECT_EQ(GateOpen(got), c.name == "l for 1 opens the gate" || c.name == "both limits 0")
        << c.name;
  }
  // UTF-16 without its mark is told too, and alone.
  std::vector<ConfigWarning> got = LintConfig(utf16_no_mark);
  // Fatal because got[0] is read next. The file differs from the marked one by its first two bytes
  // alone, yet the verdict changes: with no mark in front of it, DropFileDir comes out as "node1".
  ASSERT_EQ(got.size(), 1u) << Messages(got);
  EXPECT_EQ(got[0].kind, K::kUtf16);
  EXPECT_NE(got[0].message.find("the door drops the NUL beside every letter and reads the "
                                "entries as plain text gives them (DropFileDir \"node1\"), so "
                                "it works as it is"),
            std::string::npos)
      << got[0].message;
}

// Every message is one line of printable ASCII, whatever the file holds.
TEST(LintConfig, MessagesAreOnePrintableLine) {
  // Brings bytes that could break a line or a terminal into the text the messages quote: an escape
  // sequence and a byte above 7Fh as AgeLimit1, a tab inside quotes after a comma, a tab at the
  // end of a level, and a bell.
  const std::string nasty =
      Lines({"node1", "r", "0", "\x1b[2J\xE9", "18,\"x\ty\"", "20\t", "\x07"});
  for (const ConfigWarning& w : LintConfig(nasty)) {
    EXPECT_TRUE(w.message.starts_with("warning: ")) << w.message;
    for (char c : w.message) {
      // With the cast, bytes from 80h up compare as 128 and more whether or not char is signed.
      // The range 20h to 7Eh also shuts out CR, LF and tab, which is what proves that the message
      // is a single line.
      auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << w.message;
    }
  }
}

// The entries and where each read ends, as the door's own reader finds
// them in the file on the in-memory platform.
ConfigReading DoorReading(const std::string& bytes) {
  // Declared outside the try so that the entries read before an error survive it. They are the
  // result wanted: ReadConfigEntries also goes as far as the door gets before it would stop.
  ConfigReading reading;
  FakeHost memory;
  memory.disk().PutFile("C:\\YEARGATE.CFG", bytes);
  Program program(memory.files, memory.console);
  try {
    // Opening and preparing stand inside the try as well, so an error raised by either gives a
    // reading with no entries instead of ending the test.
    OpenChannel(program, kConfigFileName, kConfigChannel, ChannelMode::kRead);
    PrepareConfig(program);
    FileChannel& channel = *FindChannel(program, kConfigChannel);
    // The held bytes begin at `at` minus `held`, and `position` counts on from there: with 40
    // bytes held, `at` 40 and position 7, the offset is 7. The channel is captured by reference,
    // so each call works from its present state.
    auto offset = [&channel] { return channel.whole->at - channel.held + channel.position; };
    // The door's own table decides which entries are numbers, so the test keeps no second list of
    // entry kinds that could fall out of step.
    for (const ConfigEntry& kind : kConfigEntries) {
      ConfigEntryAt entry;
      if (kind.numeric) {
        // The target goes to the reader so that the value comes back narrowed as the door would
        // hold it; the lint's value is compared with that and not with the number as written.
        entry.value = ReadNumberField(program, kConfigChannel, kind.target);
      } else {
        entry.text = ReadTextField(program, kConfigChannel);
      }
      // Taken straight after the read, when the channel stands where the next entry's read begins,
      // which is the meaning of `end`. An entry whose read raises an error never reaches the push
      // below, so it is not counted.
      entry.end = offset();
      reading.entries.push_back(entry);
    }
  } catch (const RaisedError&) {
  }
  return reading;
}

// Compares text, value and end, the three fields DoorReading fills. An unused text stays empty and
// an unused value stays 0 on both sides, so numeric and text entries go through the same checks.
void ExpectSameReading(const std::string& bytes) {
  ConfigReading door = DoorReading(bytes);
  ConfigReading lint = ReadConfigEntries(bytes);
  // Checks that both readings stop at the same entry and guards the indexing below. The bytes are
  // printed by PrintToString because they may hold NULs and control characters.
  ASSERT_EQ(lint.entries.size(), door.entries.size()) << ::testing::PrintToString(bytes);
  for (size_t i = 0; i < door.entries.size(); ++i) {
    EXPECT_EQ(lint.entries[i].text, door.entries[i].text) << ::testing::PrintToString(bytes) << i;
    EXPECT_EQ(lint.entries[i].value, door.entries[i].value) << ::testing::PrintToString(bytes) << i;
    EXPECT_EQ(lint.entries[i].end, door.entries[i].end) << ::testing::PrintToString(bytes) << i;
  }
}

// The warnings stand on the entries as the door reads them: the lint's
// reading agrees with the door's reader, value and end of every entry, on
// files made to reach every rule of the field model.
TEST(ReadConfigEntries, AgreesWithTheDoorsReader) {
  // Between them the files mix line ends, put two numbers on one line, quote a comma, scatter
  // NULs, leave out the last entry or its closing quote, and give numbers with a suffix or many
  // digits. In the NUL file the literal is split before the "0" because an octal escape would take
  // that digit in and leave one NUL where a NUL and a zero are meant.
  const std::vector<std::string> files = {
      Config("0", "18"),
      Lines({"node1", "r", "0", "0", "18", "20", "10"}, "\n"),
      Lines({"node1", "r", "0", "0", "18,5", "20", "10"}),
      Lines({"node1", "r", "0", "0 18", "20", "10"}),
      Lines({"  \"C:\\BBS,1\"  ", "r", "0", "0", "18 years", "\"20 \"", "\t10\t"}),
      "node1\r\nr\n0\r0\r\n18\r\n20\r\n10",
      Bytes("no\0de1\r\nr\r\n0\r\n\0 1\0" "8\r\n18\r\n\"2\0" "0\"x\r\n10\r\n"),
      Lines({"node1", "r", "0", "0", "18", "20"}),
      Lines({"node1", "r", "0", "0", "18", "20", "\"10"}),
      Config("0", "18") + "\x1A" "junk",
      Lines({"node1", "r", "1.5%", "0", "18", "20", "10"}),
      Lines({"node1", "r", "99999999999", "0", "18", "20", "10"}),
  };
  for (const std::string& bytes : files) ExpectSameReading(bytes);

  // And on random files of the bytes the rules turn on.
  const std::string alphabet = Bytes("  ,,\"\r\n\r\n\t\0\x1A" "01189.&Hxy");
  // The fixed seed gives the same files on every run, so a failure can be repeated. The
  // generator's output is set by the standard, while that of the library's distributions is not,
  // so the plain remainders below keep the files the same everywhere.
  std::mt19937 random(23);
  for (int n = 0; n < 3000; ++n) {
    std::string bytes;
    // Lengths run from 0 to 59, so empty files and files too short for seven entries are among
    // them.
    size_t length = random() % 60;
    // Picks by index, so a byte written twice in the alphabet comes up twice as often: blank,
    // comma, CR, LF and "1" are each 2 in 22, the others 1 in 22.
    for (size_t i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
    ExpectSameReading(bytes);
    // The ASSERT in ExpectSameReading leaves that function alone, not this loop. Without the
    // break, one wrong rule could fill the log with thousands of differing files.
    if (HasFailure()) break;
  }
}

TEST(LintMissingConfig, NamesWhatStandsInItsPlace) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> messages;
  };
  // The third case lists its names out of order and expects the warnings in byte order, capitals
  // before small letters: "Copy", "YEARGTE", "yeargate". The first case shows what is not a near
  // name: the log, and the bare name without an extension.
  const std::vector<Case> cases = {
      {{"YEARGATE.LOG", "node1", "yeargate"}, {}},
      {{"YEARGATE.CFG.txt", "YEARGATE.LOG"},
       {"warning: there is no YEARGATE.CFG, but there is \"YEARGATE.CFG.txt\": Notepad adds "
        "\".txt\" to the name (and Explorer hides it); rename it to YEARGATE.CFG"}},
      {{"yeargate.conf", "YEARGTE.CFG", "Copy of YEARGATE.CFG"},
       {"warning: there is no YEARGATE.CFG, but there is \"Copy of YEARGATE.CFG\": is that "
        "the configuration under another name? The door opens YEARGATE.CFG alone; rename it",
        "warning: there is no YEARGATE.CFG, but there is \"YEARGTE.CFG\": is that the "
        "configuration under another name? The door opens YEARGATE.CFG alone; rename it",
        "warning: there is no YEARGATE.CFG, but there is \"yeargate.conf\": is that the "
        "configuration under another name? The door opens YEARGATE.CFG alone; rename it"}},
      {{"YEARGATE.CFG.example"},
       {"warning: there is no YEARGATE.CFG, but there is \"YEARGATE.CFG.example\", the example "
        "that comes with the door: copy it to YEARGATE.CFG and set its entries"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ConfigWarning& w : LintMissingConfig(c.names)) {
      EXPECT_EQ(w.kind, ConfigWarningKind::kNearName);
      // A missing file has no lines, so the warning carries 0, the value for the file as a whole.
      EXPECT_EQ(w.line, 0);
      got.push_back(w.message);
    }
    // Compares the whole list, so order and count are checked along with the text. The front() in
    // the failure text needs every case to hold at least one name.
    EXPECT_EQ(got, c.messages) << c.names.front();
  }
}

}  // namespace
}  // namespace yg
