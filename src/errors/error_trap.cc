#include "errors/error_trap.h"

#include <array>
#include <cstdio>
#include <utility>

#include "errors/program.h"

namespace yg {

namespace {

constexpr std::array<std::pair<unsigned, std::string_view>, 27> kErrorTexts{{
    {5, "Illegal function call"},  {6, "Overflow"},
    {7, "Out of memory"},          {11, "Division by zero"},
    {13, "Type mismatch"},         {14, "Out of string space"},
    {16, "String formula too complex"},
    {24, "Device timeout"},        {25, "Device fault"},
    {27, "Out of paper"},          {52, "Bad file name or number"},
    {53, "File not found"},        {54, "Bad file mode"},
    {55, "File already open"},     {57, "Device I/O error"},
    {58, "File already exists"},   {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},         {67, "Too many files"},
    {68, "Device unavailable"},    {70, "Permission denied"},
    {71, "Disk not ready"},        {72, "Disk-media error"},
    {74, "Rename across disks"},   {75, "Path/File access error"},
    {76, "Path not found"},
}};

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

std::string_view ErrorText(unsigned number) {
  for (const auto& [n, text] : kErrorTexts) {
    if (n == number) return text;
  }
  return "Unprintable error";
}

std::string UntrappedReport(unsigned number, ErrorLocation where) {
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", where.segment, where.offset);
  std::string report = "\r\n";
  report += ErrorText(number);
  report += " in line No line number in module YEARGT1  at address ";
  report += address;
  report += "\r\n";
  return report;
}

void ArmErrorTrap(Program& program, TrapHandler handler) {
  program.trap.handler = handler;
  program.last_error = 0;
}

void RaiseError(Program& program, unsigned number, const char* file, unsigned line) {
  program.last_error = static_cast<uint16_t>(number);
  // Whatever was being written, the next text goes to the screen.
  program.channels.output = 0;
  bool taken = number >= 1 && number <= 255 && program.trapping &&
               program.trap.handler != nullptr && !program.trap.busy;
  throw RaisedError{static_cast<uint16_t>(number), ErrorLocation::From(file, line), taken};
}

void EndProgram(Program&) { throw ProgramEnd{}; }

}  // namespace yg
