// The column scan over the stand-in server: the five results for typical and extreme
// columns, and exactly when it asks Debug, writes debug lines and asks the row count;
// over a mock query, a row count that changes while the scan runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "column_statistics.h"
#include "faulty_request.h"
#include "host_mocks.h"
#include "standin_request.h"
#include "standin_table.h"
#include "support/double_bits.h"
#include "support/standin_columns.h"
#include "tag_request_frame.h"

namespace cfxtest {
namespace {

using cfxstandin::FaultyRequest;
using cfxstandin::Operation;
using cfxstandin::StandinCell;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxstats::ColumnStatistics;

constexpr cfxstats::TagIdentity kIdentity = {"Validation title", "Unexpected title"};

const double kInfinity = std::numeric_limits<double>::infinity();
// The default NaN of x86 processors, what infinity minus infinity gives.
const double kDefaultNan = DoubleFromBits(0xFFF8000000000000u);

// Runs the frame's validation and then the scan on the table, as a tag step would.
struct ScanRun {
  ColumnStatistics statistics;
  std::vector<std::string> debug_lines;
  std::map<Operation, int> operations;
};

// answers, when given, sets how the stand-in answers otherwise than as it stands.
ScanRun Scan(const StandinTable& table, StandinRequest& request,
             const std::function<void(FaultyRequest&)>& answers = nullptr) {
  request.SetAttribute("VARIABLE", "v");
  request.SetAttribute("COLUMN", "X");
  request.SetQuery(&table);
  FaultyRequest faulty(request);
  if (answers) answers(faulty);
  ScanRun run;
  const cfxstats::TagInputs inputs = cfxstats::ValidateTagInputs(faulty, kIdentity);
  faulty.SetOperationHook([&](Operation operation, long long) { ++run.operations[operation]; });
  run.statistics = cfxstats::ScanColumn(faulty, inputs);
  run.debug_lines = request.debug_lines();
  return run;
}

ScanRun Scan(const StandinTable& table, bool debug) {
  StandinRequest request;
  request.SetDebug(debug);
  return Scan(table, request);
}

// Results are compared bit for bit: the arithmetic is plain IEEE double throughout.
void ExpectSameStatistics(const ColumnStatistics& got, const ColumnStatistics& expected) {
  EXPECT_EQ(got.count, expected.count);
  EXPECT_EQ(Bits(got.sum), Bits(expected.sum)) << got.sum;
  EXPECT_EQ(Bits(got.mean), Bits(expected.mean)) << got.mean;
  EXPECT_EQ(Bits(got.variance), Bits(expected.variance)) << got.variance;
  EXPECT_EQ(Bits(got.standard_deviation), Bits(expected.standard_deviation))
      << got.standard_deviation;
}

struct ScanCase {
  const char* name;
  std::vector<StandinCell> cells;
  ColumnStatistics expected;
};

// Shown in test listings by its name instead of its bytes.
void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.name;
}

class ScanResultsTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanResultsTest, GivesTheFiveResults) {
  const ScanCase& c = GetParam();
  ExpectSameStatistics(Scan(ColumnOf(c.cells), /*debug=*/false).statistics, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ScanResultsTest,
    ::testing::Values(
        ScanCase{"NoRows", {}, {0, 0.0, 0.0, 0.0, 0.0}},
        ScanCase{"OnlyEmptyAndNullCells", {"", std::nullopt, ""}, {0, 0.0, 0.0, 0.0, 0.0}},
        ScanCase{"SingleValue", {"7.25"}, {1, 7.25, 7.25, 0.0, 0.0}},
        ScanCase{"PriceExample",
                 {"10", "20", "", "30"},
                 {3, 60.0, 20.0, 200.0 / 3.0, std::sqrt(200.0 / 3.0)}},
        // Spaces and text without a number are values of 0; "12abc" is 12. The mean is
        // 4 and the squared deviations 16, 16 and 64.
        ScanCase{
            "TextCellsAreValues", {"   ", "abc", "12abc"}, {3, 12.0, 4.0, 32.0, std::sqrt(32.0)}},
        // The mean is infinite; infinity minus infinity is the default NaN, and so are
        // its square and its square root.
        ScanCase{"InfiniteCell", {"1e999"}, {1, kInfinity, kInfinity, kDefaultNan, kDefaultNan}},
        // Each squared deviation, (1e200)^2, exceeds the double range.
        ScanCase{"SquaresBeyondRange", {"1e200", "-1e200"}, {2, 0.0, 0.0, kInfinity, kInfinity}},
        // Opposite infinities: the sum is the default NaN, and every later result with it.
        ScanCase{"OppositeInfinities",
                 {"1e999", "-1e999"},
                 {2, kDefaultNan, kDefaultNan, kDefaultNan, kDefaultNan}},
        // An infinite mean: its deviation from the infinite cell is the default NaN.
        ScanCase{"InfinityAndFinite",
                 {"1e999", "5"},
                 {2, kInfinity, kInfinity, kDefaultNan, kDefaultNan}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST(ColumnScanDebugTest, AllEmptyColumnWritesOneLinePerRow) {
  const ScanRun run = Scan(ColumnOf({"", std::nullopt, ""}), /*debug=*/true);
  EXPECT_EQ(run.statistics.count, 0);
  EXPECT_EQ(run.debug_lines, (std::vector<std::string>{
                                 "Skipping row 1 because value is empty/NULL.",
                                 "Skipping row 2 because value is empty/NULL.",
                                 "Skipping row 3 because value is empty/NULL.",
                             }));
}

// Debug is asked once per empty cell of the first pass, never in the second; exactly
// the rows for which it answered true get a line.
TEST(ColumnScanDebugTest, AnswerChangingFromRowToRow) {
  StandinRequest request;
  const ScanRun run = Scan(ColumnOf({"", "", "5", ""}), request, [](FaultyRequest& faulty) {
    faulty.SetDebugAnswers({true, false, true});
  });
  EXPECT_EQ(run.operations.at(Operation::kDebug), 3);
  EXPECT_EQ(run.debug_lines, (std::vector<std::string>{
                                 "Skipping row 1 because value is empty/NULL.",
                                 "Skipping row 4 because value is empty/NULL.",
                             }));
}

TEST(ColumnScanDebugTest, ColumnWithoutEmptyCellsNeverAsksDebug) {
  const ScanRun run = Scan(ColumnOf({"1", "2"}), /*debug=*/true);
  EXPECT_EQ(run.operations.count(Operation::kDebug), 0u);
  EXPECT_TRUE(run.debug_lines.empty());
}

TEST(ColumnScanDebugTest, DebugOffWritesNothing) {
  const ScanRun run = Scan(ColumnOf({"", "1", ""}), /*debug=*/false);
  EXPECT_EQ(run.operations.at(Operation::kDebug), 2);
  EXPECT_EQ(run.operations.count(Operation::kWriteDebug), 0u);
}

// Each pass asks the row count before every row and once at its end, and reads each
// cell once; without a value there is no second pass.
TEST(ColumnScanReadsTest, RowCountAndCellsPerPass) {
  const ScanRun with_values = Scan(ColumnOf({"1", "", "3"}), /*debug=*/false);
  EXPECT_EQ(with_values.operations.at(Operation::kGetRowCount), 2 * (3 + 1));
  EXPECT_EQ(with_values.operations.at(Operation::kGetData), 2 * 3);

  const ScanRun without_values = Scan(ColumnOf({"", ""}), /*debug=*/false);
  EXPECT_EQ(without_values.operations.at(Operation::kGetRowCount), 2 + 1);
  EXPECT_EQ(without_values.operations.at(Operation::kGetData), 2);
}

// The row count is asked again before every row and each pass goes by the answers it
// gets, so a count that changes between the passes, or within one, changes which rows
// each pass reads; the variance still divides by the count of the first pass. The
// cells are 1, 3 and 5, and no answer is asked for twice.
struct RowCountCase {
  const char* name;
  std::vector<int> row_counts;  // GetRowCount's answers, in the order asked
  ColumnStatistics expected;
};

void PrintTo(const RowCountCase& c, std::ostream* out) {
  *out << c.name;
}

class RowCountChangeTest : public ::testing::TestWithParam<RowCountCase> {};

TEST_P(RowCountChangeTest, EachPassReadsTheRowsItIsGiven) {
  using ::testing::_;
  using ::testing::Invoke;
  static const char* const kCells[] = {"1", "3", "5"};
  const RowCountCase& c = GetParam();
  ::testing::StrictMock<MockRequest> request;
  ::testing::StrictMock<MockQuery> query;
  std::size_t asked = 0;
  EXPECT_CALL(query, GetRowCount()).WillRepeatedly(Invoke([&] {
    return c.row_counts.at(asked++);
  }));
  EXPECT_CALL(query, GetData(_, 1)).WillRepeatedly(Invoke([](int row, int) {
    return kCells[row - 1];
  }));

  const ColumnStatistics got = cfxstats::ScanColumn(request, cfxstats::TagInputs{"v", &query, 1});
  EXPECT_EQ(asked, c.row_counts.size());
  ExpectSameStatistics(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RowCountChangeTest,
    ::testing::Values(
        // Rows 1 and 2 counted; the second pass also reads row 3: 1 + 1 + 9 over 2.
        RowCountCase{
            "GrowsBetweenThePasses", {2, 2, 2, 3, 3, 3, 3}, {2, 4.0, 2.0, 5.5, std::sqrt(5.5)}},
        // Three rows counted, mean 3; the second pass reads row 1 alone: 4 over 3.
        RowCountCase{"ShrinksBetweenThePasses",
                     {3, 3, 3, 3, 1, 1},
                     {3, 9.0, 3.0, 4.0 / 3.0, std::sqrt(4.0 / 3.0)}},
        RowCountCase{"EmptiesBetweenThePasses", {3, 3, 3, 3, 0}, {3, 9.0, 3.0, 0.0, 0.0}},
        // The first pass ends after row 1, the second reads all three: 0 + 4 + 16 over 1.
        RowCountCase{
            "ShrinksWithinTheFirstPass", {3, 1, 3, 3, 3, 3}, {1, 1.0, 1.0, 20.0, std::sqrt(20.0)}}),
    [](const ::testing::TestParamInfo<RowCountCase>& info) {
      return std::string(info.param.name);
    });

// A server may hand a null pointer for a null cell: it is an empty cell, in both passes.
TEST(ColumnScanNullTextTest, NullCellTextIsAnEmptyCell) {
  StandinRequest request;
  request.SetDebug(true);
  const ScanRun run = Scan(ColumnOf({"10", "20", std::nullopt, "30"}), request,
                           [](FaultyRequest& faulty) { faulty.AnswerNullForNullCells(true); });
  EXPECT_EQ(run.statistics.count, 3);
  EXPECT_EQ(run.statistics.sum, 60.0);
  EXPECT_EQ(run.statistics.variance, 200.0 / 3.0);
  EXPECT_EQ(run.debug_lines,
            (std::vector<std::string>{"Skipping row 3 because value is empty/NULL."}));
}

// Whatever pattern a NaN has (7FF8000000000000 is what arm64 makes of infinity minus
// infinity), it becomes the x86 default NaN; every other value stays as it is.
TEST(DefaultNanTest, EveryNanBecomesTheDefaultNanOthersStay) {
  for (const std::uint64_t nan : std::initializer_list<std::uint64_t>{
           0xFFF8000000000000u, 0x7FF8000000000000u, 0xFFF8000000000123u, 0x7FF0000000000001u,
           0xFFFFFFFFFFFFFFFFu}) {
    EXPECT_EQ(Bits(cfxstats::WithDefaultNaN(DoubleFromBits(nan))), 0xFFF8000000000000u)
        << std::hex << nan;
  }
  for (const std::uint64_t other : std::initializer_list<std::uint64_t>{
           0x0000000000000000u, 0x8000000000000000u, 0x7FF0000000000000u, 0xFFF0000000000000u,
           0x0000000000000001u, 0x3FF8000000000000u, 0xFFEFFFFFFFFFFFFFu}) {
    EXPECT_EQ(Bits(cfxstats::WithDefaultNaN(DoubleFromBits(other))), other) << std::hex << other;
  }
}

TEST(SkippedRowLineTest, IntegerBoundaries) {
  char line[cfxstats::kSkippedRowLineBufferSize];
  EXPECT_STREQ(cfxstats::FormatSkippedRowLine(INT_MAX, line),
               "Skipping row 2147483647 because value is empty/NULL.");
  EXPECT_STREQ(cfxstats::FormatSkippedRowLine(INT_MIN, line),
               "Skipping row -2147483648 because value is empty/NULL.");
  EXPECT_STREQ(cfxstats::FormatSkippedRowLine(0, line),
               "Skipping row 0 because value is empty/NULL.");
}

}  // namespace
}  // namespace cfxtest
