// The request frame: the order of its server calls, each validation report, and the
// guard's handling of server and other exceptions.
#include "tag_request_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <string>

#include "host_mocks.h"

namespace cfxtest {
namespace {

using cfxstats::RunTagRequest;
using cfxstats::TagIdentity;
using cfxstats::TagInputs;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::StrictMock;
using ::testing::Throw;

constexpr TagIdentity kIdentity = {"Validation title", "Unexpected title"};

// What the tag step saw, for the one test fixture at a time that uses it.
TagInputs g_seen_inputs;
int g_step_calls = 0;

void RecordingStep(CCFXRequest&, const TagInputs& inputs) {
  g_seen_inputs = inputs;
  ++g_step_calls;
}

void StepThatMustNotRun(CCFXRequest&, const TagInputs&) {
  ADD_FAILURE() << "tag step ran";
}

class TagRequestFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen_inputs = TagInputs{};
    g_step_calls = 0;
  }

  // The report the server raises: ThrowException throws our exception, and the guard
  // must hand exactly that pointer back through ReThrowException.
  void ExpectReport(const char* title, const char* diagnostic) {
    EXPECT_CALL(request_, ThrowException(StrEq(title), StrEq(diagnostic)))
        .WillOnce(Throw(server_exception()));
    EXPECT_CALL(request_, ReThrowException(server_exception())).WillOnce(Throw(server_exception()));
  }

  // The unexpected-error report is raised by the guard itself, after the failed step:
  // it leaves the entry directly, with no ReThrowException.
  void ExpectUnexpectedReport() {
    EXPECT_CALL(request_, ThrowException(StrEq("Unexpected title"),
                                         StrEq("Unexpected error occurred while processing tag.")))
        .WillOnce(Throw(server_exception()));
  }

  CCFXException* Run(cfxstats::TagStep step) {
    return CaughtServerException([&] { RunTagRequest(request_, kIdentity, step); });
  }

  CCFXException* server_exception() { return &exception_; }

  StrictMock<MockRequest> request_;
  StrictMock<MockQuery> query_;
  StrictMock<MockStringSet> columns_;
  FakeServerException exception_;
};

// Validation with check k failing and every check before it passing: 1 the VARIABLE
// attribute, 2 the COLUMN attribute, 3 the query, 4 the column among the query's
// columns. The mocks are strict, so nothing after the failing check may be asked: with
// neither attribute only VARIABLE is asked about, the query is not asked for when
// COLUMN is missing, and an unknown column is reported without a look at the rows.
struct FailingCheck {
  const char* name;
  int k;
  const char* diagnostic;
};

void PrintTo(const FailingCheck& check, std::ostream* out) {
  *out << check.name;
}

const FailingCheck kFailingChecks[] = {
    {"NoVariable", 1, "No VARIABLE attribute specified."},
    {"NoColumn", 2, "No COLUMN attribute specified."},
    {"NoQuery", 3, "No QUERY provided."},
    {"UnknownColumn", 4, "The COLUMN attribute does not match up to a column in the query."},
};

class FailsAtCheckTest : public TagRequestFrameTest,
                         public ::testing::WithParamInterface<FailingCheck> {
 protected:
  void ExpectChecksUpToTheFailingOne() {
    const int k = GetParam().k;
    EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(k == 1 ? 0 : 1));
    if (k == 1) return;
    EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return("v"));
    EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(k == 2 ? 0 : 1));
    if (k == 2) return;
    EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return("NOPE"));
    EXPECT_CALL(request_, GetQuery()).WillOnce(Return(k == 3 ? nullptr : &query_));
    if (k == 3) return;
    EXPECT_CALL(query_, GetColumns()).WillOnce(Return(&columns_));
    EXPECT_CALL(columns_, GetIndexForString(StrEq("NOPE"))).WillOnce(Return(CFX_STRING_NOT_FOUND));
  }
};

TEST_P(FailsAtCheckTest, ReportsWithTheValidationTitle) {
  InSequence in_order;
  ExpectChecksUpToTheFailingOne();
  ExpectReport("Validation title", GetParam().diagnostic);
  EXPECT_EQ(Run(StepThatMustNotRun), server_exception());
}

// A server whose ThrowException returns breaks its own rule; the frame must still not
// go on with inputs that failed a check (a null query, for one), nor report the same
// call twice.
TEST_P(FailsAtCheckTest, ReportThatReturnsEndsTheCallQuietly) {
  InSequence in_order;
  ExpectChecksUpToTheFailingOne();
  EXPECT_CALL(request_, ThrowException(StrEq("Validation title"), StrEq(GetParam().diagnostic)));
  EXPECT_EQ(Run(StepThatMustNotRun), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Checks, FailsAtCheckTest, ::testing::ValuesIn(kFailingChecks),
                         [](const ::testing::TestParamInfo<FailingCheck>& info) {
                           return std::string(info.param.name);
                         });

// An empty variable name passes, the attribute texts go on untouched (the column name
// to the string set, the variable name to the step), and the step gets the position.
TEST_F(TagRequestFrameTest, ValidInputsReachTheTagStepUnchanged) {
  static const char kVariable[] = "";
  static const char kColumn[] = " price ";
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return(kVariable));
  EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(7));  // any non-zero
  EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return(kColumn));
  EXPECT_CALL(request_, GetQuery()).WillOnce(Return(&query_));
  EXPECT_CALL(query_, GetColumns()).WillOnce(Return(&columns_));
  EXPECT_CALL(columns_, GetIndexForString(kColumn)).WillOnce(Return(2));

  EXPECT_EQ(Run(RecordingStep), nullptr);
  EXPECT_EQ(g_step_calls, 1);
  EXPECT_EQ(g_seen_inputs.variable_name, kVariable);
  EXPECT_EQ(g_seen_inputs.query, &query_);
  EXPECT_EQ(g_seen_inputs.column, 2);
}

class GuardTest : public TagRequestFrameTest {
 protected:
  void ExpectValidCall() {
    EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
    EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return("v"));
    EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(1));
    EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return("C"));
    EXPECT_CALL(request_, GetQuery()).WillOnce(Return(&query_));
    EXPECT_CALL(query_, GetColumns()).WillOnce(Return(&columns_));
    EXPECT_CALL(columns_, GetIndexForString(StrEq("C"))).WillOnce(Return(1));
  }
};

void StepThatSetsAVariable(CCFXRequest& request, const TagInputs&) {
  request.SetVariable("v", "1.");
}

TEST_F(GuardTest, ServerExceptionFromTheTagStepIsHandedBackUnchanged) {
  InSequence in_order;
  ExpectValidCall();
  EXPECT_CALL(request_, SetVariable(StrEq("v"), StrEq("1."))).WillOnce(Throw(server_exception()));
  EXPECT_CALL(request_, ReThrowException(server_exception())).WillOnce(Throw(server_exception()));
  EXPECT_EQ(Run(StepThatSetsAVariable), server_exception());
}

TEST_F(GuardTest, OtherExceptionsBecomeTheUnexpectedErrorReport) {
  InSequence in_order;
  ExpectValidCall();
  EXPECT_CALL(request_, SetVariable(StrEq("v"), StrEq("1."))).WillOnce(Throw(std::bad_alloc()));
  ExpectUnexpectedReport();
  EXPECT_EQ(Run(StepThatSetsAVariable), server_exception());
}

TEST_F(GuardTest, ExceptionsOfAnyTypeBecomeTheUnexpectedErrorReport) {
  InSequence in_order;
  ExpectValidCall();
  EXPECT_CALL(request_, SetVariable(StrEq("v"), StrEq("1."))).WillOnce(Throw(42));
  ExpectUnexpectedReport();
  EXPECT_EQ(Run(StepThatSetsAVariable), server_exception());
}

}  // namespace
}  // namespace cfxtest
