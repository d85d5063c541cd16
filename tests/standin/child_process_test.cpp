// The child-process runner: how a child ended, what it sent, the timeout, and that
// the parent keeps no descriptor of it.
#include "child_process.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cfxstandin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The count includes the entries "." and ".." and the descriptor that opendir itself holds. These
// are the same at each call, so only the difference between two counts has a meaning.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (::readdir(folder) != nullptr) ++count;
    ::closedir(folder);
  }
  return count;
}

// The other options keep their defaults; a test that needs more changes the returned copy.
ChildOptions WithTimeout(std::chrono::milliseconds timeout) {
  ChildOptions options;
  options.timeout = timeout;
  return options;
}

TEST(ChildProcessTest, HowTheChildEndedWithWhatItSentBefore) {
  // Each body sends first and then ends in its own way, joined by comma operators. The trailing 0
  // gives the lambda an int result even where the call before it returns nothing or never returns.
  const struct {
    const char* name;
    std::function<int(ChildChannel&)> body;
    ChildResult::Kind kind;
    int status_or_signal;
    const char* described;
  } kCases[] = {
      {"returns", [](ChildChannel& c) { return c.Send("sent"), 3; }, ChildResult::Kind::kExited, 3,
       "exited with status 3"},
      {"exits", [](ChildChannel& c) { return c.Send("sent"), std::exit(4), 0; },
       ChildResult::Kind::kExited, 4, "exited with status 4"},
      {"throws", [](ChildChannel& c) { return c.Send("sent"), throw std::runtime_error("x"), 0; },
       ChildResult::Kind::kExited, kChildEscapedException, "exited with status 125"},
      {"segfaults", [](ChildChannel& c) { return c.Send("sent"), std::raise(SIGSEGV), 0; },
       ChildResult::Kind::kSignaled, SIGSEGV, "killed by SIGSEGV"},
      {"aborts", [](ChildChannel& c) { return c.Send("sent"), std::abort(), 0; },
       ChildResult::Kind::kSignaled, SIGABRT, "killed by SIGABRT"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const ChildResult result = RunInChild(test.body, WithTimeout(10s));
    EXPECT_EQ(result.kind, test.kind);
    // The expected number is an exit status or a signal depending on the kind, so only the field
    // that belongs to the kind is read.
    EXPECT_EQ(result.kind == ChildResult::Kind::kExited ? result.exit_status : result.signal,
              test.status_or_signal);
    // An abort or a fatal signal flushes nothing, so the message arrives only if Send has handed
    // it over before it returns.
    EXPECT_THAT(result.messages, ElementsAre("sent"));
    EXPECT_EQ(DescribeChildEnd(result), test.described);
  }
}

TEST(ChildProcessTest, MessagesArriveWholeAndInOrderFromManyThreads) {
  // A message this large cannot be written in one go, so the parent has to read while the child is
  // still sending.
  const std::string large(1 << 20, '7');  // larger than any pipe buffer
  const ChildResult result = RunInChild(
      [&](ChildChannel& channel) {
        // An empty message must count as a message and not vanish or look like the end of the
        // stream.
        channel.Send("");
        channel.Send(large);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
          // Length and letter both follow from t, for example 103 times 'd' from thread 3, so a
          // message mixed from two threads shows. The number is captured by value because the loop
          // changes it while the threads run.
          threads.emplace_back([&channel, t] {
            for (int i = 0; i < 200; ++i) channel.Send(std::string(100 + t, char('a' + t)));
          });
        }
        // The threads use the channel by reference, so they must end before the body returns.
        for (auto& thread : threads) thread.join();
        return 0;
      },
      WithTimeout(10s));
  ASSERT_TRUE(result.exited_with(0)) << DescribeChildEnd(result);
  ASSERT_EQ(result.messages.size(), 2u + 8 * 200);
  EXPECT_EQ(result.messages[0], "");
  EXPECT_EQ(result.messages[1], large);
  for (std::size_t i = 2; i < result.messages.size(); ++i) {
    const std::string& message = result.messages[i];
    // The letter is found from the length minus 100. The subtraction is unsigned and would wrap
    // for a shorter message, hence the fatal check first.
    ASSERT_GE(message.size(), 100u);
    EXPECT_EQ(message, std::string(message.size(), char('a' + (message.size() - 100))));
  }
}

TEST(ChildProcessTest, AHungChildIsKilledAtTheTimeoutKeepingWhatItSent) {
  const ChildResult result = RunInChild(
      [](ChildChannel& channel) {
        channel.Send("before");
        // The sleep is far longer than the upper bound on the elapsed time below, so only a kill
        // can end the child soon enough.
        std::this_thread::sleep_for(1h);
        return 0;
      },
      WithTimeout(200ms));
  EXPECT_EQ(result.kind, ChildResult::Kind::kTimedOut);
  EXPECT_THAT(result.messages, ElementsAre("before"));
  EXPECT_GE(result.elapsed, 200ms);
  EXPECT_LT(result.elapsed, 5s);
  EXPECT_THAT(DescribeChildEnd(result), HasSubstr("timed out after"));
}

TEST(ChildProcessTest, TheTimeoutMayCountFromTheLastMessage) {
  ChildOptions options = WithTimeout(1s);
  // Eight steps of 200 ms take at least 1.6 s. A timeout of 1 s counted from the start would kill
  // the child about halfway; counted from the last message it never runs out.
  options.timeout_from_last_message = true;
  const ChildResult result = RunInChild(
      [](ChildChannel& channel) {
        // Longer in all than the timeout, never that long between two messages.
        for (int step = 0; step < 8; ++step) {
          std::this_thread::sleep_for(200ms);
          channel.Send("step");
        }
        return 0;
      },
      options);
  EXPECT_TRUE(result.exited_with(0)) << DescribeChildEnd(result);
  EXPECT_EQ(result.messages.size(), 8u);
  EXPECT_GE(result.elapsed, 1600ms);
}

TEST(ChildProcessTest, AGrandchildHoldingThePipeDoesNotKeepTheParentWaiting) {
  const ChildResult result = RunInChild(
      [](ChildChannel& channel) {
        // The grandchild inherits the sending end of the pipe and keeps it open for 30 s. A parent
        // that waited for the end of the stream would wait as long, so the end of the child itself
        // must finish the wait.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
          ::sleep(30);
          ::_exit(0);
        }
        // The process id goes back as text so that the test can end the sleeper itself.
        channel.Send(std::to_string(grandchild));
        return 0;
      },
      WithTimeout(10s));
  ASSERT_THAT(result.messages, ElementsAre(::testing::_));
  ::kill(std::stoi(result.messages[0]), SIGKILL);
  EXPECT_TRUE(result.exited_with(0)) << DescribeChildEnd(result);
  EXPECT_LT(result.elapsed, 5s);
}

// A stop descriptor that is readable ends the wait as a timeout would, the child killed.
TEST(ChildProcessTest, AStopDescriptorEndsTheWait) {
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  // The byte is written before the child starts, so the descriptor is readable from the first wait
  // on.
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  ChildOptions options;
  options.stop_fd = stop[0];
  const ChildResult result = RunInChild([](ChildChannel&) { return ::pause(); }, options);
  ::close(stop[0]);
  ::close(stop[1]);
  EXPECT_EQ(result.kind, ChildResult::Kind::kStopped);
  EXPECT_THAT(DescribeChildEnd(result), HasSubstr("stopped after"));
}

// With end_every_descendant, a process that left the child's group and session is
// killed and reaped too, before RunInChild returns.
// Whether this system lets a process become a subreaper (qemu's user-mode emulator does
// not), asked in a child of its own so that the test process stays as it was.
bool SubreapersAllowed() {
  const pid_t probe = ::fork();
  // The setting applies to the calling process and ends with the probe. _exit keeps the probe from
  // running the test program's exit handlers or flushing its copied output buffers.
  if (probe == 0) ::_exit(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0 ? 0 : 1);
  int status = 0;
  // A failed fork or wait, or a probe killed by a signal, counts as not allowed.
  return probe > 0 && ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(ChildProcessTest, EveryDescendantEndsAlsoOneThatLeftTheGroup) {
  ChildOptions options = WithTimeout(10s);
  options.end_every_descendant = true;
  const ChildResult result = RunInChild(
      [](ChildChannel& channel) {
        // The pipe carries no data; its closing is the signal that the new session exists.
        int ready[2];
        if (::pipe(ready) != 0) return 1;
        const pid_t escaped = ::fork();
        if (escaped == 0) {
          ::setsid();
          ::close(ready[1]);  // the parent reads the end of the pipe once the session is new
          // pause returns after a handled signal, so the loop keeps the process alive until it is
          // killed.
          for (;;) ::pause();
        }
        ::close(ready[1]);
        char none;
        // The read returns 0 only when no process holds the writing end, which is why this process
        // closes its own copy first. Without the wait, the child could end before the other
        // process had left the group.
        while (::read(ready[0], &none, 1) > 0) {
        }
        channel.Send(std::to_string(escaped));
        return 0;
      },
      options);
  ASSERT_TRUE(result.exited_with(0)) << DescribeChildEnd(result);
  ASSERT_THAT(result.messages, ElementsAre(::testing::_));
  const pid_t escaped = std::stoi(result.messages[0]);
  // A failed fork would be sent as -1, and kill would take that for every process it may signal,
  // so the test stops here.
  ASSERT_GT(escaped, 0);
  // The result says whether the processes that left the group could be reached at all.
  const bool allowed = SubreapersAllowed();
  EXPECT_EQ(result.reached_every_descendant, allowed);
  // A process that has ended but was not reaped still has a session, so -1 shows that it was
  // reaped as well.
  if (allowed) EXPECT_EQ(::getsid(escaped), -1) << "process " << escaped << " is still there";
  if (::getsid(escaped) != -1) ::kill(escaped, SIGKILL);
  // The skip comes last, so that the reported flag is checked and the surviving process is killed
  // on such a system too.
  if (!allowed) GTEST_SKIP() << "this system refuses PR_SET_CHILD_SUBREAPER";
}

TEST(ChildProcessTest, TheParentKeepsNoDescriptorWhateverTheEnd) {
  // The three runs below end by a normal return, a signal and the timeout. One count around them
  // all reveals a descriptor left by whichever end.
  const int before = OpenDescriptorCount();
  RunInChild([](ChildChannel&) { return 0; }, ChildOptions{});
  RunInChild([](ChildChannel&) { return std::raise(SIGKILL); }, WithTimeout(10s));
  RunInChild([](ChildChannel&) { return ::pause(); }, WithTimeout(50ms));
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(ChildProcessTest, StandardErrorIsCapturedWhenAskedKeepingItsEnd) {
  ChildOptions options = WithTimeout(10s);
  options.capture_error_output = true;
  const ChildResult result = RunInChild(
      [](ChildChannel&) {
        const std::string line(1000, 'x');
        // 200 lines of 1001 characters and the 14 of the last words make 200214, which must stay
        // above kErrorOutputKept for the size check to show a cut.
        for (int i = 0; i < 200; ++i) std::fprintf(stderr, "%s\n", line.c_str());
        std::fprintf(stderr, "the last words");
        std::abort();
        return 0;
      },
      options);
  EXPECT_EQ(result.kind, ChildResult::Kind::kSignaled);
  EXPECT_EQ(result.error_output.size(), kErrorOutputKept);
  EXPECT_THAT(result.error_output, ::testing::EndsWith("the last words"));
}

TEST(ChildProcessTest, SignalNames) {
  EXPECT_EQ(SignalName(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(SignalName(SIGBUS), "SIGBUS");
  EXPECT_EQ(SignalName(SIGKILL), "SIGKILL");
  // SIGRTMIN may be known only at run time, so the expected text is built from its value. Signals
  // without a name are given by number.
  EXPECT_EQ(SignalName(SIGRTMIN + 1), "signal " + std::to_string(SIGRTMIN + 1));
}

}  // namespace
}  // namespace cfxstandin
