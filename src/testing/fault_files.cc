/*
 * Puts a shim around a host's file primitives that records calls in a shared plan and can answer
 * them with a prepared failure. FaultFiles wraps the primitives themselves and puts a FaultFile
 * around each file they open, so work on open files reaches the same plan. Both ask Take first,
 * which logs the call and picks the fault to fire; without one, the call goes on to the wrapped
 * object. Tests fill the plan through Fail and ShortWrite before the run and read the log
 * afterwards with Count and OpsSince. Calls that only compute paths pass straight through,
 * unlogged.
 */
#include "testing/fault_files.h"

#include <algorithm>
#include <array>
#include <utility>

namespace yg {

namespace {

// Indexed by the value of HostOp, so the order must follow the enum. A name missing at the end
// would compile and give an empty string.
constexpr std::array<std::string_view, kHostOps> kOpNames{
    "TestDrive", "WorkingDirectory", "Stat",     "List",      "Open",        "Create",
    "Rename",    "Delete",           "SyncDirectory", "Access", "FollowOwnLinks", "Anchor",
    "OpenWritersLock", "Inspect",    "Read",     "Write",     "Truncate",    "Seek",
    "Sync",      "TryLock",          "Unlock",   "Close",     "ProbeLock",   "Identity",
    "Permissions", "SetPermissions",
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::string DrivePath(uint8_t drive) {
  // Drive 2 gives "C:". A number of 26 or more gives an empty path, which only a fault without a
  // path of its own can match.
  return drive < 26 ? std::string(1, static_cast<char>('A' + drive)) + ":" : std::string();
}

// Logs the call, and gives the first fault that fires at it; every matching
// fault counts it.
const HostFault* Take(FaultPlan& plan, HostOp op, const std::string& path, size_t count = 0,
                      const std::string& second = {}) {
  // Logged before any fault is considered, so calls that are made to fail appear too. A rename is
  // logged with both names, separated by a space.
  plan.calls.push_back({op, second.empty() ? path : path + " " + second, count});
  HostFault* fired = nullptr;
  for (HostFault& f : plan.faults) {
    if (f.op != op) continue;
    // A fault without a path matches each call of its operation. For a rename, either of the two
    // names will do.
    if (!f.path.empty() && !SameIgnoringCase(f.path, path) &&
        (second.empty() || !SameIgnoringCase(f.path, second))) {
      continue;
    }
    // Counted even when an earlier fault has already fired at this call. With two faults on reads,
    // nth 1 and nth 2, the first read fires one and the second read fires the other; otherwise the
    // second would come a call late.
    ++f.seen;
    // An nth of 0 fires at each matching call, any other value at that one call only. When several
    // are due, the first in the plan wins.
    if (fired == nullptr && (f.nth == 0 || f.seen == f.nth)) fired = &f;
  }
  // Only the chosen fault is marked as fired; others that were due at the same call are not.
  if (fired != nullptr) ++fired->fired;
  return fired;
}

class FaultFile : public HostFile {
 public:
  // The path is the one the file was opened under. It is not updated by a rename, so faults and
  // log entries keep using the old name.
  FaultFile(std::unique_ptr<HostFile> inner, std::string path, std::shared_ptr<FaultPlan> plan)
      : inner_(std::move(inner)), path_(std::move(path)), plan_(std::move(plan)) {}

  EntryKind Kind() const override { return inner_->Kind(); }

  HostResult Read(uint8_t* buf, size_t count, size_t& done) override {
    // The wrapped file is not touched when a fault fires, so its position and the caller's buffer
    // and count stay as they were.
    if (const HostFault* f = Take(*plan_, HostOp::kRead, path_, count)) return f->result;
    return inner_->Read(buf, count, done);
  }

  HostResult Write(const uint8_t* buf, size_t count, size_t& done) override {
    // The length is left to Written, which may pass on fewer bytes than were asked for.
    return Written(count, done, [&](size_t take) { return inner_->Write(buf, take, done); });
  }

  HostResult Truncate() override {
    if (const HostFault* f = Take(*plan_, HostOp::kTruncate, path_)) return f->result;
    return inner_->Truncate();
  }

  HostResult Seek(int64_t offset, SeekFrom from, uint64_t& position) override {
    // The count field of the log carries the seek's origin here; the offset is not recorded.
    if (const HostFault* f = Take(*plan_, HostOp::kSeek, path_, static_cast<size_t>(from))) {
      return f->result;
    }
    return inner_->Seek(offset, from, position);
  }

  HostResult Sync() override {
    if (const HostFault* f = Take(*plan_, HostOp::kSync, path_)) return f->result;
    return inner_->Sync();
  }

  HostResult TryLock(bool& taken) override {
    if (const HostFault* f = Take(*plan_, HostOp::kTryLock, path_)) return f->result;
    return inner_->TryLock(taken);
  }

  HostResult Unlock() override {
    if (const HostFault* f = Take(*plan_, HostOp::kUnlock, path_)) return f->result;
    return inner_->Unlock();
  }

  // A close that fails has still let the file go, as a host's does.
  HostResult Close() override {
    HostResult r = inner_->Close();
    // A fault's result takes the place of the real one, even if the real close failed as well.
    if (const HostFault* f = Take(*plan_, HostOp::kClose, path_)) return f->result;
    return r;
  }

  HostResult ProbeLock(bool& held) override {
    if (const HostFault* f = Take(*plan_, HostOp::kProbeLock, path_)) return f->result;
    return inner_->ProbeLock(held);
  }
  // This call and the two below have no entry in the plan: they are neither logged nor open to
  // faults.
  HostResult HeldShared(bool& shared) override { return inner_->HeldShared(shared); }
  bool Alone() override { return inner_->Alone(); }
  HostResult ReadyAppend() override { return inner_->ReadyAppend(); }
  // An append is a write, and fails as one.
  HostResult Append(const uint8_t* buf, size_t count, size_t& done, uint64_t& at) override {
    // Logged as a write, so the nth of a write fault counts appends and writes together.
    return Written(count, done, [&](size_t take) { return inner_->Append(buf, take, done, at); });
  }

  HostResult Identity(FileId& id) override {
    if (const HostFault* f = Take(*plan_, HostOp::kIdentity, path_)) return f->result;
    return inner_->Identity(id);
  }

  HostResult Permissions(FilePermissions& out) override {
    if (const HostFault* f = Take(*plan_, HostOp::kPermissions, path_)) return f->result;
    return inner_->Permissions(out);
  }

  HostResult SetPermissions(const FilePermissions& permissions) override {
    if (const HostFault* f = Take(*plan_, HostOp::kSetPermissions, path_)) return f->result;
    return inner_->SetPermissions(permissions);
  }

 private:
  // A write or an append, which fails as a write: a fault's result, or a
  // full disk that takes what it can and reports success.
  template <typename WriteFn>
  HostResult Written(size_t count, size_t& done, WriteFn write) {
    // The log keeps the full length asked for, even when fewer bytes are then taken.
    const HostFault* f = Take(*plan_, HostOp::kWrite, path_, count);
    // A fault with a short length goes on below and its result is not used.
    if (f != nullptr && !f->short_write) return f->result;
    // The limit holds for each call, not for the file as a whole: with 40 accepted, a write of 100
    // passes on 40 and a write of 20 goes through complete.
    size_t take = f != nullptr ? std::min(count, *f->short_write) : count;
    // Nothing to take means the wrapped file is not called at all. This covers a full disk that
    // accepts 0 bytes as well as a caller's own write of 0.
    if (take == 0) {
      done = 0;
      return HostResult::Ok();
    }
    return write(take);
  }

  std::unique_ptr<HostFile> inner_;
  std::string path_;
  // Shared with FaultFiles, so the plan lasts as long as any file opened through it.
  std::shared_ptr<FaultPlan> plan_;
};

class FaultFiles : public HostFiles {
 public:
  FaultFiles(std::unique_ptr<HostFiles> inner, std::shared_ptr<FaultPlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  uint8_t CurrentDrive() override { return inner_->CurrentDrive(); }

  HostResult TestDrive(uint8_t drive) override {
    if (const HostFault* f = Take(*plan_, HostOp::kTestDrive, DrivePath(drive))) return f->result;
    return inner_->TestDrive(drive);
  }

  HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) override {
    if (const HostFault* f = Take(*plan_, HostOp::kWorkingDirectory, DrivePath(drive))) {
      return f->result;
    }
    return inner_->WorkingDirectory(drive, parts);
  }

  std::string Root(uint8_t drive) override { return inner_->Root(drive); }
  std::string Join(const std::string& dir, std::string_view name) override {
    return inner_->Join(dir, name);
  }
  std::string Parent(const std::string& path) override { return inner_->Parent(path); }
  std::string Shown(const std::string& path) override { return inner_->Shown(path); }

  HostResult Stat(const std::string& path, Follow follow, EntryInfo& info) override {
    if (const HostFault* f = Take(*plan_, HostOp::kStat, path)) return f->result;
    return inner_->Stat(path, follow, info);
  }

  HostResult List(const std::string& dir, NameList& names) override {
    if (const HostFault* f = Take(*plan_, HostOp::kList, dir)) return f->result;
    return inner_->List(dir, names);
  }

  HostResult Open(const std::string& path, uint8_t access, Follow follow,
                  std::unique_ptr<HostFile>& file) override {
    // The access mode goes into the log's count field.
    if (const HostFault* f = Take(*plan_, HostOp::kOpen, path, access)) return f->result;
    return Wrapped(inner_->Open(path, access, follow, file), path, file);
  }

  HostResult Create(const std::string& path, CreateHow how, bool read_only,
                    std::unique_ptr<HostFile>& file) override {
    // The count field of the log holds the way of creating, so a test can tell an exclusive create
    // from a truncating one.
    if (const HostFault* f = Take(*plan_, HostOp::kCreate, path, static_cast<size_t>(how))) {
      return f->result;
    }
    return Wrapped(inner_->Create(path, how, read_only, file), path, file);
  }

  HostResult Rename(const std::string& from, const std::string& to, bool replace) override {
    // The log's count is 1 for a replacing rename and 0 for a plain one.
    if (const HostFault* f = Take(*plan_, HostOp::kRename, from, replace ? 1 : 0, to)) {
      return f->result;
    }
    return inner_->Rename(from, to, replace);
  }

  HostResult Delete(const std::string& path) override {
    if (const HostFault* f = Take(*plan_, HostOp::kDelete, path)) return f->result;
    return inner_->Delete(path);
  }

  HostResult SyncDirectory(const std::string& dir) override {
    if (const HostFault* f = Take(*plan_, HostOp::kSyncDirectory, dir)) return f->result;
    return inner_->SyncDirectory(dir);
  }

  HostResult Access(const std::string& path, AccessProbe probe) override {
    if (const HostFault* f = Take(*plan_, HostOp::kAccess, path)) return f->result;
    return inner_->Access(path, probe);
  }

  HostResult FollowOwnLinks(const std::string& path, std::string& target) override {
    if (const HostFault* f = Take(*plan_, HostOp::kFollowOwnLinks, path)) return f->result;
    return inner_->FollowOwnLinks(path, target);
  }

  HostResult Anchor(const std::string& dir) override {
    if (const HostFault* f = Take(*plan_, HostOp::kAnchor, dir)) return f->result;
    return inner_->Anchor(dir);
  }

  HostResult OpenWritersLock(const std::string& path, HostFile& file,
                             std::unique_ptr<HostFile>& lock, WritersLockFault& fault,
                             bool make) override {
    if (const HostFault* f = Take(*plan_, HostOp::kOpenWritersLock, path)) return f->result;
    // The host asks `file` through the shim too.
    HostResult r = inner_->OpenWritersLock(path, file, lock, fault, make);
    // Success may come without a lock file, so the pointer is tested too. Calls on the lock are
    // logged under the path passed in here.
    if (r.ok() && lock) lock = std::make_unique<FaultFile>(std::move(lock), path, plan_);
    return r;
  }

  std::string Confine(const std::string& dir) override { return inner_->Confine(dir); }

  FileSystemKind FileSystemOf(const std::string& path) override { return inner_->FileSystemOf(path); }

  HostResult Inspect(const std::string& path, HostFacts& facts) override {
    if (const HostFault* f = Take(*plan_, HostOp::kInspect, path)) return f->result;
    return inner_->Inspect(path, facts);
  }

 private:
  HostResult Wrapped(HostResult r, const std::string& path, std::unique_ptr<HostFile>& file) {
    // Only a file that was really opened is wrapped; on failure the caller's pointer stays as the
    // host left it.
    if (r.ok() && file) file = std::make_unique<FaultFile>(std::move(file), path, plan_);
    return r;
  }

  std::unique_ptr<HostFiles> inner_;
  std::shared_ptr<FaultPlan> plan_;
};

}  // namespace

// There is no range check, so the value must be a real operation below kHostOps.
std::string_view HostOpName(HostOp op) { return kOpNames[static_cast<size_t>(op)]; }

// Adds a fault that counts only calls made after this point: with nth 3 it fires at the third
// matching call from now. The reference leads to the stored fault, so changes made through it take
// effect.
HostFault& FaultPlan::Fail(HostOp op, HostResult result, int nth, std::string path) {
  HostFault fault;
  fault.op = op;
  fault.result = result;
  fault.nth = nth;
  fault.path = std::move(path);
  faults.push_back(std::move(fault));
  return faults.back();
}

HostFault& FaultPlan::ShortWrite(size_t accepted, int nth, std::string path) {
  // The Ok is only a filler, because Written looks at the short length before it would use the
  // result.
  HostFault& fault = Fail(HostOp::kWrite, HostResult::Ok(), nth, std::move(path));
  fault.short_write = accepted;
  return fault;
}

int FaultPlan::Count(HostOp op) const {
  // Includes calls that a fault answered, since they are logged as well.
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [op](const HostCall& c) { return c.op == op; }));
}

std::vector<HostOp> FaultPlan::OpsSince(size_t from) const {
  std::vector<HostOp> ops;
  // The argument is an index into the log: its size noted before a step gives the operations of
  // that step alone. An index at or past the end gives an empty list.
  for (size_t i = from; i < calls.size(); ++i) ops.push_back(calls[i].op);
  return ops;
}

std::unique_ptr<HostFiles> MakeFaultFiles(std::unique_ptr<HostFiles> inner,
                                          std::shared_ptr<FaultPlan> plan) {
  // The shim takes over the inner primitives, while the caller can keep its own pointer to the
  // plan to add faults and read the log during the run.
  return std::make_unique<FaultFiles>(std::move(inner), std::move(plan));
}

}  // namespace yg
