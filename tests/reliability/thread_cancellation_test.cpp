// A server may end a request that takes too long by cancelling its thread while the
// thread is inside one of the server's calls. The cancellation unwinds the thread's
// stack through the plug-in and the stand-in, which must let it pass untouched: the
// thread ends cancelled, every allocation of the call is given back, and the process
// and both plug-ins go on working. Each server call of the typical call, of a failed
// check, of the unexpected-error report and of a hand-back is cancelled in turn, on
// many threads at once.
#include "thread_cancellation.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "allocation_tracker.h"
#include "faulty_request.h"
#include "plugin_calls.h"
#include "standin_request.h"

namespace {

using cfxstandin::FaultyRequest;
using cfxstandin::Operation;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxtest::Tag;

// The calls whose server operations are cancelled in turn.
enum class CallKind {
  kTypical,                   // the typical call, every operation but the reports
  kNoVariable,                // a failed check: its ThrowException
  kBadAllocInGetData,         // a failure in the tag step: the unexpected-error report
  kServerExceptionInGetData,  // a server exception in the tag step: its hand-back
};

constexpr CallKind kCallKinds[] = {CallKind::kTypical, CallKind::kNoVariable,
                                   CallKind::kBadAllocInGetData,
                                   CallKind::kServerExceptionInGetData};

// One call on its own thread, cancelled at its cancel_at-th server operation (0: never).
struct CancelledCall {
  Tag tag = Tag::kMoments;
  CallKind kind = CallKind::kTypical;
  long long cancel_at = 0;
  // Written by the thread.
  bool cancel_reached = false;
  Operation cancelled_in = Operation::kReservedSlot;
  bool call_returned = false;
  long long operations = 0;
};

void RunCall(CancelledCall& task) {
  const StandinTable table = cfxtest::PriceTable();
  StandinRequest server;
  FaultyRequest request(server);
  if (task.kind == CallKind::kNoVariable) {
    server.SetAttribute("COLUMN", "PRICE");
    server.SetQuery(&table);
  } else {
    cfxtest::SetUpPriceCall(server, table);
  }
  bool failed_once = false;
  request.SetOperationHook([&](Operation operation, long long call_number) {
    if (call_number == task.cancel_at) {
      task.cancel_reached = true;
      task.cancelled_in = operation;
      cfxstandin::CancelCallingThread();
    }
    if (operation == Operation::kGetData && !failed_once) {
      failed_once = true;
      if (task.kind == CallKind::kBadAllocInGetData) throw std::bad_alloc();
      if (task.kind == CallKind::kServerExceptionInGetData) {
        server.RaiseServerException("Server", "Injected in GetData");
      }
    }
  });
  request.Call(cfxtest::PluginFor(task.tag).entry());
  task.operations = request.operation_count();
  task.call_returned = true;
}

void* CallThread(void* argument) {
  RunCall(*static_cast<CancelledCall*>(argument));
  return nullptr;
}

// Runs every task on a thread of its own, all at once, and gives each thread's result.
std::vector<void*> RunOnThreads(std::vector<CancelledCall>& tasks) {
  std::vector<pthread_t> threads(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (pthread_create(&threads[i], nullptr, CallThread, &tasks[i]) != 0) {
      ADD_FAILURE() << "pthread_create failed";
      threads.resize(i);
      break;
    }
  }
  std::vector<void*> results(threads.size());
  for (std::size_t i = 0; i < threads.size(); ++i) pthread_join(threads[i], &results[i]);
  return results;
}

// The number of server operations of a call of this kind when nothing cancels it.
long long OperationsOf(Tag tag, CallKind kind) {
  std::vector<CancelledCall> tasks(1);
  tasks[0].tag = tag;
  tasks[0].kind = kind;
  RunOnThreads(tasks);
  EXPECT_TRUE(tasks[0].call_returned);
  return tasks[0].operations;
}

// Every call kind of both plug-ins, cancelled at each of its operations: one task each.
std::vector<CancelledCall> EveryCancellation() {
  std::vector<CancelledCall> tasks;
  for (Tag tag : {Tag::kMoments, Tag::kSpread}) {
    for (CallKind kind : kCallKinds) {
      const long long operations = OperationsOf(tag, kind);
      for (long long k = 1; k <= operations; ++k) {
        CancelledCall task;
        task.tag = tag;
        task.kind = kind;
        task.cancel_at = k;
        tasks.push_back(task);
      }
    }
  }
  return tasks;
}

std::string Describe(const CancelledCall& task) {
  return ::testing::PrintToString(task.tag) + ", call kind " +
         std::to_string(static_cast<int>(task.kind)) + ", cancelled at operation " +
         std::to_string(task.cancel_at);
}

constexpr int kRounds = 25;

TEST(ThreadCancellationTest, CancellationInAnyServerCallEndsOnlyThatThread) {
  std::vector<CancelledCall> tasks = EveryCancellation();
  // The typical call of each plug-in, a failed check, a failed step and a hand-back.
  ASSERT_GT(tasks.size(), 60u);
  // Nothing in the rounds allocates for good unless a check fails: the messages are
  // only built then.
  const std::int64_t live_before = cfxtest::LiveAllocationBlocks();
  for (int round = 0; round < kRounds; ++round) {
    for (CancelledCall& task : tasks) {
      task.cancel_reached = false;
      task.call_returned = false;
    }
    const std::vector<void*> results = RunOnThreads(tasks);
    ASSERT_EQ(results.size(), tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      const CancelledCall& task = tasks[i];
      EXPECT_TRUE(task.cancel_reached) << Describe(task);
      EXPECT_FALSE(task.call_returned)
          << "the call went on after the cancellation: " << Describe(task);
      EXPECT_EQ(results[i], PTHREAD_CANCELED)
          << "the thread did not end cancelled: " << Describe(task);
    }
  }
  EXPECT_EQ(cfxtest::LiveAllocationBlocks(), live_before) << "allocations left behind";

  std::set<Operation> cancelled_in;
  for (const CancelledCall& task : tasks) cancelled_in.insert(task.cancelled_in);
  const std::set<Operation> every_operation = {
      Operation::kAttributeExists, Operation::kGetAttribute,
      Operation::kGetQuery,        Operation::kSetVariable,
      Operation::kDebug,           Operation::kWriteDebug,
      Operation::kThrowException,  Operation::kReThrowException,
      Operation::kGetRowCount,     Operation::kGetColumns,
      Operation::kGetData,         Operation::kGetIndexForString};
  EXPECT_EQ(cancelled_in, every_operation);

  // The process and both plug-ins go on: the typical call works as before.
  for (Tag tag : {Tag::kMoments, Tag::kSpread}) {
    const StandinTable table = cfxtest::PriceTable();
    StandinRequest request;
    cfxtest::SetUpPriceCall(request, table);
    const cfxstandin::TagCallOutcome outcome = request.Call(cfxtest::PluginFor(tag).entry());
    EXPECT_EQ(outcome.kind, cfxstandin::TagCallOutcome::Kind::kCompleted) << outcome.diagnostic;
    EXPECT_EQ(cfxtest::Describe(request.output()),
              cfxtest::Describe(cfxtest::PriceCallOutput(tag)));
  }
}

}  // namespace
