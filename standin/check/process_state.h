// What a tag call may leave behind in the process that hosts it, taken before and
// after the call: the calling thread's floating-point modes, and, for the process,
// its threads, its timers and alarms, its signal handlers and its open descriptors.
// Linux only (/proc/self).
#pragma once

#include <fenv.h>
#include <signal.h>

#include <string>
#include <vector>

namespace cfxstandin {

// The floating-point modes of the calling thread: the rounding, the exceptions that
// trap, and on x86 the SSE control bits (flush to zero, denormals are zero).
struct FloatingPointModes {
  int rounding = 0;
  int traps = 0;
  unsigned sse_control = 0;
  fenv_t environment{};
};

FloatingPointModes TakeFloatingPointModes();
// What differs, in words ("the rounding toward zero where it was to nearest"); empty
// when nothing does.
std::string FloatingPointChange(const FloatingPointModes& before, const FloatingPointModes& after);
// Puts the modes back as they were.
void RestoreFloatingPointModes(const FloatingPointModes& before);

struct ProcessResources {
  int threads = 0;
  std::vector<int> descriptors;  // sorted
  bool real_timer = false;       // ITIMER_REAL, which alarm() arms too
  bool virtual_timer = false;
  bool profiling_timer = false;
  int posix_timers = 0;  // timer_create's, where /proc/self/timers lists them
  // The dispositions of signals 1 to 31, by number - 1: each whole, as sigaction gives
  // it (the handler, its flags and the signals blocked while it runs).
  std::vector<struct sigaction> dispositions;
};

ProcessResources TakeProcessResources();
// What the call left that was not there before, in words; empty when nothing. The
// threads: "1 thread more than before (2 where there were 1)"; the timers: "the alarm
// (ITIMER_REAL) armed", "the handler of SIGALRM changed", "the flags of SIGPIPE's
// disposition changed (SA_RESTART where there were none)"; the descriptors: "descriptor 5
// (/dev/urandom) left open".
std::string ThreadChange(const ProcessResources& before, const ProcessResources& after);
std::string TimerChange(const ProcessResources& before, const ProcessResources& after);
std::string DescriptorChange(const ProcessResources& before, const ProcessResources& after);
// Disarms what the call armed and puts back each signal disposition that changed, whole
// (a handler that takes SA_SIGINFO's three arguments gets them again), so that the
// trial's later calls run as the first did.
void RestoreTimersAndHandlers(const ProcessResources& before);

// The number of threads of this process.
int ThreadCount();

}  // namespace cfxstandin
