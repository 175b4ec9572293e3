/*
 * Locates the run's configuration file, reads it whole into memory, and works out the paths this
 * starts from. ReadApplySource goes from the working directory to a lookup by name, then through
 * links to an open file, and gives up at the first step that fails. The state tells the outcome:
 * bytes and host_path are filled only with kRead, and a refusal carries its reason in problem.
 */
#include "apply/apply_inputs.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "apply/apply_file.h"
#include "platform/host.h"
#include "platform/host_lookup.h"
#include "platform/process.h"

namespace yg {

std::string WorkingDirectoryPath(HostFiles& files) {
  uint8_t drive = files.CurrentDrive();
  std::vector<std::string> parts;
  if (!files.WorkingDirectory(drive, parts).ok()) return {};
  std::string dir = files.Root(drive);
  for (const std::string& part : parts) dir = files.Join(dir, part);
  return dir;
}

#ifndef YEARGATE_APPLY_SCRIPT
#define YEARGATE_APPLY_SCRIPT "yeargate-level.js"
#endif

std::string DefaultSynchronetScript() {
  std::string dir = ProgramDirectory();
  if (dir.empty()) return {};
  // Only text is joined and normalised here and the disk is not asked, so a returned path does not
  // mean the script exists.
  std::filesystem::path path = std::filesystem::path(dir) / YEARGATE_APPLY_SCRIPT;
  return path.lexically_normal().string();
}

ApplySource ReadApplySource() {
  ApplySource source;
  std::unique_ptr<HostFiles> files = MakeHostFiles();
  std::string dir = WorkingDirectoryPath(*files);
  if (dir.empty()) {
    source.state = ApplySource::State::kRefused;
    source.problem = "the working directory cannot be read";
    return source;
  }
  HostLookup lookup(*files);
  Match match;
  EntryInfo info;
  HostResult found = lookup.Find(dir, kApplyFileName, match, info);
  if (!found.ok() || match.kind == Match::Kind::kMissing) {
    source.path = files->Shown(files->Join(dir, kApplyFileName));
    return source;
  }
  // Refused from here until the last byte is read, so each early return below only has to give its
  // problem.
  source.state = ApplySource::State::kRefused;
  if (match.kind == Match::Kind::kSeveral) {
    source.problem = "several entries answer to the name:";
    for (const std::string& name : match.names) source.problem += " " + name;
    return source;
  }
  std::string path = files->Join(dir, match.name);
  source.path = files->Shown(path);
  std::string target;
  HostResult followed = files->FollowOwnLinks(path, target);
  if (followed.error(kDosForeignLink)) {
    source.problem = "a link another account made, not followed";
    return source;
  }
  std::unique_ptr<HostFile> file;
  // The links are already resolved in target, so a link found there now is not followed.
  if (!followed.ok() || !files->Open(target, kAccessRead, Follow::kNo, file).ok()) {
    source.problem = "cannot be opened for reading";
    return source;
  }
  if (file->Kind() != EntryKind::kFile) {
    source.problem = "not a regular file";
    return source;
  }
  std::string bytes;
  uint8_t buf[4096];
  for (;;) {
    size_t done = 0;
    if (!file->Read(buf, sizeof buf, done).ok()) {
      source.problem = "cannot be read";
      return source;
    }
    if (done == 0) break;
    bytes.append(reinterpret_cast<const char*>(buf), done);
    // Checked after each block: a file of exactly the limit passes, and at most 4096 bytes beyond
    // it are held.
    if (bytes.size() > kApplyFileLimit) {
      source.problem = "larger than " + std::to_string(kApplyFileLimit / 1024) + " KiB";
      return source;
    }
  }
  file->Close();
  source.state = ApplySource::State::kRead;
  source.host_path = target;
  source.bytes = std::move(bytes);
  return source;
}

}  // namespace yg
