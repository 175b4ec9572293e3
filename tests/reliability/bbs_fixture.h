// A BBS directory for the reliability loops: the door runs in `root`, which
// holds YEARGATE.CFG and YEARGATE.LOG; the drop file is in root/node1. The
// files a run may leave behind are known from a clean run.
#ifndef YEARGATE_TESTS_RELIABILITY_BBS_FIXTURE_H_
#define YEARGATE_TESTS_RELIABILITY_BBS_FIXTURE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::reliability {

// The drop-file lines and file helpers of the end-to-end tests.
using e2e::DropLines;
using e2e::JoinLines;
using e2e::ReadFile;
using e2e::WriteFile;

inline constexpr char kDate[] = "2026-12-22";
inline constexpr char kDateText[] = "12-22-2026";

// "NAME has been set to Sec. level LEVEL on 12-22-2026." with CR LF.
std::string LogLine(const std::string& name, const std::string& level);

struct BbsFiles {
  std::filesystem::path root;
  std::filesystem::path node;
  std::string config;
  std::string drop;  // DOOR.SYS before the run
  std::string log;   // YEARGATE.LOG before the run
  std::string new_drop;  // DOOR.SYS after a clean run
  std::string new_log;   // YEARGATE.LOG after a clean run
  bool linked = false;   // YEARGATE.CFG and YEARGATE.LOG link into root/shared
  bool planted_temp = false;  // node1/DOORFILE.TMP links to root/PLANTED
  // Another node beside node1, root/node2 with a DOOR.SYS of its own, and
  // root/swap, a link to it that an adversary exchanges with node1: the
  // other node must never be written.
  bool other_node = false;
  std::string other_drop;

  // Lays the files down as they are before a run, removing anything else
  // (root/swap too: the swapper makes it again).
  void Reset() const;
  // Empty when the files are as a run may leave them, whatever stopped it:
  // DOOR.SYS there and either old or new, the log either old or with the one
  // new line, and nothing else but DOORFILE.TMP.
  std::string FilesFault() const;
  bool FilesAreNew() const;
};

// Kinds of BBS files, so that each way of writing is met: a short standard
// drop file (written out at its close); a long one (several write-outs of a
// full buffer); a drop file of LF-only lines, carried over line by line (one
// direct write); a log whose end holds a Ctrl-Z and bytes after it; the
// configuration and the log as links to shared files, as the sysop of
// several nodes sets them up; a DOORFILE.TMP planted as a link to a file
// not there (root/PLANTED), which the door must cut, never make.
enum class BbsKind { kShort, kLong, kLineByLine, kCtrlZLog, kLinked, kPlantedTemp };
inline constexpr BbsKind kBbsKinds[] = {BbsKind::kShort,    BbsKind::kLong,
                                        BbsKind::kLineByLine, BbsKind::kCtrlZLog,
                                        BbsKind::kLinked,   BbsKind::kPlantedTemp};
const char* BbsKindName(BbsKind kind);

// The files of a BBS in `root` whose managed caller gets level 20.
BbsFiles MakeBbs(const std::filesystem::path& root, BbsKind kind = BbsKind::kShort);

}  // namespace yg::reliability

#endif  // YEARGATE_TESTS_RELIABILITY_BBS_FIXTURE_H_
