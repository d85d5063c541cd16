/*
 * Snapshots of floating-point and process state are taken before and after a stretch of work, two
 * of them are compared in words, and the earlier one serves to put things back. Threads,
 * descriptors and POSIX timers are read from /proc/self, the rest through C library calls. For
 * threads, timers and descriptors only what was added is reported, while floating-point modes and
 * signal dispositions count as changed in either direction. No state is kept between calls, so the
 * caller holds both snapshots. The floating-point functions act on the calling thread, so taking
 * and restoring belong on the same one.
 */
#include "process_state.h"

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
// Where this is not defined, sse_control stays 0 in each snapshot and so never shows as a change.
#define CFX_SSE_CONTROL 1
#endif

#include "child_process.h"

namespace cfxstandin {
namespace {

// The directed modes are guarded because a platform defines only the rounding macros it supports.
// The default also takes the negative value that fegetround gives when it cannot tell the mode.
const char* RoundingName(int rounding) {
  switch (rounding) {
    case FE_TONEAREST:
      return "to nearest";
#if defined(FE_UPWARD)
    case FE_UPWARD:
      return "upward";
#endif
#if defined(FE_DOWNWARD)
    case FE_DOWNWARD:
      return "downward";
#endif
#if defined(FE_TOWARDZERO)
    case FE_TOWARDZERO:
      return "toward zero";
#endif
    default:
      return "of an unknown kind";
  }
}

// Names come in the table's order, whatever the bits' values: FE_DIVBYZERO | FE_INVALID gives
// "invalid, division by zero", and 0 gives "none".
std::string TrapNames(int traps) {
  static const struct {
    int flag;
    const char* name;
  } kTraps[] = {
      {FE_INVALID, "invalid"},   {FE_DIVBYZERO, "division by zero"},
      {FE_OVERFLOW, "overflow"}, {FE_UNDERFLOW, "underflow"},
      {FE_INEXACT, "inexact"},
  };
  std::string names;
  for (const auto& trap : kTraps) {
    if ((traps & trap.flag) == 0) continue;
    names += (names.empty() ? "" : ", ") + std::string(trap.name);
  }
  return names.empty() ? "none" : names;
}

// The SSE control bits that change results: the exception masks, the rounding, flush
// to zero and denormals are zero; not the flags, which any arithmetic sets.
constexpr unsigned kSseControlBits = 0xFFC0;

// Every entry of a folder of /proc/self, as a number, leaving out the folder's own
// descriptor.
std::vector<int> NumberedEntries(const char* folder) {
  std::vector<int> numbers;
  DIR* dir = ::opendir(folder);
  // A folder that cannot be opened reads as an empty one, so callers see no entries rather than an
  // error.
  if (dir == nullptr) return numbers;
  // Reading /proc/self/fd opens a descriptor that is itself listed there; without this, each
  // snapshot would hold a descriptor that is closed again on return.
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const int number = std::atoi(entry->d_name);
    if (number != own) numbers.push_back(number);
  }
  ::closedir(dir);
  // DescriptorChange looks numbers up by binary search, which needs this order.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// A timer takes several lines in this file, and only the one that begins with "ID:" is counted. A
// file that cannot be opened gives 0.
int PosixTimers() {
  std::ifstream timers("/proc/self/timers");
  int count = 0;
  std::string line;
  while (std::getline(timers, line)) count += line.rfind("ID:", 0) == 0;
  return count;
}

bool Armed(int which) {
  itimerval value{};
  if (::getitimer(which, &value) != 0) return false;
  // The time left is what tells: it is zero in both fields only when the timer is disarmed.
  return value.it_value.tv_sec != 0 || value.it_value.tv_usec != 0;
}

std::string DescriptorTarget(int fd) {
  char link[4096];
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no terminating zero, so the string is built from the returned length; -1, for
  // a descriptor already closed, gives "?".
  const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
  return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : std::string("?");
}

void Append(std::string& text, const std::string& part) {
  text += (text.empty() ? "" : "; ") + part;
}

// The flags of a disposition that change how its handler is called or the signal is
// delivered; not SA_RESTORER, which the C library sets for its own way back from a
// handler.
constexpr struct {
  unsigned flag;
  const char* name;
} kDispositionFlags[] = {
    {SA_NOCLDSTOP, "SA_NOCLDSTOP"}, {SA_NOCLDWAIT, "SA_NOCLDWAIT"}, {SA_SIGINFO, "SA_SIGINFO"},
    {SA_ONSTACK, "SA_ONSTACK"},     {SA_RESTART, "SA_RESTART"},     {SA_NODEFER, "SA_NODEFER"},
    {SA_RESETHAND, "SA_RESETHAND"},
};

unsigned DispositionFlags(const struct sigaction& action) {
  unsigned flags = 0;
  for (const auto& known : kDispositionFlags) {
    // Bits outside the table are dropped here, so a flag that the C library adds by itself never
    // makes two dispositions differ.
    flags |= static_cast<unsigned>(action.sa_flags) & known.flag;
  }
  return flags;
}

std::string FlagNames(unsigned flags) {
  std::string names;
  for (const auto& known : kDispositionFlags) {
    if ((flags & known.flag) != 0) names += (names.empty() ? "" : ", ") + std::string(known.name);
  }
  return names.empty() ? "none" : names;
}

// The handler as the kernel holds it: one pointer, whichever of the two members the
// flags say it is called through.
void* HandlerOf(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(action.sa_sigaction)
                                             : reinterpret_cast<void*>(action.sa_handler);
}

// Compares by membership, since sigset_t is opaque and its bytes need not be comparable.
bool SameMask(const sigset_t& a, const sigset_t& b) {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (::sigismember(&a, signal) != ::sigismember(&b, signal)) return false;
  }
  return true;
}

// Tests the same three parts as DispositionChange, so a disposition is put back exactly when a
// change of it would be reported.
bool SameDisposition(const struct sigaction& a, const struct sigaction& b) {
  return HandlerOf(a) == HandlerOf(b) && DispositionFlags(a) == DispositionFlags(b) &&
         SameMask(a.sa_mask, b.sa_mask);
}

// How the disposition of signal changed, the handler first; empty when it did not.
std::string DispositionChange(int signal, const struct sigaction& before,
                              const struct sigaction& after) {
  const std::string name = SignalName(signal);
  // Only the first difference is told: a new handler that also brings new flags is reported as a
  // changed handler alone.
  if (HandlerOf(after) != HandlerOf(before)) return "the handler of " + name + " changed";
  if (DispositionFlags(after) != DispositionFlags(before)) {
    return "the flags of " + name + "'s disposition changed (" +
           FlagNames(DispositionFlags(after)) + " where they were " +
           FlagNames(DispositionFlags(before)) + ")";
  }
  if (!SameMask(after.sa_mask, before.sa_mask)) {
    return "the signals blocked during " + name + "'s handler changed";
  }
  return std::string();
}

}  // namespace

FloatingPointModes TakeFloatingPointModes() {
  FloatingPointModes modes;
  modes.rounding = ::fegetround();
#if defined(__GLIBC__)
  modes.traps = ::fegetexcept();
#endif
#if defined(CFX_SSE_CONTROL)
  // The mask drops the low six bits, the sticky exception flags: 0x1F80 and, after an inexact
  // result, 0x1FA0 both give 0x1F80.
  modes.sse_control = _mm_getcsr() & kSseControlBits;
#endif
  ::fegetenv(&modes.environment);
  return modes;
}

std::string FloatingPointChange(const FloatingPointModes& before, const FloatingPointModes& after) {
  std::string change;
  if (after.rounding != before.rounding) {
    Append(change, std::string("the rounding ") + RoundingName(after.rounding) + " where it was " +
                       RoundingName(before.rounding));
  }
  if (after.traps != before.traps) {
    Append(change, "the exceptions that trap: " + TrapNames(after.traps) + " where they were " +
                       TrapNames(before.traps));
  }
  // A changed rounding or trap mask normally alters the SSE control word too, so the word is
  // mentioned only when neither was reported. Flush to zero set on 8064 (0x1F80), for instance,
  // gives 40832 (0x9F80).
  if (change.empty() && after.sse_control != before.sse_control) {
    Append(change, "the SSE control word " + std::to_string(after.sse_control) + " where it was " +
                       std::to_string(before.sse_control) +
                       " (flush to zero or denormals are zero)");
  }
  return change;
}

// The whole saved environment is installed, so the exception flags raised since the snapshot go
// back as well as the modes.
void RestoreFloatingPointModes(const FloatingPointModes& before) {
  ::fesetenv(&before.environment);
}

int ThreadCount() {
  return static_cast<int>(NumberedEntries("/proc/self/task").size());
}

ProcessResources TakeProcessResources() {
  ProcessResources resources;
  resources.threads = ThreadCount();
  resources.descriptors = NumberedEntries("/proc/self/fd");
  resources.real_timer = Armed(ITIMER_REAL);
  resources.virtual_timer = Armed(ITIMER_VIRTUAL);
  resources.profiling_timer = Armed(ITIMER_PROF);
  resources.posix_timers = PosixTimers();
  // Signal n lands at index n - 1, which the loops over dispositions turn back with i + 1. The
  // null new action makes sigaction only read.
  for (int signal = 1; signal < 32; ++signal) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    resources.dispositions.push_back(action);
  }
  return resources;
}

std::string ThreadChange(const ProcessResources& before, const ProcessResources& after) {
  const int more = after.threads - before.threads;
  // Compares totals, so fewer threads than before is no change; from 1 to 3 gives "2 threads more
  // than before (3 where there were 1)".
  if (more <= 0) return std::string();
  return std::to_string(more) + (more == 1 ? " thread" : " threads") + " more than before (" +
         std::to_string(after.threads) + " where there were " + std::to_string(before.threads) +
         ")";
}

std::string TimerChange(const ProcessResources& before, const ProcessResources& after) {
  std::string change;
  // A timer that was already armed before is not reported, even if it was set anew.
  if (after.real_timer && !before.real_timer) Append(change, "the alarm (ITIMER_REAL) armed");
  if (after.virtual_timer && !before.virtual_timer) Append(change, "ITIMER_VIRTUAL armed");
  if (after.profiling_timer && !before.profiling_timer) Append(change, "ITIMER_PROF armed");
  if (after.posix_timers > before.posix_timers) {
    Append(change,
           std::to_string(after.posix_timers - before.posix_timers) + " POSIX timer(s) created");
  }
  for (std::size_t i = 0; i < after.dispositions.size() && i < before.dispositions.size(); ++i) {
    const std::string changed =
        DispositionChange(static_cast<int>(i) + 1, before.dispositions[i], after.dispositions[i]);
    if (!changed.empty()) Append(change, changed);
  }
  return change;
}

std::string DescriptorChange(const ProcessResources& before, const ProcessResources& after) {
  std::string change;
  // Descriptors are matched by number, and those closed since are passed over. The target is
  // looked up now, not when the snapshot was taken, so call this while the descriptors are still
  // as after shows them.
  for (const int fd : after.descriptors) {
    if (std::binary_search(before.descriptors.begin(), before.descriptors.end(), fd)) continue;
    Append(change,
           "descriptor " + std::to_string(fd) + " (" + DescriptorTarget(fd) + ") left open");
  }
  return change;
}

void RestoreTimersAndHandlers(const ProcessResources& before) {
  // An all-zero value disarms a timer. Timers go before handlers: an alarm still armed when
  // SIGALRM is back at its default disposition could end the process. A timer that was armed
  // before is left running.
  const itimerval off{};
  if (!before.real_timer) ::setitimer(ITIMER_REAL, &off, nullptr);
  if (!before.virtual_timer) ::setitimer(ITIMER_VIRTUAL, &off, nullptr);
  if (!before.profiling_timer) ::setitimer(ITIMER_PROF, &off, nullptr);
  for (std::size_t i = 0; i < before.dispositions.size(); ++i) {
    const int signal = static_cast<int>(i) + 1;
    // The system refuses to change these two dispositions, so there is nothing to put back.
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    if (SameDisposition(now, before.dispositions[i])) continue;
    ::sigaction(signal, &before.dispositions[i], nullptr);
  }
}

}  // namespace cfxstandin
