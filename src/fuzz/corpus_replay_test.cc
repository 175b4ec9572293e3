// Every input kept under fuzz/corpus/ goes through its target's checks in the
// ordinary test suite: the seeds, and each input that once found a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/door_harness.h"
#include "fuzz/field_harness.h"
#include "fuzz/file_name_harness.h"
#include "fuzz/number_harness.h"

namespace yg::fuzz {
namespace {

template <typename Check>
int ReplayCorpus(const std::string& target, Check check) {
  std::filesystem::path dir = std::filesystem::path(YEARGATE_SOURCE_DIR) / "fuzz/corpus" / target;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(check(bytes.str()), "") << entry.path();
    ++inputs;
  }
  return inputs;
}

TEST(CorpusReplay, Number) { EXPECT_GT(ReplayCorpus("number", CheckNumber), 0); }

TEST(CorpusReplay, FieldReader) { EXPECT_GT(ReplayCorpus("field_reader", CheckFieldReads), 0); }

TEST(CorpusReplay, FileName) {
  NameTree tree;
  EXPECT_GT(ReplayCorpus("file_name", [&](std::string_view s) { return CheckFileName(tree, s); }),
            0);
}

TEST(CorpusReplay, Door) {
  EXPECT_GT(ReplayCorpus("door", [](std::string_view s) { return CheckDoorRun(s); }), 0);
}

}  // namespace
}  // namespace yg::fuzz
