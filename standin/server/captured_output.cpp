/*
 * Swaps descriptor 1 for a memory file and back. Begin keeps a duplicate of the real standard
 * output in saved_stdout_, which doubles as the flag that a capture is on, so a second Begin or
 * End does nothing; size and Text look at the file alone.
 */
#include "captured_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

namespace cfxstandin {

CapturedOutput::CapturedOutput() : fd_(::memfd_create("plug-in stdout", MFD_CLOEXEC)) {}

CapturedOutput::~CapturedOutput() {
  End();
  if (fd_ >= 0) ::close(fd_);
}

void CapturedOutput::Begin() {
  if (fd_ < 0 || saved_stdout_ >= 0) return;
  // What stdio holds now is the program's own, and goes out first.
  std::cout.flush();
  std::fflush(stdout);
  // The 3 keeps the copy clear of descriptors 0 to 2.
  saved_stdout_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_stdout_ >= 0) ::dup2(fd_, STDOUT_FILENO);
}

void CapturedOutput::End() {
  if (saved_stdout_ < 0) return;
  // What the plug-in left in stdio's buffer is its own too.
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(saved_stdout_, STDOUT_FILENO);
  ::close(saved_stdout_);
  saved_stdout_ = -1;
}

std::size_t CapturedOutput::size() const {
  struct stat status {};
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) return 0;
  return static_cast<std::size_t>(status.st_size);
}

std::string CapturedOutput::Text(std::size_t limit) const {
  std::string text(std::min(limit, size()), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    // pread leaves the file offset alone; the redirected standard output shares it, so a plain
    // read would move where later writes land.
    const ssize_t read =
        ::pread(fd_, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  text.resize(got);
  return text;
}

}  // namespace cfxstandin
