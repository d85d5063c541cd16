// CFX_Spread against strict mocks of the server: the same calls as CFX_Moments up to
// the end of the second pass, then one SetVariable; its own titles.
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

using SpreadCallTest = TagCallTest;

TEST_F(SpreadCallTest, PriceColumnWithDebugMakesExactlyTheseCalls) {
  // While this object lives, expectations must be met in the order they are set, including those
  // set inside the helpers.
  InSequence in_order;
  ExpectValidation("sd", "PRICE");
  ExpectPass(Pass::kFirstWithDebug);
  ExpectPass(Pass::kSecond);
  EXPECT_CALL(request_, SetVariable(StrEq("sd"), StrEq("8.164965809")));
  // Null means that no exception came out of the tag.
  EXPECT_EQ(CallTag(), nullptr);
}

TEST_F(SpreadCallTest, UnknownColumnIsReportedWithTheValidationTitle) {
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return("sd"));
  EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(1));
  EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return("COST"));
  EXPECT_CALL(request_, GetQuery()).WillOnce(Return(&query_));
  EXPECT_CALL(query_, GetColumns()).WillOnce(Return(&columns_));
  // The lookup fails before any row is read, so no pass is expected.
  EXPECT_CALL(columns_, GetIndexForString(StrEq("COST"))).WillOnce(Return(CFX_STRING_NOT_FOUND));
  ExpectValidationReport("Error in CFX_Spread Tag",
                         "The COLUMN attribute does not match up to a column in the query.");
  // The report itself ends in the server's exception, which is what leaves the tag.
  EXPECT_EQ(CallTag(), server_exception());
}

TEST_F(SpreadCallTest, ServerExceptionInSetVariableReachesTheServerUnchanged) {
  InSequence in_order;
  ExpectValidation("sd", "PRICE");
  ExpectPass(Pass::kFirstWithoutDebug);
  ExpectPass(Pass::kSecond);
  EXPECT_CALL(request_, SetVariable(StrEq("sd"), StrEq("8.164965809")))
      .WillOnce(Throw(server_exception()));
  // The tag must hand the caught pointer back through ReThrowException, which throws it again. No
  // report is expected, since one would replace the server's own error.
  EXPECT_CALL(request_, ReThrowException(server_exception())).WillOnce(Throw(server_exception()));
  EXPECT_EQ(CallTag(), server_exception());
}

// The unexpected title spells the tag name in capitals.
TEST_F(SpreadCallTest, OtherFailureIsReportedWithTheUnexpectedTitle) {
  InSequence in_order;
  ExpectValidation("sd", "PRICE");
  ExpectPass(Pass::kFirstWithoutDebug);
  ExpectPass(Pass::kSecond);
  // This is not the server's exception, so it must take the reporting path and not
  // ReThrowException.
  EXPECT_CALL(request_, SetVariable(StrEq("sd"), StrEq("8.164965809")))
      .WillOnce(Throw(std::bad_alloc()));
  ExpectUnexpectedReport("Error occurred in tag CFX_SPREAD");
  // The caller still sees the server's exception, raised by the report, and never the bad_alloc.
  EXPECT_EQ(CallTag(), server_exception());
}

}  // namespace
}  // namespace cfxtest
