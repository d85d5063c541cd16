#include "child_process.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace cfxstandin {
namespace {

using Clock = std::chrono::steady_clock;

// A message on the pipe: its length as 8 bytes in the machine's order, then its bytes.
// Parent and child are one program, so the order always agrees.
constexpr std::size_t kLengthBytes = sizeof(std::uint64_t);

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Takes every whole message off the front of buffer.
void TakeMessages(std::string& buffer, std::vector<std::string>& messages) {
  std::size_t at = 0;
  while (buffer.size() - at >= kLengthBytes) {
    std::uint64_t length = 0;
    std::memcpy(&length, buffer.data() + at, kLengthBytes);
    if (buffer.size() - at - kLengthBytes < length) break;
    messages.emplace_back(buffer, at + kLengthBytes, length);
    at += kLengthBytes + length;
  }
  buffer.erase(0, at);
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_;
};

// A descriptor that becomes readable when the child ends, so that a grandchild that
// inherited the pipe cannot keep the parent waiting; -1 where the kernel has none.
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// The signals that end a program on request (a terminal's hang-up, Ctrl-C, kill):
// blocked in the parent across the fork, so that none reaches a handler of the
// parent's running in the child before the child has put the default action back.
sigset_t EndingSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int ending : {SIGHUP, SIGINT, SIGTERM}) ::sigaddset(&set, ending);
  return set;
}

// As an exec would: a handled signal takes its default action, an ignored one stays
// ignored; then the mask is what it was before the fork.
void ResetEndingSignals(const sigset_t& mask_before_fork) {
  for (const int ending : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction action {};
    if (::sigaction(ending, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      ::signal(ending, SIG_DFL);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &mask_before_fork, nullptr);
}

// The forced unwind's handler binds a reference to no object by design: the
// sanitizer's null check is kept off it.
[[noreturn]] __attribute__((no_sanitize("null"))) void RunChild(
    const std::function<int(ChildChannel&)>& body, int write_fd, int error_fd, pid_t parent,
    const ChildOptions& options, const sigset_t& mask_before_fork) {
  ::setpgid(0, 0);
  ResetEndingSignals(mask_before_fork);
  if (error_fd >= 0) ::dup2(error_fd, STDERR_FILENO);  // the copy is not close-on-exec
  if (options.output_fd >= 0) ::dup2(options.output_fd, STDOUT_FILENO);
  // Die with the parent rather than outlive it hung; and if it already died, go now.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kChildEscapedException);
  if (options.suppress_core_dump) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  }
  // A crash ends the child by its signal, whatever handler the parent installed (a
  // sanitizer's, say), so that the parent can name it.
  for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
    ::signal(crash, SIG_DFL);
  int status = kChildEscapedException;
  {
    ChildChannel channel(write_fd);
    try {
      status = body(channel);
    } catch (abi::__forced_unwind&) {
      throw;  // the thread is being cancelled: let it end so
    } catch (...) {
      status = kChildEscapedException;  // as it was: an exception escaped the body
    }
  }
  std::fflush(nullptr);
  ::_exit(status & 0xff);
}

int Remaining(Clock::time_point deadline, bool has_deadline) {
  if (!has_deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

constexpr int kPollSliceMs = 20;

// Reads what one read gives; false at the end of the pipe or on an error.
bool ReadSome(const Descriptor& from, std::string& into) {
  char block[65536];
  ssize_t got;
  do {
    got = ::read(from.get(), block, sizeof block);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  into.append(block, static_cast<std::size_t>(got));
  return true;
}

// Takes what a pipe holds now, without waiting for more.
void Drain(const Descriptor& from, std::string& into) {
  if (from.get() < 0) return;
  ::fcntl(from.get(), F_SETFL, O_NONBLOCK);
  while (ReadSome(from, into)) {
  }
}

// Whether the child has ended, leaving it to be reaped.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;
  }
  return info.si_pid == pid;
}

void WaitUntilEnded(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void Reap(pid_t pid, ChildResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.kind == ChildResult::Kind::kTimedOut || result.kind == ChildResult::Kind::kStopped) {
    return;
  }
  if (WIFEXITED(status)) {
    result.kind = ChildResult::Kind::kExited;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.kind = ChildResult::Kind::kSignaled;
    result.signal = WTERMSIG(status);
  }
}

// The number that begins text, or -1.
long LeadingNumber(const char* text) {
  if (*text < '0' || *text > '9') return -1;
  long number = 0;
  for (; *text >= '0' && *text <= '9' && number < (1L << 40); ++text) {
    number = number * 10 + (*text - '0');
  }
  return number;
}

// The processes whose parent is this one, from each process's stat file: its fourth
// field, after the name in parentheses, which may hold any byte. (The per-thread
// children files are not in every kernel.) None without /proc.
std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  DIR* folder = ::opendir("/proc");
  if (folder == nullptr) return children;
  const long self = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(folder)) {
    const long pid = LeadingNumber(entry->d_name);
    if (pid <= 0) continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (got <= 0) continue;
    stat[got] = '\0';
    const char* name_end = std::strrchr(stat, ')');
    // ") S PPID ...": the state is one letter.
    if (name_end == nullptr || std::strlen(name_end) < 5) continue;
    if (LeadingNumber(name_end + 4) == self) children.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(folder);
  return children;
}

// Kills and reaps every child this process has: each process a subreaper's child left
// comes to it when its parent ends, one generation after another, so this goes on
// until none is left. A process is killed alone, not with its group, as it may have
// joined any group of the session. Gives up when a child remains that it cannot find.
void EndEveryChild() {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended > 0 || (ended < 0 && errno == EINTR)) continue;
    if (ended < 0) return;  // ECHILD: none is left
    bool killed = false;
    for (const pid_t child : ChildrenOfThisProcess()) killed |= ::kill(child, SIGKILL) == 0;
    if (!killed) return;
    while (::waitpid(-1, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

bool ChildChannel::Send(std::string_view message) {
  std::string frame(kLengthBytes + message.size(), '\0');
  const std::uint64_t length = message.size();
  std::memcpy(frame.data(), &length, kLengthBytes);
  std::memcpy(frame.data() + kLengthBytes, message.data(), message.size());
  const std::lock_guard<std::mutex> lock(mutex_);
  return WriteAll(fd_, frame.data(), frame.size());
}

ChildResult RunInChild(const std::function<int(ChildChannel&)>& body, const ChildOptions& options) {
  ChildResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  Descriptor read_end(pipe_fds[0]);
  Descriptor write_end(pipe_fds[1]);
  Descriptor error_read_end;
  Descriptor error_write_end;
  if (options.capture_error_output) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return result;
    }
    error_read_end.Reset(pipe_fds[0]);
    error_write_end.Reset(pipe_fds[1]);
  }

  const bool subreaper = options.end_every_descendant && ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t parent = ::getpid();
  const sigset_t ending = EndingSignals();
  sigset_t mask_before_fork;
  ::pthread_sigmask(SIG_BLOCK, &ending, &mask_before_fork);
  const pid_t pid = ::fork();
  if (pid == 0) {
    read_end.Close();
    error_read_end.Close();
    RunChild(body, write_end.get(), error_write_end.get(), parent, options, mask_before_fork);
  }
  ::pthread_sigmask(SIG_SETMASK, &mask_before_fork, nullptr);
  if (pid < 0) {
    result.error = std::string("cannot fork: ") + std::strerror(errno);
    return result;
  }
  // Also here, so that the group exists before the parent may have to kill it.
  ::setpgid(pid, pid);
  write_end.Close();
  error_write_end.Close();
  Descriptor child_end(OpenProcessDescriptor(pid));

  const bool has_deadline = options.timeout.count() > 0;
  auto deadline = start + options.timeout;
  std::string buffer;
  bool pipe_open = true;
  bool child_gone = false;
  // Read until the child ends: with a process descriptor, when it says so, for a
  // grandchild may hold the pipe open; without, once the pipe closes and the child is
  // seen to have ended. Then take what is left in the pipes without waiting for them
  // to close.
  while (!child_gone) {
    pollfd watched[4] = {{read_end.get(), POLLIN, 0},
                         {child_end.get(), POLLIN, 0},
                         {error_read_end.get(), POLLIN, 0},
                         {options.stop_fd, POLLIN, 0}};
    int wait_ms = Remaining(deadline, has_deadline);
    // Without a process descriptor, look at the child between short waits instead.
    if (child_end.get() < 0 && (wait_ms < 0 || wait_ms > kPollSliceMs)) wait_ms = kPollSliceMs;
    const int ready = ::poll(watched, 4, wait_ms);  // poll skips a negative descriptor
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[3].revents != 0) {
      ::kill(pid, SIGKILL);
      result.kind = ChildResult::Kind::kStopped;
      break;
    }
    if (ready == 0 && has_deadline && Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      result.kind = ChildResult::Kind::kTimedOut;
      break;
    }
    if (watched[1].revents != 0 ||
        (child_end.get() < 0 && (ready == 0 || !pipe_open) && HasEnded(pid))) {
      child_gone = true;
    }
    if (watched[2].revents != 0 && !ReadSome(error_read_end, result.error_output)) {
      error_read_end.Close();
    }
    if (result.error_output.size() > 2 * kErrorOutputKept) {
      result.error_output.erase(0, result.error_output.size() - kErrorOutputKept);
    }
    if (watched[0].revents != 0) {
      if (!ReadSome(read_end, buffer)) {
        pipe_open = false;
        read_end.Close();
      } else if (options.timeout_from_last_message) {
        deadline = Clock::now() + options.timeout;
      }
    }
  }
  if (child_gone || !pipe_open) {
    Drain(read_end, buffer);
    Drain(error_read_end, result.error_output);
  }
  if (result.error_output.size() > kErrorOutputKept) {
    result.error_output.erase(0, result.error_output.size() - kErrorOutputKept);
  }
  error_read_end.Close();
  read_end.Close();
  TakeMessages(buffer, result.messages);

  // Once the child has ended, and before it is reaped (its id still names its group
  // then, and no other process can take it), whatever it left running goes.
  WaitUntilEnded(pid);
  ::kill(-pid, SIGKILL);
  Reap(pid, result);
  if (options.end_every_descendant) EndEveryChild();
  result.reached_every_descendant = subreaper;
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return result;
}

std::string SignalName(int signal) {
  static const struct {
    int number;
    const char* name;
  } kNames[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"},
      {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"},     {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
  };
  for (const auto& entry : kNames) {
    if (entry.number == signal) return entry.name;
  }
  return "signal " + std::to_string(signal);
}

namespace {

// "250 ms", "2.5 s", "10 s".
std::string DescribeDuration(std::chrono::milliseconds elapsed) {
  const long long ms = elapsed.count();
  if (ms < 1000) return std::to_string(ms) + " ms";
  const long long tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

}  // namespace

std::string DescribeChildEnd(const ChildResult& result) {
  switch (result.kind) {
    case ChildResult::Kind::kExited:
      return "exited with status " + std::to_string(result.exit_status);
    case ChildResult::Kind::kSignaled:
      return "killed by " + SignalName(result.signal);
    case ChildResult::Kind::kTimedOut:
      return "timed out after " + DescribeDuration(result.elapsed);
    case ChildResult::Kind::kStopped:
      return "stopped after " + DescribeDuration(result.elapsed);
    case ChildResult::Kind::kCannotStart:
      return "could not start: " + result.error;
  }
  return "ended";
}

}  // namespace cfxstandin
