#include "reliability/bbs_fixture.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace yg::reliability {

std::vector<std::string> DropLines(const std::string& name) {
  return {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name,
          "Lewisville, TX", "214 555-1212", "214 555-1212", "SECRET", "10", "12",
          "12/01/26", "3600", "60", "GR", "23", "Y", "ABC", "1", "12/31/99", "14", "Y",
          "0", "0", "0", "9999", "05/12/70", "C:\\BBS\\NODE1\\", "C:\\BBS\\DATA\\", "SYSOP",
          "JANE", "00:05", "Y", "Y", "Y", "14", "100", "12/01/26", "10:00", "12:00", "32768",
          "0", "0", "0", "None", "0", "0"};
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string LogLine(const std::string& name, const std::string& level) {
  return name + " has been set to Sec. level " + level + " on " + kDateText + ".\r\n";
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spill(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

const char* BbsKindName(BbsKind kind) {
  switch (kind) {
    case BbsKind::kShort: return "Short";
    case BbsKind::kLong: return "Long";
    case BbsKind::kLineByLine: return "LineByLine";
    case BbsKind::kCtrlZLog: return "CtrlZLog";
  }
  return "?";
}

BbsFiles MakeBbs(const std::filesystem::path& root, BbsKind kind) {
  BbsFiles bbs;
  bbs.root = root;
  bbs.node = root / "node1";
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
  lines[14] = "20";
  bbs.new_drop = join(lines);
  bbs.log = LogLine("EARLIER CALLER", "10");
  std::string line = LogLine("JANE CALLER", "20");
  if (kind == BbsKind::kCtrlZLog) {
    // The new line overwrites the Ctrl-Z and as many bytes after it.
    std::string tail = "\x1A" + std::string(80, '~');
    bbs.new_log = bbs.log + line + tail.substr(line.size());
    bbs.log += tail;
  } else {
    bbs.new_log = bbs.log + line;
  }
  return bbs;
}

void BbsFiles::Reset() const {
  std::filesystem::remove_all(node);
  std::filesystem::create_directories(node);
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path() != node) std::filesystem::remove_all(entry.path());
  }
  Spill(root / "YEARGATE.CFG", config);
  Spill(root / "YEARGATE.LOG", log);
  Spill(node / "DOOR.SYS", drop);
}

std::string BbsFiles::FilesFault() const {
  std::string fault;
  std::string now_drop = Slurp(node / "DOOR.SYS");
  if (now_drop != drop && now_drop != new_drop) {
    fault += now_drop == "<missing>" ? "DOOR.SYS is missing; " : "DOOR.SYS is neither old nor new; ";
  }
  std::string now_log = Slurp(root / "YEARGATE.LOG");
  if (now_log != log && now_log != new_log) fault += "the log is neither old nor one line on; ";
  if (Slurp(root / "YEARGATE.CFG") != config) fault += "the configuration changed; ";
  const std::set<std::string> at_root = {"YEARGATE.CFG", "YEARGATE.LOG", "node1"};
  const std::set<std::string> at_node = {"DOOR.SYS", "DOORFILE.TMP"};
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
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

bool BbsFiles::FilesAreNew() const {
  return Slurp(node / "DOOR.SYS") == new_drop && Slurp(root / "YEARGATE.LOG") == new_log &&
         !std::filesystem::exists(node / "DOORFILE.TMP");
}

}  // namespace yg::reliability
