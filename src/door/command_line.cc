/*
 * Answers a lone --help or --version with the text to print, and any other command line with no
 * value. The help is a fixed text followed by the installation's documents, whose lists go through
 * a helper that breaks them after commas to stay within 79 columns. Everything comes from the
 * arguments given; no file is opened.
 */
#include "door/command_line.h"

#include "door/run_sequence.h"

namespace yg {

namespace {

// "Label: a, b, c" on one line, or broken after a comma where it would be
// wider than a console (80 columns), the rest under the first item.
std::string Listed(std::string_view label, std::string_view items) {
  constexpr size_t kWidth = 79;
  std::string out(label);
  out += ": ";
  const std::string indent(out.size(), ' ');
  size_t column = out.size();
  while (!items.empty()) {
    size_t comma = items.find(", ");
    // The item keeps its comma but not the space after it, so a break leaves no blank at the end
    // of the line.
    std::string_view item = items.substr(0, comma == std::string_view::npos ? items.size()
                                                                             : comma + 1);
    // With "log.md," written, a list of guides may stand at column 50; a next item of 45 bytes
    // would make 50 + 1 + 45 = 96, so it moves down. An item that is first on its line stays whole
    // there, even when it is wider than the limit.
    if (column > indent.size() && column + 1 + item.size() > kWidth) {
      out += "\n" + indent;
      column = indent.size();
    } else if (column > indent.size()) {
      out += ' ';
      ++column;
    }
    out += item;
    column += item.size();
    items.remove_prefix(comma == std::string_view::npos ? items.size() : comma + 2);
  }
  return out + "\n";
}

}  // namespace

std::optional<std::string> CommandLineAnswer(const std::vector<std::string_view>& args,
                                             std::string_view version,
                                             const HelpDocuments& documents) {
  // The count is tested first, so args[0] below is there to read.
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
      "Put the level it sets into the BBS's own user record: yeargate-apply\n";
  text += Listed("Manual pages", documents.manual_pages);
  text += Listed("Guides", documents.guides);
  text += "Example configuration: ";
  text += documents.example_config;
  text += "\n";
  // An empty location adds no line, not even a blank one.
  if (!documents.location.empty()) {
    text += documents.location;
    text += "\n";
  }
  return text;
}

}  // namespace yg
