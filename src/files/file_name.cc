#include "files/file_name.h"

#include <string_view>
#include <vector>

#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "errors/program.h"
#include "files/channel.h"

namespace yg {

namespace {


bool IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }
unsigned char Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool IsBadByte(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"': case '+': case ',': case ':': case ';': case '<':
    case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

bool IsPatternByte(unsigned char c) { return c == '*' || c == '?'; }

// Appends one part of the path in the 8.3 shape: a ninth byte before any dot
// starts the extension, bytes past the third of the extension are dropped.
void AppendPart(Program& program, std::string_view part, std::string& out) {
  if (part.empty()) return;  // a doubled separator: kept as it stands
  if (part.front() == '.') RaiseError(program, kBadFileName);
  bool dotted = false;
  size_t base = 0;
  size_t ext = 0;
  for (unsigned char c : part) {
    if (IsBadByte(c)) RaiseError(program, kBadFileName);
    if (c == '.') {
      if (dotted) RaiseError(program, kBadFileName);
      dotted = true;
      out += '.';
      continue;
    }
    c = Upper(c);
    if (!dotted) {
      if (base == 8) {
        dotted = true;
        out += '.';
        out += static_cast<char>(c);
        ext = 1;
      } else {
        out += static_cast<char>(c);
        ++base;
      }
    } else if (ext < 3) {
      out += static_cast<char>(c);
      ++ext;
    }
  }
}

}  // namespace

std::string DirectoryPart(const std::string& canonical) {
  size_t cut = canonical.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : canonical.substr(0, cut + 1);
}

CanonicalName NormalizeFileName(Program& program, const Text& name) {
  Platform& host = program.platform;

  uint8_t drive = 0;
  size_t start = 0;
  if (name.size() >= 2 && name[1] == ':') {
    unsigned char letter = Upper(static_cast<unsigned char>(name[0]));
    if (letter < 'A' || letter > 'Z') RaiseError(program, kDeviceUnavailable);
    drive = static_cast<uint8_t>(letter - 'A');
    start = 2;
  } else {
    drive = host.CurrentDrive();
    if (drive >= 26) RaiseError(program, kDeviceUnavailable);
  }

  DosStatus status = host.TestDrive(drive);
  if (status.critical()) RaiseError(program, DeviceFailureError(program.platform, status));
  if (!status.ok()) RaiseError(program, kDeviceUnavailable);

  // The path from the root: the drive's current directory comes first for
  // a relative name, so that ".." can climb out of it.
  std::string path;
  if (start >= name.size() || !IsSeparator(static_cast<unsigned char>(name[start]))) {
    std::string dir;
    status = host.CurrentDirectory(drive, dir);
    if (status.critical()) RaiseError(program, DeviceFailureError(program.platform, status));
    if (!status.ok()) RaiseError(program, kDeviceUnavailable);
    path.push_back('\\');
    if (!dir.empty()) {
      path.append(dir);
      path.push_back('\\');
    }
  }
  path.append(name, start, std::string::npos);

  std::string out;
  out += static_cast<char>('A' + drive);
  out += ':';
  out += path[0];  // the root's separator, as it was given
  std::vector<size_t> part_starts;  // where each kept part begins in `out`
  size_t i = 1;
  for (;;) {
    size_t j = i;
    while (j < path.size() && !IsSeparator(static_cast<unsigned char>(path[j]))) ++j;
    std::string_view part(path.data() + i, j - i);
    bool separated = j < path.size();
    if (part == ".") {
      // dropped, with its separator
    } else if (part == "..") {
      if (part_starts.empty()) RaiseError(program, kBadFileName);
      out.resize(part_starts.back());
      part_starts.pop_back();
    } else {
      part_starts.push_back(out.size());
      AppendPart(program, part, out);
      if (separated) out += path[j];
    }
    if (out.size() > kMaxCanonicalName) RaiseError(program, kBadFileName);
    if (!separated) break;
    i = j + 1;
  }

  CanonicalName result;
  for (size_t k = out.find_last_of("\\/") + 1; k < out.size(); ++k) {
    if (IsPatternByte(static_cast<unsigned char>(out[k]))) result.pattern = true;
  }
  result.name = std::move(out);
  return result;
}

}  // namespace yg
