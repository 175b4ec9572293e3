// For the tests of the DOS file core on any host: what the door hands over
// for a typed name, and the canonical form or the error that refuses it.
#ifndef YEARGATE_TESTING_DOS_FILES_PROBE_H_
#define YEARGATE_TESTING_DOS_FILES_PROBE_H_

#include <optional>
#include <string>

#include "errors/error_trap.h"
#include "files/file_name.h"
#include "platform/dos_files.h"
#include "runtime/program.h"

namespace yg {

// The name for `text`; nullopt when forming it is refused (64, 68).
inline std::optional<FileName> NameOn(DosFiles& on, const std::string& text) {
  Program program(on);
  try {
    return NormalizeFileName(program, text).file;
  } catch (const RaisedError&) {
    return std::nullopt;
  }
}

// The canonical name for `text`, or "(error N)".
inline std::string CanonicalOn(DosFiles& on, const std::string& text) {
  Program program(on);
  try {
    return NormalizeFileName(program, text).name;
  } catch (const RaisedError& e) {
    return "(error " + std::to_string(e.number) + ")";
  }
}

}  // namespace yg

#endif  // YEARGATE_TESTING_DOS_FILES_PROBE_H_
