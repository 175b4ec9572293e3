/*
 * Keeps a level change on disk while it is being applied, with a file lock to tell a living run's
 * record from one left behind. WritePendingRecord fills and locks a file under an unfinished name,
 * then renames it; FindPendingRecords lists the directory, tests each lock and parses what is
 * free. The open file travels inside PendingRecord, so the lock lasts as long as that object.
 * Remove deletes the record, while destruction alone closes it and leaves it on disk.
 */
#include "apply/apply_pending.h"

#include <chrono>
#include <random>

#include "platform/path_trust.h"

namespace yg {

namespace {

constexpr char kUnfinished[] = ".new";  // a record being written: never read
constexpr size_t kRecordLimit = size_t{4} << 20;

// The bare prefix is no record: "YEARGATE.PENDING.0A" counts, "YEARGATE.PENDING." and
// "YEARGATE.PENDING.0A.new" do not.
bool Pending(std::string_view name) {
  return name.size() > std::char_traits<char>::length(kPendingPrefix) &&
         name.substr(0, std::char_traits<char>::length(kPendingPrefix)) == kPendingPrefix &&
         (name.size() < 4 || name.substr(name.size() - 4) != kUnfinished);
}

// Twelve base-32 digits, lowest five bits first, use 60 of the 64 bits: n = 33 gives
// "110000000000". Nothing here makes the number unique; a clash shows up when the file is created.
std::string RunNumber() {
  std::random_device random;
  auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t n = (static_cast<uint64_t>(random()) << 32 ^ random()) ^ ticks;
  std::string text;
  for (int i = 0; i < 12; ++i, n >>= 5) text += "0123456789ABCDEFGHIJKLMNOPQRSTUV"[n & 31];
  return text;
}

// A short write counts as a failure, and the sync comes before the caller's rename, so the final
// name is not given to contents still unsynced.
bool WriteAll(HostFile& file, const std::string& bytes) {
  size_t done = 0;
  return file.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), done).ok() &&
         done == bytes.size() && file.Sync().ok();
}

bool ReadAll(HostFile& file, std::string& bytes) {
  uint8_t buf[4096];
  for (;;) {
    size_t done = 0;
    if (!file.Read(buf, sizeof buf, done).ok()) return false;
    if (done == 0) return true;
    bytes.append(reinterpret_cast<const char*>(buf), done);
    if (bytes.size() > kRecordLimit) return false;
  }
}

}  // namespace

PendingRecord::~PendingRecord() {
  if (file_ != nullptr) file_->Close();
}

void PendingRecord::Remove() {
  // Null for a default-made or moved-from record and after an earlier Remove, so calling again
  // does nothing.
  if (file_ == nullptr) return;
  // Emptied first: where an open file cannot be removed (Windows), a run
  // that finds it between the close and the removal finds it finished.
  uint64_t position = 0;
  if (file_->Seek(0, SeekFrom::kStart, position).ok()) file_->Truncate();
  // Tried with the file still open, so that the lock is held until the name is gone; only if that
  // fails is it closed and deleted again.
  if (!files_->Delete(path_).ok()) {
    file_->Close();
    file_.reset();
    files_->Delete(path_);
  }
  if (file_ != nullptr) file_->Close();
  file_.reset();
}

std::optional<PendingRecord> WritePendingRecord(HostFiles& files, const std::string& dir,
                                                const DoorAccountValues& values,
                                                std::string& fault) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = files.Join(dir, kPendingPrefix + RunNumber());
    std::string unfinished = path + kUnfinished;
    std::unique_ptr<HostFile> file;
    HostResult made = files.Create(unfinished, CreateHow::kPrivate, false, file);
    // Only a name already in use earns another try with a new number; other errors end the attempt
    // at once.
    if (made.error(kDosFileExists)) continue;
    if (!made.ok()) {
      fault = "cannot be made in " + files.Shown(dir) + " (DOS error " +
              std::to_string(made.status.code) + ")";
      return std::nullopt;
    }
    bool taken = false;
    // Locked and written before the rename: once the name is one that Pending accepts, the record
    // is whole and held, and a later run cannot take it for abandoned.
    if (!file->TryLock(taken).ok() || !taken || !WriteAll(*file, DoorAccountText(values)) ||
        !files.Rename(unfinished, path, false).ok()) {
      file->Close();
      files.Delete(unfinished);
      fault = "cannot be written in " + files.Shown(dir);
      return std::nullopt;
    }
    files.SyncDirectory(dir);
    return PendingRecord(files, path, std::move(file));
  }
  fault = "no free name in " + files.Shown(dir);
  return std::nullopt;
}

std::vector<FoundPending> FindPendingRecords(HostFiles& files, const std::string& dir, bool take) {
  std::vector<FoundPending> found;
  NameList names;
  if (!files.List(dir, names).ok()) return found;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!Pending(names[i])) continue;
    FoundPending record;
    record.path = files.Join(dir, names[i]);
    std::unique_ptr<HostFile> file;
    // Taking needs write access because Remove truncates the file.
    if (!files.Open(record.path, take ? kAccessReadWrite : kAccessRead, Follow::kNo, file).ok() ||
        file->Kind() != EntryKind::kFile) {
      record.fault = "cannot be opened as a regular file";
      found.push_back(std::move(record));
      continue;
    }
    if (take) {
      bool taken = false;
      record.live = file->TryLock(taken).ok() && !taken;
    } else {
      bool held = false;
      record.live = file->ProbeLock(held).ok() && held;
    }
    if (record.live) {
      file->Close();
      found.push_back(std::move(record));
      continue;
    }
    std::string bytes;
    if (auto fault = PathTrustFault(record.path)) {
      record.fault = *fault;
    } else if (!ReadAll(*file, bytes)) {
      record.fault = "cannot be read";
    } else if (bytes.empty()) {
      // A run that finished, caught between emptying and removing it.
      if (take) PendingRecord(files, record.path, std::move(file)).Remove();
      continue;
    } else if (!(record.values = ParseDoorAccount(bytes))) {
      record.fault = "is not a whole record";
    }
    // Faulty records are held too: unless the caller calls Remove, they stay on disk when the list
    // is destroyed.
    if (take) record.held = PendingRecord(files, record.path, std::move(file));
    found.push_back(std::move(record));
  }
  return found;
}

}  // namespace yg
