// The signal dispositions that the checker takes before a call and puts back after
// it: a change of the handler, of its flags or of its mask is named, and what was there
// comes back whole.
#include "process_state.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <string>

namespace cfxstandin {
namespace {

void TakesInformation(int, siginfo_t*, void*) {}
void TakesNumber(int) {}

// A handler as a server installs one: three arguments, restarted calls, SIGUSR2
// blocked while it runs.
struct sigaction ServerHandler(int flags = SA_SIGINFO | SA_RESTART, bool block_usr2 = true) {
  struct sigaction action {};
  action.sa_sigaction = TakesInformation;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  if (block_usr2) sigaddset(&action.sa_mask, SIGUSR2);
  return action;
}

void Install(const struct sigaction& action) {
  ::sigaction(SIGUSR1, &action, nullptr);
}

TEST(ProcessStateTest, NamesAChangedDispositionAndPutsItBackWhole) {
  const struct {
    const char* name;
    void (*change)();
    const char* said;
  } kCases[] = {
      {"left alone", [] {}, ""},
      {"another handler", [] { std::signal(SIGUSR1, TakesNumber); },
       "the handler of SIGUSR1 changed"},
      {"put back by signal()", [] { std::signal(SIGUSR1, std::signal(SIGUSR1, SIG_IGN)); },
       "the flags of SIGUSR1's disposition changed (SA_RESTART where they were SA_SIGINFO, "
       "SA_RESTART)"},
      {"a flag more", [] { Install(ServerHandler(SA_SIGINFO | SA_RESTART | SA_ONSTACK)); },
       "the flags of SIGUSR1's disposition changed (SA_SIGINFO, SA_ONSTACK, SA_RESTART where "
       "they were SA_SIGINFO, SA_RESTART)"},
      {"another mask", [] { Install(ServerHandler(SA_SIGINFO | SA_RESTART, false)); },
       "the signals blocked during SIGUSR1's handler changed"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    Install(ServerHandler());
    const ProcessResources before = TakeProcessResources();
    test.change();
    EXPECT_EQ(TimerChange(before, TakeProcessResources()), test.said);

    RestoreTimersAndHandlers(before);
    struct sigaction now {};
    ::sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_sigaction, &TakesInformation);
    EXPECT_NE(now.sa_flags & SA_SIGINFO, 0);
    EXPECT_NE(now.sa_flags & SA_RESTART, 0);
    EXPECT_EQ(now.sa_flags & SA_ONSTACK, 0);
    EXPECT_EQ(sigismember(&now.sa_mask, SIGUSR2), 1);
    EXPECT_EQ(TimerChange(before, TakeProcessResources()), "");
  }
  std::signal(SIGUSR1, SIG_DFL);
}

}  // namespace
}  // namespace cfxstandin
