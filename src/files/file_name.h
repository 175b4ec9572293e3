// Canonical file names: drive, colon and the path from the root, in
// capitals, every part in the 8.3 shape. What the file system is given and
// what the checks for files already open compare.
#ifndef YEARGATE_FILES_FILE_NAME_H_
#define YEARGATE_FILES_FILE_NAME_H_

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "text/text.h"

namespace yg {

struct Program;

struct CanonicalName {
  // However long: a name is too long only where the host refuses its
  // spelling as such.
  std::string name;
  bool pattern = false;  // the last part holds "*" or "?"
  FileName file;         // `name` with the host spelling of the same text
};

// Raises 64 for a name the rules refuse and 68 for a drive that cannot be
// had; device failures of the drive queries map as for channels. A part the
// rules refuse that names an existing host entry byte for byte is taken in
// its short form BASE~1.EXT.
CanonicalName NormalizeFileName(Program& program, const Text& name);

// The canonical name up to and including its last separator.
std::string DirectoryPart(const std::string& canonical);

// The entry `dos_name` (host name `host_name`) beside the one `name` names,
// as a directory search gives it.
FileName SiblingName(const FileName& name, const std::string& dos_name,
                     const std::string& host_name);

}  // namespace yg

#endif  // YEARGATE_FILES_FILE_NAME_H_
