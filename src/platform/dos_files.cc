#include "platform/dos_files.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/dos_names.h"

namespace yg {

namespace {

constexpr Handle kFirstHandle = 5;  // after the five standard handles
constexpr uint32_t kLastHandle = 0xFFFF;

struct OpenFile {
  std::unique_ptr<HostFile> file;
  uint8_t drive = 0;
  bool raw = false;  // raw mode asked for on a character device
};

// What the search for one spelled part in one directory found.
struct Match {
  enum class Kind : uint8_t { kFound, kMissing, kSeveral };
  Kind kind = Kind::kMissing;
  std::string name;                // the entry's host name when found
  std::vector<std::string> names;  // the entries that all answer, when several
};

// The names a listing of a host directory showed, kept for the run in one
// block of bytes (a listing of 30,000 names stays small). A name taken out
// by the door's own delete or rename is left empty.
class Listing {
 public:
  // What searches of the listing as it stands found, by spelled part: a run
  // asks for the same few names again and again.
  std::vector<std::pair<std::string, Match>> searched;

  size_t size() const { return starts_.size(); }
  // Empty for a name taken out.
  std::string_view operator[](size_t i) const {
    size_t start = starts_[i];
    size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : bytes_.size() - 1;
    if (bytes_[start] == '\0') return {};
    return std::string_view(bytes_.data() + start, end - start);
  }
  void Add(std::string_view name) {
    searched.clear();
    starts_.push_back(static_cast<uint32_t>(bytes_.size()));
    bytes_.append(name);
    bytes_.push_back('\0');
  }
  void Remove(std::string_view name) {
    searched.clear();
    for (size_t i = 0; i < starts_.size(); ++i) {
      if ((*this)[i] == name) bytes_[starts_[i]] = '\0';
    }
  }
  bool Holds(std::string_view name) const {
    for (size_t i = 0; i < size(); ++i) {
      if ((*this)[i] == name) return true;
    }
    return false;
  }
  void Clear() {
    searched.clear();
    bytes_.clear();
    starts_.clear();
  }
  void Trim() {
    bytes_.shrink_to_fit();
    starts_.shrink_to_fit();
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> starts_;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// False for a name whose DOS form cannot be `key`: an 8.3 form starts with
// the name's first byte in capitals. (A short form is not told this way.)
bool MayHaveDosForm(std::string_view name, std::string_view key) {
  if (key.find('~') != std::string_view::npos) return true;
  char first = name.front();
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - ('a' - 'A'));
  return first == key.front();
}

bool IsPattern(std::string_view part) { return part.find_first_of("*?") != std::string_view::npos; }

HostResult Err(uint16_t code) { return HostResult::Error(code); }

// Whether a kept listing that lacks a name is read again. A create trusts
// it: a file made since by another node under the very spelling is still
// met (an exclusive create refuses it, a cutting create cuts it).
enum class Miss : uint8_t { kReread, kTrust };

}  // namespace

struct DosFiles::State {
  std::map<Handle, OpenFile> handles;
  uint16_t last_error = 0;
  std::unordered_map<std::string, Listing> listings;  // by host path of the directory
  size_t listings_read = 0;
  // Directories found in the run: a spelled path and the host name it found.
  std::unordered_map<std::string, std::string> directories;
  // The working directory of each drive asked for: it does not change in a run.
  std::map<uint8_t, WorkingDirectory> working;
};

namespace {

// The lowest free DOS handle for an open host file.
HostResult AddHandle(DosFiles::State& state, std::unique_ptr<HostFile> file, uint8_t drive,
                     Handle& h) {
  uint32_t next = kFirstHandle;
  for (const auto& entry : state.handles) {
    if (entry.first != next) break;
    ++next;
  }
  if (next > kLastHandle) {
    file->Close();
    return Err(kDosNoHandles);
  }
  h = static_cast<Handle>(next);
  state.handles[h] = OpenFile{std::move(file), drive, false};
  return HostResult::Ok();
}

}  // namespace

namespace {

// A name placed on the host: the host path of its directory and of the
// entry it names (found, or the spelled one a create makes).
struct Placed {
  std::string dir;
  std::string leaf;  // the spelled last part
  Match match;
  EntryInfo info;    // of the entry found
  std::vector<std::string> several;  // host paths, when a part answers to several
  bool exists() const { return match.kind == Match::Kind::kFound; }
  std::string Path(HostFiles& host) const {
    return host.Join(dir, exists() ? match.name : leaf);
  }
};

class Finder {
 public:
  Finder(HostFiles& host, DosFiles::State& state) : host_(host), state_(state) {}

  // The entry `part` names in `dir` by the four steps: its exact spelling,
  // else the one entry equal to it ignoring case, else (for a part typed in
  // the 8.3 shape) the one entry whose DOS form it is. `info` is filled for
  // an entry found.
  HostResult Find(const std::string& dir, const std::string& part, Match& m, EntryInfo& info,
                  Miss miss = Miss::kReread) {
    HostResult r = host_.Stat(host_.Join(dir, part), Follow::kYes, info);
    if (r.ok()) {
      m.kind = Match::Kind::kFound;
      m.name = info.stored_name.empty() ? part : info.stored_name;
      return r;
    }
    if (!r.error(kDosFileNotFound)) return r;
    auto it = state_.listings.find(dir);
    if (it != state_.listings.end()) {
      Search(it->second, part, m);
      if (m.kind != Match::Kind::kMissing || miss == Miss::kTrust) return Confirm(dir, m, info);
    }
    // Listed for the first time, or the kept listing lacks the name: another
    // node may have made it since.
    r = Relist(dir, it);
    if (!r.ok()) return r;
    if (it != state_.listings.end()) Search(it->second, part, m);
    return m.kind == Match::Kind::kFound ? Confirm(dir, m, info) : HostResult::Ok();
  }

  // Notes what the door changed itself in a directory it may have listed.
  void Added(const std::string& dir, const std::string& name) {
    auto it = state_.listings.find(dir);
    if (it != state_.listings.end() && !it->second.Holds(name)) it->second.Add(name);
  }
  void Removed(const std::string& dir, const std::string& name) {
    auto it = state_.listings.find(dir);
    if (it != state_.listings.end()) it->second.Remove(name);
  }
  void Forget(const std::string& dir) { state_.listings.erase(dir); }

 private:
  HostResult Relist(const std::string& dir,
                    std::unordered_map<std::string, Listing>::iterator& it) {
    if (it == state_.listings.end()) it = state_.listings.emplace(dir, Listing()).first;
    Listing& listing = it->second;
    listing.Clear();
    HostResult r = host_.List(dir, [&listing](std::string_view name) { listing.Add(name); });
    ++state_.listings_read;
    if (!r.ok()) {
      state_.listings.erase(it);
      it = state_.listings.end();
      // A directory that may be passed through but not read: only the
      // exact spelling reaches into it.
      if (r.error(kDosAccessDenied)) return HostResult::Ok();
      return r.error(kDosFileNotFound) ? Err(kDosPathNotFound) : r;
    }
    listing.Trim();
    return r;
  }

  static void Search(Listing& listing, const std::string& part, Match& m) {
    for (const auto& [spelled, found] : listing.searched) {
      if (spelled == part) {
        m = found;
        return;
      }
    }
    Scan(listing, part, m);
    listing.searched.emplace_back(part, m);
  }

  static void Scan(const Listing& listing, const std::string& part, Match& m) {
    m = Match{};
    std::vector<std::string> found;
    for (size_t i = 0; i < listing.size(); ++i) {
      std::string_view name = listing[i];
      if (!name.empty() && SameIgnoringCase(name, part)) found.emplace_back(name);
    }
    if (found.empty() && TypedInDosShape(part)) {
      std::string key = *EightThreeName(part);
      for (size_t i = 0; i < listing.size(); ++i) {
        std::string_view name = listing[i];
        if (!name.empty() && MayHaveDosForm(name, key) && DosForm(name) == key) {
          found.emplace_back(name);
        }
      }
    }
    if (found.size() == 1) {
      m.kind = Match::Kind::kFound;
      m.name = std::move(found.front());
    } else if (found.size() > 1) {
      m.kind = Match::Kind::kSeveral;
      m.names = std::move(found);
    }
  }

  // An entry the listing showed may have gone since.
  HostResult Confirm(const std::string& dir, Match& m, EntryInfo& info) {
    if (m.kind != Match::Kind::kFound) return HostResult::Ok();
    HostResult r = host_.Stat(host_.Join(dir, m.name), Follow::kYes, info);
    if (r.error(kDosFileNotFound)) {
      Removed(dir, m.name);
      m = Match{};
      return HostResult::Ok();
    }
    return r;
  }

  HostFiles& host_;
  DosFiles::State& state_;
};

// Places a name on the host: the working directory's parts as they are,
// then every other directory part found by the four steps, then the last
// part. A directory missing, or one that several entries answer to, is 3.
// Whether Place looks the last part up too.
enum class Leaf : uint8_t { kFind, kSkip };

HostResult Place(HostFiles& host, DosFiles::State& state, const FileName& name, Placed& out,
                 Miss miss = Miss::kReread, Leaf leaf = Leaf::kFind) {
  out = Placed{};
  if (name.parts.empty()) return Err(kDosPathNotFound);  // the root is no file
  std::string dir = host.Root(name.drive);
  const size_t last = name.parts.size() - 1;
  const size_t settled = std::min(name.settled, name.parts.size());
  for (size_t i = 0; i < std::min(settled, last); ++i) dir = host.Join(dir, name.parts[i]);
  Finder finder(host, state);
  for (size_t i = settled; i < last; ++i) {
    std::string spelled = host.Join(dir, name.parts[i]);
    auto known = state.directories.find(spelled);
    if (known != state.directories.end()) {
      dir = host.Join(dir, known->second);
      continue;
    }
    Match m;
    EntryInfo info;
    HostResult r = finder.Find(dir, name.parts[i], m, info);
    if (r.error(kDosFileNotFound)) return Err(kDosPathNotFound);
    if (!r.ok()) return r;
    if (m.kind == Match::Kind::kSeveral) {
      for (const std::string& n : m.names) out.several.push_back(host.Join(dir, n));
    }
    if (m.kind != Match::Kind::kFound || info.kind != EntryKind::kDirectory) {
      return Err(kDosPathNotFound);
    }
    dir = host.Join(dir, m.name);
    state.directories.emplace(std::move(spelled), std::move(m.name));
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
  HostResult r = finder.Find(dir, out.leaf, out.match, out.info, miss);
  if (r.error(kDosFileNotFound)) return Err(kDosPathNotFound);  // the directory went
  if (!r.ok()) return r;
  if (out.match.kind == Match::Kind::kSeveral) {
    for (const std::string& n : out.match.names) out.several.push_back(host.Join(dir, n));
  }
  return r;
}

// A name to act on: one entry, or none where several answer to it.
HostResult PlaceOne(HostFiles& host, DosFiles::State& state, const FileName& name, Placed& out,
                    Miss miss = Miss::kReread) {
  HostResult r = Place(host, state, name, out, miss);
  if (r.ok() && out.match.kind == Match::Kind::kSeveral) return Err(kDosFileNotFound);
  return r;
}

uint8_t AttributesOf(std::string_view host_name, const EntryInfo& info) {
  uint8_t a = (info.hidden || host_name.front() == '.') ? kAttrHidden : 0;
  if (info.system) a |= kAttrSystem;
  switch (info.kind) {
    case EntryKind::kDirectory: return a | kAttrDirectory;
    case EntryKind::kFile: return info.read_only ? (a | kAttrReadOnly) : a;
    default: return a | kAttrSystem;  // a device or a link to nothing
  }
}

// The entries a pattern shows, in the host's order: each under its DOS form,
// and only where that DOS form, typed, would find that very entry (so twins
// that share a DOS form show the one that name opens, or none).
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

bool Refuses(const EntryInfo& info) {
  return info.kind == EntryKind::kDirectory || (info.kind == EntryKind::kFile && info.read_only);
}

}  // namespace

DosFiles::DosFiles(std::unique_ptr<HostFiles> host)
    : host_(std::move(host)), state_(std::make_unique<State>()) {}

DosFiles::~DosFiles() = default;  // each HostFile closes itself

HostFiles& DosFiles::host() { return *host_; }

size_t DosFiles::Listings() const { return state_->listings_read; }

DosStatus DosFiles::Finish(const HostResult& r) {
  if (!r.ok()) state_->last_error = r.extended;
  return r.status;
}

uint8_t DosFiles::CurrentDrive() { return host_->CurrentDrive(); }

DosStatus DosFiles::TestDrive(uint8_t drive) { return Finish(host_->TestDrive(drive)); }

DosStatus DosFiles::CurrentDirectory(uint8_t drive, WorkingDirectory& dir) {
  auto known = state_->working.find(drive);
  if (known != state_->working.end()) {
    dir = known->second;
    return DosStatus::Ok();
  }
  WorkingDirectory found;
  HostResult r = host_->WorkingDirectory(drive, found.host);
  if (!r.ok()) return Finish(r);
  for (const std::string& part : found.host) {
    if (!found.dos.empty()) found.dos += '\\';
    found.dos += DosForm(part);
  }
  dir = found;
  state_->working.emplace(drive, std::move(found));
  return DosStatus::Ok();
}

DosStatus DosFiles::ExactEntryExists(const FileName& name) {
  Placed placed;
  HostResult r = Place(*host_, *state_, name, placed, Miss::kReread, Leaf::kSkip);
  if (!r.ok()) return Finish(r);
  EntryInfo info;
  return Finish(host_->Stat(host_->Join(placed.dir, placed.leaf), Follow::kNo, info));
}

DosStatus DosFiles::Create(const FileName& name, uint8_t attributes, Handle& h) {
  Placed p;
  HostResult r = PlaceOne(*host_, *state_, name, p, Miss::kTrust);
  if (!r.ok()) return Finish(r);
  if (p.exists() && Refuses(p.info)) return Finish(Err(kDosAccessDenied));
  std::unique_ptr<HostFile> file;
  std::string path = p.Path(*host_);
  r = host_->Create(path, CreateHow::kTruncate, (attributes & kAttrReadOnly) != 0, file);
  Finder finder(*host_, *state_);
  if (!r.ok()) {
    finder.Forget(p.dir);
    if (r.error(kDosFileNotFound)) r = Err(kDosPathNotFound);  // the directory went
    return Finish(r);
  }
  finder.Added(p.dir, p.exists() ? p.match.name : p.leaf);
  return Finish(AddHandle(*state_, std::move(file), name.drive, h));
}

DosStatus DosFiles::CreateNew(const FileName& name, uint8_t attributes, Handle& h) {
  Placed p;
  HostResult r = PlaceOne(*host_, *state_, name, p, Miss::kTrust);
  if (!r.ok()) return Finish(r);
  CreateHow how = CreateHow::kExclusive;
  if (p.exists()) {
    // A link to a file not made yet (a node's link to a shared log) makes
    // its target; an exclusive create would refuse any link.
    if (p.info.kind != EntryKind::kDangling) return Finish(Err(kDosFileExists));
    how = CreateHow::kKeep;
  }
  std::unique_ptr<HostFile> file;
  r = host_->Create(p.Path(*host_), how, (attributes & kAttrReadOnly) != 0, file);
  Finder finder(*host_, *state_);
  if (!r.ok()) {
    if (!r.error(kDosFileExists)) finder.Forget(p.dir);
    if (r.error(kDosFileNotFound)) r = Err(kDosPathNotFound);
    return Finish(r);
  }
  finder.Added(p.dir, p.exists() ? p.match.name : p.leaf);
  return Finish(AddHandle(*state_, std::move(file), name.drive, h));
}

DosStatus DosFiles::Open(const FileName& name, uint8_t access, Handle& h) {
  uint8_t mode = access & 0x07;
  if (mode > kAccessReadWrite) return Finish(Err(kDosInvalidAccess));
  // Step 1 is the open itself: the exact spelling, with no look-up before.
  Placed p;
  HostResult r = Place(*host_, *state_, name, p, Miss::kReread, Leaf::kSkip);
  if (!r.ok()) return Finish(r);
  std::unique_ptr<HostFile> file;
  if (!p.exists()) {
    r = host_->Open(host_->Join(p.dir, p.leaf), mode, Follow::kYes, file);
    if (r.ok()) return Finish(AddHandle(*state_, std::move(file), name.drive, h));
    if (!r.error(kDosFileNotFound)) return Finish(r);
    // A file to write that the kept listing lacks is made next, by a create
    // that trusts the listing too: listing again would find only a twin in
    // other case made in between, which the create would leave alone anyway.
    Finder finder(*host_, *state_);
    r = finder.Find(p.dir, p.leaf, p.match, p.info,
                    mode == kAccessRead ? Miss::kReread : Miss::kTrust);
    if (r.error(kDosFileNotFound)) r = Err(kDosPathNotFound);  // the directory went
    if (!r.ok()) return Finish(r);
    if (!p.exists()) return Finish(Err(kDosFileNotFound));  // none, or several
  }
  r = host_->Open(p.Path(*host_), mode, Follow::kYes, file);
  if (!r.ok()) return Finish(r);
  return Finish(AddHandle(*state_, std::move(file), name.drive, h));
}

DosStatus DosFiles::Close(Handle h) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  std::unique_ptr<HostFile> file = std::move(it->second.file);
  state_->handles.erase(it);
  return Finish(file->Close());
}

DosStatus DosFiles::Read(Handle h, uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  return Finish(it->second.file->Read(buf, count, done));
}

DosStatus DosFiles::Write(Handle h, const uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  if (count == 0) return Finish(it->second.file->Truncate());  // DOS's cut
  return Finish(it->second.file->Write(buf, count, done));
}

DosStatus DosFiles::Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  return Finish(it->second.file->Seek(offset, from, position));
}

DosStatus DosFiles::Delete(const FileName& name) {
  Placed p;
  HostResult r = PlaceOne(*host_, *state_, name, p);
  if (!r.ok()) return Finish(r);
  if (!p.exists() || p.info.kind == EntryKind::kDirectory) return Finish(Err(kDosFileNotFound));
  if (p.info.kind != EntryKind::kFile || p.info.read_only) return Finish(Err(kDosAccessDenied));
  r = host_->Delete(p.Path(*host_));
  Finder finder(*host_, *state_);
  if (!r.ok()) {
    finder.Forget(p.dir);
    return Finish(r);
  }
  finder.Removed(p.dir, p.match.name);
  return DosStatus::Ok();
}

namespace {

// Both ends of a rename placed; `to` must be one entry or none.
HostResult PlaceRename(HostFiles& host, DosFiles::State& state, const FileName& from_name,
                       const FileName& to_name, Placed& from, Placed& to) {
  HostResult r = PlaceOne(host, state, from_name, from);
  if (!r.ok()) return r;
  if (!from.exists()) return Err(kDosFileNotFound);
  return PlaceOne(host, state, to_name, to);
}

void NoteMove(HostFiles& host, DosFiles::State& state, const Placed& from, const Placed& to,
              const HostResult& r) {
  Finder finder(host, state);
  if (!r.ok()) {
    finder.Forget(from.dir);
    finder.Forget(to.dir);
    return;
  }
  finder.Removed(from.dir, from.match.name);
  finder.Added(to.dir, to.exists() ? to.match.name : to.leaf);
}

}  // namespace

DosStatus DosFiles::Rename(const FileName& old_name, const FileName& new_name) {
  Placed from;
  Placed to;
  HostResult r = PlaceRename(*host_, *state_, old_name, new_name, from, to);
  if (r.error(kDosFileNotFound) && from.exists()) r = Err(kDosAccessDenied);  // `to` ambiguous
  if (!r.ok()) return Finish(r);
  if (to.exists()) return Finish(Err(kDosAccessDenied));
  r = host_->Rename(from.Path(*host_), to.Path(*host_), false);
  NoteMove(*host_, *state_, from, to, r);
  return Finish(r);
}

DosStatus DosFiles::Replace(const FileName& from_name, const FileName& to_name) {
  Placed from;
  Placed to;
  HostResult r = PlaceRename(*host_, *state_, from_name, to_name, from, to);
  if (!r.ok()) return Finish(r);
  // What could not be deleted cannot be replaced either.
  if (to.exists() && Refuses(to.info)) return Finish(Err(kDosAccessDenied));
  r = host_->Rename(from.Path(*host_), to.Path(*host_), true);  // keeps the host name of `to`
  NoteMove(*host_, *state_, from, to, r);
  if (!r.ok()) return Finish(r);
  r = host_->SyncDirectory(to.dir);
  if (r.ok() && from.dir != to.dir) r = host_->SyncDirectory(from.dir);
  return Finish(r);
}

DosStatus DosFiles::FindFirst(const FileName& pattern, uint8_t mask, FindData& data) {
  data = FindData{};
  Placed p;
  HostResult r = Place(*host_, *state_, pattern, p);
  if (!r.ok()) return Finish(r);
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  std::vector<FoundEntry> matches;
  auto take = [&](const std::string& host_name, const EntryInfo& info) {
    uint8_t a = AttributesOf(host_name, info);
    if ((a & special & ~mask) == 0) matches.push_back({DosForm(host_name), host_name, a});
  };
  if (!IsPattern(p.leaf)) {
    if (p.exists()) take(p.match.name, p.info);
  } else {
    // Every entry whose DOS form the pattern matches, in the host's order.
    std::optional<std::string> key = PartKey(p.leaf, true);
    std::vector<std::string> names;
    if (key) r = host_->List(p.dir, [&names](std::string_view n) { names.emplace_back(n); });
    ++state_->listings_read;
    // A directory that may be passed through but not read shows nothing.
    if (r.error(kDosAccessDenied)) r = HostResult::Ok();
    if (!r.ok()) return Finish(r.error(kDosFileNotFound) ? Err(kDosPathNotFound) : r);
    for (const std::string& n : AnsweringEntries(names, *key)) {
      EntryInfo info;
      if (host_->Stat(host_->Join(p.dir, n), Follow::kYes, info).ok()) take(n, info);
    }
  }
  if (matches.empty()) return Finish(Err(kDosFileNotFound));
  static_cast<FoundEntry&>(data) = std::move(matches.front());
  data.pending.assign(std::make_move_iterator(matches.begin() + 1),
                      std::make_move_iterator(matches.end()));
  data.next = 0;
  return DosStatus::Ok();
}

DosStatus DosFiles::FindNext(FindData& data) {
  if (data.next >= data.pending.size()) return Finish(Err(kDosNoMoreFiles));
  static_cast<FoundEntry&>(data) = std::move(data.pending[data.next++]);
  return DosStatus::Ok();
}

DosStatus DosFiles::DeviceInfo(Handle h, uint16_t& info) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  if (it->second.file->Kind() == EntryKind::kDevice) {
    info = kDevIsCharDevice | (it->second.raw ? kDevRaw : 0);
  } else {
    info = it->second.drive;  // a disk file: its drive number in the low bits
  }
  return DosStatus::Ok();
}

DosStatus DosFiles::SetDeviceInfo(Handle h, uint16_t info) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  // Every byte passes through as it is; raw mode is only noted.
  it->second.raw = (info & kDevRaw) != 0;
  return DosStatus::Ok();
}

uint16_t DosFiles::ExtendedError() { return state_->last_error; }

void DosFiles::ResetDisks() {
  for (auto& entry : state_->handles) entry.second.file->Sync();
}

DosStatus DosFiles::Commit(Handle h) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  return Finish(it->second.file->Sync());
}

DosStatus DosFiles::Lock(Handle h, int timeout_ms) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
  for (;;) {
    bool taken = false;
    HostResult r = it->second.file->TryLock(taken);
    if (!r.ok()) return Finish(r);
    if (taken) return DosStatus::Ok();
    Clock::time_point now = Clock::now();
    if (now >= deadline) return Finish(Err(kDosLockViolation));
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - now));
  }
}

DosStatus DosFiles::Unlock(Handle h) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Err(kDosInvalidHandle));
  return Finish(it->second.file->Unlock());
}

HostLocation DosFiles::Locate(const FileName& name) {
  HostLocation loc;
  Placed p;
  HostResult r = Place(*host_, *state_, name, p);
  for (const std::string& path : p.several) loc.several.push_back(host_->Shown(path));
  if (r.ok() && p.match.kind == Match::Kind::kSeveral) r = Err(kDosFileNotFound);
  loc.status = r.status;
  if (r.ok()) {
    loc.path = host_->Shown(p.Path(*host_));
    loc.exists = p.exists();
  }
  return loc;
}

DosStatus DosFiles::ProbeWrite(const FileName& name) {
  Placed p;
  HostResult r = PlaceOne(*host_, *state_, name, p);
  if (!r.ok()) return Finish(r);
  if (!p.exists()) return ProbeDirectoryWrite(name);
  if (Refuses(p.info)) return Finish(Err(kDosAccessDenied));
  return Finish(host_->Access(p.Path(*host_), AccessProbe::kWriteFile));
}

DosStatus DosFiles::ProbeDirectoryWrite(const FileName& name) {
  Placed p;
  HostResult r = Place(*host_, *state_, name, p);
  if (!r.ok()) return Finish(r);
  return Finish(host_->Access(p.dir, AccessProbe::kWriteDirectory));
}

}  // namespace yg
