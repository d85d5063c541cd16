// cfx-run: the stand-in server's command line. `cfx-run check ...` runs the checker
// (check/plugin_check.h), anything else the runner (run/runner.h); see `cfx-run --help`.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "exit_status.h"
#include "plugin_check.h"
#include "runner.h"
#include "termination_signals.h"

namespace {

// A standard descriptor that the caller closed is held by /dev/null opened for reading,
// so that no file the command opens takes its number (and the command's output with
// it) and every write to it fails, as a write to a closed descriptor does.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
      }
    }
  }
}

// Standard output written straight to its descriptor, so that the first failed write
// is known with its reason; from then on nothing more is written.
class DescriptorOutput : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  // 0 while every write succeeded, else the errno of the first that failed.
  int error() const { return error_; }

 protected:
  int overflow(int c) override {
    if (WritePending() != 0) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return WritePending(); }

 private:
  int WritePending() {
    const char* data = pbase();
    std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    while (size > 0 && error_ == 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0 ? 0 : -1;
  }

  int fd_;
  int error_ = 0;
  char buffer_[1 << 16];
};

// Output lost is a failure, never a success: the command's own failure status is
// kept, and a run that otherwise succeeded ends with kRunnerCannotWrite.
int CheckedOutput(int status, std::ostream& out, const DescriptorOutput& buffer) {
  out.flush();
  if (buffer.error() == 0) return status;
  std::cerr << "cfx-run: cannot write standard output: " << std::strerror(buffer.error()) << '\n';
  return status == cfxstandin::kRunnerOk ? cfxstandin::kRunnerCannotWrite : status;
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  DescriptorOutput buffer(STDOUT_FILENO);
  std::ostream out(&buffer);
  // A plug-in file named check is given as ./check.
  const int status = argc >= 2 && std::strcmp(argv[1], "check") == 0
                         ? cfxstandin::RunCheckCommand(argc - 1, argv + 1, out, std::cerr)
                         : cfxstandin::RunCfxCommand(argc, argv, out, std::cerr);
  const int checked = CheckedOutput(status, out, buffer);
  // A run that a signal interrupted ends by it, now that its output is out.
  if (const int signal = cfxstandin::SignalOfStatus(checked)) cfxstandin::EndBySignal(signal);
  return checked;
}
