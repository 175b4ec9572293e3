/*
 * Builds a small real directory tree for each case, sets its modes and owner, and compares
 * PathTrustFault's answer with an expected fragment. The walk goes up to the root, so the host's
 * temporary directory and its parents must also meet the rules, or even the plain case fails.
 * Three fixed paths at the end cover faults that need no tree.
 */
#include "platform/path_trust.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace yg {
namespace {

namespace fs = std::filesystem;

// A tree under a fresh directory: dir/sub/file, each given a mode and an
// owner; the fault named, or none.
TEST(PathTrust, EachFileAndDirectoryOnTheWayIsHeldToTheRules) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
  struct Case {
    const char* name;
    unsigned dir_mode, file_mode;
    uid_t file_owner;
    std::string fault;  // a part of it; empty: trusted
  } cases[] = {
      {"plain", 0755, 0755, 0, ""},
      {"sticky directory others may write", 01777, 0644, 0, ""},
      {"file its group may write", 0755, 0664, 0, "file is writable by its group (mode 0664)"},
      {"file others may write", 0755, 0646, 0, "file is writable by others (mode 0646)"},
      {"directory its group may write", 0775, 0644, 0, "sub is writable by its group (mode 0775)"},
      {"another account's file", 0755, 0644, 65534, "file is owned by uid 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = (fs::temp_directory_path() / "yeargate-trust.XXXXXX").string();
    // mkdtemp replaces the X's inside base itself, so base names the new directory from here on.
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    fs::path sub = fs::path(base) / "sub", file = sub / "file";
    fs::create_directory(sub);
    std::ofstream(file) << "x";
    ::chmod(sub.c_str(), c.dir_mode);
    ::chmod(file.c_str(), c.file_mode);
    // The group is 0 in every case; only the owner varies.
    ASSERT_EQ(::chown(file.c_str(), c.file_owner, 0), 0);
    std::optional<std::string> fault = PathTrustFault(file.string());
    if (c.fault.empty()) {
      // The streamed text is evaluated only when the expectation fails, so an empty fault is never
      // dereferenced.
      EXPECT_FALSE(fault) << *fault;
    } else {
      ASSERT_TRUE(fault);
      EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
    }
    fs::remove_all(base);
  }
  EXPECT_NE(PathTrustFault("bin/sh")->find("not an absolute path"), std::string::npos);
  EXPECT_NE(PathTrustFault("/nonexistent/x")->find("cannot be found"), std::string::npos);
  // The type is checked before owner and mode, so a directory as the last entry gets this message
  // whatever its permissions.
  EXPECT_NE(PathTrustFault("/tmp")->find("not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace yg
