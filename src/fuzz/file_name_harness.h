// One fuzz input for file names: the name is brought to its canonical form
// with the POSIX host's drive and current directory inside a small real
// directory tree, the form is checked for its shape, and a name inside the
// tree is then looked up on the host (opened for reading, or searched as a
// pattern). Shared by the fuzz target and the tests.
#ifndef YEARGATE_FUZZ_FILE_NAME_HARNESS_H_
#define YEARGATE_FUZZ_FILE_NAME_HARNESS_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/file_name.h"
#include "fuzz/fuzz_check.h"
#include "platform/posix/posix_host.h"
#include "runtime/program.h"

namespace yg::fuzz {

// The tree: long and short names, names the 8.3 rules refuse, two entries
// under one DOS name, a hidden file, a FIFO, links to itself and to nothing.
class NameTree {
 public:
  NameTree() {
    // Eight bytes of a name, so that the DOS name of the tree's directory is
    // its own name and no other entry of the temporary directory answers to
    // it.
    std::string pattern = (std::filesystem::temp_directory_path() / "ygXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    namespace fs = std::filesystem;
    for (const char* dir : {"synchronet/node1", "Long Directory Name", "empty", "a.b.c/inner",
                            "ABCDEFGHIJKL"}) {
      fs::create_directories(root_ / dir);
    }
    for (const char* file : {"synchronet/node1/door.sys", "synchronet/node1/DOOR.SYS",
                             "synchronet/node1/DOORFILE.TMP", "Long Directory Name/file.txt",
                             ".hidden", "x+y", "abcdefghijkl.txt", "YEARGATE.CFG", "read.me",
                             "a.b.c/inner/deep.txt"}) {
      std::ofstream(root_ / file) << "x";
    }
    ::mkfifo((root_ / "pipe").c_str(), 0600);
    fs::create_directory_symlink(".", root_ / "self");
    fs::create_symlink("nowhere", root_ / "dangling");
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd != nullptr) saved_cwd_ = cwd;
    ::free(cwd);
    if (::chdir(root_.c_str()) != 0) throw std::runtime_error("chdir failed");
  }
  ~NameTree() {
    if (!saved_cwd_.empty() && ::chdir(saved_cwd_.c_str()) != 0) {
      // Nowhere better to go; the tree goes all the same.
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  NameTree(const NameTree&) = delete;
  NameTree& operator=(const NameTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // The tree's path as a canonical DOS name: "C:\TMP\YGABC123".
  std::string DosRoot() const {
    std::string dos = "C:" + root_.string();
    for (char& c : dos) {
      if (c == '/') c = '\\';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return dos;
  }

 private:
  std::filesystem::path root_;
  std::string saved_cwd_;
};

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

inline bool IsBadNameByte(unsigned char c) {
  return c < 0x20 || std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) !=
                         std::string_view::npos;
}

// Empty when `name` has the canonical shape: a drive in capitals, a colon, a
// separator, then parts in the 8.3 shape (or empty, where a separator was
// doubled).
inline std::string ShapeFault(const std::string& name) {
  if (name.size() < 3 || name[0] < 'A' || name[0] > 'Z' || name[1] != ':' ||
      !IsSeparator(name[2])) {
    return "no drive, colon and root";
  }
  size_t start = 3;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view part(name.data() + start, end - start);
    if (!part.empty()) {
      size_t dot = part.find('.');
      std::string_view base = part.substr(0, dot);
      std::string_view ext = dot == std::string_view::npos ? std::string_view() : part.substr(dot + 1);
      if (base.empty() || base.size() > 8) return "a base of " + std::to_string(base.size());
      if (ext.size() > 3) return "an extension of " + std::to_string(ext.size());
      if (ext.find('.') != std::string_view::npos) return "a second dot";
      for (unsigned char c : part) {
        if (c >= 'a' && c <= 'z') return "a small letter";
        if (IsBadNameByte(c)) return "a bad byte";
      }
    }
    start = end + 1;
  }
  return {};
}

inline std::string LastPart(const std::string& name) {
  size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The 11-byte directory form; "*" fills the rest of its half with "?".
inline std::string EntryForm(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view halves[2] = {name.substr(0, dot),
                                dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1)};
  std::string form;
  for (int h = 0; h < 2; ++h) {
    size_t width = h == 0 ? 8 : 3;
    std::string half;
    for (char c : halves[h]) {
      if (half.size() == width) break;
      if (c == '*') {
        half.append(width - half.size(), '?');
        break;
      }
      half += c;
    }
    half.append(width - half.size(), ' ');
    form += half;
  }
  return form;
}

inline bool WildcardMatches(std::string_view pattern, std::string_view name) {
  std::string p = EntryForm(pattern), n = EntryForm(name);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

// The names the host may show for an entry: an 8.3 name, or a short name
// BASE~N.EXT for one the rules refuse.
inline bool IsShownName(std::string_view name) {
  std::string canonical = "C:\\" + std::string(name);
  return ShapeFault(canonical).empty() && !name.empty() &&
         name.find_first_of("*?") == std::string_view::npos;
}

// Empty when the name's canonical form and the host's view of it hold.
inline std::string CheckFileName(const NameTree& tree, std::string_view input) {
  // "@" at the start stands for the tree's own absolute path.
  std::string name(input);
  if (!name.empty() && name[0] == '@') name = tree.DosRoot() + name.substr(1);
  std::string where = "name \"" + Escaped(name) + "\"";

  PosixHost host;
  Program program(host);
  CanonicalName canonical;
  try {
    canonical = NormalizeFileName(program, name);
  } catch (const RaisedError& e) {
    if (e.number != kBadFileName && e.number != kDeviceUnavailable) {
      return where + ": error " + std::to_string(e.number);
    }
    return {};
  }
  const std::string& c = canonical.name;
  std::string fault = ShapeFault(c);
  if (!fault.empty()) return where + ": canonical \"" + Escaped(c) + "\" has " + fault;
  std::string last = LastPart(c);
  bool pattern = last.find_first_of("*?") != std::string::npos;
  if (pattern != canonical.pattern) return where + ": pattern flag is wrong for " + Escaped(c);
  try {
    CanonicalName again = NormalizeFileName(program, c);
    if (again.name != c || again.pattern != canonical.pattern) {
      return where + ": \"" + Escaped(c) + "\" becomes \"" + Escaped(again.name) + "\"";
    }
  } catch (const RaisedError& e) {
    return where + ": \"" + Escaped(c) + "\" is refused with " + std::to_string(e.number);
  }

  // Only names inside the tree go to the host's files.
  std::string prefix = tree.DosRoot() + "\\";
  std::string folded = c;
  for (char& ch : folded) {
    if (ch == '/') ch = '\\';
  }
  if (folded.compare(0, prefix.size(), prefix) != 0) return {};

  auto healthy = [](const DosStatus& s) {
    // A spelling the host refuses as too long (a part past its limit) is
    // refused as a bad name, never followed.
    return s.ok() || s.error(kDosFileNotFound) || s.error(kDosPathNotFound) ||
           s.error(kDosAccessDenied) || s.error(kDosNoMoreFiles) || s.error(kDosNameTooLong);
  };
  const uint8_t mask = kAttrHidden | kAttrSystem | kAttrDirectory;
  if (!pattern) {
    Handle h = 0;
    DosStatus opened = host.Open(canonical.file, kAccessRead, h);
    if (!healthy(opened)) return where + ": opening gives code " + std::to_string(opened.code);
    if (!opened.ok()) return {};
    uint16_t info = 0;
    host.DeviceInfo(h, info);
    if (!host.Close(h).ok()) return where + ": closing fails";
    // What opens is what the directory search shows under that name.
    FindData found;
    DosStatus first = host.FindFirst(canonical.file, mask, found);
    if (!first.ok()) return where + ": opens, but the search finds nothing";
    // Both hosts read a separator at the end of a name as if it were not
    // there, so the key is the last part that is not empty.
    std::string trimmed = c;
    while (trimmed.size() > 3 && IsSeparator(trimmed.back())) trimmed.pop_back();
    std::string key = LastPart(trimmed);
    if (!key.empty() && key.back() == '.') key.pop_back();
    if (found.name != key) return where + ": opens, but the search shows " + Escaped(found.name);
    return {};
  }
  FindData found;
  DosStatus status = host.FindFirst(canonical.file, mask, found);
  if (!healthy(status)) return where + ": search gives code " + std::to_string(status.code);
  std::set<std::string> seen;
  while (status.ok()) {
    if (!IsShownName(found.name)) return where + ": search shows \"" + Escaped(found.name) + "\"";
    if (!WildcardMatches(last, found.name)) return where + ": " + found.name + " does not match";
    if (!seen.insert(found.name).second) return where + ": " + found.name + " shown twice";
    if (seen.size() > 64) return where + ": search does not end";
    status = host.FindNext(found);
  }
  return {};
}

}  // namespace yg::fuzz

#endif  // YEARGATE_FUZZ_FILE_NAME_HARNESS_H_
