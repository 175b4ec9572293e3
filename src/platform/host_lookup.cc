#include "platform/host_lookup.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/dos_names.h"

namespace yg {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The DOS form a part typed in the 8.3 shape is looked for by, with a quick
// test of the names that cannot have it: an 8.3 form starts with the name's
// first byte in capitals. (A short form is not told this way.)
struct DosFormKey {
  explicit DosFormKey(std::string_view part)
      : key(*EightThreeName(part)), short_form(key.find('~') != std::string::npos) {}
  bool MayBe(char first) const { return short_form || Upper(first) == key.front(); }
  bool Is(std::string_view name) const { return MayBe(name.front()) && DosForm(name) == key; }

  std::string key;
  bool short_form;
};

// Whether the entry `name` answers to the spelled part `part` by any of
// the steps: its own spelling, equal ignoring case, or its DOS form.
bool Answers(std::string_view name, std::string_view part) {
  if (SameIgnoringCase(name, part)) return true;
  return TypedInDosShape(part) && DosFormKey(part).Is(name);
}

// The parts a listing is read for: a name is kept when it could answer one
// of them (equal ignoring case, or of the DOS form of a part typed in the
// 8.3 shape), told first by its length and first byte.
class WantedParts : public NameFilter {
 public:
  // A part equal to one of them ignoring case is answered by the same
  // names: the same entries are equal to it, and it has the same DOS form.
  bool Has(std::string_view part) const {
    return std::any_of(parts_.begin(), parts_.end(),
                       [part](const Part& p) { return SameIgnoringCase(p.spelled, part); });
  }
  void Add(std::string_view part) {
    if (part.empty() || Has(part)) return;
    Part p;
    p.spelled = part;
    p.lower_first = Lower(part.front());
    if (TypedInDosShape(part)) p.key.emplace(part);
    parts_.push_back(std::move(p));
  }
  bool Keeps(std::string_view name) const override {
    if (name.empty()) return false;
    for (const Part& p : parts_) {
      if (name.size() == p.spelled.size() && Lower(name.front()) == p.lower_first &&
          SameIgnoringCase(name, p.spelled)) {
        return true;
      }
      if (p.key && p.key->Is(name)) return true;
    }
    return false;
  }

 private:
  struct Part {
    std::string spelled;
    char lower_first = '\0';
    std::optional<DosFormKey> key;
  };
  std::vector<Part> parts_;
};

// The names a listing of a host directory showed that answer the parts it
// was read for, kept for the run. A name taken out by the door's own delete
// or rename is blanked (empty here).
class Listing {
 public:
  Listing() = default;
  Listing(const Listing&) = delete;  // its names keep a pointer to its parts
  Listing& operator=(const Listing&) = delete;
  // Whether the listing was read for `part`: only then can it say what
  // answers it.
  bool ReadFor(std::string_view part) const { return wanted_.Has(part); }
  WantedParts& wanted() { return wanted_; }
  NameList& names() { return names_; }
  const NameList& names() const { return names_; }
  size_t size() const { return names_.size(); }

  void Add(std::string_view name) {
    Unlearn(name);
    names_.Keep(&wanted_);
    names_.Add(name);
  }
  void Remove(std::string_view name) {
    Unlearn(name);
    for (size_t i = IndexOf(name, 0); i < size(); i = IndexOf(name, i + 1)) names_.Blank(i);
  }
  bool Holds(std::string_view name) const { return IndexOf(name, 0) < size(); }
  // The first name from `from` on spelled `name` byte for byte, or size().
  size_t IndexOf(std::string_view name, size_t from) const {
    const char* bytes = names_.data();
    const uint32_t* ends = names_.ends();
    const size_t n = size();
    if (name.empty()) return n;
    for (size_t i = from; i < n; ++i) {
      const char* at = bytes + ends[i];
      if (ends[i + 1] - ends[i] == name.size() && *at == name.front() &&
          std::string_view(at, name.size()) == name) {
        return i;
      }
    }
    return n;
  }
  void Clear() {
    searched_.clear();
    names_.Clear();
  }

  // What a search of the listing as it stands found for a spelled part: a
  // run asks for the same few names again and again.
  const Match* Known(std::string_view part) const {
    for (const auto& [spelled, found] : searched_) {
      if (spelled == part) return &found;
    }
    return nullptr;
  }
  void Learn(std::string_view part, const Match& m) { searched_.emplace_back(part, m); }

 private:
  // A name that comes or goes changes what the parts it answers to find;
  // every other search still stands.
  void Unlearn(std::string_view name) {
    if (searched_.empty()) return;
    std::erase_if(searched_, [name](const auto& s) { return Answers(name, s.first); });
  }

  NameList names_;
  WantedParts wanted_;
  std::vector<std::pair<std::string, Match>> searched_;
};

// The entry a spelled part finds in a listing: the one of its own spelling
// where the listing shows it, else the entries that steps 2 and 3 give, in
// one pass that looks at each name's length and first byte before the name.
void Scan(const Listing& listing, const std::string& part, Match& m) {
  m = Match{};
  if (part.empty()) return;
  std::vector<std::string> blind, dos;
  std::optional<DosFormKey> key;
  if (TypedInDosShape(part)) key.emplace(part);
  const bool any_first = key && key->short_form;
  const char dos_first = key ? key->key.front() : '\0';  // in capitals; '\0': no step 3
  const char lower_first = Lower(part.front());
  // A first byte that neither step could take, told in two compares: OR
  // 20h folds the case of a letter, and bytes equal ignoring case stay
  // equal under it.
  const char fold_a = static_cast<char>(lower_first | 0x20);
  const char fold_b = key ? static_cast<char>(dos_first | 0x20) : fold_a;
  const char* bytes = listing.names().data();
  const uint32_t* ends = listing.names().ends();
  const size_t n = listing.size();
  for (size_t i = 0; i < n; ++i) {
    const char first = bytes[ends[i]];  // '\0' for a name taken out
    const char fold = static_cast<char>(first | 0x20);
    if (fold != fold_a && fold != fold_b && !any_first) continue;
    const size_t length = ends[i + 1] - ends[i];
    if (length == part.size() && Lower(first) == lower_first) {
      std::string_view name(bytes + ends[i], length);
      if (name == part) {  // its own spelling, as the listing shows it
        m.kind = Match::Kind::kFound;
        m.name = part;
        return;
      }
      if (SameIgnoringCase(name, part)) {
        blind.emplace_back(name);
        continue;
      }
    }
    // The DOS forms count only where no name equals the part ignoring case.
    if (key && blind.empty() && first != '\0' && (any_first || Upper(first) == dos_first)) {
      std::string_view name(bytes + ends[i], length);
      if (DosForm(name) == key->key) dos.emplace_back(name);
    }
  }
  std::vector<std::string>& found = blind.empty() ? dos : blind;
  if (found.size() == 1) {
    m.kind = Match::Kind::kFound;
    m.name = std::move(found.front());
  } else if (found.size() > 1) {
    m.kind = Match::Kind::kSeveral;
    m.names = std::move(found);
  }
}

void Search(Listing& listing, const std::string& part, Match& m) {
  if (const Match* known = listing.Known(part)) {
    m = *known;
    return;
  }
  Scan(listing, part, m);
  listing.Learn(part, m);
}

}  // namespace

struct HostLookup::Kept {
  std::unordered_map<std::string, Listing> listings;  // by host path of the directory
  // Parts the run will look for, by directory: a listing read for one of
  // them keeps what answers the others too, and is read once.
  std::unordered_map<std::string, std::vector<std::string>> expected;
  size_t listings_read = 0;
  // Directories found in the run: a spelled path and the host name it found.
  std::unordered_map<std::string, std::string> directories;
};

HostLookup::HostLookup(HostFiles& host) : host_(host), kept_(std::make_unique<Kept>()) {}
HostLookup::~HostLookup() = default;

size_t HostLookup::Listings() const { return kept_->listings_read; }
void HostLookup::CountListing() { ++kept_->listings_read; }

HostResult HostLookup::Find(const std::string& dir, const std::string& part, Match& m,
                            EntryInfo& info, Miss miss) {
  m = Match{};
  auto it = kept_->listings.find(dir);
  // A listing read for other parts kept nothing that answers this one.
  if (it != kept_->listings.end() && !it->second.ReadFor(part)) it = kept_->listings.end();
  if (it != kept_->listings.end()) {
    if (miss == Miss::kTrust) {
      Search(it->second, part, m);
    } else if (const Match* known = it->second.Known(part)) {
      m = *known;
    }
    // What a listing of the run showed is kept for the run. A create trusts
    // it whole: an entry made since under the very spelling is met by the
    // create itself. A part it answered by another entry's name had no entry
    // of its own spelling when it was read, so that spelling is not looked
    // at again; the entry it showed is (it may have gone since).
    if (miss == Miss::kTrust || (m.kind == Match::Kind::kFound && m.name != part)) {
      HostResult r = Confirm(dir, m, info);
      if (!r.ok() || m.kind != Match::Kind::kMissing || miss == Miss::kTrust) return r;
      // The entry has gone: looked for again from its spelling on.
    }
  }
  HostResult r = host_.Stat(host_.Join(dir, part), Follow::kYes, info);
  if (r.ok()) {
    m = Match{};
    m.kind = Match::Kind::kFound;
    m.name = info.stored_name.empty() ? part : info.stored_name;
    return r;
  }
  if (!r.error(kDosFileNotFound)) return r;
  it = kept_->listings.find(dir);
  if (it != kept_->listings.end() && it->second.ReadFor(part)) {
    Search(it->second, part, m);
    if (m.kind != Match::Kind::kMissing) return Confirm(dir, m, info);
  }
  // Listed for the first time, or the kept listing lacks the name: another
  // node may have made it since.
  bool unlistable = false;
  r = Relist(dir, part, unlistable);
  if (!r.ok()) return r;
  if (unlistable) {
    // A directory that may be passed through but not read (0733): the one
    // other spelling tried is the name's DOS form (DOOR.SYS for door.sys),
    // as a BBS writes it, and only for a part typed in the 8.3 shape.
    std::optional<std::string> dos = TypedInDosShape(part) ? EightThreeName(part) : std::nullopt;
    if (!dos || *dos == part) return HostResult::Ok();
    r = host_.Stat(host_.Join(dir, *dos), Follow::kYes, info);
    if (r.error(kDosFileNotFound)) return HostResult::Ok();
    if (!r.ok()) return r;
    m.kind = Match::Kind::kFound;
    m.name = info.stored_name.empty() ? *dos : info.stored_name;
    return r;
  }
  it = kept_->listings.find(dir);
  if (it != kept_->listings.end()) Search(it->second, part, m);
  return m.kind == Match::Kind::kFound ? Confirm(dir, m, info) : HostResult::Ok();
}

void HostLookup::Added(const std::string& dir, const std::string& name) {
  auto it = kept_->listings.find(dir);
  if (it != kept_->listings.end() && !it->second.Holds(name)) it->second.Add(name);
}

void HostLookup::Removed(const std::string& dir, const std::string& name) {
  auto it = kept_->listings.find(dir);
  if (it != kept_->listings.end()) it->second.Remove(name);
}

void HostLookup::Forget(const std::string& dir) { kept_->listings.erase(dir); }

void HostLookup::Expect(const std::string& dir, const std::string& part) {
  std::vector<std::string>& parts = kept_->expected[dir];
  if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
}

HostResult HostLookup::Relist(const std::string& dir, const std::string& part, bool& unlistable) {
  unlistable = false;
  Listing& listing = kept_->listings[dir];
  listing.Clear();
  listing.wanted().Add(part);
  auto expected = kept_->expected.find(dir);
  if (expected != kept_->expected.end()) {
    for (const std::string& p : expected->second) listing.wanted().Add(p);
  }
  listing.names().Keep(&listing.wanted());
  HostResult r = host_.List(dir, listing.names());
  ++kept_->listings_read;
  if (!r.ok()) {
    kept_->listings.erase(dir);
    // A directory that may be passed through but not read: only the
    // exact spelling reaches into it.
    if (r.error(kDosAccessDenied)) {
      unlistable = true;
      return HostResult::Ok();
    }
    return r.error(kDosFileNotFound) ? Failed(kDosPathNotFound) : r;
  }
  return r;
}

// An entry the listing showed may have gone since.
HostResult HostLookup::Confirm(const std::string& dir, Match& m, EntryInfo& info) {
  if (m.kind != Match::Kind::kFound) return HostResult::Ok();
  HostResult r = host_.Stat(host_.Join(dir, m.name), Follow::kYes, info);
  if (r.error(kDosFileNotFound)) {
    Removed(dir, m.name);
    m = Match{};
    return HostResult::Ok();
  }
  return r;
}

HostResult HostLookup::Place(const FileName& name, Placed& out, Miss miss, Leaf leaf) {
  HostFiles& host = host_;
  out = Placed{};
  if (name.parts.empty()) return Failed(kDosPathNotFound);  // the root is no file
  std::string dir = host.Root(name.drive);
  const size_t last = name.parts.size() - 1;
  const size_t settled = std::min(name.settled, name.parts.size());
  for (size_t i = 0; i < std::min(settled, last); ++i) dir = host.Join(dir, name.parts[i]);
  for (size_t i = settled; i < last; ++i) {
    std::string spelled = host.Join(dir, name.parts[i]);
    auto known = kept_->directories.find(spelled);
    if (known != kept_->directories.end()) {
      dir = host.Join(dir, known->second);
      continue;
    }
    Match m;
    EntryInfo info;
    HostResult r = Find(dir, name.parts[i], m, info);
    if (r.error(kDosFileNotFound)) return Failed(kDosPathNotFound);
    if (!r.ok()) return r;
    if (m.kind == Match::Kind::kSeveral) {
      for (const std::string& n : m.names) out.several.push_back(host.Join(dir, n));
    }
    if (m.kind != Match::Kind::kFound || info.kind != EntryKind::kDirectory) {
      return Failed(kDosPathNotFound);
    }
    dir = host.Join(dir, m.name);
    kept_->directories.emplace(std::move(spelled), std::move(m.name));
  }
  out.dir = dir;
  out.leaf = name.parts[last];
  if (settled == name.parts.size()) {
    // The working directory itself.
    HostResult r = host.Stat(host.Join(dir, out.leaf), Follow::kYes, out.info);
    if (!r.ok()) return r;
    out.match.kind = Match::Kind::kFound;
    out.match.name = out.leaf;
    return r;
  }
  // A pattern is matched by the search itself.
  if (IsPattern(out.leaf) || leaf == Leaf::kSkip) return HostResult::Ok();
  HostResult r = Find(dir, out.leaf, out.match, out.info, miss);
  if (r.error(kDosFileNotFound)) return Failed(kDosPathNotFound);  // the directory went
  if (!r.ok()) return r;
  if (out.match.kind == Match::Kind::kSeveral) {
    for (const std::string& n : out.match.names) out.several.push_back(host.Join(dir, n));
  }
  return r;
}

HostResult HostLookup::PlaceOne(const FileName& name, Placed& out, Miss miss) {
  HostResult r = Place(name, out, miss);
  if (r.ok() && out.match.kind == Match::Kind::kSeveral) return Failed(kDosFileNotFound);
  return r;
}

std::vector<std::string> AnsweringEntries(const std::vector<std::string>& names,
                                          const std::string& pattern) {
  std::vector<std::string> forms(names.size());
  std::unordered_map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < names.size(); ++i) {
    forms[i] = DosForm(names[i]);
    if (MatchesPattern(pattern, forms[i])) groups[forms[i]].push_back(i);
  }
  std::vector<bool> shown(names.size(), false);
  for (const auto& [form, members] : groups) {
    std::optional<size_t> answer;
    size_t blind = 0;
    for (size_t i : members) {
      if (names[i] == form) answer = i;
      if (SameIgnoringCase(names[i], form)) ++blind;
    }
    if (!answer && blind == 1) {
      for (size_t i : members) {
        if (SameIgnoringCase(names[i], form)) answer = i;
      }
    }
    if (!answer && blind == 0 && members.size() == 1) answer = members.front();
    if (answer) shown[*answer] = true;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (shown[i]) out.push_back(names[i]);
  }
  return out;
}

}  // namespace yg
