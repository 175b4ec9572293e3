#include "files/file_name.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "platform/dos_names.h"
#include "runtime/program.h"

namespace yg {

namespace {

bool IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }
unsigned char Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Appends one part of the path in the 8.3 shape: a ninth byte before any dot
// starts the extension, bytes past the third of the extension are dropped.
// False, with `out` as it was, for a part the rules refuse.
bool AppendPart(std::string_view part, std::string& out) {
  if (part.empty()) return true;  // a doubled separator: kept as it stands
  if (part.front() == '.') return false;
  const size_t before = out.size();
  bool dotted = false;
  size_t base = 0;
  size_t ext = 0;
  for (unsigned char c : part) {
    if (IsBadNameByte(c) || (c == '.' && dotted)) {
      out.resize(before);
      return false;
    }
    if (c == '.') {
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
  return true;
}

// The path being formed: the canonical bytes and, part by part, where each
// part starts in them and how the host spells it ("" for a doubled
// separator).
struct Forming {
  uint8_t drive = 0;
  std::string out;
  std::vector<size_t> starts;
  std::vector<std::string> spelled;
  size_t settled = 0;  // leading parts that are the working directory

  FileName Spelling() const {
    FileName f;
    f.canonical = out;
    f.drive = drive;
    for (const std::string& part : spelled) {
      if (!part.empty()) f.parts.push_back(part);
    }
    f.settled = settled;
    return f;
  }
};

// The current directory of the drive: its DOS forms in the canonical name,
// the working directory's own parts in the spelling.
void StartAtCurrentDirectory(Program& program, Forming& f) {
  WorkingDirectory dir;
  DosStatus status = program.files.CurrentDirectory(f.drive, dir);
  if (status.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, status));
  if (!status.ok()) RaiseError(program, kDeviceUnavailable);
  f.out += '\\';
  size_t from = 0;
  for (const std::string& host_part : dir.host) {
    size_t cut = dir.dos.find('\\', from);
    if (cut == std::string::npos) cut = dir.dos.size();
    f.starts.push_back(f.out.size());
    f.out.append(dir.dos, from, cut - from);
    f.out += '\\';
    f.spelled.push_back(host_part);
    from = cut + 1;
  }
  f.settled = f.spelled.size();
}

// One typed part that is not "." or "..". A part the rules refuse stands
// for an existing host entry of that very spelling, or it is error 64. No
// host name holds a NUL, and a host's calls would end the name at it: ".."
// and a NUL would climb out of the directory the canonical name stays in.
void AddPart(Program& program, std::string_view part, Forming& f) {
  f.starts.push_back(f.out.size());
  f.spelled.emplace_back(part);
  if (AppendPart(part, f.out)) return;
  bool pattern = part.find_first_of("*?") != std::string_view::npos;
  bool nul = part.find('\0') != std::string_view::npos;
  if (pattern || nul || !program.files.ExactEntryExists(f.Spelling()).ok()) {
    RaiseError(program, kBadFileName);
  }
  f.out += ShortName(part, 1);
}

}  // namespace

std::string DirectoryPart(const std::string& canonical) {
  size_t cut = canonical.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : canonical.substr(0, cut + 1);
}

FileName SiblingName(const FileName& name, const std::string& dos_name,
                     const std::string& host_name) {
  FileName sibling = name;
  sibling.canonical = DirectoryPart(name.canonical) + dos_name;
  if (sibling.parts.empty()) {
    sibling.parts.push_back(host_name);
  } else {
    sibling.parts.back() = host_name;
  }
  sibling.settled = std::min(sibling.settled, sibling.parts.size() - 1);
  return sibling;
}

CanonicalName NormalizeFileName(Program& program, const Text& name) {
  DosFiles& host = program.files;

  Forming f;
  size_t start = 0;
  if (name.size() >= 2 && name[1] == ':') {
    unsigned char letter = Upper(static_cast<unsigned char>(name[0]));
    if (letter < 'A' || letter > 'Z') RaiseError(program, kDeviceUnavailable);
    f.drive = static_cast<uint8_t>(letter - 'A');
    start = 2;
  } else {
    f.drive = host.CurrentDrive();
    if (f.drive >= 26) RaiseError(program, kDeviceUnavailable);
  }

  DosStatus status = host.TestDrive(f.drive);
  if (status.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, status));
  if (!status.ok()) RaiseError(program, kDeviceUnavailable);

  f.out += static_cast<char>('A' + f.drive);
  f.out += ':';
  // The path from the root: the drive's current directory comes first for
  // a relative name, so that ".." can climb out of it.
  if (start >= name.size() || !IsSeparator(static_cast<unsigned char>(name[start]))) {
    StartAtCurrentDirectory(program, f);
  } else {
    f.out += name[start];  // the root's separator, as it was given
    ++start;
  }

  std::string_view rest(name.data() + start, name.size() - start);
  size_t i = 0;
  for (;;) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(static_cast<unsigned char>(rest[j]))) ++j;
    std::string_view part = rest.substr(i, j - i);
    bool separated = j < rest.size();
    if (part == ".") {
      // dropped, with its separator
    } else if (part == "..") {
      if (f.starts.empty()) RaiseError(program, kBadFileName);
      f.out.resize(f.starts.back());
      f.starts.pop_back();
      f.spelled.pop_back();
      f.settled = std::min(f.settled, f.spelled.size());
    } else {
      AddPart(program, part, f);
      if (separated) f.out += rest[j];
    }
    if (!separated) break;
    i = j + 1;
  }

  CanonicalName result;
  for (size_t k = f.out.find_last_of("\\/") + 1; k < f.out.size(); ++k) {
    if (IsPatternByte(static_cast<unsigned char>(f.out[k]))) result.pattern = true;
  }
  result.file = f.Spelling();
  result.name = std::move(f.out);
  return result;
}

}  // namespace yg
