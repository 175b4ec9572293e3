// The members of the Windows world of the conformance suite (win32_world.h).
#include "testing/win32/win32_world.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace yg {

void Win32World::SetUp() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // The long form, so that the working directory holds no short names.
  wchar_t full[MAX_PATH];
  DWORD n = ::GetLongPathNameW(base.c_str(), full, MAX_PATH);
  // On success `n` is the length without the terminator; 0 is a failure, and a larger value is the
  // size that was needed. In those cases `full` is not usable and `base` stays as it was.
  if (n > 0 && n < MAX_PATH) base = full;
  for (unsigned i = ::GetTickCount() % 100000;; ++i) {
    root = base / ("ygc" + std::to_string(i));
    // Creating the directory both tests the name and claims it, so runs side by side cannot share
    // one. If ygc500 exists, ygc501 is tried; any other error ends the set-up.
    if (::CreateDirectoryW(root.c_str(), nullptr)) break;
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  }
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
  saved = cwd;
  ASSERT_TRUE(::SetCurrentDirectoryW(root.c_str()));
}

void Win32World::TearDown() {
  // Empty when SetUp stopped before it read the working directory. The change back must come
  // before the removal, as Windows does not remove a process's current directory.
  if (!saved.empty()) {
    EXPECT_TRUE(::SetCurrentDirectoryW(saved.c_str()));
  }
  // emplace builds the new host in the same storage, so the reference `host` stays good.
  held.emplace();  // the same object again, holding nothing
  std::error_code ignored;
  // Read-only fixtures are made removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(root, ignored);
}

std::filesystem::path Win32World::Host(const std::string& rel) const {
  std::string folded = rel;
  std::replace(folded.begin(), folded.end(), '/', '\\');
  return root / folded;
}

void Win32World::Dir(const std::string& rel) {
  ASSERT_TRUE(::CreateDirectoryW(Host(rel).c_str(), nullptr)) << rel;
}

void Win32World::Put(const std::string& rel, const std::string& bytes) {
  // Binary mode keeps line ends as given, and the temporary stream closes the file at the end of
  // the statement.
  std::ofstream(Host(rel), std::ios::binary) << bytes;
}

void Win32World::MakeReadOnly(const std::string& rel) {
  ASSERT_TRUE(::SetFileAttributesW(Host(rel).c_str(), FILE_ATTRIBUTE_READONLY)) << rel;
}

void Win32World::Remove(const std::string& rel) {
  ASSERT_TRUE(::DeleteFileW(Host(rel).c_str())) << rel;
}

// A file that cannot be opened gives nullopt; an empty one gives an empty string.
std::optional<std::string> Win32World::Get(const std::string& rel) {
  std::ifstream in(Host(rel), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Win32World::Names(const std::string& rel) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? root : Host(rel))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Win32World::HostOrder() {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((root / L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // The pattern also finds "." and "..", which this drops along with the real subdirectories.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.push_back(std::filesystem::path(data.cFileName).string());
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return names;
}

}  // namespace yg
