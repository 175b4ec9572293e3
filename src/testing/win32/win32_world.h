// The Windows host as the conformance suite (platform_conformance_test.cc)
// drives it: a fresh directory under the temporary directory, made the
// working directory for the test, its entries made and read with Win32.
// Its members are in win32_world.cc, so that <windows.h> and its macros
// stay out of the suite.
#ifndef YEARGATE_TESTING_WIN32_WIN32_WORLD_H_
#define YEARGATE_TESTING_WIN32_WIN32_WORLD_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host_console.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_host.h"

namespace yg {

struct Win32World {
  static constexpr const char* kName = "win32";
  // One directory cannot hold DOOR.SYS and door.sys side by side.
  static constexpr bool kCaseTwins = false;
  static std::unique_ptr<HostFiles> MakeFiles() { return MakeWin32Files(); }

  // Made again at the end of each test: a host holds the directories it
  // worked in (the working directory, a locked node) until it is destroyed,
  // and a held directory cannot be removed.
  // The console first, as in a run: device failures come back as errors.
  std::unique_ptr<HostConsole> console = MakeWin32Console();
  std::optional<DosFiles> held{std::in_place, MakeWin32Files()};
  DosFiles& host = *held;
  std::filesystem::path root;
  std::wstring saved;  // the working directory before the test

  void SetUp();
  void TearDown();
  DosFiles& platform() { return host; }
  std::filesystem::path Host(const std::string& rel) const;
  std::string Path(const std::string& rel) const { return Host(rel).string(); }
  void Dir(const std::string& rel);
  void Put(const std::string& rel, const std::string& bytes);
  void MakeReadOnly(const std::string& rel);
  void Remove(const std::string& rel);
  std::optional<std::string> Get(const std::string& rel);
  // The host names in a directory, sorted.
  std::vector<std::string> Names(const std::string& rel);
  // The files in the working directory in the host's own order (FindNextFile's).
  std::vector<std::string> HostOrder();
  std::string WorkingPath() const { return root.string(); }
};

}  // namespace yg

#endif  // YEARGATE_TESTING_WIN32_WIN32_WORLD_H_
