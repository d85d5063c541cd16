// Both plug-ins, loaded from their built libraries, against strict mocks of the server:
// the complete call sequence of a typical use, each plug-in's titles, and where
// publishing stops on a failure. The plug-ins differ only in their data below.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "entry_call.h"
#include "host_mocks.h"
#include "plugin_entry.h"
#include "plugin_library.h"

namespace cfxtest {
namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::StrictMock;
using ::testing::Throw;

using Published = std::pair<const char*, const char*>;  // variable name, text

// Each plug-in's entry, from its library loaded on first use and kept for the run, as a
// server keeps it loaded.
ProcessTagRequestFunction MomentsEntry() {
  static const cfxstandin::PluginLibrary library(CFX_MOMENTS_PLUGIN);
  return library.entry();
}

ProcessTagRequestFunction SpreadEntry() {
  static const cfxstandin::PluginLibrary library(CFX_SPREAD_PLUGIN);
  return library.entry();
}

struct PluginCase {
  const char* name;
  ProcessTagRequestFunction (*entry)();
  const char* variable;  // the VARIABLE attribute of every call
  const char* validation_title;
  const char* unexpected_title;
  // What the typical call over 10, 20, empty, 30 sets, in order.
  std::vector<Published> published;
  // The SetVariable that fails in the failure tests: one after the first where there is
  // one, so that the tests also show that publishing stops there.
  std::size_t failing_publish;
};

void PrintTo(const PluginCase& c, std::ostream* out) {
  *out << c.name;
}

const PluginCase kPlugins[] = {
    {"Moments",
     MomentsEntry,
     "stats",
     "Error in CFX_Moments Tag",
     "Error occurred in tag CFX_Moments",
     {{"stats.StandardDeviation", "8.164965809"},
      {"stats.Variance", "66.66666667"},
      {"stats.Mean", "20."},
      {"stats.Sum", "60."},
      {"stats.Count", "3."}},
     1},
    // The unexpected title spells the tag name in capitals.
    {"Spread",
     SpreadEntry,
     "sd",
     "Error in CFX_Spread Tag",
     "Error occurred in tag CFX_SPREAD",
     {{"sd", "8.164965809"}},
     0},
};

class PluginCallTest : public ::testing::TestWithParam<PluginCase> {
 protected:
  static constexpr int kPriceColumn = 2;

  // The calls of validation up to the column lookup, which gives column.
  void ExpectValidation(const char* column_name, int column) {
    EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(1));
    EXPECT_CALL(request_, GetAttribute(StrEq("VARIABLE"))).WillOnce(Return(plugin().variable));
    EXPECT_CALL(request_, AttributeExists(StrEq("COLUMN"))).WillOnce(Return(1));
    EXPECT_CALL(request_, GetAttribute(StrEq("COLUMN"))).WillOnce(Return(column_name));
    EXPECT_CALL(request_, GetQuery()).WillOnce(Return(&query_));
    EXPECT_CALL(query_, GetColumns()).WillOnce(Return(&columns_));
    EXPECT_CALL(columns_, GetIndexForString(StrEq(column_name))).WillOnce(Return(column));
  }

  enum class Pass { kFirstWithDebug, kFirstWithoutDebug, kSecond };

  // One pass over 10, 20, empty, 30: the row count before every row and at the end.
  // The first pass asks Debug for row 3 and, when it answers true, writes one line.
  void ExpectPass(Pass pass) {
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

  // A passing validation and both passes, without debug output.
  void ExpectScan() {
    ExpectValidation("PRICE", kPriceColumn);
    ExpectPass(Pass::kFirstWithoutDebug);
    ExpectPass(Pass::kSecond);
  }

  // The SetVariable calls up to the failing one, which takes the action given.
  template <typename Action>
  void ExpectPublishingToFail(Action action) {
    const std::vector<Published>& published = plugin().published;
    for (std::size_t i = 0; i < plugin().failing_publish; ++i) {
      EXPECT_CALL(request_, SetVariable(StrEq(published[i].first), StrEq(published[i].second)));
    }
    const Published& failing = published[plugin().failing_publish];
    EXPECT_CALL(request_, SetVariable(StrEq(failing.first), StrEq(failing.second)))
        .WillOnce(action);
  }

  // The report of a failed check: raised by ThrowException, handed back unchanged.
  void ExpectValidationReport(const char* diagnostic) {
    EXPECT_CALL(request_, ThrowException(StrEq(plugin().validation_title), StrEq(diagnostic)))
        .WillOnce(Throw(server_exception()));
    EXPECT_CALL(request_, ReThrowException(server_exception())).WillOnce(Throw(server_exception()));
  }

  // The report of an unexpected failure: raised by the guard after the step failed.
  void ExpectUnexpectedReport() {
    EXPECT_CALL(request_, ThrowException(StrEq(plugin().unexpected_title),
                                         StrEq("Unexpected error occurred while processing tag.")))
        .WillOnce(Throw(server_exception()));
  }

  // Calls the plug-in's entry as the server does.
  CCFXException* CallTag() {
    const ProcessTagRequestFunction entry = plugin().entry();
    return cfxstandin::CallEntry(entry, request_).exception;
  }

  const PluginCase& plugin() const { return GetParam(); }
  CCFXException* server_exception() { return &exception_; }

  StrictMock<MockRequest> request_;
  StrictMock<MockQuery> query_;
  StrictMock<MockStringSet> columns_;
  FakeServerException exception_;
};

TEST_P(PluginCallTest, PriceColumnWithDebugMakesExactlyTheseCalls) {
  InSequence in_order;
  ExpectValidation("PRICE", kPriceColumn);
  ExpectPass(Pass::kFirstWithDebug);
  ExpectPass(Pass::kSecond);
  for (const Published& variable : plugin().published) {
    EXPECT_CALL(request_, SetVariable(StrEq(variable.first), StrEq(variable.second)));
  }
  EXPECT_EQ(CallTag(), nullptr);
}

TEST_P(PluginCallTest, MissingVariableIsReportedWithTheValidationTitle) {
  InSequence in_order;
  EXPECT_CALL(request_, AttributeExists(StrEq("VARIABLE"))).WillOnce(Return(0));
  ExpectValidationReport("No VARIABLE attribute specified.");
  EXPECT_EQ(CallTag(), server_exception());
}

TEST_P(PluginCallTest, UnknownColumnIsReportedWithTheValidationTitle) {
  InSequence in_order;
  ExpectValidation("COST", CFX_STRING_NOT_FOUND);
  ExpectValidationReport("The COLUMN attribute does not match up to a column in the query.");
  EXPECT_EQ(CallTag(), server_exception());
}

// Publishing stops at the failing SetVariable; what was set before stays set.
TEST_P(PluginCallTest, ServerExceptionInSetVariableReachesTheServerUnchanged) {
  InSequence in_order;
  ExpectScan();
  ExpectPublishingToFail(Throw(server_exception()));
  EXPECT_CALL(request_, ReThrowException(server_exception())).WillOnce(Throw(server_exception()));
  EXPECT_EQ(CallTag(), server_exception());
}

TEST_P(PluginCallTest, OtherFailureInTheScanIsReportedWithTheUnexpectedTitle) {
  InSequence in_order;
  ExpectValidation("PRICE", kPriceColumn);
  EXPECT_CALL(query_, GetRowCount()).WillOnce(Return(4));
  EXPECT_CALL(query_, GetData(1, kPriceColumn)).WillOnce(Throw(std::bad_alloc()));
  ExpectUnexpectedReport();
  EXPECT_EQ(CallTag(), server_exception());
}

TEST_P(PluginCallTest, OtherFailureInSetVariableIsReportedWithTheUnexpectedTitle) {
  InSequence in_order;
  ExpectScan();
  ExpectPublishingToFail(Throw(std::bad_alloc()));
  ExpectUnexpectedReport();
  EXPECT_EQ(CallTag(), server_exception());
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginCallTest, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<PluginCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cfxtest
