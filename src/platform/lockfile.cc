#include "platform/lockfile.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace yg {


Lockfile::Lockfile(HostFiles& host, std::string dir, std::string path, std::string leaf)
    : host_(&host), dir_(std::move(dir)), path_(std::move(path)), leaf_(std::move(leaf)) {}

bool Lockfile::StandsAsMade() const {
  EntryInfo info;
  HostResult r = host_->Stat(path_, Follow::kNo, info);
  return r.ok() && !info.link && info.kind == EntryKind::kFile && !info.id.Differs(id_);
}

HostResult Lockfile::Reopen(std::unique_ptr<HostFile>& file) const {
  HostResult r = host_->Open(path_, kAccessReadWrite, Follow::kNo, file);
  if (r.ok() && file->Kind() != EntryKind::kFile) r = Failed(kDosAccessDenied);
  FileId id;
  if (r.ok()) r = file->Identity(id);
  // Removed or swapped since the lock was taken: not the maker's file.
  if (r.ok() && id.Differs(id_)) r = Failed(kDosAccessDenied);
  if (r.error(kDosFileNotFound)) r = Failed(kDosAccessDenied);
  if (!r.ok()) file.reset();
  return r;
}

bool Lockfile::MayBeForeign(const EntryInfo& found) {
  if (!file_system_) file_system_ = host_->FileSystemOf(dir_);
  if (!LocksMayStayOnOneMachine(*file_system_)) return false;
  if (!found.modified) return true;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // A clock of another machine ahead of this one's makes the file look
  // newer than it is, never older.
  return now - *found.modified < kForeignLockfileGraceSeconds;
}

HostResult Lockfile::Take(int timeout_ms, std::unique_ptr<HostFile>& file) {
  const LockWait wait(timeout_ms);
  for (int cuts = 0;;) {
    // Entries cut and made again by others without end still end the wait.
    if (wait.Overdue()) return Failed(kDosLockViolation);
    HostResult r = host_->Create(path_, CreateHow::kPrivate, false, file);
    if (r.ok()) {
      // Between the create and the lock another maker may take the new file
      // for a killed run's and cut it: it is this one's only when, locked,
      // it still stands under the name. Otherwise the name is another's now.
      bool taken = false;
      r = file->TryLock(taken);
      if (r.ok() && taken) r = file->Identity(id_);
      if (!r.ok()) {
        file.reset();
        host_->Delete(path_);
        return r;
      }
      EntryInfo now;
      if (taken && host_->Stat(path_, Follow::kNo, now).ok() && !now.link &&
          !now.id.Differs(id_)) {
        return r;
      }
      file.reset();
      continue;
    }
    if (!r.error(kDosFileExists)) return r;
    // Something stands there: a killed run's file, or a live maker's.
    EntryInfo own;
    r = host_->Stat(path_, Follow::kNo, own);
    if (r.error(kDosFileNotFound)) continue;  // gone meanwhile
    if (!r.ok()) return r;
    if (own.link || own.kind != EntryKind::kFile) {
      // Not a file a maker makes: the entry itself is cut, never its target.
      if (own.kind == EntryKind::kDirectory || ++cuts > 3) return Failed(kDosAccessDenied);
      r = host_->Delete(path_);
      if (!r.ok() && !r.error(kDosFileNotFound)) return r;
      continue;
    }
    if (own.read_only) return Failed(kDosAccessDenied);
    std::unique_ptr<HostFile> other;
    r = host_->Open(path_, kAccessReadWrite, Follow::kNo, other);
    if (r.error(kDosFileNotFound)) continue;
    if (!r.ok() && !r.error(kDosAccessDenied)) return r;
    if (r.ok() && other->Kind() == EntryKind::kFile) {
      bool taken = false;
      r = other->TryLock(taken);
      if (!r.ok()) return r;
      bool shared = false;
      // A shared lock is no maker's: a reader's holds nothing up.
      if (!taken && !other->HeldShared(shared).ok()) shared = false;
      if ((taken || shared) && !MayBeForeign(own)) {
        // Cut only while it is still the file whose lock was found free.
        FileId id;
        EntryInfo now;
        if (other->Identity(id).ok() && host_->Stat(path_, Follow::kNo, now).ok() && !now.link &&
            !now.id.Differs(id)) {
          r = host_->Delete(path_);
          if (!r.ok() && !r.error(kDosFileNotFound)) return r;
        }
        continue;
      }
      if (taken) other->Unlock();
    } else if (r.error(kDosAccessDenied) && r.extended != kDosSharingViolation) {
      // Another account's file that this one may not open: not its to cut.
      return r;
    }
    // Held by a live maker (or shared out by it): waited for.
    other.reset();
    if (!wait.Pause()) return Failed(kDosLockViolation);
  }
}

LockWait::LockWait(int timeout_ms)
    : deadline_(Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms))) {}

bool LockWait::Pause() const {
  const Clock::time_point now = Clock::now();
  if (now >= deadline_) return false;
  std::this_thread::sleep_for(
      std::min<Clock::duration>(std::chrono::milliseconds(10), deadline_ - now));
  return true;
}

bool LockWait::Overdue() const { return Clock::now() > deadline_ + std::chrono::seconds(1); }

}  // namespace yg
