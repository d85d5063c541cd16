/*
 * Makes a uniquely named folder, lists its contents recursively and deletes the tree, using nftw
 * callbacks for both walks.
 */
#include "scratch_folder.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace cfxstandin {
namespace {

// nftw passes no context: the entries are gathered into the one the caller holds, and
// the walks run one at a time.
thread_local std::vector<std::string>* gathered = nullptr;
thread_local std::size_t prefix_length = 0;

int Gather(const char* path, const struct stat*, int type, struct FTW*) {
  std::string name(path);
  if (name.size() <= prefix_length) return 0;
  // Drops the folder's path and the slash: with a prefix of "/tmp/cfx-check-a1B2c3",
  // "/tmp/cfx-check-a1B2c3/out/log" becomes "out/log".
  name.erase(0, prefix_length + 1);
  if (type == FTW_D || type == FTW_DP || type == FTW_DNR) name += '/';
  gathered->push_back(name);
  return 0;
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  // Returns 0 even if the removal failed, so that the walk goes on to the other entries.
  return 0;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  const char* base = ::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cfx-check-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // FTW_DEPTH visits contents before their folder, which must be empty to be removed; FTW_PHYS
  // keeps the walk from following symbolic links outside.
  if (path_.empty()) return;
  ::nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> entries;
  if (path_.empty()) return entries;
  gathered = &entries;
  prefix_length = path_.size();
  ::nftw(path_.c_str(), Gather, 16, FTW_PHYS);
  gathered = nullptr;
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace cfxstandin
