// The signals that ask a program to end (SIGHUP, SIGINT, SIGTERM), caught while cfx-run
// runs, so that the run never ends silently or leaves a process behind. A wait that
// can stop (an isolated call) watches fd() and ends what it waits for; code that cannot
// be stopped (loading the query, a call in this process) runs with its last words set,
// which a signal writes before it ends the process. Either way the run ends by the
// signal, as a shell expects of a program it interrupted (EndBySignal).
#pragma once

#include <signal.h>

#include <memory>
#include <string>

namespace cfxstandin {

// What to write if the process must end at once: for each signal, the text for
// standard output and the text for standard error.
struct LastWords {
  std::string out[3];  // by TerminationSignalIndex
  std::string err[3];
};

// SIGHUP, SIGINT, SIGTERM as 0, 1, 2; -1 for any other.
int TerminationSignalIndex(int signal);
inline constexpr int kTerminationSignals[3] = {SIGHUP, SIGINT, SIGTERM};

// One at a time. Each of the three signals that the process does not ignore is caught
// while this lives (an ignored one stays ignored, as a shell's `nohup` or `&` set it).
class TerminationSignals {
 public:
  TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  // Puts the previous actions back; a signal caught and not yet acted on stays caught().
  ~TerminationSignals();

  // Readable once a signal came; -1 when no pipe could be made.
  int fd() const;
  // The first signal that came, or 0.
  int caught() const;

  // From now on a signal writes the words for it (standard output as it was when this
  // was made, even while a plug-in's output is captured) and ends the process by the
  // signal. If one came before, that happens at once.
  void EndAtOnceSaying(LastWords words);
  // From now on a signal is only noted, for fd() and caught().
  void NoteOnly();

 private:
  std::unique_ptr<LastWords> words_;
};

// Ends the process by the signal, with its default action, so that a shell sees the
// program interrupted (and reports 128 + N); unblocks it if need be.
void EndBySignal(int signal);

// The exit status that stands for an interruption by the signal: 128 + N.
int InterruptedStatus(int signal);
// The signal of an interrupted status, or 0.
int SignalOfStatus(int status);

}  // namespace cfxstandin
