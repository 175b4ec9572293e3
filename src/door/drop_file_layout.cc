#include "door/drop_file_layout.h"

#include <algorithm>
#include <cstring>

namespace yg {

namespace {

// The lines of the data, found with memchr: the next CR and the next LF are
// each looked for once, from where the last one of its kind stood, so every
// byte is scanned at most twice and in bulk.
std::vector<DropLine> SplitLines(std::string_view data) {
  std::vector<DropLine> lines;
  const char* begin = data.data();
  const size_t size = data.size();
  auto find = [&](char byte, size_t from) {
    const void* at = from < size ? std::memchr(begin + from, byte, size - from) : nullptr;
    return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - begin) : size;
  };
  size_t next_cr = find('\r', 0), next_lf = find('\n', 0);
  // Room for lines of 16 bytes on average, reserved once: a large file's
  // vector is never grown and copied (pages reserved but never touched
  // cost nothing), and the 52 lines of a small one fit.
  lines.reserve(size / 16 + 64);
  size_t pos = 0;
  while (pos < size) {
    if (next_cr < pos) next_cr = find('\r', pos);
    if (next_lf < pos) next_lf = find('\n', pos);
    size_t stop = std::min(next_cr, next_lf);
    DropLine line;
    line.start = pos;
    if (stop == size) {
      line.length = size - pos;
      lines.push_back(line);
      break;
    }
    line.length = stop - pos;
    line.end = (stop == next_cr && stop + 1 < size && next_lf == stop + 1) ? 2 : 1;
    lines.push_back(line);
    pos = stop + line.end;
  }
  return lines;
}

bool StartsWithQuote(std::string_view content) {
  size_t first = content.find_first_not_of(' ');
  return first != std::string_view::npos && content[first] == '"';
}

void NotStandard(DropFileLayout& layout, int line, std::string reason) {
  layout.kind = DropFileLayout::Kind::kLineByLine;
  layout.reason_line = line;
  layout.reason = std::move(reason);
}

}  // namespace

DropFileLayout ClassifyDropFile(std::string_view bytes) {
  DropFileLayout layout;
  // Without a 1Ah, find gives npos, the largest size_t, and min yields the full size.
  layout.data_end = std::min(bytes.find('\x1A'), bytes.size());
  std::string_view data = bytes.substr(0, layout.data_end);
  layout.lines = SplitLines(data);

  // Lines of nothing but blanks after the 52nd still end the data cleanly.
  size_t counted = layout.lines.size();
  size_t meaningful = counted;
  while (meaningful > kDropFileLines) {
    const DropLine& last = layout.lines[meaningful - 1];
    std::string_view content = data.substr(last.start, last.length);
    if (last.end != 0 || content.find_first_not_of(' ') != std::string_view::npos) break;
    --meaningful;
  }
  if (counted < static_cast<size_t>(kDropFileLines)) {
    layout.kind = DropFileLayout::Kind::kTooShort;
    layout.reason_line = static_cast<int>(counted);
    layout.reason = "only " + std::to_string(counted) + " lines";
    return layout;
  }

  layout.kind = DropFileLayout::Kind::kStandard;
  if (meaningful > static_cast<size_t>(kDropFileLines)) {
    NotStandard(layout, kDropFileLines + 1,
                "lines after line " + std::to_string(kDropFileLines));
    return layout;
  }
  // Bytes kept after the end-of-data mark would be lost by a rewrite from
  // the fields: such a file is carried over line by line.
  const DropLine& last = layout.lines[kDropFileLines - 1];
  std::string_view tail = bytes.substr(last.start + last.length + last.end);
  if (tail.find_first_not_of(" \x1A") != std::string_view::npos) {
    NotStandard(layout, kDropFileLines + 1, "bytes after the end of the data");
    return layout;
  }
  for (int n = 1; n <= kDropFileLines; ++n) {
    const DropLine& line = layout.lines[static_cast<size_t>(n - 1)];
    std::string_view content = data.substr(line.start, line.length);
    if (!line.crlf() && !(n == kDropFileLines && line.end == 0)) {
      NotStandard(layout, n, line.end == 0 ? "no line end" : "line end is not CR LF");
      return layout;
    }
    auto commas = std::count(content.begin(), content.end(), ',');
    if (n == kLocationLine && commas != 1) {
      NotStandard(layout, n, commas == 0 ? "no comma in the location" : "several commas in the location");
      return layout;
    }
    if (n != kLocationLine && commas != 0) {
      NotStandard(layout, n, "a comma");
      return layout;
    }
    if (StartsWithQuote(content)) {
      NotStandard(layout, n, "begins with a double quote");
      return layout;
    }
    // The state after the comma is a field of its own: quoted, it would end
    // at the next double quote wherever that stands, and shift every later
    // field.
    if (n == kLocationLine && StartsWithQuote(content.substr(content.find(',') + 1))) {
      NotStandard(layout, n, "a double quote after the comma in the location");
      return layout;
    }
  }
  return layout;
}

std::string_view LineContent(std::string_view bytes, const DropFileLayout& layout, int number) {
  const DropLine& line = layout.lines.at(static_cast<size_t>(number - 1));
  return bytes.substr(line.start, line.length);
}

// Takes out the old content but leaves its line end. Turning 10 into 255 makes the file a byte
// longer, so the layout's offsets for later lines no longer fit the result. A number outside the
// lines found throws std::out_of_range from at().
std::string ReplaceLine(std::string_view bytes, const DropFileLayout& layout, int number,
                        std::string_view content) {
  const DropLine& line = layout.lines.at(static_cast<size_t>(number - 1));
  std::string out;
  out.reserve(bytes.size() + content.size());
  out.append(bytes.substr(0, line.start));
  out.append(content);
  out.append(bytes.substr(line.start + line.length));
  return out;
}

}  // namespace yg
