// Finding host entries by the spelling of a name, part by part: the entry
// spelled so, else the one entry equal to it ignoring case, else (for a
// part typed in the 8.3 shape) the one entry whose DOS form it is, else
// nothing; never one of several. A directory is listed only when the exact
// spelling misses, and what it showed is kept for the run.
#ifndef YEARGATE_PLATFORM_HOST_LOOKUP_H_
#define YEARGATE_PLATFORM_HOST_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/platform.h"

namespace yg {

// Whether a kept listing that lacks a name is read again. A create trusts
// it: a file made since by another node under the very spelling is still
// met (an exclusive create refuses it, a cutting create cuts it).
enum class Miss : uint8_t { kReread, kTrust };

// Whether Place looks the last part up too.
enum class Leaf : uint8_t { kFind, kSkip };

// What the search for one spelled part in one directory found.
struct Match {
  enum class Kind : uint8_t { kFound, kMissing, kSeveral };
  Kind kind = Kind::kMissing;
  std::string name;                // the entry's host name when found
  std::vector<std::string> names;  // the entries that all answer, when several
};

// A name placed on the host: the host path of its directory and of the
// entry it names (found, or the spelled one a create makes).
struct Placed {
  std::string dir;
  std::string leaf;  // the spelled last part
  Match match;
  EntryInfo info;    // of the entry found
  std::vector<std::string> several;  // host paths, when a part answers to several
  bool exists() const { return match.kind == Match::Kind::kFound; }
  std::string Path(HostFiles& host) const {
    return host.Join(dir, exists() ? match.name : leaf);
  }
};

class HostLookup {
 public:
  explicit HostLookup(HostFiles& host);
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // Places a name on the host: the working directory's parts as they are,
  // then every other directory part found by the four steps, then the last
  // part. A directory missing, or one that several entries answer to, is 3.
  HostResult Place(const FileName& name, Placed& out, Miss miss = Miss::kReread,
                   Leaf leaf = Leaf::kFind);
  // A name to act on: one entry, or none (2) where several answer to it.
  HostResult PlaceOne(const FileName& name, Placed& out, Miss miss = Miss::kReread);
  // The entry `part` names in `dir` by the four steps; `info` is filled
  // for an entry found.
  HostResult Find(const std::string& dir, const std::string& part, Match& m, EntryInfo& info,
                  Miss miss = Miss::kReread);

  // A part the run will look for in `dir`: a listing of `dir` keeps what
  // answers it as well, so that one listing serves all the run's names.
  void Expect(const std::string& dir, const std::string& part);

  // What the door changed itself in a directory it may have listed.
  void Added(const std::string& dir, const std::string& name);
  void Removed(const std::string& dir, const std::string& name);
  // A change that failed halfway: what the directory holds is not known.
  void Forget(const std::string& dir);

  // Directory listings read in the run (a search lists too).
  size_t Listings() const;
  void CountListing();

 private:
  struct Kept;
  // `unlistable`: the directory may be passed through but not read.
  HostResult Relist(const std::string& dir, const std::string& part, bool& unlistable);
  HostResult Confirm(const std::string& dir, Match& m, EntryInfo& info);

  HostFiles& host_;
  std::unique_ptr<Kept> kept_;
};

// The entries a pattern shows, in the host's order: each under its DOS form,
// and only where that DOS form, typed, would find that very entry (so twins
// that share a DOS form show the one that name opens, or none).
std::vector<std::string> AnsweringEntries(const std::vector<std::string>& names,
                                          const std::string& pattern);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_HOST_LOOKUP_H_
