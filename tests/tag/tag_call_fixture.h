// Strict mocks of one tag call and the expectations both plug-ins share: validation,
// and the two passes over the column 10, 20, empty, 30.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_mocks.h"
#include "plugin_entry.h"

namespace cfxtest {

class TagCallTest : public ::testing::Test {
 protected:
  static constexpr int kPriceColumn = 2;

  // The six validation calls of a call that passes, with the column at kPriceColumn.
  void ExpectValidation(const char* variable, const char* column) {
    using ::testing::Return;
    using ::testing::StrEq;
    EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
    EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return(variable));
    EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(1));
    EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return(column));
    EXPECT_CALL(request_, GetQuery()).WillOnce(Return(&query_));
    EXPECT_CALL(query_, GetColumns()).WillOnce(Return(&columns_));
    EXPECT_CALL(columns_, GetIndexForString(StrEq(column))).WillOnce(Return(kPriceColumn));
  }

  enum class Pass { kFirstWithDebug, kFirstWithoutDebug, kSecond };

  // One pass over 10, 20, empty, 30: the row count before every row and at the end.
  // The first pass asks Debug for row 3 and, when it answers true, writes one line.
  void ExpectPass(Pass pass) {
    using ::testing::Return;
    using ::testing::StrEq;
    static const char* const kCells[] = {"10", "20", "", "30"};
    for (int row = 1; row <= 4; ++row) {
      EXPECT_CALL(query_, GetRowCount()).WillOnce(Return(4));
      EXPECT_CALL(query_, GetData(row, kPriceColumn)).WillOnce(Return(kCells[row - 1]));
      if (row == 3 && pass != Pass::kSecond) {
        const bool debug = pass == Pass::kFirstWithDebug;
        EXPECT_CALL(request_, Debug()).WillOnce(Return(debug ? 1 : 0));
        if (debug) {
          EXPECT_CALL(request_, WriteDebug(StrEq("Skipping row 3 because value is empty/NULL.")));
        }
      }
    }
    EXPECT_CALL(query_, GetRowCount()).WillOnce(Return(4));
  }

  // The report of a failed check: raised by ThrowException, handed back unchanged.
  void ExpectValidationReport(const char* title, const char* diagnostic) {
    using ::testing::StrEq;
    using ::testing::Throw;
    EXPECT_CALL(request_, ThrowException(StrEq(title), StrEq(diagnostic)))
        .WillOnce(Throw(server_exception()));
    EXPECT_CALL(request_, ReThrowException(server_exception())).WillOnce(Throw(server_exception()));
  }

  // The report of an unexpected failure: raised by the guard after the step failed.
  void ExpectUnexpectedReport(const char* title) {
    using ::testing::StrEq;
    using ::testing::Throw;
    EXPECT_CALL(request_, ThrowException(StrEq(title),
                                         StrEq("Unexpected error occurred while processing tag.")))
        .WillOnce(Throw(server_exception()));
  }

  // Calls the plug-in's entry as the server does.
  CCFXException* CallTag() {
    return CaughtServerException([&] { ProcessTagRequest(&request_); });
  }

  CCFXException* server_exception() { return &exception_; }

  ::testing::StrictMock<MockRequest> request_;
  ::testing::StrictMock<MockQuery> query_;
  ::testing::StrictMock<MockStringSet> columns_;
  FakeServerException exception_;
};

}  // namespace cfxtest
