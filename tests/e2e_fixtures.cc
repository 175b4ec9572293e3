// The test helpers that are the same on every host.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "e2e_support.h"

namespace yg::e2e {

// Replaces the whole file and writes the bytes untranslated, so CR LF pairs reach the disk as
// given. A missing parent directory is not created: the open fails, the stream stays failed
// through the write, and the check below throws.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  // An empty file gives an empty string, which a test can tell from "<missing>".
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ListDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator promises no order, so tests can compare the list only once it is sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Counted from 0, the name is element 9, the level "10" element 14 and the birth date element 31.
std::vector<std::string> DropLines(const std::string& name) {
  return {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name,
          "Lewisville, TX", "214 555-1212", "214 555-1212", "SECRET", "10", "12",
          "12/01/26", "3600", "60", "GR", "23", "Y", "ABC", "1", "12/31/99", "14", "Y",
          "0", "0", "0", "9999", "05/12/70", "C:\\BBS\\NODE1\\", "C:\\BBS\\DATA\\", "SYSOP",
          "JANE", "00:05", "Y", "Y", "Y", "14", "100", "12/01/26", "10:00", "12:00", "32768",
          "0", "0", "0", "None", "0", "0"};
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Only LF ends a line: "a\r\n\nb" gives "a\r", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitNul(const std::string& bytes) {
  std::vector<std::string> args;
  std::string arg;
  for (char c : bytes) {
    // Two NULs in a row give an empty string, so empty arguments are kept.
    if (c == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  return args;
}

}  // namespace yg::e2e
