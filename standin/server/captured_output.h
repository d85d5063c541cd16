// What a plug-in writes to standard output itself, kept apart from the output of the
// program that runs it: while the plug-in runs, standard output is an anonymous file
// in memory, which the program reads afterwards. A child process can be given the
// same file (fd()), and what it wrote is still there when it crashed. Linux only.
#pragma once

#include <cstddef>
#include <string>

namespace cfxstandin {

class CapturedOutput {
 public:
  CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput();

  // The file; -1 when none could be made (the output then goes through).
  int fd() const { return fd_; }
  // Points this process's standard output at the file, until End (or destruction).
  void Begin();
  void End();
  // How many bytes were written, and the first `limit` of them.
  std::size_t size() const;
  std::string Text(std::size_t limit) const;

 private:
  int fd_ = -1;
  int saved_stdout_ = -1;
};

}  // namespace cfxstandin
