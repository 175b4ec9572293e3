#include "platform/dos_files.h"

#include <algorithm>
#include <utility>

#include "platform/dos_names.h"
#include "platform/host_lookup.h"
#include "platform/lockfile.h"

namespace yg {

namespace {

constexpr Handle kFirstHandle = 5;  // after the five standard handles
constexpr uint32_t kOwnerWrite = 0200;  // FilePermissions::mode: the owner may write
constexpr uint32_t kLastHandle = 0xFFFF;

struct OpenFile {
  // Shared only by the run's lock and the channel that writes its file:
  // one open of that file serves both.
  std::shared_ptr<HostFile> file;
  uint8_t drive = 0;
  bool raw = false;  // raw mode asked for on a character device
  std::string path;  // the host path opened (a link's target), where known
  // The lock file of appends only writers can open, once asked for (Lock),
  // or why it cannot be had.
  std::unique_ptr<HostFile> writers_lock;
  bool writers_lock_asked = false;
  HostResult writers_lock_failure;
  WritersLockFault writers_lock_fault = WritersLockFault::kNone;
  bool own_locked = false;  // the file's own lock is held too
};


}  // namespace

struct DosFiles::State {
  explicit State(HostFiles& host) : lookup(host) {}

  std::map<Handle, OpenFile> handles;
  uint16_t last_error = 0;
  HostLookup lookup;
  // The working directory of each drive asked for: it does not change in a run.
  std::map<uint8_t, WorkingDirectory> working;
  // The run's lock of a directory: its temporary file, made new by this run.
  std::optional<Lockfile> lockfile;
  Handle lockfile_handle = 0;
  std::string lockfile_name;  // its canonical DOS name
  bool lockfile_written = false;  // its open file handed to a writer once
  // Files this run made whose directory entry is not yet flushed: the host
  // path and its directory, for whichever open of it commits first.
  std::map<std::string, std::string> unflushed;
  size_t disk_resets = 0;
};

namespace {

// The lowest free DOS handle for an open host file.
HostResult AddHandle(DosFiles::State& state, std::shared_ptr<HostFile> file, uint8_t drive,
                     Handle& h, std::string path = {}, std::string made_in = {}) {
  uint32_t next = kFirstHandle;
  for (const auto& entry : state.handles) {
    if (entry.first != next) break;
    ++next;
  }
  if (next > kLastHandle) {
    if (file.use_count() == 1) file->Close();
    return Failed(kDosNoHandles);
  }
  h = static_cast<Handle>(next);
  OpenFile& open = state.handles[h];
  open.file = std::move(file);
  open.drive = drive;
  if (!made_in.empty()) state.unflushed[path] = made_in;
  open.path = std::move(path);
  return HostResult::Ok();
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

bool Refuses(const EntryInfo& info) {
  return info.kind == EntryKind::kDirectory || (info.kind == EntryKind::kFile && info.read_only);
}

bool IsDevice(const EntryInfo& info) {
  return info.kind == EntryKind::kDevice || info.kind == EntryKind::kOther;
}

// The host path to open for an entry found, by the rules its name carries:
// links of other accounts refused, devices refused before they are opened.
// `follow` is kNo where a link was already followed here, or may not be.
HostResult GuardedPath(HostFiles& host, const FileName& name, const Placed& p, std::string& path,
                       Follow& follow) {
  path = p.Path(host);
  follow = Follow::kYes;
  if (name.own_links_only) {
    // An entry swapped for a link since is not followed either, nor a
    // foreign link put in the way.
    follow = Follow::kOwnOnly;
    if (p.info.link) {
      HostResult r = host.FollowOwnLinks(path, path);
      if (!r.ok()) return r;
    }
  }
  if (name.regular_only && IsDevice(p.info)) return Failed(kDosNotRegular);
  return HostResult::Ok();
}

}  // namespace

DosFiles::DosFiles(std::unique_ptr<HostFiles> host)
    : host_(std::move(host)), state_(std::make_unique<State>(*host_)) {}

DosFiles::~DosFiles() = default;  // each HostFile closes itself

size_t DosFiles::Listings() const { return state_->lookup.Listings(); }

size_t DosFiles::DiskResets() const { return state_->disk_resets; }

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
  HostResult r = state_->lookup.Place(name, placed, Miss::kReread, Leaf::kSkip);
  if (!r.ok()) return Finish(r);
  EntryInfo info;
  return Finish(host_->Stat(host_->Join(placed.dir, placed.leaf), Follow::kNo, info));
}

DosStatus DosFiles::Create(const FileName& name, uint8_t attributes, Handle& h) {
  Placed p;
  HostResult r = state_->lookup.PlaceOne(name, p, Miss::kTrust);
  if (!r.ok()) return Finish(r);
  if (p.exists() && Refuses(p.info)) return Finish(Failed(kDosAccessDenied));
  std::unique_ptr<HostFile> file;
  std::string path = p.Path(*host_);
  r = host_->Create(path, CreateHow::kTruncate, (attributes & kAttrReadOnly) != 0, file);
  HostLookup& finder = state_->lookup;
  if (!r.ok()) {
    finder.Forget(p.dir);
    if (r.error(kDosFileNotFound)) r = Failed(kDosPathNotFound);  // the directory went
    return Finish(r);
  }
  finder.Added(p.dir, p.exists() ? p.match.name : p.leaf);
  return Finish(AddHandle(*state_, std::move(file), name.drive, h, path, p.exists() ? "" : p.dir));
}

DosStatus DosFiles::CreateNew(const FileName& name, uint8_t attributes, Handle& h) {
  Placed p;
  HostResult r = state_->lookup.PlaceOne(name, p, Miss::kTrust);
  if (!r.ok()) return Finish(r);
  CreateHow how = CreateHow::kExclusive;
  std::string path = p.Path(*host_);
  if (p.exists()) {
    // A link to a file not made yet (a node's link to a shared log) makes
    // its target; an exclusive create would refuse any link.
    if (p.info.kind != EntryKind::kDangling) return Finish(Failed(kDosFileExists));
    how = CreateHow::kKeep;
    if (name.own_links_only) {
      // The target itself is made new, so no link planted since is followed.
      r = host_->FollowOwnLinks(path, path);
      if (!r.ok()) return Finish(r);
      how = CreateHow::kExclusive;
    }
  }
  std::unique_ptr<HostFile> file;
  r = host_->Create(path, how, (attributes & kAttrReadOnly) != 0, file);
  HostLookup& finder = state_->lookup;
  if (!r.ok()) {
    if (!r.error(kDosFileExists)) finder.Forget(p.dir);
    if (r.error(kDosFileNotFound)) r = Failed(kDosPathNotFound);
    return Finish(r);
  }
  finder.Added(p.dir, p.exists() ? p.match.name : p.leaf);
  // The entry made is flushed with the file; a target a link leads to is
  // made in a directory of the link's, which is not followed here.
  return Finish(AddHandle(*state_, std::move(file), name.drive, h, path, p.exists() ? "" : p.dir));
}

DosStatus DosFiles::Open(const FileName& name, uint8_t access, Handle& h) {
  uint8_t mode = access & 0x07;
  if (mode > kAccessReadWrite) return Finish(Failed(kDosInvalidAccess));
  // A file other accounts may have planted is looked at before it is
  // opened; any other's step 1 is the open itself, with no look-up before.
  const bool guarded = name.regular_only || name.own_links_only;
  Placed p;
  HostResult r = state_->lookup.Place(name, p, Miss::kReread, guarded ? Leaf::kFind : Leaf::kSkip);
  if (!r.ok()) return Finish(r);
  if (guarded) return OpenGuarded(name, mode, p, h);
  std::unique_ptr<HostFile> file;
  if (!p.exists()) {
    std::string spelled = host_->Join(p.dir, p.leaf);
    r = host_->Open(spelled, mode, Follow::kYes, file);
    if (r.ok()) return Finish(AddHandle(*state_, std::move(file), name.drive, h, spelled));
    if (!r.error(kDosFileNotFound)) return Finish(r);
    // A file to write that the kept listing lacks is made next, by a create
    // that trusts the listing too: listing again would find only a twin in
    // other case made in between, which the create would leave alone anyway.
    HostLookup& finder = state_->lookup;
    r = finder.Find(p.dir, p.leaf, p.match, p.info,
                    mode == kAccessRead ? Miss::kReread : Miss::kTrust);
    if (r.error(kDosFileNotFound)) r = Failed(kDosPathNotFound);  // the directory went
    if (!r.ok()) return Finish(r);
    if (!p.exists()) return Finish(Failed(kDosFileNotFound));  // none, or several
  }
  std::string path = p.Path(*host_);
  r = host_->Open(path, mode, Follow::kYes, file);
  if (!r.ok()) return Finish(r);
  return Finish(AddHandle(*state_, std::move(file), name.drive, h, path));
}

DosStatus DosFiles::OpenGuarded(const FileName& name, uint8_t mode, const Placed& p, Handle& h) {
  if (p.match.kind == Match::Kind::kSeveral || !p.exists()) return Finish(Failed(kDosFileNotFound));
  std::string path;
  Follow follow = Follow::kYes;
  HostResult r = GuardedPath(*host_, name, p, path, follow);
  if (!r.ok()) return Finish(r);
  std::unique_ptr<HostFile> file;
  r = host_->Open(path, mode, follow, file);
  if (!r.ok()) return Finish(r);
  if (name.regular_only && file->Kind() != EntryKind::kFile) {
    file->Close();  // a device put there since it was looked at
    return Finish(Failed(kDosNotRegular));
  }
  return Finish(AddHandle(*state_, std::move(file), name.drive, h, path));
}

DosStatus DosFiles::Close(Handle h) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  std::shared_ptr<HostFile> file = std::move(it->second.file);
  std::unique_ptr<HostFile> writers_lock = std::move(it->second.writers_lock);
  state_->handles.erase(it);
  if (state_->lockfile && state_->lockfile_handle == h) {
    // Given up: a temporary file still standing as this run made it goes
    // while its lock is held, so no other door takes it for its own.
    Lockfile lock = std::move(*state_->lockfile);
    state_->lockfile.reset();
    state_->lockfile_handle = 0;
    if (!lock.moved && lock.StandsAsMade()) {
      if (host_->Delete(lock.path()).ok()) {
        state_->lookup.Removed(lock.dir(), lock.leaf());
      } else {
        state_->lookup.Forget(lock.dir());
      }
    }
  }
  // A file another handle still has open is closed with that one. The
  // file's own lock goes with its close, before the lock file's: a door
  // that then takes the lock file finds the file's lock free too.
  HostResult r = file.use_count() > 1 ? HostResult::Ok() : file->Close();
  if (writers_lock) writers_lock->Close();
  return Finish(r);
}

DosStatus DosFiles::Read(Handle h, uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  return Finish(it->second.file->Read(buf, count, done));
}

DosStatus DosFiles::Write(Handle h, const uint8_t* buf, size_t count, size_t& done) {
  done = 0;
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  if (count == 0) return Finish(it->second.file->Truncate());  // DOS's cut
  return Finish(it->second.file->Write(buf, count, done));
}

DosStatus DosFiles::Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  return Finish(it->second.file->Seek(offset, from, position));
}

DosStatus DosFiles::Delete(const FileName& name) {
  Placed p;
  HostResult r = state_->lookup.PlaceOne(name, p);
  if (!r.ok()) return Finish(r);
  if (!p.exists() || p.info.kind == EntryKind::kDirectory) return Finish(Failed(kDosFileNotFound));
  if (p.info.kind != EntryKind::kFile || p.info.read_only) return Finish(Failed(kDosAccessDenied));
  const std::string path = p.Path(*host_);
  // The run's temporary file is removed only while it is the one the run
  // made: another door's, or whatever was put in its place, stays.
  if (state_->lockfile && path == state_->lockfile->path() && !state_->lockfile->StandsAsMade()) {
    return Finish(Failed(kDosFileNotFound));
  }
  r = host_->Delete(path);
  HostLookup& finder = state_->lookup;
  if (!r.ok()) {
    finder.Forget(p.dir);
    return Finish(r);
  }
  finder.Removed(p.dir, p.match.name);
  return DosStatus::Ok();
}

namespace {

// Both ends of a rename placed; `to` must be one entry or none.
HostResult PlaceRename(HostLookup& lookup, const FileName& from_name, const FileName& to_name,
                       Placed& from, Placed& to) {
  HostResult r = lookup.PlaceOne(from_name, from);
  if (!r.ok()) return r;
  if (!from.exists()) return Failed(kDosFileNotFound);
  return lookup.PlaceOne(to_name, to);
}

void NoteMove(HostLookup& finder, const Placed& from, const Placed& to, const HostResult& r) {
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
  HostResult r = PlaceRename(state_->lookup, old_name, new_name, from, to);
  if (r.error(kDosFileNotFound) && from.exists()) r = Failed(kDosAccessDenied);  // `to` ambiguous
  if (!r.ok()) return Finish(r);
  if (to.exists()) return Finish(Failed(kDosAccessDenied));
  r = host_->Rename(from.Path(*host_), to.Path(*host_), false);
  NoteMove(state_->lookup, from, to, r);
  return Finish(r);
}

DosStatus DosFiles::Replace(const FileName& from_name, const FileName& to_name) {
  Placed from;
  Placed to;
  HostResult r = PlaceRename(state_->lookup, from_name, to_name, from, to);
  if (!r.ok()) return Finish(r);
  // What could not be deleted cannot be replaced either.
  if (to.exists() && Refuses(to.info)) return Finish(Failed(kDosAccessDenied));
  const std::string from_path = from.Path(*host_);
  Lockfile* lock = state_->lockfile && state_->lockfile->path() == from_path ? &*state_->lockfile
                                                                             : nullptr;
  // The run's temporary file removed, or another put in its place, is not
  // what this run wrote: nothing is replaced. (Placing it has just looked
  // at the entry.)
  if (lock != nullptr && (from.info.link || from.info.kind != EntryKind::kFile ||
                          from.info.id.Differs(lock->id()))) {
    state_->lookup.Forget(from.dir);
    return Finish(Failed(kDosFileNotFound));
  }
  if (lock != nullptr && lock->pending) {
    // Only now does the file get the permissions of the one it replaces:
    // until here it was its owner's alone, so that no reader could open
    // it, nor hold its lock.
    auto held = state_->handles.find(state_->lockfile_handle);
    if (held == state_->handles.end()) return Finish(Failed(kDosAccessDenied));
    r = held->second.file->SetPermissions(*lock->pending);
    if (!r.ok()) return Finish(r);
    lock->pending.reset();
  }
  r = host_->Rename(from_path, to.Path(*host_), true);  // keeps the host name of `to`
  NoteMove(state_->lookup, from, to, r);
  if (!r.ok()) return Finish(r);
  if (lock != nullptr) lock->moved = true;
  // The replacement is made; a directory that cannot be flushed leaves it
  // as durable as the file system makes a rename, and nothing to undo.
  host_->SyncDirectory(to.dir);
  if (from.dir != to.dir) host_->SyncDirectory(from.dir);
  return DosStatus::Ok();
}

DosStatus DosFiles::CreateFresh(const FileName& name, Handle like, Handle& h) {
  if (state_->lockfile && !state_->lockfile->moved && !state_->lockfile_written &&
      name.canonical == state_->lockfile_name) {
    // The run's lock is this very file, made new (empty) when the lock was
    // taken: written through the lock's own open file, so it is the one the
    // run made whatever its name has come to lead to (which the replacement
    // asks). It is given its permissions only when it takes the place of
    // `like`.
    auto held = state_->handles.find(state_->lockfile_handle);
    if (held != state_->handles.end()) {
      state_->lockfile_written = true;
      auto model = state_->handles.find(like);
      if (model != state_->handles.end()) {
        FilePermissions permissions;
        HostResult r = model->second.file->Permissions(permissions);
        if (!r.ok()) return Finish(r);
        permissions.mode |= kOwnerWrite;
        state_->lockfile->pending = permissions;
      }
      return Finish(AddHandle(*state_, held->second.file, name.drive, h, state_->lockfile->path()));
    }
  }
  Placed p;
  HostResult r = state_->lookup.PlaceOne(name, p, Miss::kTrust);
  if (!r.ok()) return Finish(r);
  const std::string path = p.Path(*host_);
  HostLookup& finder = state_->lookup;
  std::unique_ptr<HostFile> file;
  if (state_->lockfile && state_->lockfile->path() == path) {
    // The run's lock is this very file, made new when the lock was taken;
    // it is given its permissions only when it takes the place of `like`.
    Lockfile& lock = *state_->lockfile;
    r = lock.Reopen(file);
    if (!r.ok()) {
      finder.Forget(lock.dir());
      return Finish(r);
    }
    auto model = state_->handles.find(like);
    if (model != state_->handles.end()) {
      FilePermissions permissions;
      r = model->second.file->Permissions(permissions);
      if (!r.ok()) return Finish(r);
      permissions.mode |= kOwnerWrite;
      lock.pending = permissions;
    }
    return Finish(AddHandle(*state_, std::move(file), name.drive, h, path));
  }
  // What stands under the name is cut first; where nothing was found the
  // create comes first, and meets whatever has been made there since. An
  // entry made again between the cut and the create is cut as well, a few
  // times; the exclusive create never writes through what stands there.
  bool cut = p.exists();
  for (int cuts = 0;;) {
    if (cut) {
      EntryInfo own;
      r = host_->Stat(path, Follow::kNo, own);
      if (r.ok()) {
        if (!own.link && Refuses(own)) return Finish(Failed(kDosAccessDenied));
        r = host_->Delete(path);  // the entry itself: a link, never its target
        if (!r.ok() && !r.error(kDosFileNotFound)) break;
      } else if (!r.error(kDosFileNotFound)) {
        break;
      }
      ++cuts;
    }
    r = host_->Create(path, CreateHow::kPrivate, false, file);
    if (!r.error(kDosFileExists) || cuts == 3) break;
    cut = true;
  }
  if (r.error(kDosFileExists)) r = Failed(kDosAccessDenied);
  if (!r.ok()) {
    finder.Forget(p.dir);
    if (r.error(kDosFileNotFound)) r = Failed(kDosPathNotFound);  // the directory went
    return Finish(r);
  }
  finder.Added(p.dir, p.exists() ? p.match.name : p.leaf);
  return FinishFresh(std::move(file), like, path, p.dir, name.drive, h);
}

DosStatus DosFiles::FinishFresh(std::unique_ptr<HostFile> file, Handle like,
                                const std::string& path, const std::string& dir, uint8_t drive,
                                Handle& h) {
  auto model = state_->handles.find(like);
  if (model != state_->handles.end()) {
    FilePermissions permissions;
    HostResult r = model->second.file->Permissions(permissions);
    // The new file stays its owner's to write and delete: a read-only drop
    // file is never replaced, so that bit never reaches a DOOR.SYS.
    permissions.mode |= kOwnerWrite;
    if (r.ok()) r = file->SetPermissions(permissions);
    if (!r.ok()) {
      // Never left with wider permissions than the file it stands in for.
      file->Close();
      if (!state_->lockfile || state_->lockfile->path() != path) {
        host_->Delete(path);
        state_->lookup.Forget(dir);
      }
      return Finish(r);
    }
  }
  return Finish(AddHandle(*state_, std::move(file), drive, h, path));
}

DosStatus DosFiles::FindFirst(const FileName& pattern, uint8_t mask, FindData& data) {
  data = FindData{};
  Placed p;
  HostResult r = state_->lookup.Place(pattern, p);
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
    NameList listed;
    if (key) r = host_->List(p.dir, listed);
    std::vector<std::string> names;
    names.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) names.emplace_back(listed[i]);
    state_->lookup.CountListing();
    // A directory that may be passed through but not read shows nothing.
    if (r.error(kDosAccessDenied)) r = HostResult::Ok();
    if (!r.ok()) return Finish(r.error(kDosFileNotFound) ? Failed(kDosPathNotFound) : r);
    for (const std::string& n : AnsweringEntries(names, *key)) {
      EntryInfo info;
      if (host_->Stat(host_->Join(p.dir, n), Follow::kYes, info).ok()) take(n, info);
    }
  }
  if (matches.empty()) return Finish(Failed(kDosFileNotFound));
  static_cast<FoundEntry&>(data) = std::move(matches.front());
  data.pending.assign(std::make_move_iterator(matches.begin() + 1),
                      std::make_move_iterator(matches.end()));
  data.next = 0;
  return DosStatus::Ok();
}

DosStatus DosFiles::FindNext(FindData& data) {
  if (data.next >= data.pending.size()) return Finish(Failed(kDosNoMoreFiles));
  static_cast<FoundEntry&>(data) = std::move(data.pending[data.next++]);
  return DosStatus::Ok();
}

DosStatus DosFiles::DeviceInfo(Handle h, uint16_t& info) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  if (it->second.file->Kind() == EntryKind::kDevice) {
    info = kDevIsCharDevice | (it->second.raw ? kDevRaw : 0);
  } else {
    info = it->second.drive;  // a disk file: its drive number in the low bits
  }
  return DosStatus::Ok();
}

DosStatus DosFiles::SetDeviceInfo(Handle h, uint16_t info) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  // Every byte passes through as it is; raw mode is only noted.
  it->second.raw = (info & kDevRaw) != 0;
  return DosStatus::Ok();
}

uint16_t DosFiles::ExtendedError() { return state_->last_error; }

void DosFiles::ResetDisks() {
  ++state_->disk_resets;
  for (auto& entry : state_->handles) entry.second.file->Sync();
}

FileId DosFiles::Identity(Handle h) {
  FileId id;
  auto it = state_->handles.find(h);
  if (it == state_->handles.end() || !it->second.file->Identity(id).ok()) return FileId{};
  return id;
}

DosStatus DosFiles::Commit(Handle h) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  HostResult r = it->second.file->Sync();
  // A file made by this run is on the disk only with its directory entry.
  auto made = state_->unflushed.find(it->second.path);
  if (r.ok() && made != state_->unflushed.end()) {
    r = host_->SyncDirectory(made->second);
    if (r.ok()) state_->unflushed.erase(made);
  }
  return Finish(r);
}

DosStatus DosFiles::PrepareLock(Handle h) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  OpenFile& open = it->second;
  // Appends are serialised on a lock only the file's writers can open, so
  // that an account that may only read the file cannot hold them up.
  if (!open.writers_lock_asked && !open.path.empty()) {
    open.writers_lock_asked = true;
    open.writers_lock_failure = host_->OpenWritersLock(open.path, *open.file, open.writers_lock,
                                                       open.writers_lock_fault, true);
    if (open.writers_lock_failure.ok()) open.writers_lock_failure = open.file->ReadyAppend();
  }
  return Finish(open.writers_lock_failure);
}

// Every door that appends to a file holds two locks: the lock file beside
// it (which no reader can open, so no reader can hold it) and the file's
// own (which every door reaches, by whatever link, mount or account). A
// reader can hold the file's own lock (a shared one, which no door takes):
// the lock file alone then serves where it is the one lock file of the
// file (one link, no mount of its own); elsewhere the door refuses at once.
DosStatus DosFiles::Lock(Handle h, int timeout_ms) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  DosStatus prepared = PrepareLock(h);
  // A lock file that cannot be had is no reason to lock something other
  // doors do not: refused at once.
  if (!prepared.ok()) return prepared;
  OpenFile& open = it->second;
  const LockWait wait(timeout_ms);
  if (open.writers_lock) {
    for (;;) {
      bool taken = false;
      HostResult r = open.writers_lock->TryLock(taken);
      if (!r.ok()) return Finish(r);
      if (taken) break;
      if (!wait.Pause()) return Finish(Failed(kDosLockViolation));
    }
  }
  for (;;) {
    bool taken = false;
    HostResult r = open.file->TryLock(taken);
    if (r.ok() && taken) {
      open.own_locked = true;
      return DosStatus::Ok();
    }
    bool shared = false;
    if (r.ok()) r = open.file->HeldShared(shared);
    if (r.ok() && shared && open.writers_lock && open.writers_lock->Alone() &&
        open.file->Alone()) {
      open.own_locked = false;
      return DosStatus::Ok();
    }
    if (r.ok() && !shared && wait.Pause()) continue;
    if (r.ok() && shared) open.writers_lock_fault = WritersLockFault::kReader;
    if (open.writers_lock) open.writers_lock->Unlock();
    return Finish(r.ok() ? Failed(kDosLockViolation) : r);
  }
}

DosStatus DosFiles::Append(Handle h, const uint8_t* buf, size_t count, size_t& done,
                           uint64_t& at) {
  done = 0;
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  if (count == 0) return DosStatus::Ok();
  return Finish(it->second.file->Append(buf, count, done, at));
}

WritersLockFault DosFiles::LockFault(Handle h) const {
  auto it = state_->handles.find(h);
  return it == state_->handles.end() ? WritersLockFault::kNone : it->second.writers_lock_fault;
}

void DosFiles::Expect(const FileName& name) {
  Placed p;
  if (state_->lookup.Place(name, p, Miss::kReread, Leaf::kSkip).ok()) {
    state_->lookup.Expect(p.dir, p.leaf);
  }
}

std::string DosFiles::Confine() {
  if (!state_->lockfile) return {};
  return host_->Confine(state_->lockfile->dir());
}

DosStatus DosFiles::LockDirectory(const FileName& name, int timeout_ms, Handle& h) {
  h = 0;
  // Every step in the directory goes through one handle of it, the looking
  // for the file's entry too.
  Placed p;
  HostResult r = state_->lookup.Place(name, p, Miss::kTrust, Leaf::kSkip);
  if (r.ok()) r = host_->Anchor(p.dir);
  if (r.ok()) r = state_->lookup.PlaceOne(name, p, Miss::kTrust);
  if (!r.ok()) return Finish(r);
  const std::string path = p.Path(*host_);
  Lockfile lock(*host_, p.dir, path, p.exists() ? p.match.name : p.leaf);
  std::unique_ptr<HostFile> file;
  r = lock.Take(timeout_ms, file);
  if (!r.ok()) {
    state_->lookup.Forget(p.dir);
    return Finish(r.error(kDosFileNotFound) ? Failed(kDosPathNotFound) : r);
  }
  state_->lookup.Added(p.dir, lock.leaf());
  r = AddHandle(*state_, std::move(file), name.drive, h, path);
  if (!r.ok()) {
    host_->Delete(path);
    return Finish(r);
  }
  state_->lockfile_handle = h;
  state_->lockfile = std::move(lock);
  state_->lockfile_name = name.canonical;
  state_->lockfile_written = false;
  return DosStatus::Ok();
}

DosStatus DosFiles::Unlock(Handle h) {
  auto it = state_->handles.find(h);
  if (it == state_->handles.end()) return Finish(Failed(kDosInvalidHandle));
  OpenFile& open = it->second;
  HostResult r = HostResult::Ok();
  if (open.own_locked) r = open.file->Unlock();
  open.own_locked = false;
  if (open.writers_lock) {
    HostResult w = open.writers_lock->Unlock();
    if (r.ok()) r = w;
  }
  return Finish(r);
}

HostLocation DosFiles::Locate(const FileName& name) {
  HostLocation loc;
  Placed p;
  HostResult r = state_->lookup.Place(name, p);
  for (const std::string& path : p.several) loc.several.push_back(host_->Shown(path));
  if (r.ok() && p.match.kind == Match::Kind::kSeveral) r = Failed(kDosFileNotFound);
  loc.status = r.status;
  if (r.ok()) {
    loc.path = host_->Shown(p.Path(*host_));
    loc.exists = p.exists();
    loc.link = p.exists() && p.info.link;
  }
  return loc;
}

std::string DosFiles::HostPath(const FileName& name) {
  HostLocation loc = Locate(name);
  if (loc.status.ok()) return loc.path;
  std::string path = host_->Root(name.drive);
  for (const std::string& part : name.parts) path = host_->Join(path, part);
  return host_->Shown(path);
}

DosStatus DosFiles::ProbeWrite(const FileName& name) {
  Placed p;
  HostResult r = state_->lookup.PlaceOne(name, p);
  if (!r.ok()) return Finish(r);
  if (!p.exists()) return ProbeDirectoryWrite(name);
  std::string path;
  Follow follow = Follow::kYes;
  r = GuardedPath(*host_, name, p, path, follow);
  if (!r.ok()) return Finish(r);
  // A link to a file not made yet: the create makes its target.
  if (p.info.kind == EntryKind::kDangling) return ProbeDirectoryWrite(name);
  if (Refuses(p.info)) return Finish(Failed(kDosAccessDenied));
  return Finish(host_->Access(path, AccessProbe::kWriteFile));
}

HostFacts DosFiles::Inspect(const FileName& name) {
  HostFacts facts;
  Placed p;
  if (state_->lookup.PlaceOne(name, p).ok()) host_->Inspect(p.Path(*host_), facts);
  return facts;
}

int DosFiles::CaseVariants(const FileName& name) {
  Placed p;
  if (!state_->lookup.Place(name, p, Miss::kReread, Leaf::kSkip).ok()) return 0;
  NameList names;
  if (!host_->List(p.dir, names).ok()) return 0;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  int count = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view n = names[i];
    if (n.size() == p.leaf.size() &&
        std::equal(n.begin(), n.end(), p.leaf.begin(), [&](char a, char b) {
          return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
        })) {
      ++count;
    }
  }
  return count;
}

DosStatus DosFiles::ProbeDirectoryWrite(const FileName& name) {
  Placed p;
  HostResult r = state_->lookup.Place(name, p);
  if (!r.ok()) return Finish(r);
  return Finish(host_->Access(p.dir, AccessProbe::kWriteDirectory));
}

}  // namespace yg
