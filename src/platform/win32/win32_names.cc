/*
 * Gives the entries of a Windows directory DOS names and answers questions about the result.
 * DosView builds and sorts the list, and the two lookups then scan it in that order. FindViewEntry
 * goes by DOS names, while HostNameTaken goes by the names Windows itself knows. DeviceBase needs
 * no view.
 */
#include "platform/win32/win32_names.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/dos_names.h"
#include "platform/win32/win32_cp437.h"

namespace yg {

std::vector<ViewEntry> DosView(std::vector<HostEntry> entries) {
  std::vector<ViewEntry> view;
  view.reserve(entries.size());
  for (HostEntry& e : entries) {
    std::string bytes = DosBytesFromWide(e.name);
    view.push_back({std::move(e), std::move(bytes), {}});
  }
  std::sort(view.begin(), view.end(), [](const ViewEntry& a, const ViewEntry& b) {
    return a.bytes != b.bytes ? a.bytes < b.bytes : a.host.name < b.host.name;
  });
  unsigned refused = 0;
  // The counter moves only on names EightThreeName refuses, so sorting must come first: a changed
  // order would change the numbers.
  for (ViewEntry& e : view) {
    std::optional<std::string> dos = EightThreeName(e.bytes);
    e.dos = dos ? std::move(*dos) : ShortName(e.bytes, ++refused);
  }
  return view;
}

std::optional<size_t> FindViewEntry(const std::vector<ViewEntry>& view, std::string_view key) {
  std::optional<size_t> first;
  for (size_t i = 0; i < view.size(); ++i) {
    if (view[i].dos != key) continue;
    // An exact spelling returns at once, even after an earlier entry has been noted in first.
    if (view[i].bytes == key) return i;
    if (!first) first = i;
  }
  return first;
}

std::optional<std::string> DeviceBase(std::string_view key) {
  std::string_view base = key.substr(0, key.find('.'));
  static constexpr std::array<std::string_view, 4> kNamed = {"CON", "PRN", "AUX", "NUL"};
  bool named = std::find(kNamed.begin(), kNamed.end(), base) != kNamed.end();
  // The length test comes before base[3] is read and also turns away COM10, whose base has five
  // characters.
  bool numbered = base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
                  base[3] >= '1' && base[3] <= '9';
  if (!named && !numbered) return std::nullopt;
  return std::string(base);
}

bool HostNameTaken(const std::vector<ViewEntry>& view, std::wstring_view name) {
  auto same = [name](const std::wstring& s) {
    // An entry without a volume short name holds an empty string, which must not match an empty
    // name.
    return !s.empty() &&
           ::CompareStringOrdinal(s.data(), static_cast<int>(s.size()), name.data(),
                                  static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
  };
  return std::any_of(view.begin(), view.end(), [&](const ViewEntry& e) {
    return same(e.host.name) || same(e.host.volume_short);
  });
}

}  // namespace yg
