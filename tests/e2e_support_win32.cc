// The Windows twin of e2e_support.cc: programs are started with
// CreateProcessW, standard output to a pipe and standard input from NUL.
//
// A run on a fixed date needs the date faked from outside the door. Under
// Wine, scripts/test-windows.sh runs the tests with libfaketime preloaded
// into every Wine process and FAKETIME_TIMESTAMP_FILE naming a file that
// libfaketime reads at each clock call; a run on a fixed date writes the
// date there and puts back "+0" (the real time) when the program has ended.
// The door itself reads the date only through GetLocalTime.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include "e2e_support.h"

namespace yg::e2e {

namespace {

// A Unix path (as the build writes YEARGATE_BINARY) as Windows sees it under
// Wine; any other path as it is.
std::filesystem::path HostPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  using ToDos = wchar_t* (*)(const char*);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (to_dos == nullptr) return path;
  wchar_t* dos = to_dos(path.c_str());
  if (dos == nullptr) return path;
  std::filesystem::path out(dos);
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return out;
}

// Quoted for the command line as CommandLineToArgvW reads it.
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') slashes = slashes * 2 + 1;
    out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring Widen(const std::string& s) { return std::filesystem::path(s).wstring(); }

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  HANDLE get() const { return h_; }
  void Reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// Fixes the date that the Wine processes started from now on see, and
// gives the real clock back at the end of its scope.
class FakeDate {
 public:
  explicit FakeDate(const std::string& date) {
    if (date.empty()) return;
    const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
    if (file == nullptr || *file == '\0') {
      throw std::runtime_error(
          "a run on a fixed date needs libfaketime: run the tests through "
          "scripts/test-windows.sh");
    }
    path_ = HostPath(file);
    Write("@" + date + " 12:00:00\n");
  }
  ~FakeDate() {
    if (!path_.empty()) Write("+0\n");
  }
  FakeDate(const FakeDate&) = delete;
  FakeDate& operator=(const FakeDate&) = delete;

 private:
  void Write(const std::string& setting) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << setting;
    if (!out) throw std::runtime_error("cannot write " + path_.string());
  }
  std::filesystem::path path_;
};

}  // namespace

TempDir::TempDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // The long form, so that fixtures name directories by their long names.
  wchar_t full[MAX_PATH];
  DWORD n = ::GetLongPathNameW(base.c_str(), full, MAX_PATH);
  if (n > 0 && n < MAX_PATH) base = full;
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("yeargate-" + std::to_string(random() % 1000000));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make read-only fixtures removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path_, ignored);
}

void LinkFile(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_hard_link(target, link);
}

std::string ProgramPath(const std::string& name) {
  std::filesystem::path door = HostPath(YEARGATE_BINARY);
  std::filesystem::path program = door.parent_path() / name;
  if (!program.has_extension()) program += ".exe";
  return program.string();
}

namespace {

// A program under way: the process and the read end of its output pipe.
struct Started {
  Handle process;
  Handle output;
};

Started Start(const std::filesystem::path& cwd, const RunOptions& options) {
  std::wstring program = Widen(ProgramPath(options.program));
  std::wstring command = Quote(program);
  for (const std::string& arg : options.args) command += L" " + Quote(Widen(arg));

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("pipe failed");
  Handle out_read(read_end);
  Handle out_write(write_end);
  ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
  HANDLE err = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE),
                    ::GetCurrentProcess(), &err, 0, TRUE, DUPLICATE_SAME_ACCESS);
  Handle err_copy(err);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_copy.get();

  PROCESS_INFORMATION process = {};
  std::wstring dir = cwd.wstring();
  // The inheritable handles are closed again before the next start, so a
  // program gets only its own. Wine under load now and then fails a start
  // that it makes on the next try.
  bool started = false;
  DWORD start_error = 0;
  for (int attempt = 1; attempt <= 5 && !started; ++attempt) {
    started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, dir.c_str(), &startup, &process) != 0;
    if (!started) {
      start_error = ::GetLastError();
      ::Sleep(static_cast<DWORD>(100 * attempt));
    }
  }
  if (!started) {
    throw std::runtime_error("cannot start " + ProgramPath(options.program) + " (error " +
                             std::to_string(start_error) + ")");
  }
  ::CloseHandle(process.hThread);
  return {Handle(process.hProcess), std::move(out_read)};
}

// How long a program of a test may take, from its start, under a loaded
// Wine: a door that waits for a lock ends in about ten seconds.
constexpr DWORD kRunLimitMs = 120000;

// Reads the program's output to its end and waits for the program; one
// that is still running at the limit is ended, and the test fails.
RunResult Collect(Started& started) {
  RunResult result;
  char buf[4096];
  DWORD n = 0;
  const ULONGLONG deadline = ::GetTickCount64() + kRunLimitMs;
  for (;;) {
    DWORD ready = 0;
    if (!::PeekNamedPipe(started.output.get(), nullptr, 0, nullptr, &ready, nullptr)) break;
    if (ready > 0) {
      if (!::ReadFile(started.output.get(), buf, sizeof buf, &n, nullptr) || n == 0) break;
      result.out.append(buf, n);
      continue;
    }
    if (::GetTickCount64() >= deadline) {
      ::TerminateProcess(started.process.get(), 1);
      ::WaitForSingleObject(started.process.get(), 10000);
      throw std::runtime_error("the program did not end within " +
                               std::to_string(kRunLimitMs / 1000) + " s; output so far:\n" +
                               result.out);
    }
    // The pipe is read to its end once the program has ended.
    if (::WaitForSingleObject(started.process.get(), 5) == WAIT_OBJECT_0) {
      while (::PeekNamedPipe(started.output.get(), nullptr, 0, nullptr, &ready, nullptr) &&
             ready > 0 && ::ReadFile(started.output.get(), buf, sizeof buf, &n, nullptr) &&
             n > 0) {
        result.out.append(buf, n);
      }
      break;
    }
  }
  if (::WaitForSingleObject(started.process.get(), kRunLimitMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(started.process.get(), 1);
    throw std::runtime_error("the program closed its output but did not end");
  }
  DWORD code = 0;
  ::GetExitCodeProcess(started.process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace

RunResult Run(const std::filesystem::path& cwd, const RunOptions& options) {
  FakeDate date(options.date);
  Started started = Start(cwd, options);
  return Collect(started);
}

RunResult RunOn(const std::filesystem::path& cwd, const std::string& date) {
  RunOptions options;
  options.date = date;
  return Run(cwd, options);
}

std::vector<RunResult> RunTogether(const std::vector<std::filesystem::path>& cwds,
                                   const RunOptions& options) {
  FakeDate date(options.date);
  std::vector<Started> started;
  for (const auto& cwd : cwds) started.push_back(Start(cwd, options));
  std::vector<RunResult> results;
  for (Started& s : started) results.push_back(Collect(s));
  return results;
}

}  // namespace yg::e2e
