// Directory layouts whose names share DOS forms, case or shape, and the
// drop file a door run in each must reach: one table for the built door on
// real files and for the door on the in-memory disk.
#ifndef YEARGATE_TESTS_HOST_LAYOUTS_H_
#define YEARGATE_TESTS_HOST_LAYOUTS_H_

#include <string>
#include <vector>

namespace yg::layouts {

struct Layout {
  const char* what;
  std::vector<std::string> dirs;   // made in this order
  std::vector<std::string> drops;  // drop files, each naming its caller by its own path
  const char* door;                // the directory the door runs in
  const char* drop_dir;            // DropFileDir after the root's host path
  const char* reaches;             // the drop file the run changes; "" for not found
};

inline std::vector<Layout> HostLayouts() {
  return {
      {"siblings sharing a DOS name", {"door", "yeargate-node1", "yeargate-node2"},
       {"yeargate-node1/DOOR.SYS", "yeargate-node2/DOOR.SYS"}, "door", "/yeargate-node2",
       "yeargate-node2/DOOR.SYS"},
      {"the other sibling", {"door", "yeargate-node1", "yeargate-node2"},
       {"yeargate-node1/DOOR.SYS", "yeargate-node2/DOOR.SYS"}, "door", "/yeargate-node1",
       "yeargate-node1/DOOR.SYS"},
      {"case twins of a directory and a longer one",
       {"door", "NodeDirectory1", "NODEDIRECTORY1", "nodedirectory1x"},
       {"NodeDirectory1/DOOR.SYS", "NODEDIRECTORY1/DOOR.SYS", "nodedirectory1x/DOOR.SYS"}, "door",
       "/NodeDirectory1", "NodeDirectory1/DOOR.SYS"},
      {"a spelling that two directories answer ignoring case",
       {"door", "NodeDirectory1", "NODEDIRECTORY1", "nodedirectory1x"},
       {"NodeDirectory1/DOOR.SYS", "NODEDIRECTORY1/DOOR.SYS", "nodedirectory1x/DOOR.SYS"}, "door",
       "/nodedirectory1", ""},
      {"a long parent with a twin",
       {"door", "synchronet-live/node1", "synchronet-test/node1"},
       {"synchronet-live/node1/DOOR.SYS", "synchronet-test/node1/DOOR.SYS"}, "door",
       "/synchronet-test/node1", "synchronet-test/node1/DOOR.SYS"},
      // The door names its drop file door.sys: that twin, never the other.
      {"case twins of the drop file", {"door", "node1"}, {"node1/DOOR.SYS", "node1/door.sys"},
       "door", "/node1", "node1/door.sys"},
      {"a drop file the BBS wrote in capitals", {"door", "node1"}, {"node1/DOOR.SYS"}, "door",
       "/node1", "node1/DOOR.SYS"},
      {"two dots in a part", {"bbs.v2.1/door", "bbs.v2.1/node1"}, {"bbs.v2.1/node1/DOOR.SYS"},
       "bbs.v2.1/door", "/bbs.v2.1/node1", "bbs.v2.1/node1/DOOR.SYS"},
      {"a leading dot", {".doors/yeargate", ".doors/node1"}, {".doors/node1/DOOR.SYS"},
       ".doors/yeargate", "/.doors/node1", ".doors/node1/DOOR.SYS"},
      {"a name typed in its DOS form", {"door", "synchronet/node1"},
       {"synchronet/node1/DOOR.SYS"}, "door", "/SYNCHRON.ET/node1",
       "synchronet/node1/DOOR.SYS"},
      {"a DOS form two directories share", {"door", "synchronet/node1", "SYNCHRONET/node1"},
       {"synchronet/node1/DOOR.SYS", "SYNCHRONET/node1/DOOR.SYS"}, "door",
       "/SYNCHRON.ET/node1", ""},
      {"a missing directory beside one sharing its DOS name", {"door", "yeargate-node1"},
       {"yeargate-node1/DOOR.SYS"}, "door", "/yeargate-node3", ""},
      // An empty DropFileDir: the door runs in its node with "." there.
      {"the door inside a node beside its sibling", {"yeargate-node1", "yeargate-node2"},
       {"yeargate-node1/DOOR.SYS", "yeargate-node2/DOOR.SYS"}, "yeargate-node2", "",
       "yeargate-node2/DOOR.SYS"},
  };
}

// Whether a layout holds names that differ only in case in one directory,
// which a case-blind host (Windows) cannot make.
inline bool NeedsCaseTwins(const Layout& l) {
  auto fold = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  };
  std::vector<std::string> paths;
  for (const auto* list : {&l.dirs, &l.drops}) {
    for (const std::string& p : *list) {
      for (size_t end = p.find('/'); ; end = p.find('/', end + 1)) {
        paths.push_back(p.substr(0, end));
        if (end == std::string::npos) break;
      }
    }
  }
  for (const std::string& a : paths) {
    for (const std::string& b : paths) {
      if (a != b && fold(a) == fold(b)) return true;
    }
  }
  return false;
}

}  // namespace yg::layouts

#endif  // YEARGATE_TESTS_HOST_LAYOUTS_H_
