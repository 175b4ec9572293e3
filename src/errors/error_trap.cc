#include "errors/error_trap.h"

#include <cstdio>

#include "errors/error_text.h"

namespace yg {

namespace {

// The base name of a source path, so the location does not depend on where
// the tree was built.
std::string_view BaseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

ErrorLocation ErrorLocation::From(const char* file, unsigned line) {
  // FNV-1a over the file's base name, folded to 16 bits: the "segment".
  uint32_t hash = 2166136261u;
  for (unsigned char c : BaseName(file)) {
    hash = (hash ^ c) * 16777619u;
  }
  return {static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
          static_cast<uint16_t>(line)};
}

std::string UntrappedReport(ErrorNumber number, ErrorLocation where) {
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", where.segment, where.offset);
  std::string report = "\r\n";
  report += ErrorText(number);
  report += " in line No line number in module YEARGT1  at address ";
  report += address;
  report += "\r\n";
  return report;
}

void ArmErrorTrap(ErrorState& errors, TrapHandler handler) {
  errors.trap.handler = handler;
  errors.last_error = kNoError;
}

void RaiseError(ErrorState& errors, ErrorNumber number, const char* file, unsigned line) {
  errors.last_error = number;
  bool taken = Trappable(number) && errors.trapping && errors.trap.handler != nullptr &&
               !errors.trap.busy;
  throw RaisedError{number, ErrorLocation::From(file, line), taken};
}

}  // namespace yg
