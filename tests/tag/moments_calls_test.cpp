// CFX_Moments against strict mocks of the server: the complete call sequence of a
// typical use, its titles, and where publishing stops on a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include "tag_call_fixture.h"

namespace cfxtest {
namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::Throw;

using MomentsCallTest = TagCallTest;

TEST_F(MomentsCallTest, PriceColumnWithDebugMakesExactlyTheseCalls) {
  // While this object is in scope, the expectations declared must be met in exactly the order they
  // are written.
  InSequence in_order;
  ExpectValidation("stats", "PRICE");
  ExpectPass(Pass::kFirstWithDebug);
  ExpectPass(Pass::kSecond);
  // The cells 10, 20 and 30 have squared deviations of 200 in total, and 200 / 3 gives the
  // variance below and this root.
  EXPECT_CALL(request_, SetVariable(StrEq("stats.StandardDeviation"), StrEq("8.164965809")));
  EXPECT_CALL(request_, SetVariable(StrEq("stats.Variance"), StrEq("66.66666667")));
  EXPECT_CALL(request_, SetVariable(StrEq("stats.Mean"), StrEq("20.")));
  EXPECT_CALL(request_, SetVariable(StrEq("stats.Sum"), StrEq("60.")));
  EXPECT_CALL(request_, SetVariable(StrEq("stats.Count"), StrEq("3.")));
  // A null result means that no server exception left the tag.
  EXPECT_EQ(CallTag(), nullptr);
}

TEST_F(MomentsCallTest, MissingVariableIsReportedWithTheValidationTitle) {
  InSequence in_order;
  // The answer 0 ends validation at once, so neither GetAttribute nor any query call is expected.
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(0));
  ExpectValidationReport("Error in CFX_Moments Tag", "No VARIABLE attribute specified.");
  EXPECT_EQ(CallTag(), server_exception());
}

// Publishing stops at the failing SetVariable; what was set before stays set.
TEST_F(MomentsCallTest, ServerExceptionInSetVariableReachesTheServerUnchanged) {
  InSequence in_order;
  ExpectValidation("stats", "PRICE");
  ExpectPass(Pass::kFirstWithoutDebug);
  ExpectPass(Pass::kSecond);
  EXPECT_CALL(request_, SetVariable(StrEq("stats.StandardDeviation"), StrEq("8.164965809")));
  // The second of five variables fails, so none of Mean, Sum and Count is expected afterwards.
  EXPECT_CALL(request_, SetVariable(StrEq("stats.Variance"), StrEq("66.66666667")))
      .WillOnce(Throw(server_exception()));
  // The tag must hand back the same exception pointer it caught. The mock throws it again, and
  // that is how it reaches the caller.
  EXPECT_CALL(request_, ReThrowException(server_exception())).WillOnce(Throw(server_exception()));
  EXPECT_EQ(CallTag(), server_exception());
}

TEST_F(MomentsCallTest, OtherFailureIsReportedWithTheUnexpectedTitle) {
  InSequence in_order;
  ExpectValidation("stats", "PRICE");
  EXPECT_CALL(query_, GetRowCount()).WillOnce(Return(4));
  // The first cell read fails with an exception that is not the server's, so the tag raises a
  // report of its own instead of passing it on.
  EXPECT_CALL(query_, GetData(1, kPriceColumn)).WillOnce(Throw(std::bad_alloc()));
  ExpectUnexpectedReport("Error occurred in tag CFX_Moments");
  EXPECT_EQ(CallTag(), server_exception());
}

}  // namespace
}  // namespace cfxtest
