// What the process runners of every host share.
#include "platform/process.h"

namespace yg {

namespace {

std::string QuoteWindowsArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each stands doubled, and
    // the quote itself escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
  return out;
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  if (dir.empty()) return name;
  if (dir.back() == '/' || dir.back() == separator) return dir + name;
  return dir + separator + name;
}

std::string DoorProgramName() {
#ifdef _WIN32
  return "yeargate.exe";
#else
  return "yeargate";
#endif
}

std::string WindowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) {
      line += ' ';
      line += QuoteWindowsArgument(argv[i]);
    } else {
      // The program's name is read up to the next quote, backslashes and
      // all; a Windows path never holds a quote.
      line += '"' + argv[i] + '"';
    }
  }
  return line;
}

}  // namespace yg
