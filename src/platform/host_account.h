// What yeargate-check asks of the host beyond the files: the account the
// process runs as and whose files it stands among, becoming the BBS's
// account before anything is looked at, and the limits and services a run
// of the door meets that no look at the files shows. Each host supplies it.
#ifndef YEARGATE_PLATFORM_HOST_ACCOUNT_H_
#define YEARGATE_PLATFORM_HOST_ACCOUNT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace yg {

struct HostAccount {
  std::string name;  // the account's name, or its number where it has none
  std::string id;    // how the host numbers it ("uid 1000, gid 1000"); may be empty
  bool superuser = false;  // root: permissions do not stop it, so they show nothing
};

// The account this process acts as now.
HostAccount CurrentAccount();

// The account that owns the entry at `path`, where the host tells it.
std::optional<HostAccount> OwnerOf(const std::string& path);

// Becomes `user` (a name or a number) for good: its groups, its group, its
// user, as the BBS's start of the door would give them. Empty when done,
// else why not (not root, no such account, a host that cannot).
std::string BecomeAccount(const std::string& user);

// The largest file this process may write, in bytes (ulimit -f); none
// when there is no limit.
std::optional<uint64_t> FileSizeLimit();

// The room the file system's quota leaves this account beside `path`, in
// bytes; none when no quota holds there or the host cannot tell.
std::optional<uint64_t> QuotaRoom(const std::string& path);

// Why a line for the host's system log would reach nothing; empty when it
// would reach the log.
std::string SystemLogUnreachable();

}  // namespace yg

#endif  // YEARGATE_PLATFORM_HOST_ACCOUNT_H_
