// The request frame: the order of its server calls, each validation report, and the
// guard's handling of server and other exceptions.
#include "tag_request_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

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

TEST_F(TagRequestFrameTest, NeitherAttributeReportsOnlyTheMissingVariable) {
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(0));
  ExpectReport("Validation title", "No VARIABLE attribute specified.");
  EXPECT_EQ(Run(StepThatMustNotRun), server_exception());
}

TEST_F(TagRequestFrameTest, MissingColumnIsReportedBeforeTheQueryIsAskedFor) {
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return("v"));
  EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(0));
  ExpectReport("Validation title", "No COLUMN attribute specified.");
  EXPECT_EQ(Run(StepThatMustNotRun), server_exception());
}

TEST_F(TagRequestFrameTest, MissingQueryIsReported) {
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return("v"));
  EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return("PRICE"));
  EXPECT_CALL(request_, GetQuery()).WillOnce(Return(nullptr));
  ExpectReport("Validation title", "No QUERY provided.");
  EXPECT_EQ(Run(StepThatMustNotRun), server_exception());
}

// The query is never asked for its rows before the column is found, so a query
// without rows gets the column report too.
TEST_F(TagRequestFrameTest, UnknownColumnIsReportedWithoutLookingAtRows) {
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return("v"));
  EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return("NOPE"));
  EXPECT_CALL(request_, GetQuery()).WillOnce(Return(&query_));
  EXPECT_CALL(query_, GetColumns()).WillOnce(Return(&columns_));
  EXPECT_CALL(columns_, GetIndexForString(StrEq("NOPE"))).WillOnce(Return(CFX_STRING_NOT_FOUND));
  ExpectReport("Validation title",
               "The COLUMN attribute does not match up to a column in the query.");
  EXPECT_EQ(Run(StepThatMustNotRun), server_exception());
}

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

// A server whose ThrowException returns breaks its own rule; the frame must still not
// go on with inputs that failed a check, nor report the same call twice.
TEST_F(TagRequestFrameTest, ReportThatReturnsEndsTheCallQuietly) {
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(0));
  EXPECT_CALL(request_,
              ThrowException(StrEq("Validation title"), StrEq("No VARIABLE attribute specified.")));
  EXPECT_EQ(Run(StepThatMustNotRun), nullptr);
}

}  // namespace
}  // namespace cfxtest
