#include "termination_signals.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "exit_status.h"

namespace cfxstandin {
namespace {

// The handler's state; only what a handler may touch: lock-free atomics and
// descriptors.
std::atomic<int> caught_signal{0};
std::atomic<const LastWords*> last_words{nullptr};
std::atomic<int> handlers_running{0};
pid_t owner = 0;  // the process that caught them, not one forked from it
int pipe_read = -1;
int pipe_write = -1;
int saved_stdout = -1;
struct sigaction previous[3];
bool installed[3] = {};

void WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Async-signal-safe: no allocation, no lock.
void OnTerminationSignal(int signal) {
  // A process the plug-in forked in the runner's own process inherited the handler: it
  // ends as it would have without.
  if (::getpid() != owner) {
    EndBySignal(signal);
    ::_exit(InterruptedStatus(signal));
  }
  const int saved_errno = errno;
  handlers_running.fetch_add(1);
  int none = 0;
  caught_signal.compare_exchange_strong(none, signal);
  if (const LastWords* words = last_words.load()) {
    const int index = TerminationSignalIndex(signal);
    WriteAll(saved_stdout >= 0 ? saved_stdout : STDOUT_FILENO, words->out[index]);
    WriteAll(STDERR_FILENO, words->err[index]);
    EndBySignal(signal);
    ::_exit(InterruptedStatus(signal));
  }
  if (pipe_write >= 0) {
    const char byte = static_cast<char>(signal);
    const ssize_t written = ::write(pipe_write, &byte, 1);  // a full pipe has one already
    (void)written;
  }
  handlers_running.fetch_sub(1);
  errno = saved_errno;
}

// Sets the words a handler reads, and frees the ones before once no handler can be
// reading them. A handler that read words never returns: the process is ending.
void SetLastWords(const LastWords* words, std::unique_ptr<LastWords>& owner,
                  std::unique_ptr<LastWords> replacement) {
  last_words.store(words);
  while (handlers_running.load() > 0) ::sched_yield();
  owner = std::move(replacement);
}

}  // namespace

int TerminationSignalIndex(int signal) {
  for (int i = 0; i < 3; ++i) {
    if (kTerminationSignals[i] == signal) return i;
  }
  return -1;
}

TerminationSignals::TerminationSignals() {
  caught_signal.store(0);
  owner = ::getpid();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    pipe_read = fds[0];
    pipe_write = fds[1];
  }
  saved_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  for (int i = 0; i < 3; ++i) {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int other : kTerminationSignals) ::sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    installed[i] = ::sigaction(kTerminationSignals[i], nullptr, &previous[i]) == 0 &&
                   previous[i].sa_handler != SIG_IGN &&
                   ::sigaction(kTerminationSignals[i], &action, nullptr) == 0;
  }
}

TerminationSignals::~TerminationSignals() {
  for (int i = 0; i < 3; ++i) {
    if (installed[i]) ::sigaction(kTerminationSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
  SetLastWords(nullptr, words_, nullptr);
  for (int* fd : {&pipe_read, &pipe_write, &saved_stdout}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int TerminationSignals::fd() const {
  return pipe_read;
}

int TerminationSignals::caught() const {
  return caught_signal.load();
}

void TerminationSignals::EndAtOnceSaying(LastWords words) {
  auto owned = std::make_unique<LastWords>(std::move(words));
  const LastWords* pointer = owned.get();
  SetLastWords(pointer, words_, std::move(owned));
  // A signal that came before is acted on now, as it would have been.
  if (const int signal = caught()) ::raise(signal);
}

void TerminationSignals::NoteOnly() {
  SetLastWords(nullptr, words_, nullptr);
}

void EndBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int InterruptedStatus(int signal) {
  return kRunnerInterrupted + signal;
}

int SignalOfStatus(int status) {
  const int signal = status - kRunnerInterrupted;
  return TerminationSignalIndex(signal) >= 0 ? signal : 0;
}

}  // namespace cfxstandin
