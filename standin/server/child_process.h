// Runs a function in a forked child process and reports how the child ended: its exit
// status, the signal that killed it, or a timeout. Whatever the function sends through
// its channel reaches the parent even when the child dies later, so a parent learns
// how far a child got before it crashed or hung.
//
// Linux only (fork, pipes, prctl). Fork from a thread that holds no lock another
// thread may need in the child: in practice, before starting threads of one's own.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cfxstandin {

// The child's end of its channel to the parent: a sequence of messages, each
// delivered whole or not at all. Safe to use from several threads of the child.
class ChildChannel {
 public:
  explicit ChildChannel(int fd) : fd_(fd) {}
  ChildChannel(const ChildChannel&) = delete;
  ChildChannel& operator=(const ChildChannel&) = delete;

  // Sends one message. Gives false when the parent no longer listens.
  bool Send(std::string_view message);

 private:
  int fd_;
  std::mutex mutex_;
};

struct ChildOptions {
  // How long the child may run; zero or less waits for ever.
  std::chrono::milliseconds timeout{0};
  // The timeout counts from the child's last message rather than from its start: a
  // child that reports each step of a long task may take that long for each step.
  bool timeout_from_last_message = false;
  // Keep a crashing child from writing a core file (a crash is expected and reported).
  bool suppress_core_dump = true;
  // Take what the child writes to its standard error into ChildResult::error_output
  // rather than letting it through.
  bool capture_error_output = false;
  // A descriptor that becomes the child's standard output; -1 leaves it as it is.
  int output_fd = -1;
  // A descriptor that becomes readable when the wait is to end early (the caller
  // caught a signal that ends it, say): the child is then killed as at a timeout, and
  // the result is kStopped. -1 for none.
  int stop_fd = -1;
  // The caller has no child process but this one, and none may outlive it: the
  // process becomes a subreaper (PR_SET_CHILD_SUBREAPER), so that every process the
  // child started whose parent ends comes to it, also one that left the child's
  // group (setsid, setpgid); and when the child has ended, each is killed and waited
  // for. Only a process that is no descendant (one a service started on request) or
  // that outlives the caller itself is out of reach.
  bool end_every_descendant = false;
};

// How the child ended, and every whole message it sent before.
struct ChildResult {
  enum class Kind {
    kExited,       // the function returned (or the child called exit); see exit_status
    kSignaled,     // a signal ended the child; see signal
    kTimedOut,     // the child outlived the timeout and was killed
    kStopped,      // stop_fd became readable first and the child was killed
    kCannotStart,  // no child could be made; see error
  };
  Kind kind = Kind::kCannotStart;
  int exit_status = 0;  // for kExited
  int signal = 0;       // for kSignaled
  std::string error;    // for kCannotStart: what failed
  std::vector<std::string> messages;
  // With capture_error_output: the child's standard error, its last kErrorOutputKept
  // bytes when it wrote more.
  std::string error_output;
  std::chrono::milliseconds elapsed{0};
  // With end_every_descendant: whether the process could become a subreaper, so that
  // the processes that left the child's group came to it and were ended too. When not
  // (a kernel or an emulator that refuses PR_SET_CHILD_SUBREAPER), only the child's
  // group was ended.
  bool reached_every_descendant = false;

  bool exited_with(int status) const { return kind == Kind::kExited && exit_status == status; }
};

// Runs body in a child process and waits for it. body's return value is the child's
// exit status; an exception leaving body ends the child with kChildEscapedException.
// The child leads a process group of its own, which is killed when the child has
// ended, so that no process it started outlives it (see also end_every_descendant).
// Standard streams are flushed before the fork and again before the child ends, so
// output is neither duplicated nor lost. In the child the crash signals take their
// default action, so a crash is seen as its signal, and SIGHUP, SIGINT and SIGTERM
// take their default action unless the parent ignores them, as after an exec, so that
// a handler of the parent's never runs in the child. No descriptor is left open in the
// parent.
ChildResult RunInChild(const std::function<int(ChildChannel&)>& body, const ChildOptions& options);

inline constexpr std::size_t kErrorOutputKept = std::size_t{64} * 1024;

// The exit status of a child whose body let an exception escape.
inline constexpr int kChildEscapedException = 125;

// The conventional name of a signal ("SIGSEGV"), or "signal N" for one without.
std::string SignalName(int signal);

// One line on how the child ended: "exited with status 3", "killed by SIGSEGV",
// "timed out after 10 s", "stopped after 2.5 s", "could not start: ...".
std::string DescribeChildEnd(const ChildResult& result);

}  // namespace cfxstandin
