// What installing the door's system-call filter costs: the allow-list as
// the door builds it (a binary tree over the call number) against the
// linear chain of refused calls the door had before (rebuilt here, as it
// was, for this comparison only), and against no filter at all.
//
//   confine_filter_bench [rounds [seed]]
//
// Every round runs each case once, in an order shuffled anew each round,
// in a fresh child process: it sets no_new_privs and then installs the
// filter (or, for "none", makes a call of the same kind that installs
// nothing); the time of that one call is taken in the child. The figures
// are the medians over the rounds, and the median and middle half of the
// differences within a round, so that drift on the machine falls on all
// cases alike. The kernel runs a new filter once for every call number
// when it installs it (to find the calls it may let through unfiltered),
// which is what makes a long chain dear.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/confine.h"

namespace {

constexpr uint32_t Refuse(int err) {
  return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA);
}

// The chain as the door built it before: each refused call compared in
// turn, then clone3, then clone's namespace flags.
std::vector<sock_filter> LinearChain() {
  const int refused[] = {
      __NR_execve, __NR_execveat, __NR_socket, 425, 426, 427, __NR_ptrace,
      __NR_process_vm_readv, __NR_process_vm_writev, 438, __NR_mount, __NR_umount2,
      __NR_pivot_root, __NR_chroot, 428, 429, 430, 431, 432, 433, 442, __NR_setuid,
      __NR_setgid, __NR_setreuid, __NR_setregid, __NR_setresuid, __NR_setresgid,
      __NR_setfsuid, __NR_setfsgid, __NR_setgroups, __NR_kexec_load, __NR_kexec_file_load,
      __NR_init_module, __NR_finit_module, __NR_delete_module, __NR_bpf,
      __NR_perf_event_open, __NR_userfaultfd, __NR_reboot, __NR_swapon, __NR_swapoff,
      __NR_acct, __NR_settimeofday, __NR_clock_settime, __NR_sethostname,
      __NR_setdomainname, __NR_iopl, __NR_ioperm, __NR_keyctl, __NR_add_key,
      __NR_request_key, __NR_unshare, __NR_setns, __NR_personality,
  };
  const uint32_t namespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                              CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
  std::vector<sock_filter> p;
  auto stmt = [&p](uint16_t code, uint32_t k) { p.push_back(BPF_STMT(code, k)); };
  auto jump = [&p](uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
    p.push_back(BPF_JUMP(code, k, jt, jf));
  };
  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  stmt(BPF_RET | BPF_K, Refuse(EPERM));
  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1);
  stmt(BPF_RET | BPF_K, Refuse(EPERM));
  for (int nr : refused) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1);
    stmt(BPF_RET | BPF_K, Refuse(EPERM));
  }
  jump(BPF_JMP | BPF_JEQ | BPF_K, 435, 0, 1);
  stmt(BPF_RET | BPF_K, Refuse(ENOSYS));
  jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3);
  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args));
  jump(BPF_JMP | BPF_JSET | BPF_K, namespaces, 0, 1);
  stmt(BPF_RET | BPF_K, Refuse(EPERM));
  stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  return p;
}

std::vector<sock_filter> Tree() {
  std::vector<sock_filter> p;
  for (const yg::FilterInstruction& i : yg::BuildFilter(yg::DoorFilterPolicy(::getpid()))) {
    p.push_back({i.code, i.jt, i.jf, i.k});
  }
  return p;
}

struct Case {
  const char* name;
  std::vector<sock_filter> program;  // empty: install nothing
};

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Nanoseconds the install took in a fresh child; -1 when it failed.
int64_t InstallOnce(const Case& c) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int64_t took = -1;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
      sock_fprog prog{};
      prog.len = static_cast<unsigned short>(c.program.size());
      prog.filter = const_cast<sock_filter*>(c.program.data());
      int64_t start = Now();
      // No program: the same call, refused at once, stands for the call.
      long r = c.program.empty() ? ::syscall(__NR_seccomp, SECCOMP_GET_ACTION_AVAIL, 0U, nullptr)
                                 : ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &prog);
      took = Now() - start;
      if (!c.program.empty() && r != 0) took = -1;
    }
    (void)!::write(fds[1], &took, sizeof took);
    ::_exit(0);
  }
  ::close(fds[1]);
  int64_t took = -1;
  if (pid < 0 || ::read(fds[0], &took, sizeof took) != sizeof took) took = -1;
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return took;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  double at = q * static_cast<double>(v.size() - 1);
  size_t low = static_cast<size_t>(at);
  size_t high = std::min(low + 1, v.size() - 1);
  return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                 : static_cast<unsigned>(Now());
  std::vector<Case> cases = {{"none", {}}, {"chain", LinearChain()}, {"tree", Tree()}};
  std::printf("confine_filter_bench: %d rounds, seed %u; chain %zu instructions, tree %zu\n",
              rounds, seed, cases[1].program.size(), cases[2].program.size());
  std::mt19937 shuffle(seed);
  std::vector<std::vector<double>> us(cases.size());
  std::vector<double> chain_minus_tree, tree_minus_none, chain_minus_none, ratio;
  std::vector<size_t> order = {0, 1, 2};
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    double got[3];
    for (size_t i : order) {
      int64_t took = InstallOnce(cases[i]);
      if (took < 0) {
        std::fprintf(stderr, "confine_filter_bench: installing %s failed\n", cases[i].name);
        return 1;
      }
      got[i] = static_cast<double>(took) / 1000.0;
      us[i].push_back(got[i]);
    }
    chain_minus_tree.push_back(got[1] - got[2]);
    tree_minus_none.push_back(got[2] - got[0]);
    chain_minus_none.push_back(got[1] - got[0]);
    ratio.push_back(got[2] / got[1]);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    std::printf("  %-6s install median %8.1f us (middle half %.1f-%.1f)\n", cases[i].name,
                Quantile(us[i], 0.5), Quantile(us[i], 0.25), Quantile(us[i], 0.75));
  }
  auto show = [](const char* what, const std::vector<double>& v, const char* unit) {
    std::printf("  %-18s median %8.3f %s (middle half %.3f-%.3f)\n", what, Quantile(v, 0.5), unit,
                Quantile(v, 0.25), Quantile(v, 0.75));
  };
  show("chain - none", chain_minus_none, "us");
  show("tree - none", tree_minus_none, "us");
  show("chain - tree", chain_minus_tree, "us");
  show("tree / chain", ratio, "");
  return 0;
}
