#include "door/drop_file_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "files/channel.h"
#include "testing/expect_raises.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"
#include "runtime/program.h"

namespace yg {
namespace {

constexpr char kDrop[] = "C:\\DOOR.SYS";

// A 52-line drop file, "L1" to "L52", with the caller's lines filled in;
// `line11` is the location line as written.
std::string DropBytes(const std::string& line11, const std::string& end = "\r\n") {
  std::vector<std::string> lines;
  for (int n = 1; n <= 52; ++n) lines.push_back(std::string(1, 'L').append(std::to_string(n)));
  lines[9] = "JANE CALLER";
  lines[10] = line11;
  lines[14] = "10";
  lines[31] = "05/12/70";
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// The drop file held whole on channel 2, as the door holds it.
struct Held {
  std::string bytes;
  DropFileLayout layout;
};

Held HoldDrop(Program& program, FakePlatform& host, const std::string& bytes) {
  host.disk().PutFile(kDrop, bytes);
  OpenChannel(program, kDrop, kDropChannel, ChannelMode::kRead);
  Held held;
  held.bytes = HoldWholeFile(program, kDropChannel, kDropFileLimit);
  held.layout = ClassifyDropFile(held.bytes);
  return held;
}

// Lines 10, 15 and 32 whichever way the file is read: by fields, where the
// split location line puts every later line one field further on, or line
// by line.
TEST(ReadCallerValues, NameLevelAndBirthDateFromTheirLines) {
  struct Case {
    const char* name;
    std::string bytes;
    DropFileLayout::Kind kind;
  };
  const std::vector<Case> cases = {
      {"standard", DropBytes("Lewisville, TX"), DropFileLayout::Kind::kStandard},
      {"no comma in the location", DropBytes("Lewisville"), DropFileLayout::Kind::kLineByLine},
      {"LF line ends", DropBytes("Lewisville, TX", "\n"), DropFileLayout::Kind::kLineByLine},
  };
  for (const Case& c : cases) {
    FakePlatform host;
    Program program(host);
    Held held = HoldDrop(program, host, c.bytes);
    ASSERT_EQ(held.layout.kind, c.kind) << c.name;
    CallerValues values = ReadCallerValues(program, held.bytes, held.layout);
    EXPECT_EQ(values.name, "JANE CALLER") << c.name;
    EXPECT_EQ(values.level, "10") << c.name;
    EXPECT_EQ(values.birth_date, "05/12/70") << c.name;
  }
}

TEST(ReadCallerValues, StandardFileFillsTheRecordAndComesBackWhole) {
  FakePlatform host;
  Program program(host);
  Held held = HoldDrop(program, host, DropBytes("Lewisville, TX"));
  DropFileRecord record;
  ReadCallerValues(program, held.bytes, held.layout, &record);
  EXPECT_EQ(record.F(kCityField), "Lewisville");
  EXPECT_EQ(record.F(kStateField), "TX");
  EXPECT_EQ(record.F(kDropFields), "L52");
  EXPECT_EQ(FieldsWrittenBack(record), held.bytes);
  EXPECT_EQ(FirstLineFieldsChange(held.bytes, held.layout, record), 0);
}

// The reader drops a line's leading blanks: the field model would not give
// that line back.
TEST(ReadCallerValues, FirstLineTheFieldsWouldChange) {
  std::string bytes = DropBytes("Lewisville, TX");
  bytes.replace(bytes.find("L40\r\n"), 3, "  L40");
  FakePlatform host;
  Program program(host);
  Held held = HoldDrop(program, host, bytes);
  ASSERT_EQ(held.layout.kind, DropFileLayout::Kind::kStandard);
  DropFileRecord record;
  ReadCallerValues(program, held.bytes, held.layout, &record);
  EXPECT_EQ(FirstLineFieldsChange(held.bytes, held.layout, record), 40);
}

TEST(ReadCallerValues, TooShortIsInputPastEnd) {
  std::string bytes = DropBytes("Lewisville, TX");
  bytes.resize(bytes.find("L40\r\n"));
  FakePlatform host;
  Program program(host);
  Held held = HoldDrop(program, host, bytes);
  EXPECT_RAISES(kInputPastEnd, ReadCallerValues(program, held.bytes, held.layout));
}

}  // namespace
}  // namespace yg
