// Faults raised by the server in the middle of a call, at every operation of the
// typical call, against both plug-ins loaded from their files: the server's exception
// must come back unchanged through ReThrowException and be the last thing the plug-in
// does; any other exception must become the plug-in's unexpected-error report; and no
// fault may leave an allocation behind.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "allocation_tracker.h"
#include "entry_call.h"
#include "faulty_request.h"
#include "plugin_calls.h"
#include "standin_request.h"

namespace {

using cfxstandin::CallEntry;
using cfxstandin::EntryEnd;
using cfxstandin::FaultKind;
using cfxstandin::FaultyRequest;
using cfxstandin::Operation;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxtest::Tag;

constexpr char kUnexpectedDiagnostic[] = "Unexpected error occurred while processing tag.";

// The server operations of the typical call with debug output on: validation (7), the
// first pass (4 rows, a row count before each and at the end, Debug and WriteDebug for
// row 3: 11), the second pass (9), and the results (5 for CFX_Moments, 1 for CFX_Spread).
long long TypicalCallOperations(Tag tag) {
  return 7 + 11 + 9 + (tag == Tag::kMoments ? 5 : 1);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The calls and page output of the typical call without faults.
struct NormalRun {
  std::vector<std::string> calls;
  std::vector<cfxstandin::PageOutput> output;

  // What the page received from the first count calls.
  std::vector<std::string> OutputAfter(long long count) const {
    std::size_t items = 0;
    for (long long i = 0; i < count; ++i) {
      if (StartsWith(calls[i], "SetVariable(") || StartsWith(calls[i], "WriteDebug(")) ++items;
    }
    return cfxtest::Describe({output.begin(), output.begin() + static_cast<long>(items)});
  }
};

NormalRun RunNormally(Tag tag) {
  const StandinTable table = cfxtest::PriceTable();
  StandinRequest server;
  FaultyRequest request(server);
  cfxtest::SetUpPriceCall(server, table);
  request.RecordCalls(true);
  const EntryEnd result = CallEntry(cfxtest::PluginFor(tag).entry(), request);
  EXPECT_EQ(result.kind, EntryEnd::Kind::kReturned);
  EXPECT_EQ(cfxtest::Describe(server.output()), cfxtest::Describe(cfxtest::PriceCallOutput(tag)));
  return {request.calls(), server.output()};
}

std::vector<std::string> FirstCalls(const std::vector<std::string>& calls, long long count) {
  return {calls.begin(), calls.begin() + static_cast<long>(count)};
}

// An exception type that neither plug-in has ever heard of.
struct ForeignFailure {
  int code;
};

class FaultInjection : public ::testing::TestWithParam<Tag> {
 protected:
  const cfxtest::PluginUnderTest& plugin() const { return cfxtest::PluginFor(GetParam()); }
};

TEST_P(FaultInjection, ServerExceptionAtEveryOperationComesBackUnchanged) {
  const NormalRun normal = RunNormally(GetParam());
  const long long operations = static_cast<long long>(normal.calls.size());
  ASSERT_EQ(operations, TypicalCallOperations(GetParam()));

  for (long long k = 1; k <= operations; ++k) {
    SCOPED_TRACE("server exception at operation " + std::to_string(k) + ", " + normal.calls[k - 1]);
    const std::int64_t live_before = cfxtest::LiveAllocationBlocks();
    {
      const StandinTable table = cfxtest::PriceTable();
      StandinRequest server;
      FaultyRequest request(server);
      cfxtest::SetUpPriceCall(server, table);
      request.RecordCalls(true);
      CCFXException* injected = nullptr;
      request.SetOperationHook([&](Operation, long long call_number) {
        if (call_number != k) return;
        try {
          server.RaiseServerException("Server", "Injected at operation " + std::to_string(k));
        } catch (CCFXException* exception) {
          injected = exception;
          throw;
        }
      });

      const EntryEnd result = CallEntry(plugin().entry(), request);

      ASSERT_EQ(result.kind, EntryEnd::Kind::kServerException) << result.what;
      ASSERT_NE(injected, nullptr);
      EXPECT_EQ(result.exception, injected) << "the very exception object comes back";
      // Up to the fault the call went as usual; then exactly one more call, the hand-back.
      const std::vector<std::string>& calls = request.calls();
      ASSERT_EQ(static_cast<long long>(calls.size()), k + 1);
      EXPECT_EQ(FirstCalls(calls, k), FirstCalls(normal.calls, k));
      EXPECT_TRUE(StartsWith(calls.back(), "ReThrowException(\"Injected at operation"))
          << calls.back();
      EXPECT_EQ(cfxtest::Describe(server.output()), normal.OutputAfter(k - 1));
    }
    EXPECT_EQ(cfxtest::LiveAllocationBlocks(), live_before) << "allocations left behind";
  }
}

// The ways an operation can fail with something other than the server's exception.
enum class OtherFault { kBadAlloc, kForeignType };

void InjectOtherFault(FaultyRequest& request, long long k, OtherFault fault) {
  if (fault == OtherFault::kBadAlloc) {
    request.FailAtCall(k, FaultKind::kBadAlloc);
  } else {
    request.SetOperationHook([k](Operation, long long call_number) {
      if (call_number == k) throw ForeignFailure{42};
    });
  }
}

TEST_P(FaultInjection, OtherExceptionAtEveryOperationBecomesTheUnexpectedErrorReport) {
  const NormalRun normal = RunNormally(GetParam());
  const long long operations = static_cast<long long>(normal.calls.size());
  ASSERT_EQ(operations, TypicalCallOperations(GetParam()));

  for (OtherFault fault : {OtherFault::kBadAlloc, OtherFault::kForeignType}) {
    for (long long k = 1; k <= operations; ++k) {
      SCOPED_TRACE(std::string(fault == OtherFault::kBadAlloc ? "std::bad_alloc" : "foreign type") +
                   " at operation " + std::to_string(k) + ", " + normal.calls[k - 1]);
      const std::int64_t live_before = cfxtest::LiveAllocationBlocks();
      {
        const StandinTable table = cfxtest::PriceTable();
        StandinRequest server;
        FaultyRequest request(server);
        cfxtest::SetUpPriceCall(server, table);
        request.RecordCalls(true);
        InjectOtherFault(request, k, fault);

        const EntryEnd result = CallEntry(plugin().entry(), request);

        ASSERT_EQ(result.kind, EntryEnd::Kind::kServerException) << result.what;
        EXPECT_EQ(cfxtest::AsReport(result.exception).title(), plugin().unexpected_title);
        EXPECT_EQ(cfxtest::AsReport(result.exception).diagnostic(), kUnexpectedDiagnostic);
        // The report is the one call after the fault, and nothing follows it.
        const std::vector<std::string>& calls = request.calls();
        ASSERT_EQ(static_cast<long long>(calls.size()), k + 1);
        EXPECT_EQ(FirstCalls(calls, k), FirstCalls(normal.calls, k));
        EXPECT_EQ(calls.back(), "ThrowException(\"" + std::string(plugin().unexpected_title) +
                                    "\", \"" + kUnexpectedDiagnostic + "\")");
        EXPECT_EQ(cfxtest::Describe(server.output()), normal.OutputAfter(k - 1));
      }
      EXPECT_EQ(cfxtest::LiveAllocationBlocks(), live_before) << "allocations left behind";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothTags, FaultInjection, ::testing::Values(Tag::kMoments, Tag::kSpread),
                         ::testing::PrintToStringParamName());

}  // namespace
