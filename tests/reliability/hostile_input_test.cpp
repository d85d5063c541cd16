// Hostile and very large input through both plug-ins, loaded from their files: cells of
// ten million characters, exponents of a million digits, every byte value in cells and
// in names, embedded line breaks, an empty VARIABLE, a column of a million rows. And
// the scan's memory does not grow with the rows: the plug-in makes the same allocations
// for a thousand rows as for a million.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "allocation_tracker.h"
#include "entry_call.h"
#include "plugin_calls.h"
#include "result_number_text.h"
#include "server_side_marking.h"
#include "standin_request.h"
#include "standin_table.h"
#include "support/cell_value_model.h"
#include "support/standin_columns.h"

namespace {

using cfxstandin::StandinCell;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxstandin::TagCallOutcome;
using cfxtest::ColumnOf;
using cfxtest::Tag;

constexpr std::size_t kTenMegabytes = 10'000'000;
constexpr std::size_t kOneMegabyte = 1'000'000;

struct TagRun {
  TagCallOutcome outcome;
  std::vector<std::string> output;
};

TagRun RunTag(Tag tag, const StandinTable& table, const std::string& variable,
              const std::string& column, bool debug = false) {
  StandinRequest request;
  request.SetAttribute("VARIABLE", variable);
  request.SetAttribute("COLUMN", column);
  request.SetQuery(&table);
  request.SetDebug(debug);
  TagRun run;
  run.outcome = request.Call(cfxtest::PluginFor(tag).entry());
  run.output = cfxtest::Describe(request.output());
  return run;
}

std::string Set(const std::string& name, const std::string& text) {
  return "SetVariable(\"" + name + "\", \"" + text + "\")";
}

// The five variables of CFX_Moments under base, in their order.
std::vector<std::string> MomentsOutput(const std::string& base, const char* sd,
                                       const char* variance, const char* mean, const char* sum,
                                       const char* count) {
  return {Set(base + ".StandardDeviation", sd), Set(base + ".Variance", variance),
          Set(base + ".Mean", mean), Set(base + ".Sum", sum), Set(base + ".Count", count)};
}

std::string Text(double value) {
  char buffer[cfxstats::kResultTextBufferSize];
  return cfxstats::FormatResultNumber(value, buffer);
}

// The results of a column with one cell of value v.
std::vector<std::string> SingleCellOutput(double v) {
  // A single value: its own mean, no deviation; beyond the range, infinity minus itself,
  // the undefined result, whose text is the same whatever NaN the CPU makes of it.
  const double deviation = v - v;
  const std::string spread = std::isnan(deviation) ? "-1.#IND" : Text(deviation * deviation);
  return {Set("r.StandardDeviation", spread), Set("r.Variance", spread), Set("r.Mean", Text(v)),
          Set("r.Sum", Text(v)), Set("r.Count", "1.")};
}

struct HugeCell {
  const char* what;
  std::string text;
  double value;
};

TEST(HostileInput, CellsOfTenMillionCharactersAreReadToTheirEnd) {
  const HugeCell cases[] = {
      {"digits after the 25th only shift the scale", "12.5" + std::string(kTenMegabytes, '0'),
       12.5},
      {"ten million integer digits are beyond the range", std::string(kTenMegabytes, '9'),
       HUGE_VAL},
      {"ten million zeros after the point, then a digit",
       "0." + std::string(kTenMegabytes, '0') + "1", 0.0},
      {"ten million bytes that follow the number have no effect",
       "7" + std::string(kTenMegabytes, 'x'), 7.0},
      {"ten million leading blanks are skipped", std::string(kTenMegabytes, ' ') + "-3.25", -3.25},
  };
  for (const HugeCell& cell : cases) {
    SCOPED_TRACE(cell.what);
    const StandinTable table = ColumnOf({cell.text});
    const TagRun run = RunTag(Tag::kMoments, table, "r", "X");
    ASSERT_EQ(run.outcome.kind, TagCallOutcome::Kind::kCompleted) << run.outcome.diagnostic;
    EXPECT_EQ(run.output, SingleCellOutput(cell.value));
  }
}

TEST(HostileInput, ExponentsOfAMillionDigitsSaturate) {
  const HugeCell cases[] = {
      {"leading zeros of the exponent never saturate", "1e" + std::string(kOneMegabyte, '0') + "5",
       100000.0},
      {"a million nines: beyond the range", "1e" + std::string(kOneMegabyte, '9'), HUGE_VAL},
      {"a million nines, negative: a zero with the sign read",
       "-1e-" + std::string(kOneMegabyte, '9'), -0.0},
      {"an exponent of a million zeros", "2.5E+" + std::string(kOneMegabyte, '0'), 2.5},
      {"text after a million exponent digits", "3d" + std::string(kOneMegabyte, '0') + "1x", 30.0},
  };
  for (const HugeCell& cell : cases) {
    SCOPED_TRACE(cell.what);
    const StandinTable table = ColumnOf({cell.text});
    const TagRun run = RunTag(Tag::kMoments, table, "r", "X");
    ASSERT_EQ(run.outcome.kind, TagCallOutcome::Kind::kCompleted) << run.outcome.diagnostic;
    EXPECT_EQ(run.output, SingleCellOutput(cell.value));
  }
}

// Every byte from 1 to 255 alone, before a digit and after one; line breaks inside
// cells. Each cell gives what the exact model of the rule gives.
TEST(HostileInput, EveryByteValueInACellReadsAsTheRuleSays) {
  std::vector<std::string> cells;
  for (int b = 1; b <= 255; ++b) {
    const std::string byte(1, static_cast<char>(b));
    cells.push_back(byte);
    cells.push_back(byte + "5");
    cells.push_back("5" + byte + "7");
    cells.push_back("-" + byte + "8");
  }
  for (const char* text : {"12\n34", "\n\r\n 7", "1\r\n2", "\r\n", "\n-4.5\n", "6e\n2"}) {
    cells.push_back(text);
  }
  for (const std::string& cell : cells) {
    SCOPED_TRACE("cell bytes " + ::testing::PrintToString(cell));
    const StandinTable table = ColumnOf({cell});
    const TagRun run = RunTag(Tag::kMoments, table, "r", "X");
    ASSERT_EQ(run.outcome.kind, TagCallOutcome::Kind::kCompleted) << run.outcome.diagnostic;
    EXPECT_EQ(run.output, SingleCellOutput(cfxtest::ModelParseCellValue(cell)));
  }
}

// Names made of every byte from 1 to 255, line breaks included, pass through unchanged:
// the column is found by the server's own matching, the variables are the name and
// the suffixes, byte for byte.
TEST(HostileInput, NamesOfAnyBytesPassThroughUnchanged) {
  std::string every_byte;
  for (int b = 1; b <= 255; ++b) every_byte += static_cast<char>(b);
  for (const std::string& name : {every_byte, std::string("line\nbreak\r\n"), std::string(" ")}) {
    SCOPED_TRACE("name bytes " + ::testing::PrintToString(name));
    StandinTable table({"ID", name});
    table.AddRow({"1", "10"});
    table.AddRow({"2", std::nullopt});
    table.AddRow({"3", "30"});
    const TagRun moments = RunTag(Tag::kMoments, table, name, name, true);
    ASSERT_EQ(moments.outcome.kind, TagCallOutcome::Kind::kCompleted) << moments.outcome.diagnostic;
    std::vector<std::string> expected = {
        "WriteDebug(\"Skipping row 2 because value is empty/NULL.\")"};
    for (const std::string& line : MomentsOutput(name, "10.", "100.", "20.", "40.", "2.")) {
      expected.push_back(line);
    }
    EXPECT_EQ(moments.output, expected);

    const TagRun spread = RunTag(Tag::kSpread, table, name, name);
    ASSERT_EQ(spread.outcome.kind, TagCallOutcome::Kind::kCompleted) << spread.outcome.diagnostic;
    EXPECT_EQ(spread.output, std::vector<std::string>{Set(name, "10.")});
  }
}

TEST(HostileInput, EmptyVariableNameIsUsedAsItIs) {
  const StandinTable table = cfxtest::PriceTable();
  const TagRun moments = RunTag(Tag::kMoments, table, "", "PRICE");
  ASSERT_EQ(moments.outcome.kind, TagCallOutcome::Kind::kCompleted);
  EXPECT_EQ(moments.output, MomentsOutput("", "8.164965809", "66.66666667", "20.", "60.", "3."));

  const TagRun spread = RunTag(Tag::kSpread, table, "", "PRICE");
  ASSERT_EQ(spread.outcome.kind, TagCallOutcome::Kind::kCompleted);
  EXPECT_EQ(spread.output, std::vector<std::string>{Set("", "8.164965809")});
}

TEST(HostileInput, EmptyColumnNameIsLookedUpLikeAnyOther) {
  const StandinTable without = cfxtest::PriceTable();
  for (Tag tag : {Tag::kMoments, Tag::kSpread}) {
    const TagRun run = RunTag(tag, without, "v", "");
    EXPECT_EQ(run.outcome.kind, TagCallOutcome::Kind::kReport);
    EXPECT_EQ(run.outcome.title, cfxtest::PluginFor(tag).validation_title);
    EXPECT_EQ(run.outcome.diagnostic,
              "The COLUMN attribute does not match up to a column in the query.");
    EXPECT_TRUE(run.output.empty());
  }
  StandinTable with({"PRICE", ""});
  with.AddRow({"1", "4"});
  const TagRun run = RunTag(Tag::kSpread, with, "v", "");
  ASSERT_EQ(run.outcome.kind, TagCallOutcome::Kind::kCompleted);
  EXPECT_EQ(run.output, std::vector<std::string>{Set("v", "0.")});
}

// Rows alternate 1 and 3; the rows 999 and 1000 of every thousand (a 1 and a 3) are
// empty. Every sum is then exact: the mean is 2, every deviation is 1 or -1.
StandinTable AlternatingColumn(int rows) {
  StandinTable table({"X"});
  for (int row = 1; row <= rows; ++row) {
    const int place = row % 1000;
    if (place == 999 || place == 0) {
      table.AddRow({std::nullopt});
    } else {
      table.AddRow({row % 2 == 1 ? "1" : "3"});
    }
  }
  return table;
}

constexpr int kMillion = 1'000'000;

TEST(HostileInput, AMillionRowColumn) {
  const StandinTable table = AlternatingColumn(kMillion);
  const TagRun moments = RunTag(Tag::kMoments, table, "m", "X", true);
  ASSERT_EQ(moments.outcome.kind, TagCallOutcome::Kind::kCompleted);
  // 2000 debug lines, then the results.
  ASSERT_EQ(moments.output.size(), 2000u + 5u);
  EXPECT_EQ(moments.output.front(),
            "WriteDebug(\"Skipping row 999 because value is empty/NULL.\")");
  EXPECT_EQ(moments.output[1999],
            "WriteDebug(\"Skipping row 1000000 because value is empty/NULL.\")");
  EXPECT_EQ(std::vector<std::string>(moments.output.begin() + 2000, moments.output.end()),
            MomentsOutput("m", "1.", "1.", "2.", "1996000.", "998000."));

  const TagRun spread = RunTag(Tag::kSpread, table, "s", "X");
  ASSERT_EQ(spread.outcome.kind, TagCallOutcome::Kind::kCompleted);
  EXPECT_EQ(spread.output, std::vector<std::string>{Set("s", "1.")});
}

// The plug-in's own allocations in one call over rows rows, with debug output on.
cfxtest::AllocationCounts PluginAllocations(Tag tag, int rows) {
  const StandinTable table = AlternatingColumn(rows);
  StandinRequest request;
  request.SetAttribute("VARIABLE", "a_base_name_too_long_for_any_short_string_buffer");
  request.SetAttribute("COLUMN", "X");
  request.SetQuery(&table);
  request.SetDebug(true);
  cfxstandin::MarkedRequest marked(request);
  // Loading the library on first use is no part of the call.
  const ProcessTagRequestFunction entry = cfxtest::PluginFor(tag).entry();
  const cfxtest::AllocationWindow window;
  const cfxstandin::EntryEnd result = cfxstandin::CallEntry(entry, marked);
  EXPECT_EQ(result.kind, cfxstandin::EntryEnd::Kind::kReturned);
  return window.counts();
}

TEST(HostileInput, ScanMemoryDoesNotGrowWithTheRows) {
  for (Tag tag : {Tag::kMoments, Tag::kSpread}) {
    SCOPED_TRACE(::testing::PrintToString(tag));
    const cfxtest::AllocationCounts thousand = PluginAllocations(tag, 1000);
    const cfxtest::AllocationCounts million = PluginAllocations(tag, kMillion);
    EXPECT_EQ(million.by_plugin, thousand.by_plugin);
    EXPECT_EQ(million.plugin_bytes, thousand.plugin_bytes);
    // The server did work per row (debug lines), so the counting was really on.
    EXPECT_GT(million.by_server, thousand.by_server);
  }
}

}  // namespace
