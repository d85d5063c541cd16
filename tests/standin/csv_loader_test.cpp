// The stand-in's CSV reader: columns and cells as RFC 4180 gives them, each malformed
// file refused where the fault stands, and files read in blocks.
#include "csv_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "standin_table.h"
#include "support/standin_columns.h"
#include "support/temporary_folder.h"

namespace cfxtest {
namespace {

using cfxstandin::LoadError;
using cfxstandin::StandinCell;
using cfxstandin::StandinTable;

struct CsvCase {
  const char* name;
  std::string text;
  std::vector<std::string> columns;
  std::vector<std::vector<StandinCell>> rows;
  cfxstandin::CsvDialect dialect = {};
};

// Shown in test listings by its name instead of its bytes.
void PrintTo(const CsvCase& c, std::ostream* out) {
  *out << c.name;
}

class CsvReadTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReadTest, ReadsColumnsAndCells) {
  const CsvCase& c = GetParam();
  const StandinTable table = cfxstandin::ParseCsv(c.text, "test.csv", c.dialect);
  EXPECT_EQ(table.column_names(), c.columns);
  EXPECT_EQ(Rows(table), c.rows);
}

const std::nullopt_t kNull = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Rfc4180, CsvReadTest,
    ::testing::Values(
        CsvCase{"Plain", "A,B\n1,2\n3,4\n", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        CsvCase{
            "CrLfAndNoFinalLineBreak", "A,B\r\n1,2\r\n3,4", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        CsvCase{"QuotedDelimiterQuoteAndLineBreak",
                "A,B\n\"1,5\",\"say \"\"hi\"\"\"\n\"two\nlines\",x\n",
                {"A", "B"},
                {{"1,5", "say \"hi\""}, {"two\nlines", "x"}}},
        CsvCase{"SpacesBelongToTheField", "A,B\n  7 , \n", {"A", "B"}, {{"  7 ", " "}}},
        // An unquoted empty field is a null cell, a quoted one an empty text.
        CsvCase{"EmptyFields", "A,B,C\n,\"\",\n", {"A", "B", "C"}, {{kNull, "", kNull}}},
        CsvCase{"ByteOrderMarkAndBlankLines",
                "\xEF\xBB\xBFPRICE\n\n10\n\n\"\"\n",
                {"PRICE"},
                {{"10"}, {""}}},
        CsvCase{"HeaderOnly", "A,B\n", {"A", "B"}, {}},
        CsvCase{"CrOnlyLineBreaks", "A,B\r1,2\r\r3,4\r", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        // Null texts are whole fields, quoted or not, and never header names.
        CsvCase{"SemicolonsAndNullTexts",
                "NA;B\nNA;\"NA\"\n-;NAN\n",
                {"NA", "B"},
                {{kNull, kNull}, {kNull, "NAN"}},
                {';', {"NA", "-"}}},
        CsvCase{"Tabs", "A\tB\n1,5\t2\n", {"A", "B"}, {{"1,5", "2"}}, {'\t', {}}},
        // Each column's cells are made from the text when it is first read: a field
        // the scan of a later column passes may be quoted, hold doubled quotes or
        // delimiters, or be ended already.
        CsvCase{"QuotedFieldsBeforeTheColumnRead",
                "A,B,C\n\"x,\"\"y\",\"\",\"z\"\r\n\"\"\"\",,\"1\n2\"\n",
                {"A", "B", "C"},
                {{"x,\"y", "", "z"}, {"\"", kNull, "1\n2"}}},
        CsvCase{"NoHeader",
                "\xEF\xBB\xBF"
                "1,\"a\"\n\n2,\n",
                {"1", "2"},
                {{"1", "a"}, {"2", kNull}},
                {',', {}, false}},
        // Passed-over lines may hold anything, quotes included, and end as any line does.
        CsvCase{"SkippedLines",
                "sep=;\r\n\"\r;\na;b\n1;2\n",
                {"a", "b"},
                {{"1", "2"}},
                {';', {}, true, 3}},
        CsvCase{"SkippedLinesAndNoHeader", "#\n1\n", {"1"}, {{"1"}}, {',', {}, false, 1}}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

// Each fault is refused with the line, record and field where it stands; lines end
// with LF, CR LF or a lone CR, and quoted line breaks count.
TEST(CsvMalformedTest, EachIsRejectedWhereItStands) {
  const struct {
    std::string text;
    const char* message;  // what follows "test.csv: malformed CSV: "
  } cases[] = {
      {"", "no header line"},
      {"\n\n", "no header line"},
      {"A,B\n1,\"2\n", "unterminated quoted field at the end of the input, in field 2 of record 2"},
      // The end of the input after a final line break is on the line that follows, after
      // a lone CR as after LF or CR LF.
      {"A\n\"1\n",
       "unterminated quoted field at the end of the input, in field 1 of record 2 (line 3)"},
      {"A\r\"1\r",
       "unterminated quoted field at the end of the input, in field 1 of record 2 (line 3)"},
      {"A\r\n\"1\r\n",
       "unterminated quoted field at the end of the input, in field 1 of record 2 (line 3)"},
      {"A,B\n\"1\"x,2\n", "a quote out of place in field 1 of record 2 (line 2)"},
      {"A,B\n1,2\n3,4\"\n", "a quote out of place in field 2 of record 3 (line 3)"},
      {"A\n\"x\ny\"\n\"z\"q\n", "a quote out of place in field 1 of record 3 (line 4)"},
      {"A,B\n1,2,3\n", "record 2 (line 2) has 3 fields, the header has 2 fields"},
      {"A,B\n1,2\n3\n", "record 3 (line 3) has 1 field, the header has 2 fields"},
      {"A,B\r1,2\r\r3\r", "record 3 (line 4) has 1 field"},
      {"A,B\r\n1,2\r\n\r\n3\r\n", "record 3 (line 4) has 1 field"},
      {std::string("A\n1\0"
                   "9\n",
                   6),
       "a NUL byte in field 1 of record 2 (line 2)"},
      {std::string("A\0X,B\n1,2\n", 11), "a NUL byte in field 1 of record 1 (line 1)"},
      // The first NUL ends the text: it is refused on its own line, whatever follows.
      {std::string("A,B\n1,\"x\ny\0\"z\n", 14), "a NUL byte in field 2 of record 2 (line 3)"},
      {std::string("A\n1\n\0", 6), "a NUL byte in field 1 of record 3 (line 3)"},
  };
  for (const auto& c : cases) {
    try {
      cfxstandin::ParseCsv(c.text, "test.csv");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const LoadError& error) {
      EXPECT_EQ(error.kind(), LoadError::Kind::kMalformedCsv) << c.text;
      const std::string expected = std::string("test.csv: malformed CSV: ") + c.message;
      EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected) << c.text;
    }
  }
}

// Without a header, the first record sets the width; passed-over lines count in the
// line numbers, not in the records.
TEST(CsvMalformedTest, WithoutHeaderAndAfterSkippedLines) {
  const struct {
    std::string text;
    cfxstandin::CsvDialect dialect;
    const char* message;
  } cases[] = {
      {"1,2\n3\n", {',', {}, false}, "record 2 (line 2) has 1 field, the first record has 2"},
      {"", {',', {}, false}, "no record in the input"},
      {"x\ny\n", {',', {}, true, 2}, "no header line"},
      {"\"\n\"\nA\n1,2\n", {',', {}, true, 2}, "record 2 (line 4) has 2 fields"},
  };
  for (const auto& c : cases) {
    try {
      cfxstandin::ParseCsv(c.text, "test.csv", c.dialect);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const LoadError& error) {
      const std::string expected = std::string("test.csv: malformed CSV: ") + c.message;
      EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected) << c.text;
    }
  }
}

// A column read once, then again (from another thread too), gives the same texts, and
// reading one column leaves the others as they were, in every order: the cells made
// before end fields with NULs (over delimiters, closing quotes and line breaks) that
// the walk from record to record for a later column passes.
TEST(CsvColumnsTest, ColumnsReadInAnyOrder) {
  const std::string x62(62, 'x');
  const struct {
    std::string text;
    std::vector<std::vector<StandinCell>> rows;
    char delimiter = ',';
  } cases[] = {
      {"A,B,C\n\"1,\"\"\",2,\"3\"\n,\"\",x\n\"a\"\"\",\"b\nc\",\"\"\r\n",
       {{"1,\"", "2", "3"}, {kNull, "", "x"}, {"a\"", "b\nc", ""}}},
      {"A,B,C\r1,2,3\r\r\r4,\"5\",6", {{"1", "2", "3"}, {"4", "5", "6"}}},
      {"A,B\r\n\r\n1,\"2\"\r\n\r\n3,4\r\n\r\n\"\",\"\r\"\n", {{"1", "2"}, {"3", "4"}, {"", "\r"}}},
      // Null texts are left as they stand, ended by their delimiter.
      {"A;B;C\n1;NA;3\n;4;\n", {{"1", kNull, "3"}, {kNull, "4", kNull}}, ';'},
      // The records are walked 64 bytes at a time from the first record on: a doubled
      // quote, an opening or a closing quote and a CR LF split by a block's end.
      {"A\n\"" + x62 + "\"\"\nz\"\n2\n", {{x62 + "\"\nz"}, {"2"}}},
      {"A,B\n" + x62 + ",\"\nq\"\n1,2\n", {{x62, "\nq"}, {"1", "2"}}},
      {"A\n\"" + x62 + "\"\n2\n", {{x62}, {"2"}}},
      {"A\r\n" + x62 + "x\r\n\r\n2\r\n", {{x62 + "x"}, {"2"}}},
  };
  for (const auto& c : cases) {
    cfxstandin::CsvDialect dialect;
    dialect.delimiter = c.delimiter;
    dialect.null_texts = {"NA"};
    std::vector<int> order(c.rows.front().size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k) + 1;
    do {
      const StandinTable table = cfxstandin::ParseCsv(c.text, "test.csv", dialect);
      for (int column : order) {
        for (int row = 1; row <= table.row_count(); ++row) {
          EXPECT_EQ(table.Cell(row, column),
                    c.rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)])
              << c.text << ": row " << row << ", column " << column;
        }
      }
      EXPECT_EQ(Rows(table), c.rows) << c.text;
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// A file of some megabytes is indexed on several threads: its cells and its faults are
// those of the one-thread scan, with quoted line breaks, delimiters and doubled quotes
// across the cuts, CR LF and blank lines.
TEST(CsvFileTest, ManyThreadsReadAsOne) {
  TemporaryFolder folder;
  std::string text = "id,note,price\r\n";
  std::mt19937 random(7);
  const char* const notes[] = {"\"a\nb\"", "plain", "\"x,\"\"y\"\"\r\nz\"", "", "\"\""};
  const StandinCell read_as[] = {"a\nb", "plain", "x,\"y\"\r\nz", std::nullopt, ""};
  std::vector<std::vector<StandinCell>> expected;
  while (text.size() < (24u << 20)) {
    const std::size_t note = random() % 5;
    const std::string price = std::to_string(random() % 1000);
    expected.push_back({std::to_string(expected.size() + 1), read_as[note], price});
    text += expected.back()[0].value() + "," + notes[note] + "," + price +
            (random() % 7 == 0 ? "\r\n\r\n" : "\n");
  }
  const int rows = static_cast<int>(expected.size());
  const std::string path = folder.Write("big.csv", text);
  const StandinTable parallel = cfxstandin::LoadCsvFile(path);
  const StandinTable single = cfxstandin::ParseCsv(text, "big.csv");
  ASSERT_EQ(parallel.row_count(), rows);
  ASSERT_EQ(single.row_count(), rows);
  for (int column : {3, 2, 1}) {
    for (int row = 1; row <= rows; ++row) {
      const StandinCell& want =
          expected[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
      ASSERT_EQ(parallel.Cell(row, column), want) << row << ", " << column;
      ASSERT_EQ(single.Cell(row, column), want) << row << ", " << column;
    }
  }
  // A fault late in the file, and an open quote that makes the rest one field.
  for (const std::string& tail : {std::string("9,\"open\n1,2,3\n"), std::string("1,2\n")}) {
    const std::string bad = folder.Write("bad.csv", text + tail);
    std::string from_file;
    std::string from_text;
    try {
      cfxstandin::LoadCsvFile(bad);
    } catch (const LoadError& error) {
      from_file = error.what();
    }
    try {
      cfxstandin::ParseCsv(text + tail, bad);
    } catch (const LoadError& error) {
      from_text = error.what();
    }
    EXPECT_FALSE(from_file.empty());
    EXPECT_EQ(from_file, from_text);
    EXPECT_NE(from_file.find("record " + std::to_string(rows + 2)), std::string::npos) << from_file;
  }
}

// A NUL byte in a field is found in whichever block or piece of a file it arrives
// (a file of some megabytes is read on several threads).
TEST(CsvFileTest, NulByteInALaterBlockIsRefused) {
  TemporaryFolder folder;
  std::string text = "A\n";
  while (text.size() < (21u << 20)) text += "12345\n";
  text += std::string(
      "1\0"
      "9\n",
      4);
  const std::string path = folder.Write("nul.csv", text);
  try {
    cfxstandin::LoadCsvFile(path);
    ADD_FAILURE() << "accepted a NUL byte";
  } catch (const LoadError& error) {
    EXPECT_NE(std::string(error.what()).find("a NUL byte in field 1 of record"), std::string::npos)
        << error.what();
  }
}

// A CR LF split by the end of a 1 MiB block of the file is one line break: the fault
// after it is on the right line. Lines end with CR LF; the header's three letters put the
// CR of data line 349524 at the block's last byte.
TEST(CsvFileTest, LineBreakAcrossReadBlocks) {
  TemporaryFolder folder;
  std::string text = "AAA\r\n";
  for (int row = 0; row < 349524; ++row) text += "1\r\n";
  ASSERT_EQ(text.substr((1u << 20) - 1, 2), "\r\n");
  text += "1,2\r\n";
  const std::string path = folder.Write("blocks.csv", text);
  try {
    cfxstandin::LoadCsvFile(path);
    ADD_FAILURE() << "accepted a ragged record";
  } catch (const LoadError& error) {
    EXPECT_NE(std::string(error.what()).find("record 349526 (line 349526) has 2 fields"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace cfxtest
