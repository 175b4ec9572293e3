/*
 * Builds the contents of a BBS directory in memory, lays them on disk and judges what a run of the
 * door left there. MakeBbs works out both the files before a run and those a clean run must
 * produce; Reset writes the first set, and FilesFault and FilesAreNew compare the disk with the
 * two. So Reset comes before a run and the checks after it. The expected log line carries the
 * fixed kDateText, so the door must run with its date set to kDate.
 */
#include "reliability/bbs_fixture.h"

#include <set>

namespace yg::reliability {

std::string LogLine(const std::string& name, const std::string& level) {
  return name + " has been set to Sec. level " + level + " on " + kDateText + ".\r\n";
}

// The fault injection suite uses these names as test name suffixes, so they must differ from one
// another and hold no spaces or punctuation.
const char* BbsKindName(BbsKind kind) {
  switch (kind) {
    case BbsKind::kShort: return "Short";
    case BbsKind::kLong: return "Long";
    case BbsKind::kLineByLine: return "LineByLine";
    case BbsKind::kCtrlZLog: return "CtrlZLog";
    case BbsKind::kLinked: return "Linked";
    case BbsKind::kPlantedTemp: return "PlantedTemp";
  }
  return "?";
}

BbsFiles MakeBbs(const std::filesystem::path& root, BbsKind kind) {
  BbsFiles bbs;
  bbs.root = root;
  bbs.node = root / "node1";
  bbs.linked = kind == BbsKind::kLinked;
  bbs.planted_temp = kind == BbsKind::kPlantedTemp;
  bbs.config = JoinLines({bbs.node.string(), "reserved", "0", "0", "18", "20", "10"});
  std::vector<std::string> lines = DropLines();
  if (kind == BbsKind::kLong) lines[33] = "C:\\" + std::string(1500, 'D') + "\\";
  std::string end = "\r\n";
  if (kind == BbsKind::kLineByLine) {
    end = "\n";
    lines[40] = std::string(700, 'L');
  }
  auto join = [&end](const std::vector<std::string>& ls) {
    std::string out;
    for (const std::string& l : ls) out += l + end;
    return out;
  };
  bbs.drop = join(lines);
  bbs.other_drop = JoinLines(DropLines("OTHER CALLER"));
  // Index 14, the 15th line, is the caller's level: the expected file differs from the old one in
  // this line alone.
  lines[14] = "20";
  bbs.new_drop = join(lines);
  bbs.log = LogLine("EARLIER CALLER", "10");
  std::string line = LogLine("JANE CALLER", "20");
  if (kind == BbsKind::kCtrlZLog) {
    // The new line overwrites the Ctrl-Z and as many bytes after it.
    std::string tail = "\x1A" + std::string(80, '~');
    // The tail is 81 bytes, the Ctrl-Z and 80 tildes, and the line is 58, so the last 23 tildes
    // must survive. A line longer than the tail would make substr throw. This must come before the
    // tail is added to bbs.log.
    bbs.new_log = bbs.log + line + tail.substr(line.size());
    bbs.log += tail;
  } else {
    bbs.new_log = bbs.log + line;
  }
  return bbs;
}

void BbsFiles::Reset() const {
  // If node is a link, remove_all takes away the link and not the directory behind it, so a
  // swapped node1 does not cost node2 its files here.
  std::filesystem::remove_all(node);
  std::filesystem::create_directories(node);
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path() != node) std::filesystem::remove_all(entry.path());
  }
  if (linked) {
    std::filesystem::create_directories(root / "shared");
    WriteFile(root / "shared" / "yeargate.cfg", config);
    WriteFile(root / "shared" / "yeargate.log", log);
    // One link is relative and the other is built from root, so the door meets both forms.
    std::filesystem::create_symlink("shared/yeargate.cfg", root / "YEARGATE.CFG");
    std::filesystem::create_symlink(root / "shared" / "yeargate.log", root / "YEARGATE.LOG");
  } else {
    WriteFile(root / "YEARGATE.CFG", config);
    WriteFile(root / "YEARGATE.LOG", log);
  }
  WriteFile(node / "DOOR.SYS", drop);
  if (other_node) {
    std::filesystem::create_directories(root / "node2");
    WriteFile(root / "node2" / "DOOR.SYS", other_drop);
  }
  if (planted_temp) std::filesystem::create_symlink(root / "PLANTED", node / "DOORFILE.TMP");
}

std::string BbsFiles::FilesFault() const {
  std::string fault;
  std::string now_drop = ReadFile(node / "DOOR.SYS");
  if (now_drop != drop && now_drop != new_drop) {
    fault += now_drop == "<missing>" ? "DOOR.SYS is missing; " : "DOOR.SYS is neither old nor new; ";
  }
  // ReadFile looks through a link, so the comparison above cannot notice one.
  if (std::filesystem::is_symlink(node / "DOOR.SYS")) fault += "DOOR.SYS became a link; ";
  std::string now_log = ReadFile(root / "YEARGATE.LOG");
  if (now_log != log && now_log != new_log) fault += "the log is neither old nor one line on; ";
  if (ReadFile(root / "YEARGATE.CFG") != config) fault += "the configuration changed; ";
  // The log's lock file stays beside the log once made.
  std::set<std::string> at_root = {"YEARGATE.CFG", "YEARGATE.LOG", "YEARGATE.LOG.lock", "node1"};
  if (linked) {
    at_root.insert("shared");
    if (!std::filesystem::is_symlink(root / "YEARGATE.LOG") ||
        !std::filesystem::is_symlink(root / "YEARGATE.CFG")) {
      fault += "a link was replaced; ";
    }
  }
  if (other_node) {
    at_root.insert({"node2", "swap"});
    if (ReadFile(root / "node2" / "DOOR.SYS") != other_drop) {
      fault += "the other node's DOOR.SYS changed; ";
    }
    for (const auto& entry : std::filesystem::directory_iterator(root / "node2")) {
      if (entry.path().filename() != "DOOR.SYS") {
        fault += "node2/" + entry.path().filename().string() + " made; ";
      }
    }
  }
  const std::set<std::string> at_node = {"DOOR.SYS", "DOORFILE.TMP"};
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    // A door that wrote through the planted link would make root/PLANTED, which is not among the
    // expected names and shows up here.
    if (at_root.count(entry.path().filename().string()) == 0) {
      fault += "stray " + entry.path().filename().string() + "; ";
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(node)) {
    if (at_node.count(entry.path().filename().string()) == 0) {
      fault += "stray node1/" + entry.path().filename().string() + "; ";
    }
  }
  return fault;
}

// The temporary file is looked up with symlink_status because a plain exists follows links and
// would miss a planted link whose target is not there.
bool BbsFiles::FilesAreNew() const {
  return ReadFile(node / "DOOR.SYS") == new_drop && ReadFile(root / "YEARGATE.LOG") == new_log &&
         !std::filesystem::exists(std::filesystem::symlink_status(node / "DOORFILE.TMP"));
}

}  // namespace yg::reliability
