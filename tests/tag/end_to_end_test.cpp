// Both plug-ins loaded from their built libraries and called through the stand-in
// server, as the server calls them: the server's exception type crosses from the
// server (this executable) into the plug-in and back.
#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "faulty_request.h"
#include "plugin_library.h"
#include "standin_request.h"
#include "standin_table.h"

namespace cfxtest {
namespace {

using cfxstandin::FaultyRequest;
using cfxstandin::Operation;
using cfxstandin::PluginLibrary;
using cfxstandin::StandinCell;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxstandin::TagCallOutcome;
using Variables = std::vector<std::pair<std::string, std::string>>;

// The static library is loaded on the first call and kept for the rest of the run, so every test
// that calls this shares one loaded copy and the returned entry pointer stays usable from test to
// test.
ProcessTagRequestFunction Moments() {
  static const PluginLibrary library(CFX_MOMENTS_PLUGIN);
  return library.entry();
}

// Same lifetime as in Moments, but a separate library with its own entry point.
ProcessTagRequestFunction Spread() {
  static const PluginLibrary library(CFX_SPREAD_PLUGIN);
  return library.entry();
}

// A table with an ITEM column and a PRICE column holding the given cells.
StandinTable PriceTable(const std::vector<StandinCell>& prices) {
  // PRICE is the second column and columns count from 1, which is why the recorded calls read
  // GetData(row, 2). ITEM is filler that no tag call here asks for.
  StandinTable table({"ITEM", "PRICE"});
  for (const StandinCell& price : prices) table.AddRow({std::string("item"), price});
  return table;
}

// The empty cell is left out of the count, so the sum is 60, the mean 20 and the squared
// deviations 100, 0 and 100. Their total of 200 is divided by the count 3, not by the count minus
// one, which gives the variance 66.66666667 and its root 8.164965809.
const std::vector<StandinCell> kExamplePrices = {"10", "20", "", "30"};

// One tag call with VARIABLE and COLUMN=PRICE on the table.
struct TagCall {
  StandinRequest request;
  TagCallOutcome outcome;

  // The constructor makes the tag call itself, so a built TagCall is already finished and the
  // tests only read its request and outcome. The table goes in by address, so callers keep it in a
  // named local that outlives the call.
  TagCall(ProcessTagRequestFunction entry, const char* variable, const StandinTable& table,
          bool debug) {
    request.SetAttribute("VARIABLE", variable);
    request.SetAttribute("COLUMN", "PRICE");
    request.SetQuery(&table);
    request.SetDebug(debug);
    // This comes last because the tag reads the attributes, the query and the debug switch during
    // the call.
    outcome = request.Call(entry);
  }
};

// The pairs stand in the order in which the tag sets them. Tests compare whole vectors, so a
// changed order fails just as a changed value does. Values are compared as text, so a whole number
// needs its trailing point, as in "20.".
Variables MomentsVariables(const char* base, const char* sd, const char* variance, const char* mean,
                           const char* sum, const char* count) {
  // A std::string is needed for + to join the texts, since two character pointers cannot be added.
  const std::string b = base;
  return {{b + ".StandardDeviation", sd},
          {b + ".Variance", variance},
          {b + ".Mean", mean},
          {b + ".Sum", sum},
          {b + ".Count", count}};
}

TEST(EndToEndTest, MomentsOnThePriceExampleColumn) {
  const StandinTable table = PriceTable(kExamplePrices);
  TagCall call(Moments(), "stats", table, /*debug=*/true);
  EXPECT_EQ(call.outcome.kind, TagCallOutcome::Kind::kCompleted);
  EXPECT_EQ(call.request.variables(),
            MomentsVariables("stats", "8.164965809", "66.66666667", "20.", "60.", "3."));
  // Both passes over the column meet the empty row 3, but only the first reports it, so one line
  // is expected and not two.
  EXPECT_EQ(call.request.debug_lines(),
            std::vector<std::string>{"Skipping row 3 because value is empty/NULL."});
}

TEST(EndToEndTest, SpreadOnThePriceExampleColumn) {
  const StandinTable table = PriceTable(kExamplePrices);
  TagCall call(Spread(), "sd", table, /*debug=*/false);
  EXPECT_EQ(call.outcome.kind, TagCallOutcome::Kind::kCompleted);
  // Spread sets a single variable named by VARIABLE alone, without a suffix. Its value equals the
  // StandardDeviation that Moments gives for the same cells.
  EXPECT_EQ(call.request.variables(), (Variables{{"sd", "8.164965809"}}));
  EXPECT_TRUE(call.request.debug_lines().empty());
}

// The whole conversation across the library boundary, in order.
TEST(EndToEndTest, MomentsMakesExactlyTheseServerCalls) {
  const StandinTable table = PriceTable(kExamplePrices);
  StandinRequest request;
  request.SetAttribute("VARIABLE", "stats");
  request.SetAttribute("COLUMN", "PRICE");
  request.SetQuery(&table);
  request.SetDebug(true);
  // The tag is called through this wrapper, which notes each call, while the attributes and the
  // table set on the wrapped request still supply the answers.
  FaultyRequest recorded(request);
  recorded.RecordCalls(true);
  ASSERT_EQ(recorded.Call(Moments()).kind, TagCallOutcome::Kind::kCompleted);

  // Validation makes these seven calls before it touches a row. Each attribute is checked for
  // existence before it is read, and the column name is looked up only once the query is there.
  std::vector<std::string> expected = {
      R"(AttributeExists("VARIABLE"))",
      R"(GetAttribute("VARIABLE"))",
      R"(AttributeExists("COLUMN"))",
      R"(GetAttribute("COLUMN"))",
      "GetQuery()",
      "GetColumns()",
      R"(GetIndexForString("PRICE"))",
  };
  // The column is read twice, because deviations need the mean and that is known only after a full
  // pass. A pass over four rows takes 4 * 2 + 1 = 9 calls and the first pass two more. With 7
  // calls before and 5 after, the list has 32 entries.
  for (int pass = 1; pass <= 2; ++pass) {
    for (int row = 1; row <= 4; ++row) {
      expected.push_back("GetRowCount()");
      expected.push_back("GetData(" + std::to_string(row) + ", 2)");
      // Debug is asked only when a cell is skipped, and only in the first pass.
      if (pass == 1 && row == 3) {
        expected.push_back("Debug()");
        expected.push_back(R"(WriteDebug("Skipping row 3 because value is empty/NULL."))");
      }
    }
    // The row count is asked again before every row, so a fifth question is what ends a pass over
    // four rows.
    expected.push_back("GetRowCount()");
  }
  for (const auto& [name, value] :
       MomentsVariables("stats", "8.164965809", "66.66666667", "20.", "60.", "3.")) {
    expected.push_back("SetVariable(\"" + name + "\", \"" + value + "\")");
  }
  EXPECT_EQ(recorded.calls(), expected);
}

TEST(EndToEndTest, QueryWithoutRowsSetsZeros) {
  const StandinTable table = PriceTable({});
  TagCall moments(Moments(), "stats", table, /*debug=*/true);
  // With a count of 0 the results are plain zeros, not the NaN that dividing 0 by 0 would give.
  EXPECT_EQ(moments.request.variables(), MomentsVariables("stats", "0.", "0.", "0.", "0.", "0."));
  EXPECT_TRUE(moments.request.debug_lines().empty());
  TagCall spread(Spread(), "sd", table, /*debug=*/true);
  EXPECT_EQ(spread.request.variables(), (Variables{{"sd", "0."}}));
}

TEST(EndToEndTest, AllEmptyColumnWithDebugWritesEveryRowThenZeros) {
  // An empty cell and a null cell are skipped alike and reported with the same text.
  const StandinTable table = PriceTable({"", std::nullopt});
  TagCall call(Moments(), "stats", table, /*debug=*/true);
  const std::vector<cfxstandin::PageOutput>& output = call.request.output();
  // The output list holds debug lines and variables together in the order they were made, here two
  // lines and then five variables. The size is asserted because the checks below index into the
  // list.
  ASSERT_EQ(output.size(), 2u + 5u);
  EXPECT_EQ(output[0].text, "Skipping row 1 because value is empty/NULL.");
  EXPECT_EQ(output[1].text, "Skipping row 2 because value is empty/NULL.");
  EXPECT_EQ(call.request.variables(), MomentsVariables("stats", "0.", "0.", "0.", "0.", "0."));
  TagCall spread(Spread(), "sd", table, /*debug=*/false);
  EXPECT_EQ(spread.request.variables(), (Variables{{"sd", "0."}}));
}

TEST(EndToEndTest, SingleValueHasNoSpread) {
  // The mean is 42 and the only deviation 0, so the result is 0 / 1 = 0. A divisor of count minus
  // one would make it 0 / 0.
  const StandinTable table = PriceTable({"42"});
  TagCall call(Spread(), "sd", table, /*debug=*/false);
  EXPECT_EQ(call.request.variables(), (Variables{{"sd", "0."}}));
}

// Infinity minus infinity is the default NaN, published as "-1.#IND".
TEST(EndToEndTest, InfiniteCell) {
  // The text 1e999 is beyond the range of a double and is taken as infinity. Sum and mean are then
  // infinite, the deviation is NaN, and that carries into the variance and its root. Only the
  // count stays finite.
  const StandinTable table = PriceTable({"1e999"});
  TagCall call(Moments(), "m", table, /*debug=*/false);
  EXPECT_EQ(call.request.variables(),
            MomentsVariables("m", "-1.#IND", "-1.#IND", "1.#INF", "1.#INF", "1."));
}

TEST(EndToEndTest, SquaredDeviationsBeyondTheRange) {
  // Sum and mean are 0, but each squared deviation would be 1e400, above the largest double of
  // about 1.8e308. Adding positive infinities gives infinity and not NaN, so the variance and its
  // root are infinite.
  const StandinTable table = PriceTable({"1e200", "-1e200"});
  TagCall call(Moments(), "m", table, /*debug=*/false);
  EXPECT_EQ(call.request.variables(), MomentsVariables("m", "1.#INF", "1.#INF", "0.", "0.", "2."));
  TagCall spread(Spread(), "sd", table, /*debug=*/false);
  EXPECT_EQ(spread.request.variables(), (Variables{{"sd", "1.#INF"}}));
}

// Every NaN that the scan's arithmetic makes is published as "-1.#IND", on any CPU:
// opposite infinities (the sum is infinity minus infinity) and an infinite mean (its
// deviation from the infinite cell is).
TEST(EndToEndTest, UndefinedResultsOfInfiniteColumns) {
  struct Case {
    std::vector<StandinCell> prices;
    Variables moments;
    const char* spread;
  };
  // In the first case the sum is already NaN, so everything but the count is. In the second the
  // sum and mean are infinite. The cell 5 has an infinite squared deviation, but the infinite
  // cell's is NaN, and NaN plus infinity stays NaN.
  const Case cases[] = {
      {{"1e999", "-1e999"},
       MomentsVariables("m", "-1.#IND", "-1.#IND", "-1.#IND", "-1.#IND", "2."),
       "-1.#IND"},
      {{"1e999", "5"},
       MomentsVariables("m", "-1.#IND", "-1.#IND", "1.#INF", "1.#INF", "2."),
       "-1.#IND"},
  };
  for (const Case& c : cases) {
    // Both cells are dereferenced here, so each case needs two prices that are not null.
    SCOPED_TRACE(*c.prices[0] + ", " + *c.prices[1]);
    const StandinTable table = PriceTable(c.prices);
    TagCall moments(Moments(), "m", table, /*debug=*/false);
    EXPECT_EQ(moments.request.variables(), c.moments);
    TagCall spread(Spread(), "sd", table, /*debug=*/false);
    EXPECT_EQ(spread.request.variables(), (Variables{{"sd", c.spread}}));
  }
}

TEST(EndToEndTest, DebugAnswersThatChangeFromRowToRow) {
  const StandinTable table = PriceTable({"", "", "4", ""});
  StandinRequest request;
  request.SetAttribute("VARIABLE", "sd");
  request.SetAttribute("COLUMN", "PRICE");
  request.SetQuery(&table);
  FaultyRequest faulty(request);
  // Debug is asked once for each empty row, here rows 1, 2 and 4, and the answers are used in that
  // order. Row 3 holds a value and asks nothing. A tag that kept the first answer would write no
  // line at all.
  faulty.SetDebugAnswers({false, true, false});
  ASSERT_EQ(faulty.Call(Spread()).kind, TagCallOutcome::Kind::kCompleted);
  EXPECT_EQ(request.debug_lines(),
            std::vector<std::string>{"Skipping row 2 because value is empty/NULL."});
}

// The base name is used exactly as given, empty too; the column name matches without
// regard to case (the stand-in's rule, as the server's).
TEST(EndToEndTest, EmptyBaseNameAndColumnInOtherCase) {
  // The mean is 2 and the deviations are -1 and 1, so the variance is 2 / 2 = 1 and its root is 1
  // too.
  const StandinTable table = PriceTable({"1", "3"});
  StandinRequest request;
  request.SetAttribute("VARIABLE", "");
  request.SetAttribute("COLUMN", "price");
  request.SetQuery(&table);
  ASSERT_EQ(request.Call(Moments()).kind, TagCallOutcome::Kind::kCompleted);
  EXPECT_EQ(request.variables(), MomentsVariables("", "1.", "1.", "2.", "4.", "2."));
}

struct ReportCase {
  // This also becomes part of the test's name, so it must be unique among the cases and hold only
  // letters and digits.
  const char* name;
  // True calls CFX_Moments, false CFX_Spread.
  bool moments;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool with_query;
  const char* title;
  const char* diagnostic;
};

// Shown in test listings by its name instead of its bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
  *out << c.name;
}

class EndToEndReportTest : public ::testing::TestWithParam<ReportCase> {};

// Every report comes back to the server as the exception it raised, handed back by
// the plug-in with ReThrowException, and nothing is set.
TEST_P(EndToEndReportTest, ReportsWithTheTagsTitle) {
  const ReportCase& c = GetParam();
  const StandinTable table = PriceTable(kExamplePrices);
  StandinRequest request;
  for (const auto& [name, value] : c.attributes) request.SetAttribute(name, value);
  if (c.with_query) request.SetQuery(&table);
  const TagCallOutcome outcome = request.Call(c.moments ? Moments() : Spread());
  EXPECT_EQ(outcome.kind, TagCallOutcome::Kind::kReport);
  EXPECT_EQ(outcome.title, c.title);
  EXPECT_EQ(outcome.diagnostic, c.diagnostic);
  EXPECT_TRUE(outcome.handed_back);
  EXPECT_TRUE(request.output().empty());
}

// The cases also fix the order of the checks. With both attributes absent VARIABLE is reported,
// and with COLUMN and the query both absent COLUMN is.
INSTANTIATE_TEST_SUITE_P(
    Validation, EndToEndReportTest,
    ::testing::Values(ReportCase{"MomentsNoAttributes",
                                 true,
                                 {},
                                 true,
                                 "Error in CFX_Moments Tag",
                                 "No VARIABLE attribute specified."},
                      ReportCase{"SpreadNoColumnNoQuery",
                                 false,
                                 {{"VARIABLE", "sd"}},
                                 false,
                                 "Error in CFX_Spread Tag",
                                 "No COLUMN attribute specified."},
                      ReportCase{"MomentsNoQuery",
                                 true,
                                 {{"VARIABLE", "s"}, {"COLUMN", "PRICE"}},
                                 false,
                                 "Error in CFX_Moments Tag",
                                 "No QUERY provided."},
                      ReportCase{
                          "SpreadUnknownColumn",
                          false,
                          {{"VARIABLE", "sd"}, {"COLUMN", "COST"}},
                          true,
                          "Error in CFX_Spread Tag",
                          "The COLUMN attribute does not match up to a column in the query."}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// A server exception raised inside SetVariable: publishing stops there, the variables
// set before stay set, and the exception reaches the server unchanged.
TEST(EndToEndFailureTest, ServerExceptionFromSetVariable) {
  const StandinTable table = PriceTable(kExamplePrices);
  StandinRequest request;
  request.SetAttribute("VARIABLE", "stats");
  request.SetAttribute("COLUMN", "PRICE");
  request.SetQuery(&table);
  int set_variable_calls = 0;
  FaultyRequest faulty(request);
  faulty.SetOperationHook([&](Operation operation, long long) {
    // The count rises only for SetVariable because && skips the increment for other operations.
    // The third such call is for stats.Mean, and the hook throws before that variable is set, so
    // two remain.
    if (operation == Operation::kSetVariable && ++set_variable_calls == 3) {
      request.RaiseServerException("Page error", "The variable cannot be set.");
    }
  });
  const TagCallOutcome outcome = faulty.Call(Moments());
  EXPECT_EQ(outcome.kind, TagCallOutcome::Kind::kReport);
  EXPECT_EQ(outcome.title, "Page error");
  EXPECT_EQ(outcome.diagnostic, "The variable cannot be set.");
  EXPECT_TRUE(outcome.handed_back);
  EXPECT_EQ(request.variables(), (Variables{{"stats.StandardDeviation", "8.164965809"},
                                            {"stats.Variance", "66.66666667"}}));
}

// Any other exception, here an allocation failure in the server's GetData, becomes
// the tag's unexpected-error report.
TEST(EndToEndFailureTest, OtherExceptionsBecomeEachTagsUnexpectedReport) {
  const StandinTable table = PriceTable(kExamplePrices);
  // These titles differ from the validation titles, and the one for Spread spells the tag name in
  // capitals.
  for (const auto& [entry, title] : {std::pair{Moments(), "Error occurred in tag CFX_Moments"},
                                     std::pair{Spread(), "Error occurred in tag CFX_SPREAD"}}) {
    StandinRequest request;
    request.SetAttribute("VARIABLE", "v");
    request.SetAttribute("COLUMN", "PRICE");
    request.SetQuery(&table);
    FaultyRequest faulty(request);
    faulty.SetOperationHook([](Operation operation, long long) {
      // This fails the very first cell read, before anything is published, so the output must be
      // empty below.
      if (operation == Operation::kGetData) throw std::bad_alloc();
    });
    const TagCallOutcome outcome = faulty.Call(entry);
    EXPECT_EQ(outcome.kind, TagCallOutcome::Kind::kReport);
    EXPECT_EQ(outcome.title, title);
    EXPECT_EQ(outcome.diagnostic, "Unexpected error occurred while processing tag.");
    EXPECT_TRUE(request.output().empty());
  }
}

}  // namespace
}  // namespace cfxtest
