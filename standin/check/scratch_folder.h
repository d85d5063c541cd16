// A fresh, empty folder for a trial to run in, so that whatever a plug-in writes
// there by a relative name is seen once the trial has ended; removed with everything
// in it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace cfxstandin {

class ScratchFolder {
 public:
  // Under $TMPDIR, or /tmp. path() is empty when none could be made.
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::string& path() const { return path_; }
  // What is in it now, by names relative to it, folders with a trailing '/'.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

}  // namespace cfxstandin
