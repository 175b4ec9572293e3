// Faults under the DOS file core: a HostFiles that wraps any other, logs
// every host call and fails the one it is told to, so that each failure a
// test injects passes through the core's look-ups, its kept listings and its
// error mapping as a failing host would.
#ifndef YEARGATE_TESTING_FAULT_FILES_H_
#define YEARGATE_TESTING_FAULT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace yg {

// The host calls a fault can be put on: those of HostFiles, then those of an
// open HostFile.
enum class HostOp : uint8_t {
  kTestDrive,
  kWorkingDirectory,
  kStat,
  kList,
  kOpen,
  kCreate,
  kRename,
  kDelete,
  kSyncDirectory,
  kAccess,
  kFollowOwnLinks,
  kAnchor,
  kOpenWritersLock,
  kInspect,
  kRead,
  kWrite,
  kTruncate,
  kSeek,
  kSync,
  kTryLock,
  kUnlock,
  kClose,
  kProbeLock,
  kIdentity,
  kPermissions,
  kSetPermissions,
};
inline constexpr size_t kHostOps = static_cast<size_t>(HostOp::kSetPermissions) + 1;

std::string_view HostOpName(HostOp op);

// A failure to inject. It matches the calls of `op` whose path is `path`,
// compared ignoring the case of letters (any path when empty; the calls of an
// open file match by the path it was opened under, a rename by either path,
// a drive's calls by "X:"), and fires at every matching call (`nth` 0) or
// only at the nth one.
struct HostFault {
  HostOp op = HostOp::kOpen;
  std::string path;
  int nth = 0;
  HostResult result = HostResult::Error(kDosAccessDenied);
  // Write only: take at most this many bytes and report success, as a full
  // disk does. `result` is then not used.
  std::optional<size_t> short_write;
  int seen = 0;   // matching calls so far
  int fired = 0;  // times it took effect
};

struct HostCall {
  HostOp op = HostOp::kOpen;
  std::string path;  // as the call or the open file names it; a rename's "from to"
  size_t count = 0;  // bytes asked for (read, write), the access of an open, the CreateHow
};

// What the shim is told to do and what it saw; shared by the test and the shim.
struct FaultPlan {
  std::deque<HostFault> faults;  // references stay valid as faults are added
  std::vector<HostCall> calls;

  HostFault& Fail(HostOp op, HostResult result, int nth = 0, std::string path = {});
  HostFault& ShortWrite(size_t accepted, int nth = 0, std::string path = {});
  int Count(HostOp op) const;
  // The ops logged from call `from` on, in order.
  std::vector<HostOp> OpsSince(size_t from) const;
};

std::unique_ptr<HostFiles> MakeFaultFiles(std::unique_ptr<HostFiles> inner,
                                          std::shared_ptr<FaultPlan> plan);

}  // namespace yg

#endif  // YEARGATE_TESTING_FAULT_FILES_H_
