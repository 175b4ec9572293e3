/*
 * Checks field reading by placing bytes on a fake disk, opening a channel on them and comparing
 * the results of a sequence of calls with what is expected. Successive calls on a channel continue
 * from where the last one stopped, so the order of letters in a call string is part of each case.
 * Errors are turned into result strings, which lets one sequence cover both values and failures.
 * Two of the tests hand their input to the fuzz harness, which compares with a reference reading
 * instead of a written-out list.
 */
#include "text/field_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/channel.h"
#include "fuzz/field_harness.h"
#include "testing/expect_raises.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "testing/fault_files.h"
#include "runtime/program.h"

namespace yg {
namespace {

constexpr char kFile[] = "C:\\FIELDS.TXT";

// `fake` must stay declared before `program`: members are built in declaration order, and
// `program` is constructed from `fake.files` and `fake.console`. Destruction runs the other way,
// so the host outlives the program using it.
struct Reader {
  FakeHost fake;
  Program program{fake.files, fake.console};

  explicit Reader(const std::string& bytes, ChannelMode mode = ChannelMode::kRead) {
    fake.disk().PutFile(kFile, bytes);
    OpenChannel(program, kFile, 1, mode);
  }

  // One call per letter: T text, S single, I integer. Each result is the
  // text in brackets, the number as %.10g, or !N for error N.
  std::vector<std::string> Calls(const std::string& kinds, long channel = 1) {
    std::vector<std::string> out;
    // The try block sits inside the loop, so an error fills one result slot and the next letter
    // still runs. The case "end reported again" depends on this to see 62 twice.
    for (char kind : kinds) {
      try {
        if (kind == 'T') {
          out.push_back("[" + ReadTextField(program, channel) + "]");
        } else {
          // Ten significant digits are enough to show the narrowing: 0.1 read as a single prints
          // as 0.1000000015, while 2147483647 still prints in full.
          double v = ReadNumberField(program, channel,
                                     kind == 'S' ? NumberTarget::kSingle : NumberTarget::kInt32);
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.10g", v);
          out.push_back(buf);
        }
      } catch (const RaisedError& e) {
        out.push_back("!" + std::to_string(e.number));
      }
    }
    return out;
  }
};

using Results = std::vector<std::string>;

TEST(FieldReader, Cases) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string calls;
    Results expected;
  };
  // Data containing NULs needs an explicit length, since construction from a plain literal stops
  // at the first NUL; the 11 there also counts the literal's terminator. The literal "b\x1A" is
  // split from "c" because a hex escape would otherwise take the c as another digit. In "1.5%" the
  // point makes the number not whole, so the "%" suffix gives error 13.
  const std::vector<Case> cases = {
      {"city, comma, blank, state", "Lewisville, TX\r\nnext\r\n", "TTT",
       {"[Lewisville]", "[TX]", "[next]"}},
      {"empty line and blank line", "\r\n   \r\nx\r\n", "TTT", {"[]", "[]", "[x]"}},
      {"empty line as a number", "\r\n7\r\n", "SS", {"0", "7"}},
      {"spaces and tabs before, spaces after, tab after stays", "  \t a b \t  \r\n", "T",
       {"[a b \t]"}},
      {"quoted field with comma and blanks", "\"a, b\"  ,next\r\n", "TT", {"[a, b]", "[next]"}},
      {"quoted field followed by yz", "\"x\"yz\r\n", "TT", {"[x]", "[yz]"}},
      {"quote inside an unquoted field", "ab\"c\r\n", "T", {"[ab\"c]"}},
      {"unterminated quote runs to the end", "\"a\r\nb,c\r\n", "TT", {"[a\r\nb,c\r\n]", "!62"}},
      {"last line without line end", "a\r\nb", "TTT", {"[a]", "[b]", "!62"}},
      {"ends in a comma", "a,", "TT", {"[a]", "!62"}},
      {"ends in a comma and CR LF", "a,\r\n", "TTT", {"[a]", "[]", "!62"}},
      {"1Ah ends the data", "a\r\nb\x1A" "c\r\n", "TTT", {"[a]", "[b]", "!62"}},
      {"LF-only lines join", "one\ntwo\r\n", "T", {"[onetwo]"}},
      {"LF then CR inside a field is dropped", "a\n\rb\r\nc", "TT", {"[ab]", "[c]"}},
      {"lone CR ends field and line", "a\rb\r\n", "TT", {"[a]", "[b]"}},
      {"NULs disappear", std::string("a\0b\r\n\"c\0d\"", 11), "TT", {"[ab]", "[cd]"}},
      {"12 34,56", "12 34,56\r\n", "SSS", {"12", "34", "56"}},
      {"18abc and abc", "18abc\r\nabc\r\n", "SS", {"18", "0"}},
      {"7 LF 8 joins", "7\n8\r\n", "S", {"78"}},
      {"halves into an integer go to even", "2.5\r\n3.5\r\n-2.5\r\n", "III", {"2", "4", "-2"}},
      {"single rounding", "0.1\r\n", "S", {"0.1000000015"}},
      {"integer overflow", "2147483648\r\n2147483647\r\n", "II", {"!6", "2147483647"}},
      {"single overflow", "1E39\r\n", "S", {"!6"}},
      {"suffix mismatch", "1.5%\r\n", "S", {"!13"}},
      {"quote is content in a number", "\"5\"\r\n", "S", {"0"}},
      {"numeric field ends at a space, text does not", "18 years\r\nx\r\n", "ST",
       {"18", "[years]"}},
      {"empty data", "", "T", {"!62"}},
      {"only spaces", "    ", "S", {"!62"}},
      {"end reported again", "a", "TTT", {"[a]", "!62", "!62"}},
      {"tab before a quote", "\t\"q\"r,s\r\n", "TT", {"[q]", "[s]"}},
  };
  // Each case gets its own disk, program and channel, so a failed case leaves no read position
  // behind for the next.
  for (const Case& c : cases) {
    Reader reader(c.bytes);
    EXPECT_EQ(reader.Calls(c.calls), c.expected) << c.name;
  }
}

TEST(FieldReader, LongFieldsAreNeverCut) {
  // 300 characters is more than kFieldWorkArea (255), and the second call shows that reading
  // resumes correctly after such a field.
  std::string field300(300, 'x');
  Reader reader(field300 + "\r\nafter\r\n");
  EXPECT_EQ(reader.Calls("TT"), (Results{"[" + field300 + "]", "[after]"}));

  std::string limit(kMaxRawField, 'y');
  Reader at_limit(limit + "\r\n");
  EXPECT_EQ(at_limit.Calls("T"), (Results{"[" + limit + "]"}));

  Reader too_long(std::string(40000, 'z') + "\r\n");
  EXPECT_EQ(too_long.Calls("T"), (Results{"!5"}));
  // With 32767 characters and no line end, the length limit is shown to apply also to a field that
  // only the end of the data would close.
  Reader one_over(std::string(kMaxRawField + 1, 'z'));
  EXPECT_EQ(one_over.Calls("T"), (Results{"!5"}));
}

// The reader scans the channel's buffer in bulk: every byte with a role,
// at every place around the buffer's edge (and a field that starts in one
// buffer and ends in the next), read as the reference reads it.
TEST(FieldReader, ScansAcrossTheBufferEdge) {
  // Kept as an array so that sizeof gives the full length; minus 1 drops the terminator but keeps
  // the NULs inside.
  static const char kWithNuls[] = "x\0y\r\n\"a\0b\"  ,c";
  const std::vector<std::string> patterns = {
      "\"q,\r\n\"x,y", "ab\r\ncd", "12 34,5", "a\n\rb\r\n", std::string(kWithNuls, sizeof kWithNuls - 1),
      "a\x1A" "b", "  \"q\" z", "7\n8\r\n9", "a,b,c\r\n", "1.5e3\r\n-0,+7"};
  // The calls: all text, all single, all integer, and each kind in turn.
  const std::vector<std::string> calls = {std::string(8, '\x00'), std::string(8, '\x55'),
                                          std::string(8, '\xAA'), std::string(8, '\xE4')};
  for (const std::string& call : calls) {
    for (const std::string& pattern : patterns) {
      // The filler and its comma put the pattern's first byte at before + 1, counted after the
      // eight call bytes. It therefore moves from 11 bytes short of kDiskBufferSize to 3 past it,
      // one byte at a time.
      for (size_t before = kDiskBufferSize - 12; before <= kDiskBufferSize + 2; ++before) {
        std::string input = call + std::string(before, 'f') + "," + pattern;
        EXPECT_EQ(fuzz::CheckFieldReads(input), "") << before;
      }
    }
  }
}

// Numbers whose value is exact in binary are read without the scanner, and
// fields whole in the buffer in one go: both must give what the reference
// reading gives, for every kind of call.
TEST(FieldReader, QuickFieldsAndExactDecimalsReadAsTheReference) {
  // The inputs mix decimals that are exact in binary, such as 12.75, with ones that are not, such
  // as 0.1 and 99.999. Negative zeros are included because ScanDecimal returns +0 when there is no
  // significant digit, whatever the sign, and a shortcut has to agree.
  const std::vector<std::string> inputs = {
      "0.5\r\n-.25,12.75 3.\r\n+0.125\r\n",
      "-0.00,-0,0.0625\r\n",
      "123456789012345\r\n1234567890123456\r\n12345678901234.5\r\n",
      "0.1,0.3 2.50\r\n99.999\r\n",
      "1.2.3\r\n.\r\n-\r\n+.5\r\n5..\r\n",
      "\"q\"  ,\"r\" s\r\n\"t\"\r\r\n  7  ,  8\r\n",
      "18 years\r\n20\r\x1A",
  };
  const std::vector<std::string> calls = {std::string(8, '\x00'), std::string(8, '\x55'),
                                          std::string(8, '\xAA'), std::string(8, '\xE4')};
  for (const std::string& call : calls) {
    for (const std::string& input : inputs) {
      EXPECT_EQ(fuzz::CheckFieldReads(call + input), "") << input;
    }
  }
}

TEST(FieldReader, ChannelChecks) {
  Reader reader("a\r\n");
  EXPECT_EQ(reader.Calls("T", 0), (Results{"!52"}));
  EXPECT_EQ(reader.Calls("T", 256), (Results{"!52"}));
  // Has to run before channel 2 is opened below; after that the same number gives 62 instead of
  // 52.
  EXPECT_EQ(reader.Calls("S", 2), (Results{"!52"}));
  OpenChannel(reader.program, "C:\\OUT.TXT", 2, ChannelMode::kWrite);
  OpenChannel(reader.program, "C:\\LOG.TXT", 3, ChannelMode::kAppend);
  EXPECT_EQ(reader.Calls("T", 2), (Results{"!62"}));
  EXPECT_EQ(reader.Calls("S", 3), (Results{"!62"}));
  // Changes the mode of the already open channel in place. Nothing has been read from channel 1
  // yet, so its data is still waiting and the 54 comes from the mode alone.
  reader.program.channels.open.front()->mode = ChannelMode::kBinary;
  EXPECT_EQ(reader.Calls("T", 1), (Results{"!54"}));
}

TEST(FieldReader, ChannelsDoNotDisturbEachOther) {
  FakeHost fake;
  Program program{fake.files, fake.console};
  fake.disk().PutFile("C:\\A.TXT", "a1,a2\r\na3\r\n");
  fake.disk().PutFile("C:\\B.TXT", "b1\r\nb2,b3\r\n");
  OpenChannel(program, "C:\\A.TXT", 1, ChannelMode::kRead);
  OpenChannel(program, "C:\\B.TXT", 2, ChannelMode::kRead);
  Results seen;
  // The two files break their lines at different places, so a position or delimiter state shared
  // between channels would show up as a wrong field.
  for (long ch : {1, 2, 1, 2, 1, 2}) seen.push_back(ReadTextField(program, ch));
  EXPECT_EQ(seen, (Results{"a1", "b1", "a2", "b2", "a3", "b3"}));
}

TEST(FieldReader, ReadFailuresRaise70Or75) {
  // The host result carries the same primary code, kDosAccessDenied, in all three rows; only the
  // extended code differs, so that is what must decide between 70 and 75.
  for (auto [extended, error] : {std::pair<uint16_t, unsigned>{kDosSharingViolation, 70},
                                 {kDosLockViolation, 70},
                                 {kDosAccessDenied, 75}}) {
    FakeHost fake;
    Program program{fake.files, fake.console};
    fake.disk().PutFile(kFile, "abc\r\n");
    OpenChannel(program, kFile, 1, ChannelMode::kRead);
    // Set after OpenChannel so that the failure meets the read made for the field.
    fake.faults().Fail(HostOp::kRead, HostResult::Error(kDosAccessDenied, extended));
    EXPECT_RAISES(error, ReadTextField(program, 1));
  }
}

// Blanks, tabs and line feeds go from the front, but only spaces go from the end, so "ab\t " keeps
// its tab. A quote found after the leading blanks takes the text up to the closing quote and drops
// the rest; with no closing quote, everything after the opening one is kept.
TEST(FormTextValue, Trimming) {
  EXPECT_EQ(FormTextValue("  \t\nab  "), "ab");
  EXPECT_EQ(FormTextValue("ab\t "), "ab\t");
  EXPECT_EQ(FormTextValue("\t\"in side\" after"), "in side");
  EXPECT_EQ(FormTextValue("\"open"), "open");
  EXPECT_EQ(FormTextValue(""), "");
}

}  // namespace
}  // namespace yg
