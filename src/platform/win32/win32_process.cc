// The process runners on Windows: CreateProcessW with a command line quoted
// for the C runtime's rules and an environment block of its own; the tool
// inherits its three standard handles only, and runs in a job object that
// is killed whole.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <thread>

#include "platform/process.h"
#include "platform/win32/win32_cp437.h"

namespace yg {

namespace {

using Clock = std::chrono::steady_clock;

struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  void Close() {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
};

std::string LastErrorText() {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : L"";
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) {
    wide.pop_back();
  }
  std::string shown = HostBytesFromWide(wide);
  return shown.empty() ? "Windows error " + std::to_string(code) : shown;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Reads a pipe to its end, keeping the first kToolOutputLimit bytes.
void Drain(HANDLE pipe, std::string& kept) {
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
    size_t room = kToolOutputLimit - std::min(kToolOutputLimit, kept.size());
    kept.append(buf, std::min<size_t>(room, n));
  }
}

HANDLE InheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// "NAME=value" entries as CreateProcessW's block: UTF-16, sorted by name
// without regard to case, each ended by a NUL, the whole by another.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::vector<std::wstring> entries;
  for (const std::string& entry : env) entries.push_back(WideFromHostBytes(entry));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    std::wstring na = a.substr(0, a.find(L'=')), nb = b.substr(0, b.find(L'='));
    return _wcsicmp(na.c_str(), nb.c_str()) < 0;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// Only these handles reach the child, however many others are inheritable.
struct InheritOnly {
  std::vector<char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  std::vector<HANDLE> handles;
  explicit InheritOnly(std::vector<HANDLE> only) : handles(std::move(only)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      list = nullptr;
    }
  }
  ~InheritOnly() {
    if (list != nullptr) DeleteProcThreadAttributeList(list);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
};

}  // namespace

const std::vector<std::string>& ToolEnvironmentNames() {
  static const std::vector<std::string> names{
      "SystemRoot", "SystemDrive", "windir", "ComSpec", "PATHEXT", "TEMP", "TMP",
      "USERPROFILE", "USERNAME", "HOMEDRIVE", "HOMEPATH", "APPDATA", "LOCALAPPDATA",
      "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "CommonProgramFiles", "TZ", "LANG"};
  return names;
}

std::string ToolSearchPath() {
  std::string root;
  if (!EnvironmentValue("SystemRoot", root)) root = "C:\\Windows";
  return root + "\\system32;" + root;
}

bool EnvironmentValue(const std::string& name, std::string& value) {
  std::wstring wide = WideFromHostBytes(name);
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return false;
  std::wstring buf(n, L'\0');
  n = GetEnvironmentVariableW(wide.c_str(), buf.data(), n);
  buf.resize(n);
  value = HostBytesFromWide(buf);
  return true;
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds limit) {
  ToolResult result;
  if (argv.empty()) {
    result.start_error = "no program";
    return result;
  }
  // cmd.exe runs a batch file and reads its arguments as commands of its own.
  if (EndsWithNoCase(argv[0], ".bat") || EndsWithNoCase(argv[0], ".cmd")) {
    result.start_error = "a batch file is not run: cmd.exe would read the arguments as commands";
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
  if (!CreatePipe(&out_r, &out_w, &inherit, 0) || !CreatePipe(&err_r, &err_w, &inherit, 0)) {
    result.start_error = LastErrorText();
    return result;
  }
  OwnedHandle out_read(out_r), out_write(out_w), err_read(err_r), err_write(err_w);
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  OwnedHandle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr));

  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.h != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.h;
  startup.StartupInfo.hStdOutput = out_write.h;
  startup.StartupInfo.hStdError = err_write.h;
  InheritOnly only({null_in.h, out_write.h, err_write.h});
  DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  if (only.list != nullptr) {
    startup.lpAttributeList = only.list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  std::wstring program = WideFromHostBytes(argv[0]);
  std::wstring line = WideFromHostBytes(WindowsCommandLine(argv));
  std::wstring block = EnvironmentBlock(env);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                      nullptr, &startup.StartupInfo, &info)) {
    result.start_error = LastErrorText();
    return result;
  }
  OwnedHandle process(info.hProcess), thread(info.hThread);
  if (job.h != nullptr) AssignProcessToJobObject(job.h, process.h);
  ResumeThread(thread.h);
  out_write.Close();
  err_write.Close();

  std::thread out_reader(Drain, out_read.h, std::ref(result.out));
  std::thread err_reader(Drain, err_read.h, std::ref(result.err));
  DWORD wait = WaitForSingleObject(process.h, static_cast<DWORD>(limit.count()));
  if (wait != WAIT_OBJECT_0) {
    result.end = ToolResult::End::kTimedOut;
    if (job.h == nullptr || !TerminateJobObject(job.h, 1)) TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    result.end = ToolResult::End::kExited;
    result.code = static_cast<int>(code);
    // What the tool started and left behind goes with it, and with it the
    // last holder of the pipes.
    if (job.h != nullptr) TerminateJobObject(job.h, 1);
  }
  out_reader.join();
  err_reader.join();
  return result;
}

DoorRun RunDoor(const std::string& program, const std::vector<std::string>& args) {
  DoorRun run;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  OwnedHandle in(InheritableCopy(GetStdHandle(STD_INPUT_HANDLE)));
  OwnedHandle out(InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE)));
  OwnedHandle err(InheritableCopy(GetStdHandle(STD_ERROR_HANDLE)));
  // The account channel: the door inherits the writing end and is told
  // its number; this program reads.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE account_r = nullptr, account_w = nullptr;
  if (!CreatePipe(&account_r, &account_w, &inherit, 0)) {
    run.error = LastErrorText();
    return run;
  }
  OwnedHandle account_read(account_r), account_write(account_w);
  SetHandleInformation(account_read.h, HANDLE_FLAG_INHERIT, 0);
  const std::wstring variable = WideFromHostBytes(kDoorAccountVariable);
  std::wstring previous;
  bool had_previous = false;
  {
    DWORD n = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    if (n > 0) {
      previous.resize(n);
      previous.resize(GetEnvironmentVariableW(variable.c_str(), previous.data(), n));
      had_previous = true;
    }
  }
  SetEnvironmentVariableW(
      variable.c_str(),
      std::to_wstring(reinterpret_cast<uintptr_t>(account_write.h)).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.h;
  startup.hStdOutput = out.h;
  startup.hStdError = err.h;
  std::wstring wide_program = WideFromHostBytes(program);
  std::wstring line = WideFromHostBytes(WindowsCommandLine(argv));
  PROCESS_INFORMATION info{};
  BOOL created = CreateProcessW(wide_program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                nullptr, nullptr, &startup, &info);
  std::string start_error = created ? "" : LastErrorText();
  SetEnvironmentVariableW(variable.c_str(), had_previous ? previous.c_str() : nullptr);
  if (!created) {
    run.error = start_error;
    return run;
  }
  OwnedHandle process(info.hProcess), thread(info.hThread);
  in.Close();
  out.Close();
  err.Close();
  account_write.Close();
  // Read to the end of the pipe, which comes when the door is gone.
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(account_read.h, buf, sizeof buf, &got, nullptr) && got > 0) {
    size_t room = kDoorAccountLimit - std::min(kDoorAccountLimit, run.account.size());
    run.account.append(buf, std::min<size_t>(room, got));
  }
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.h, &code);
  run.started = true;
  run.exit_code = static_cast<int>(code & 0xFF);
  return run;
}

void IgnoreBrokenPipes() {}

}  // namespace yg
