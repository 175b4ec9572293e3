// The account of a Windows process, for yeargate-check. Access lists, not
// an owner's number, decide what it may do, so the owner is not told; the
// event log is a service that is always there.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/host_account.h"

namespace yg {

HostAccount CurrentAccount() {
  HostAccount account;
  char name[257] = {};
  DWORD size = sizeof name;
  account.name = ::GetUserNameA(name, &size) != 0 ? std::string(name) : std::string("?");
  return account;
}

std::optional<HostAccount> OwnerOf(const std::string&) { return std::nullopt; }

std::string BecomeAccount(const std::string& user) {
  return "--as is for Linux and other POSIX hosts: on Windows run yeargate-check as " + user +
         " itself (runas /user:" + user + " ...), or from the BBS's own start";
}

std::optional<uint64_t> FileSizeLimit() { return std::nullopt; }

std::optional<uint64_t> QuotaRoom(const std::string&) { return std::nullopt; }

std::string SystemLogUnreachable() { return {}; }

}  // namespace yg
