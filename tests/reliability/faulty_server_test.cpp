// A server that breaks the tag interface's rules, against both plug-ins loaded from
// their files: report calls that raise something other than the server's exception or
// that return, null pointers where the interface promises a text or a column set, and
// a row count that changes while the column is read. None may crash a plug-in, leave
// an allocation behind or make it call the server after a failed report call.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "allocation_tracker.h"
#include "entry_call.h"
#include "faulty_request.h"
#include "plugin_calls.h"
#include "standin_request.h"

namespace {

using cfxstandin::FaultyRequest;
using cfxstandin::Operation;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxtest::Tag;

constexpr char kUnexpectedDiagnostic[] = "Unexpected error occurred while processing tag.";

// What leaves the entry, caught as a server would catch it.
struct Escaped {
  enum class Kind { kReturned, kServerException, kBadAlloc, kInt, kOther };
  Kind kind = Kind::kReturned;
  int value = 0;  // for kInt
  CCFXException* exception = nullptr;
};

// The entry called as the server calls it, and what left it told apart.
Escaped CallCatching(ProcessTagRequestFunction entry, CCFXRequest& request) {
  const cfxstandin::EntryEnd end = cfxstandin::CallEntry(entry, request);
  Escaped escaped;
  escaped.exception = end.exception;
  if (end.kind != cfxstandin::EntryEnd::Kind::kOtherException) {
    escaped.kind = end.kind == cfxstandin::EntryEnd::Kind::kReturned
                       ? Escaped::Kind::kReturned
                       : Escaped::Kind::kServerException;
    return escaped;
  }
  try {
    std::rethrow_exception(end.other);
  } catch (const std::bad_alloc&) {
    escaped.kind = Escaped::Kind::kBadAlloc;
  } catch (int value) {
    escaped.kind = Escaped::Kind::kInt;
    escaped.value = value;
  } catch (...) {
    escaped.kind = Escaped::Kind::kOther;
  }
  return escaped;
}

// How a report call fails: it raises one of these instead of the server's exception.
enum class Failure { kNone, kBadAlloc, kInt };

[[noreturn]] void Raise(Failure failure) {
  if (failure == Failure::kBadAlloc) throw std::bad_alloc();
  throw 42;
}

// What goes wrong in the call before any report: a failed check (no VARIABLE), an
// allocation failure in the server's first GetData, or a server exception there.
enum class Trigger { kValidation, kOtherException, kServerException };

// The price call; for kValidation the same without VARIABLE.
void SetUpCallFor(Trigger trigger, StandinRequest& server, const StandinTable& table) {
  if (trigger == Trigger::kValidation) {
    server.SetAttribute("COLUMN", "PRICE");
    server.SetQuery(&table);
  } else {
    cfxtest::SetUpPriceCall(server, table);
  }
}

// A test's name: the tag, then the case's name.
template <typename Case>
std::string TagAndCaseName(const ::testing::TestParamInfo<std::tuple<Tag, Case>>& info) {
  return std::string(std::get<0>(info.param) == Tag::kMoments ? "Moments_" : "Spread_") +
         std::get<1>(info.param).name;
}

struct ReportFailureCase {
  const char* name;
  Trigger trigger;
  // What the first and the second ThrowException raise, and what ReThrowException
  // raises; kNone lets the stand-in do as the rules say.
  Failure first_throw;
  Failure second_throw;
  Failure rethrow;
  Escaped::Kind escapes;
  // The report calls made, in order: "validation" and "unexpected" for ThrowException
  // with that title, "hand-back" for ReThrowException. The last of them is the last
  // server call of all.
  std::vector<std::string> report_calls;
};

void PrintTo(const ReportFailureCase& c, std::ostream* out) {
  *out << c.name;
}

const ReportFailureCase kReportFailureCases[] = {
    // The one retry: a validation report that fails is a failure like any other and
    // gets the unexpected-error report, which is the last call whatever it raises.
    {"ValidationReportFailsOnce",
     Trigger::kValidation,
     Failure::kBadAlloc,
     Failure::kNone,
     Failure::kNone,
     Escaped::Kind::kServerException,
     {"validation", "unexpected"}},
    {"ValidationReportFailsTwiceWithBadAlloc",
     Trigger::kValidation,
     Failure::kBadAlloc,
     Failure::kBadAlloc,
     Failure::kNone,
     Escaped::Kind::kBadAlloc,
     {"validation", "unexpected"}},
    {"ValidationReportRaisesAnInt",
     Trigger::kValidation,
     Failure::kInt,
     Failure::kInt,
     Failure::kNone,
     Escaped::Kind::kInt,
     {"validation", "unexpected"}},
    // The unexpected-error report is never tried again.
    {"UnexpectedErrorReportFailsWithBadAlloc",
     Trigger::kOtherException,
     Failure::kBadAlloc,
     Failure::kNone,
     Failure::kNone,
     Escaped::Kind::kBadAlloc,
     {"unexpected"}},
    {"UnexpectedErrorReportRaisesAnInt",
     Trigger::kOtherException,
     Failure::kInt,
     Failure::kNone,
     Failure::kNone,
     Escaped::Kind::kInt,
     {"unexpected"}},
    // A failed hand-back never becomes a report of the plug-in's.
    {"HandBackFailsWithBadAlloc",
     Trigger::kServerException,
     Failure::kNone,
     Failure::kNone,
     Failure::kBadAlloc,
     Escaped::Kind::kBadAlloc,
     {"hand-back"}},
    {"HandBackRaisesAnInt",
     Trigger::kServerException,
     Failure::kNone,
     Failure::kNone,
     Failure::kInt,
     Escaped::Kind::kInt,
     {"hand-back"}},
};

std::string ReportCallName(const std::string& call, const cfxtest::PluginUnderTest& plugin) {
  if (call.rfind("ReThrowException(", 0) == 0) return "hand-back";
  if (call.rfind("ThrowException(\"" + std::string(plugin.validation_title) + "\"", 0) == 0) {
    return "validation";
  }
  if (call == "ThrowException(\"" + std::string(plugin.unexpected_title) + "\", \"" +
                  kUnexpectedDiagnostic + "\")") {
    return "unexpected";
  }
  return std::string();
}

class ReportFailureTest : public ::testing::TestWithParam<std::tuple<Tag, ReportFailureCase>> {};

TEST_P(ReportFailureTest, WhatTheReportCallRaisedGoesToTheServerAndNothingFollows) {
  const cfxtest::PluginUnderTest& plugin = cfxtest::PluginFor(std::get<0>(GetParam()));
  const ReportFailureCase& c = std::get<1>(GetParam());
  const ProcessTagRequestFunction entry = plugin.entry();  // loaded before counting
  const std::int64_t live_before = cfxtest::LiveAllocationBlocks();
  {
    const StandinTable table = cfxtest::PriceTable();
    StandinRequest server;
    FaultyRequest request(server);
    SetUpCallFor(c.trigger, server, table);
    request.RecordCalls(true);
    int throws = 0;
    bool triggered = false;
    request.SetOperationHook([&](Operation operation, long long) {
      if (operation == Operation::kGetData && !triggered) {
        triggered = true;
        if (c.trigger == Trigger::kOtherException) throw std::bad_alloc();
        if (c.trigger == Trigger::kServerException) {
          server.RaiseServerException("Server", "Injected in GetData");
        }
      }
      if (operation == Operation::kThrowException) {
        const Failure failure = ++throws == 1 ? c.first_throw : c.second_throw;
        if (failure != Failure::kNone) Raise(failure);
      }
      if (operation == Operation::kReThrowException && c.rethrow != Failure::kNone) {
        Raise(c.rethrow);
      }
    });

    const Escaped escaped = CallCatching(entry, request);

    ASSERT_EQ(escaped.kind, c.escapes);
    if (escaped.kind == Escaped::Kind::kInt) {
      EXPECT_EQ(escaped.value, 42) << "the very value";
    }
    if (escaped.kind == Escaped::Kind::kServerException) {
      EXPECT_EQ(cfxtest::AsReport(escaped.exception).title(), plugin.unexpected_title);
    }
    std::vector<std::string> report_calls;
    for (const std::string& call : request.calls()) {
      const std::string name = ReportCallName(call, plugin);
      if (!name.empty()) report_calls.push_back(name);
    }
    EXPECT_EQ(report_calls, c.report_calls);
    ASSERT_FALSE(request.calls().empty());
    EXPECT_EQ(ReportCallName(request.calls().back(), plugin), c.report_calls.back())
        << "no server call after the last report call: " << request.calls().back();
    EXPECT_TRUE(server.variables().empty());
  }
  EXPECT_EQ(cfxtest::LiveAllocationBlocks(), live_before) << "allocations left behind";
}

INSTANTIATE_TEST_SUITE_P(BothTags, ReportFailureTest,
                         ::testing::Combine(::testing::Values(Tag::kMoments, Tag::kSpread),
                                            ::testing::ValuesIn(kReportFailureCases)),
                         TagAndCaseName<ReportFailureCase>);

// A report call that returns, although it must raise: the call is over all the same,
// so the entry returns right after it, with nothing set and nothing left behind.
struct ReturningReportCase {
  const char* name;
  Trigger trigger;
  std::string last_call;  // as ReportCallName names it
};

void PrintTo(const ReturningReportCase& c, std::ostream* out) {
  *out << c.name;
}

const ReturningReportCase kReturningReportCases[] = {
    {"ValidationReport", Trigger::kValidation, "validation"},
    {"UnexpectedErrorReport", Trigger::kOtherException, "unexpected"},
    {"HandBack", Trigger::kServerException, "hand-back"},
};

class ReturningReportTest : public ::testing::TestWithParam<std::tuple<Tag, ReturningReportCase>> {
};

TEST_P(ReturningReportTest, EntryReturnsRightAfterTheReportCall) {
  const cfxtest::PluginUnderTest& plugin = cfxtest::PluginFor(std::get<0>(GetParam()));
  const ReturningReportCase& c = std::get<1>(GetParam());
  const ProcessTagRequestFunction entry = plugin.entry();  // loaded before counting
  const std::int64_t live_before = cfxtest::LiveAllocationBlocks();
  {
    const StandinTable table = cfxtest::PriceTable();
    StandinRequest server;
    FaultyRequest request(server);
    SetUpCallFor(c.trigger, server, table);
    request.ReturnFromThrowException(true);
    request.ReturnFromReThrowException(true);
    request.RecordCalls(true);
    request.SetOperationHook([&](Operation operation, long long) {
      if (operation != Operation::kGetData) return;
      if (c.trigger == Trigger::kOtherException) throw std::bad_alloc();
      if (c.trigger == Trigger::kServerException) {
        server.RaiseServerException("Server", "Injected in GetData");
      }
    });

    const Escaped escaped = CallCatching(entry, request);

    EXPECT_EQ(escaped.kind, Escaped::Kind::kReturned);
    ASSERT_FALSE(request.calls().empty());
    EXPECT_EQ(ReportCallName(request.calls().back(), plugin), c.last_call)
        << "the last call: " << request.calls().back();
    int report_calls = 0;
    for (const std::string& call : request.calls()) {
      if (!ReportCallName(call, plugin).empty()) ++report_calls;
    }
    EXPECT_EQ(report_calls, 1);
    EXPECT_TRUE(server.output().empty());
  }
  EXPECT_EQ(cfxtest::LiveAllocationBlocks(), live_before) << "allocations left behind";
}

INSTANTIATE_TEST_SUITE_P(BothTags, ReturningReportTest,
                         ::testing::Combine(::testing::Values(Tag::kMoments, Tag::kSpread),
                                            ::testing::ValuesIn(kReturningReportCases)),
                         TagAndCaseName<ReturningReportCase>);

// The typical call (PRICE 10, 20, null, 30) under a row count that changes. The first
// pass is told of two rows (three answers), the second of all four: count 2, mean 15,
// and the second pass adds row 4's 30 too: (25 + 25 + 225) / 2 = 137.5.
TEST(ChangingRowCountTest, EachPassReadsTheRowsItIsToldOf) {
  const StandinTable table = cfxtest::PriceTable();
  for (const Tag tag : {Tag::kMoments, Tag::kSpread}) {
    StandinRequest server;
    FaultyRequest request(server);
    cfxtest::SetUpPriceCall(server, table);
    request.SetRowCountAnswers({2, 2, 2});
    const cfxstandin::TagCallOutcome outcome = request.Call(cfxtest::PluginFor(tag).entry());
    EXPECT_EQ(outcome.kind, cfxstandin::TagCallOutcome::Kind::kCompleted) << outcome.diagnostic;
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const Variables expected = tag == Tag::kSpread
                                   ? Variables{{"stats", "11.7260394"}}
                                   : Variables{{"stats.StandardDeviation", "11.7260394"},
                                               {"stats.Variance", "137.5"},
                                               {"stats.Mean", "15."},
                                               {"stats.Sum", "30."},
                                               {"stats.Count", "2."}};
    EXPECT_EQ(server.variables(), expected) << tag;
  }
}

// A count past the table's end makes the stand-in refuse the row, as a server would:
// its report comes back unchanged, right after the refused GetData.
TEST(ChangingRowCountTest, RowPastTheEndIsTheServersReport) {
  const StandinTable table = cfxtest::PriceTable();
  for (const Tag tag : {Tag::kMoments, Tag::kSpread}) {
    StandinRequest server;
    FaultyRequest request(server);
    cfxtest::SetUpPriceCall(server, table);
    request.SetRowCountAnswers({5, 5, 5, 5, 5});
    request.RecordCalls(true);
    const cfxstandin::TagCallOutcome outcome = request.Call(cfxtest::PluginFor(tag).entry());
    EXPECT_EQ(outcome.kind, cfxstandin::TagCallOutcome::Kind::kReport) << tag;
    EXPECT_EQ(outcome.title, cfxstandin::kStandinReportTitle);
    EXPECT_TRUE(outcome.handed_back);
    ASSERT_GE(request.calls().size(), 2u);
    EXPECT_EQ(request.calls().end()[-2], "GetData(5, 2)");
    EXPECT_TRUE(server.variables().empty());
  }
}

class NullAnswerTest : public ::testing::TestWithParam<Tag> {
 protected:
  const cfxtest::PluginUnderTest& plugin() const { return cfxtest::PluginFor(GetParam()); }
};

// The typical call with its null cell handed as a null pointer: the same call.
TEST_P(NullAnswerTest, NullCellTextIsAnEmptyCell) {
  const StandinTable table = cfxtest::PriceTable();
  StandinRequest server;
  FaultyRequest request(server);
  cfxtest::SetUpPriceCall(server, table);
  request.AnswerNullForNullCells(true);
  const cfxstandin::TagCallOutcome outcome = request.Call(plugin().entry());
  EXPECT_EQ(outcome.kind, cfxstandin::TagCallOutcome::Kind::kCompleted) << outcome.diagnostic;
  EXPECT_EQ(cfxtest::Describe(server.output()),
            cfxtest::Describe(cfxtest::PriceCallOutput(GetParam())));
}

// A null column set is the server's fault: the unexpected-error report, right after it.
TEST_P(NullAnswerTest, NullColumnSetEndsWithTheUnexpectedErrorReport) {
  const ProcessTagRequestFunction entry = plugin().entry();  // loaded before counting
  const std::int64_t live_before = cfxtest::LiveAllocationBlocks();
  {
    const StandinTable table = cfxtest::PriceTable();
    StandinRequest server;
    FaultyRequest request(server);
    cfxtest::SetUpPriceCall(server, table);
    request.AnswerNullForColumns(true);
    request.RecordCalls(true);
    const cfxstandin::TagCallOutcome outcome = request.Call(entry);
    EXPECT_EQ(outcome.kind, cfxstandin::TagCallOutcome::Kind::kReport) << outcome.diagnostic;
    EXPECT_EQ(outcome.title, plugin().unexpected_title);
    EXPECT_EQ(outcome.diagnostic, kUnexpectedDiagnostic);
    ASSERT_GE(request.calls().size(), 2u);
    EXPECT_EQ(request.calls().end()[-2], "GetColumns()");
    EXPECT_EQ(ReportCallName(request.calls().back(), plugin()), "unexpected");
    EXPECT_TRUE(server.output().empty());
  }
  EXPECT_EQ(cfxtest::LiveAllocationBlocks(), live_before) << "allocations left behind";
}

INSTANTIATE_TEST_SUITE_P(BothTags, NullAnswerTest, ::testing::Values(Tag::kMoments, Tag::kSpread),
                         ::testing::PrintToStringParamName());

}  // namespace
