/*
 * Decides from the arguments alone whether the program prints a text and stops, or runs the door.
 * The caller supplies the version and the document places, so nothing here touches a file.
 */
#include "door/command_line.h"

#include "door/run_sequence.h"

namespace yg {

std::optional<std::string> CommandLineAnswer(const std::vector<std::string_view>& args,
                                             std::string_view version,
                                             const HelpDocuments& documents) {
  // The count is checked first: "--help" beside another argument is taken as the BBS's own and the
  // door runs.
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--version") {
    return "yeargate " + std::string(version) + " (" + kBanner1 + ")\n";
  }
  if (args[0] != "--help") return std::nullopt;
  std::string text =
      "usage: yeargate\n"
      "       yeargate --help | --version\n"
      "\n"
      "Yeargate is a BBS door: the BBS runs it once per caller, in a directory\n"
      "that holds YEARGATE.CFG. It reads the caller's DOOR.SYS from the directory\n"
      "the configuration names and, when the caller holds one of the two levels\n"
      "it manages, sets the pass or the fail level by the caller's age, writes\n"
      "DOOR.SYS back and adds one line to YEARGATE.LOG. Arguments the BBS passes\n"
      "are ignored.\n"
      "\n"
      "  --help     show this text and exit, touching no file\n"
      "  --version  show the version and exit, touching no file\n"
      "\n"
      "See what the door would do, without writing anything: yeargate-check\n"
      "Manual pages: ";
  // The literal above ends without a line end, so this value completes its last line.
  text += documents.manual_pages;
  text += "\nGuides: ";
  text += documents.guides;
  text += "\nExample configuration: ";
  text += documents.example_config;
  text += "\n";
  // An empty location adds no line, so the help then ends with the example configuration's path.
  if (!documents.location.empty()) {
    text += documents.location;
    text += "\n";
  }
  return text;
}

}  // namespace yg
