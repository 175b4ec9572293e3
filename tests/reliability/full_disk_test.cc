// The built door on a disk that is really full: the BBS directory on a tiny
// tmpfs, filled to its last byte and its last inode, then given back a few
// pages and inodes at a time, a run at every level of filling.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "fuzz/door_harness.h"
#include "reliability/bbs_fixture.h"
#include "reliability/door_process.h"

namespace yg::reliability {
namespace {

constexpr size_t kPage = 4096;

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_point_ = dir_.path() / "disk";
    std::filesystem::create_directory(mount_point_);
    // A mount namespace of this process's own, so that nothing is left
    // mounted on the host whatever happens to the test.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("yeargate", mount_point_.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                   << "): the full-disk runs need root and mount rights";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }

  // Writes the filler until the disk takes no byte more, then makes empty
  // files until it takes no inode more.
  void FillUp() {
    int fd = ::open((mount_point_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(kPage, 'f');
    for (size_t chunk = kPage; chunk > 0; chunk /= 2) {
      while (::write(fd, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
      }
    }
    ::close(fd);
    for (int i = 0;; ++i) {
      std::string name = (mount_point_ / ("inode" + std::to_string(i))).string();
      int f = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
      if (f < 0) break;
      ::close(f);
      inode_fillers_.push_back(name);
    }
  }

  void GiveBack(size_t pages, size_t inodes) {
    std::filesystem::path filler = mount_point_ / "filler";
    uintmax_t size = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, size > pages * kPage ? size - pages * kPage : 0);
    for (size_t i = 0; i < inodes && !inode_fillers_.empty(); ++i) {
      std::filesystem::remove(inode_fillers_.back());
      inode_fillers_.pop_back();
    }
  }

  void Empty() {
    std::filesystem::remove(mount_point_ / "filler");
    for (const std::string& name : inode_fillers_) std::filesystem::remove(name);
    inode_fillers_.clear();
  }

  e2e::TempDir dir_;
  std::filesystem::path mount_point_;
  bool mounted_ = false;
  std::vector<std::string> inode_fillers_;
};

TEST_F(FullDisk, EveryLevelOfFillingEndsSafely) {
  std::filesystem::path root = mount_point_ / "bbs";
  std::filesystem::create_directory(root);
  // A short log, and one that fills its page exactly, so that the new line
  // needs a page of its own.
  BbsFiles small = MakeBbs(root);
  BbsFiles page_log = small;
  page_log.log.clear();
  while (page_log.log.size() + small.log.size() <= kPage) page_log.log += small.log;
  page_log.log += std::string(kPage - page_log.log.size() - 2, 'x') + "\r\n";
  ASSERT_EQ(page_log.log.size(), kPage);
  page_log.new_log = page_log.log + LogLine("JANE CALLER", "20");
  BbsFiles ctrl_z = MakeBbs(root, BbsKind::kCtrlZLog);
  BbsFiles long_drop = MakeBbs(root, BbsKind::kLong);

  int runs = 0, done = 0, refused = 0, reports = 0;
  std::string table;
  const std::pair<const BbsFiles*, const char*> kinds[] = {
      {&small, "short log"}, {&page_log, "full-page log"}, {&ctrl_z, "Ctrl-Z log"},
      {&long_drop, "long drop file"}};
  for (const auto& [bbs, kind] : kinds) {
    for (size_t inodes : {0, 1, 2, 8}) {
      for (size_t pages = 0; pages <= 4; ++pages) {
        Empty();
        bbs->Reset();
        FillUp();
        GiveBack(pages, inodes);
        DoorExit exit = RunDoorProcess(root, ShimEnvironment(kDate));
        ++runs;
        std::string what = std::string(kind) + ", " +
                           std::to_string(pages) + " pages and " + std::to_string(inodes) +
                           " inodes free";
        ASSERT_EQ(exit.signal, 0) << what;
        fuzz::Screen screen = fuzz::ReadScreen(exit.out);
        EXPECT_EQ(exit.exit_code, screen.reports > 0 ? 255 : 0) << what;
        reports += screen.reports;
        EXPECT_EQ(bbs->FilesFault(), "") << what;
        // Room for DOORFILE.TMP, the log's lock file (made by the first
        // run) and the log's growth is all it needs; without room for the
        // lock file the door refuses at once, locking nothing else.
        if (pages >= 2 && inodes >= 2) {
          EXPECT_EQ(screen.ending, fuzz::Ending::kDone) << what;
        }
        if (screen.ending == fuzz::Ending::kDone) {
          EXPECT_TRUE(bbs->FilesAreNew()) << what;
          ++done;
          table += "+";
        } else {
          EXPECT_EQ(screen.ending, fuzz::Ending::kPass) << what << ": " << fuzz::Escaped(exit.out);
          // Refused: DOOR.SYS and the log both as they were, nothing left.
          EXPECT_EQ(ReadFile(bbs->node / "DOOR.SYS"), bbs->drop) << what;
          EXPECT_EQ(ReadFile(bbs->root / "YEARGATE.LOG"), bbs->log) << what;
          EXPECT_FALSE(std::filesystem::exists(bbs->node / "DOORFILE.TMP")) << what;
          ++refused;
          table += "-";
        }
      }
      table += " ";
    }
    table += "| ";
  }
  Empty();
  std::printf("[figures] full disk: %d runs on a 64 KiB tmpfs filled to the last byte and inode "
              "(0 to 4 pages, 0 to 8 inodes free; short, full-page and Ctrl-Z logs, long drop file): %d done, %d refused "
              "with the door-pass message, %d untrapped reports; levels %s\n",
              runs, done, refused, reports, table.c_str());
}

}  // namespace
}  // namespace yg::reliability
