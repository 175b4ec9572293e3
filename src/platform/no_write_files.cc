#include "platform/no_write_files.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace yg {

namespace {

// A file as the view holds it: the first `cut` bytes of a real file (read
// through `real`, never written), then bytes of its own. A file the view
// made has no real part.
class ViewFile : public HostFile {
 public:
  // The length of the real part is fixed here, by seeking to the end. Without a real file, or when
  // that seek fails, cut_ stays 0 and all bytes come from own_.
  ViewFile(std::unique_ptr<HostFile> real, std::shared_ptr<std::string> own, uint8_t access,
           std::shared_ptr<ViewNotes> notes)
      : real_(std::move(real)), own_(std::move(own)), access_(access), notes_(std::move(notes)) {
    if (real_) {
      uint64_t end = 0;
      if (real_->Seek(0, SeekFrom::kEnd, end).ok()) cut_ = end;
    }
  }

  EntryKind Kind() const override { return real_ ? real_->Kind() : EntryKind::kFile; }

  // Adds to `done` rather than setting it, so the caller passes 0. A read may cross from the real
  // part into the view's own: with cut_ 10, 5 own bytes, position 8 and count 6, the first turn
  // reads 2 real bytes and the second copies 4 own ones, leaving position 14.
  HostResult Read(uint8_t* buf, size_t count, size_t& done) override {
    if (access_ == kAccessWrite) return Failed(kDosAccessDenied);
    while (done < count) {
      if (position_ < cut_) {
        uint64_t at = 0;
        // The real file is positioned anew before each read, since its own position is not kept in
        // step with position_.
        HostResult r = real_->Seek(static_cast<int64_t>(position_), SeekFrom::kStart, at);
        if (!r.ok()) return r;
        size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, cut_ - position_));
        size_t got = 0;
        r = real_->Read(buf + done, want, got);
        if (!r.ok()) return r;
        done += got;
        position_ += got;
        // A short read of the real part ends the whole read. Going on would ask for the same
        // missing bytes again, as position_ is still below cut_.
        if (got < want) break;
        continue;
      }
      const uint64_t at = position_ - cut_;
      if (at >= own_->size()) break;
      size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, own_->size() - at));
      std::copy_n(own_->data() + at, n, buf + done);
      done += n;
      position_ += n;
    }
    return HostResult::Ok();
  }

  // A write into the real part first makes everything from there on the view's own. With 10 real
  // bytes and 3 written at 4, bytes 4 to 9 move to own_, cut_ becomes 4, and the first 3 of those
  // 6 are overwritten; the length stays 10.
  HostResult Write(const uint8_t* buf, size_t count, size_t& done) override {
    if (access_ == kAccessRead) return Failed(kDosAccessDenied);
    if (position_ < cut_) {
      HostResult r = TakeOver(position_);
      if (!r.ok()) return r;
    }
    const uint64_t at = position_ - cut_;
    // A position past the end is allowed, and the gap up to it is filled with zero bytes.
    if (own_->size() < at + count) own_->resize(static_cast<size_t>(at + count), '\0');
    std::copy_n(buf, count, own_->data() + at);
    position_ += count;
    done = count;
    return HostResult::Ok();
  }

  // The file ends at the position afterwards. Inside the real part, lowering cut_ hides the rest
  // of the host's bytes and the view's own go with them; past it, own_ shrinks or grows with
  // zeros.
  HostResult Truncate() override {
    if (access_ == kAccessRead) return Failed(kDosAccessDenied);
    if (position_ < cut_) {
      cut_ = position_;
      own_->clear();
    } else {
      own_->resize(static_cast<size_t>(position_ - cut_));
    }
    return HostResult::Ok();
  }

  HostResult Seek(int64_t offset, SeekFrom from, uint64_t& position) override {
    // The end is the length as the view shows it, own bytes included. A seek before the start is
    // refused and leaves the position alone; one past the end is accepted.
    int64_t base = from == SeekFrom::kStart     ? 0
                   : from == SeekFrom::kCurrent ? static_cast<int64_t>(position_)
                                                : static_cast<int64_t>(cut_ + own_->size());
    if (base + offset < 0) return Failed(kDosInvalidFunction);
    position_ = static_cast<uint64_t>(base + offset);
    position = position_;
    return HostResult::Ok();
  }

  HostResult Sync() override { return HostResult::Ok(); }

  // A lock another process holds is told at once: the door would wait for
  // it, and most likely in vain.
  HostResult TryLock(bool& taken) override {
    bool held = false;
    if (real_) {
      // The real lock is probed and not taken, so the host sees no lock from this run. If
      // HeldShared fails, the lock still counts as held.
      HostResult r = real_->ProbeLock(held);
      if (!r.ok()) return r;
      // A shared lock is a reader's, which the door goes past where its
      // lock file stands in for it.
      bool shared = false;
      if (held && real_->HeldShared(shared).ok() && shared) held = false;
    }
    if (held) {
      // The note outlives this file, so the caller can learn that a lock stood in the way. The
      // error, unlike `taken` left false, makes Lockfile::Take return at once instead of pausing
      // and trying again.
      notes_->lock_held = true;
      return Failed(kDosLockViolation);
    }
    taken = true;
    return HostResult::Ok();
  }
  HostResult Unlock() override { return HostResult::Ok(); }
  HostResult Close() override { return real_ ? real_->Close() : HostResult::Ok(); }
  HostResult ProbeLock(bool& held) override {
    held = false;
    return real_ ? real_->ProbeLock(held) : HostResult::Ok();
  }
  // For a file of the view's own, the address of its bytes serves as the inode. It must be built
  // just as Stat builds it: Lockfile::Take compares the two and drops the file it has made when
  // they differ.
  HostResult Identity(FileId& id) override {
    if (real_) return real_->Identity(id);
    id = FileId{};
    id.known = true;
    id.device = ~uint64_t{0};  // no device of the host's
    id.inode = reinterpret_cast<uintptr_t>(own_.get());
    return HostResult::Ok();
  }
  HostResult Permissions(FilePermissions& out) override {
    // Permissions set through this handle are remembered here and win over the real file's, so a
    // caller reads back what it set though the host was never told.
    if (set_) {
      out = *set_;
      return HostResult::Ok();
    }
    if (real_) return real_->Permissions(out);
    out = FilePermissions{};
    return HostResult::Ok();
  }
  HostResult SetPermissions(const FilePermissions& permissions) override {
    set_ = permissions;
    return HostResult::Ok();
  }

 private:
  // The real bytes from `from` on become the view's own, to be changed.
  HostResult TakeOver(uint64_t from) {
    std::string moved(static_cast<size_t>(cut_ - from), '\0');
    uint64_t at = 0;
    HostResult r = real_->Seek(static_cast<int64_t>(from), SeekFrom::kStart, at);
    size_t got = 0;
    if (r.ok()) r = real_->Read(reinterpret_cast<uint8_t*>(moved.data()), moved.size(), got);
    if (!r.ok()) return r;
    moved.resize(got);
    own_->insert(0, moved);
    cut_ = from;
    return HostResult::Ok();
  }

  std::unique_ptr<HostFile> real_;
  // Shared with the map for a file the view made, so that its size and later opens follow each
  // write, and a handle still open keeps the bytes alive after a delete.
  std::shared_ptr<std::string> own_;
  uint8_t access_;
  std::shared_ptr<ViewNotes> notes_;
  // Length of the real part still shown. It never grows after the constructor, and is above 0 only
  // when real_ is set.
  uint64_t cut_ = 0;
  uint64_t position_ = 0;
  std::optional<FilePermissions> set_;
};

// For each path kept_ has three answers: no entry means the host's file stands, an entry without
// bytes means removed, and an entry with bytes means the view's own file.
class NoWriteFiles : public HostFiles {
 public:
  NoWriteFiles(std::unique_ptr<HostFiles> real, std::shared_ptr<ViewNotes> notes,
               std::optional<StandIn> stand_in)
      : real_(std::move(real)), notes_(std::move(notes)), stand_in_(std::move(stand_in)) {}

  uint8_t CurrentDrive() override { return real_->CurrentDrive(); }
  HostResult TestDrive(uint8_t drive) override { return real_->TestDrive(drive); }
  HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) override {
    return real_->WorkingDirectory(drive, parts);
  }
  std::string Root(uint8_t drive) override { return real_->Root(drive); }
  std::string Join(const std::string& dir, std::string_view name) override {
    return real_->Join(dir, name);
  }
  std::string Parent(const std::string& path) override { return real_->Parent(path); }
  std::string Shown(const std::string& path) override { return real_->Shown(path); }
  HostResult FollowOwnLinks(const std::string& path, std::string& target) override {
    return real_->FollowOwnLinks(path, target);
  }
  HostResult Anchor(const std::string& dir) override { return real_->Anchor(dir); }
  HostResult Inspect(const std::string& path, HostFacts& facts) override {
    PlaceStandIn(path);
    if (kept_.count(path) != 0) {
      // The view's own file: the room left is its directory's.
      facts = HostFacts{};
      HostFacts dir;
      if (real_->Inspect(real_->Parent(path), dir).ok()) facts.free_bytes = dir.free_bytes;
      return HostResult::Ok();
    }
    return real_->Inspect(path, facts);
  }

  HostResult Stat(const std::string& path, Follow follow, EntryInfo& info) override {
    PlaceStandIn(path);
    auto it = kept_.find(path);
    if (it == kept_.end()) return real_->Stat(path, follow, info);
    // A removed path is reported missing here even though the host still has the file.
    if (!it->second.bytes) return Failed(kDosFileNotFound);
    info = EntryInfo{};
    info.kind = EntryKind::kFile;
    info.read_only = it->second.read_only;
    info.size = it->second.bytes->size();
    info.id.known = true;
    info.id.device = ~uint64_t{0};
    info.id.inode = reinterpret_cast<uintptr_t>(it->second.bytes.get());
    return HostResult::Ok();
  }

  HostResult List(const std::string& dir, NameList& names) override {
    if (stand_in_) {
      const std::string& shown = stand_in_->shown;
      PlaceStandIn(real_->Join(dir, shown.substr(shown.find_last_of("/\\") + 1)));
    }
    NameList listed;
    HostResult r = real_->List(dir, listed);
    if (!r.ok()) return r;
    const std::string prefix = real_->Join(dir, "");
    std::vector<std::string> seen;
    for (size_t i = 0; i < listed.size(); ++i) {
      std::string name(listed[i]);
      // Skipping these keeps a file the view replaced from being listed twice, and a removed one
      // from being listed at all.
      if (kept_.count(prefix + name) != 0) continue;  // told below, or removed
      names.Add(name);
    }
    for (const auto& [path, kept] : kept_) {
      if (!kept.bytes || path.compare(0, prefix.size(), prefix) != 0) continue;
      std::string leaf = path.substr(prefix.size());
      // The prefix also matches paths in deeper directories; asking for the parent leaves those
      // out.
      if (real_->Join(dir, leaf) == path && real_->Parent(path) == dir) names.Add(leaf);
    }
    return HostResult::Ok();
  }

  HostResult Open(const std::string& path, uint8_t access, Follow follow,
                  std::unique_ptr<HostFile>& file) override {
    PlaceStandIn(path);
    auto it = kept_.find(path);
    if (it != kept_.end()) {
      if (!it->second.bytes) return Failed(kDosFileNotFound);
      if (access != kAccessRead && it->second.read_only) return Failed(kDosAccessDenied);
      file = std::make_unique<ViewFile>(nullptr, it->second.bytes, access, notes_);
      return HostResult::Ok();
    }
    std::unique_ptr<HostFile> real;
    // The real file is opened below for reading only, so the host would not refuse a write by
    // itself. What would make it refuse has to be asked beforehand.
    if (access != kAccessRead) {
      EntryInfo info;
      HostResult r = real_->Stat(path, follow, info);
      if (!r.ok()) return r;
      if (info.kind == EntryKind::kDirectory || (info.kind == EntryKind::kFile && info.read_only)) {
        return Failed(kDosAccessDenied);
      }
      r = real_->Access(path, AccessProbe::kWriteFile);
      if (!r.ok()) return r;
      // What permissions do not show: the door's open for writing (never
      // at the end only) is refused all the same.
      HostFacts facts;
      if (real_->Inspect(path, facts).ok() && (facts.immutable || facts.append_only)) {
        return Failed(kDosAccessDenied);
      }
    }
    HostResult r = real_->Open(path, kAccessRead, follow, real);
    // A file that may be written but not read: written, it is the view's own.
    if (!r.ok() && !(access == kAccessWrite && r.error(kDosAccessDenied))) return r;
    // The new buffer belongs to this handle and is not entered in kept_: opening the path again
    // starts from the host's bytes.
    file = std::make_unique<ViewFile>(std::move(real), std::make_shared<std::string>(), access,
                                      notes_);
    return HostResult::Ok();
  }

  HostResult Create(const std::string& path, CreateHow how, bool read_only,
                    std::unique_ptr<HostFile>& file) override {
    PlaceStandIn(path);
    EntryInfo info;
    // The view's own Stat is asked, not the host's, so a path deleted in the view can be created
    // again and one it made counts as existing.
    HostResult r = Stat(path, Follow::kNo, info);
    const bool exists = r.ok();
    if (!exists && !r.error(kDosFileNotFound)) return r;
    if (exists) {
      // Lockfile::Take relies on this very error to go on and look at what stands there.
      if (how == CreateHow::kExclusive || how == CreateHow::kPrivate) return Failed(kDosFileExists);
      if (info.kind == EntryKind::kDirectory || (info.kind == EntryKind::kFile && info.read_only)) {
        return Failed(kDosAccessDenied);
      }
      if (how == CreateHow::kKeep) return Open(path, kAccessReadWrite, Follow::kYes, file);
      // The host is not asked about a file the view already keeps, as it may know nothing of it or
      // know only the one it replaced.
      r = kept_.count(path) != 0 ? HostResult::Ok()
                                 : real_->Access(path, AccessProbe::kWriteFile);
    } else {
      r = real_->Access(real_->Parent(path), AccessProbe::kWriteDirectory);
    }
    if (!r.ok()) return r.error(kDosFileNotFound) ? Failed(kDosPathNotFound) : r;
    Kept& kept = kept_[path];
    // A new string rather than the old one cleared: handles opened earlier go on with the bytes
    // they had.
    kept.bytes = std::make_shared<std::string>();
    kept.read_only = read_only;
    file = std::make_unique<ViewFile>(nullptr, kept.bytes, kAccessReadWrite, notes_);
    return HostResult::Ok();
  }

  HostResult Rename(const std::string& from, const std::string& to, bool replace) override {
    PlaceStandIn(from);
    PlaceStandIn(to);
    EntryInfo info;
    HostResult r = Stat(from, Follow::kNo, info);
    if (!r.ok()) return r;
    if (!replace && Stat(to, Follow::kNo, info).ok()) return Failed(kDosAccessDenied);
    r = Writable(from);
    if (r.ok()) r = Writable(to);
    if (!r.ok()) return r;
    auto it = kept_.find(from);
    // A real file moved keeps no bytes the view could show under its new
    // name; the door renames only files it made itself.
    Kept moved = it != kept_.end() ? it->second : Kept{std::make_shared<std::string>(), false};
    kept_[to] = std::move(moved);
    // Marked as removed, not erased. If the host has a file under the old name that the view had
    // replaced, erasing the entry would bring it back into sight. The moved entry shares its
    // bytes, so the file's identity goes with it to the new name.
    kept_[from] = Kept{};
    return HostResult::Ok();
  }

  HostResult Delete(const std::string& path) override {
    PlaceStandIn(path);
    EntryInfo info;
    // A path already removed in the view fails here as not found, so a second delete is told the
    // same as on a real disk.
    HostResult r = Stat(path, Follow::kNo, info);
    if (!r.ok()) return r;
    r = Writable(path);
    if (!r.ok()) return r;
    kept_[path] = Kept{};
    return HostResult::Ok();
  }

  FileSystemKind FileSystemOf(const std::string& path) override { return real_->FileSystemOf(path); }

  HostResult SyncDirectory(const std::string&) override { return HostResult::Ok(); }

  HostResult Access(const std::string& path, AccessProbe probe) override {
    PlaceStandIn(path);
    auto it = kept_.find(path);
    // The host cannot judge a file that exists only in memory, so each probe of one succeeds.
    if (it != kept_.end() && it->second.bytes) return HostResult::Ok();
    return real_->Access(path, probe);
  }

  HostResult OpenWritersLock(const std::string& path, HostFile& file,
                             std::unique_ptr<HostFile>& lock, WritersLockFault& fault,
                             bool) override {
    std::unique_ptr<HostFile> real;
    // The last parameter is ignored and false is passed on in its place. Success without a lock
    // file is handed on as a null `lock`.
    HostResult r = real_->OpenWritersLock(path, file, real, fault, false);
    if (!r.ok()) return r;
    if (!real) {
      lock.reset();
      return HostResult::Ok();
    }
    // Wrapped so that TryLock on it probes the host's lock instead of taking it, and anything
    // written to it stays in memory.
    lock = std::make_unique<ViewFile>(std::move(real), std::make_shared<std::string>(),
                                      kAccessWrite, notes_);
    return HostResult::Ok();
  }

 private:
  // What the view keeps of one path: removed (no bytes), or a file of its own.
  struct Kept {
    std::shared_ptr<std::string> bytes;
    bool read_only = false;
  };

  // The stand-in becomes the view's own file the first time its path is
  // met: only then is the host's spelling of the path known.
  void PlaceStandIn(const std::string& path) {
    if (!stand_in_ || real_->Shown(path) != stand_in_->shown) return;
    Kept& kept = kept_[path];
    kept.bytes = std::make_shared<std::string>(std::move(stand_in_->bytes));
    kept.read_only = false;
    stand_in_.reset();
  }

  // Whether the entry's directory would let the door make, rename and
  // remove entries in it, and the entry itself would go.
  HostResult Writable(const std::string& path) {
    HostResult r = real_->Access(real_->Parent(path), AccessProbe::kWriteDirectory);
    if (!r.ok()) return r;
    // The host's marks on a file the view has replaced or removed no longer count; its directory's
    // permission, asked above, still does.
    if (kept_.count(path) != 0) return HostResult::Ok();
    HostFacts facts;
    // A failed Inspect is no objection, since Rename also asks about a target that may not exist
    // yet.
    if (real_->Inspect(path, facts).ok() &&
        (facts.immutable || facts.append_only || facts.kept_by_owner)) {
      return Failed(kDosAccessDenied);
    }
    return HostResult::Ok();
  }

  std::unique_ptr<HostFiles> real_;
  std::shared_ptr<ViewNotes> notes_;
  std::map<std::string, Kept> kept_;
  std::optional<StandIn> stand_in_;  // until its path is met
};

}  // namespace

std::unique_ptr<HostFiles> MakeNoWriteFiles(std::unique_ptr<HostFiles> real,
                                            std::shared_ptr<ViewNotes> notes,
                                            std::optional<StandIn> stand_in) {
  return std::make_unique<NoWriteFiles>(std::move(real), std::move(notes), std::move(stand_in));
}

}  // namespace yg
