// The stand-in server's own pieces that tests and users rely on: reading CSV and
// SQLite queries, column name matching, and its fault injection and misuse reports.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cell_value.h"
#include "csv_loader.h"
#include "sqlite_loader.h"
#include "standin_request.h"
#include "standin_table.h"
#include "temporary_folder.h"

namespace cfxtest {
namespace {

using cfxstandin::LoadError;
using cfxstandin::StandinCell;
using cfxstandin::StandinTable;

// All cells of a table, row by row.
std::vector<std::vector<StandinCell>> Rows(const StandinTable& table) {
  std::vector<std::vector<StandinCell>> rows;
  for (int row = 1; row <= table.row_count(); ++row) {
    rows.emplace_back();
    for (int column = 1; column <= table.column_count(); ++column) {
      rows.back().push_back(table.Cell(row, column));
    }
  }
  return rows;
}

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
// reading one column leaves the others as they were.
TEST(CsvColumnsTest, ColumnsReadInAnyOrder) {
  const std::string text = "A,B,C\n\"1,\"\"\",2,\"3\"\n,\"\",x\n\"a\"\"\",\"b\nc\",\"\"\r\n";
  const std::vector<std::vector<StandinCell>> expected =
      Rows(cfxstandin::ParseCsv(text, "test.csv"));
  for (const std::vector<int>& order : {std::vector<int>{3, 1, 2}, {2, 3, 1}, {3, 2, 1}}) {
    const StandinTable table = cfxstandin::ParseCsv(text, "test.csv");
    for (int column : order) {
      for (int row = 1; row <= table.row_count(); ++row) {
        EXPECT_EQ(table.Cell(row, column),
                  expected[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)])
            << "row " << row << ", column " << column;
      }
    }
    EXPECT_EQ(Rows(table), expected);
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

class SqliteLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.PathOf("test.db");
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database,
                           "CREATE TABLE t (i INTEGER, r REAL, s TEXT);"
                           "INSERT INTO t VALUES (10, 2.5, 'x'), (NULL, -0.125, '');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
  }

  TemporaryFolder folder_;
  std::string path_;
};

// Values come as SQLite's text of them; SQL NULL is a null cell, distinct from ''.
TEST_F(SqliteLoadTest, ResultColumnsAndCells) {
  const StandinTable table =
      cfxstandin::LoadSqliteQuery(path_, "SELECT i AS count, r, s FROM t ORDER BY rowid");
  EXPECT_EQ(table.column_names(), (std::vector<std::string>{"count", "r", "s"}));
  EXPECT_EQ(Rows(table),
            (std::vector<std::vector<StandinCell>>{{"10", "2.5", "x"}, {kNull, "-0.125", ""}}));
  EXPECT_STREQ(table.CellText(2, 1), "");
}

TEST_F(SqliteLoadTest, DatabaseIsOpenedReadOnly) {
  for (const char* sql : {"DELETE FROM t", "CREATE TABLE u (a)"}) {
    try {
      cfxstandin::LoadSqliteQuery(path_, sql);
      ADD_FAILURE() << "ran: " << sql;
    } catch (const LoadError& error) {
      EXPECT_EQ(error.kind(), LoadError::Kind::kSqlError);
      EXPECT_NE(std::string(error.what()).find("only read-only statements run"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(cfxstandin::LoadSqliteQuery(path_, "SELECT * FROM t").row_count(), 2);
}

TEST_F(SqliteLoadTest, OneStatementOnly) {
  EXPECT_EQ(cfxstandin::LoadSqliteQuery(path_, "SELECT 1; ").row_count(), 1);
  try {
    cfxstandin::LoadSqliteQuery(path_, "SELECT 1; DELETE FROM t");
    ADD_FAILURE() << "ran two statements";
  } catch (const LoadError& error) {
    EXPECT_EQ(error.kind(), LoadError::Kind::kSqlError);
  }
}

TEST_F(SqliteLoadTest, OneStatementWithTrailingCommentsAndBlanks) {
  for (const char* sql : {"SELECT 1; -- all rows", "SELECT 1 /* one */;;\n -- x\n"}) {
    EXPECT_EQ(cfxstandin::LoadSqliteQuery(path_, sql).row_count(), 1) << sql;
  }
}

// What a statement, a value or a path cannot be, each refused with its status and a
// message that says why.
TEST_F(SqliteLoadTest, RefusedWithTheirReasons) {
  const std::string copy = folder_.PathOf("copy.db");
  const struct {
    std::string path;
    std::string sql;
    LoadError::Kind kind;
    const char* message;
  } cases[] = {
      {path_, "VACUUM INTO '" + copy + "'", LoadError::Kind::kSqlError,
       "only read-only statements run"},
      {path_, "SELECT x'00ff' AS b", LoadError::Kind::kSqlError,
       "row 1 of column 'b' holds a BLOB"},
      {path_, "SELECT 'a' || char(0) || 'b' AS t", LoadError::Kind::kSqlError,
       "row 1 of column 't' holds a text with a NUL byte"},
      {":memory:", "SELECT 1", LoadError::Kind::kUnreadableFile, "not an in-memory one"},
      {"", "SELECT 1", LoadError::Kind::kUnreadableFile, "not an in-memory one"},
      {folder_.PathOf("."), "SELECT 1", LoadError::Kind::kUnreadableFile, "Is a directory"},
      {folder_.PathOf("missing.db"), "SELECT 1", LoadError::Kind::kUnreadableFile,
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      cfxstandin::LoadSqliteQuery(c.path, c.sql);
      ADD_FAILURE() << "ran: " << c.sql << " on " << c.path;
    } catch (const LoadError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.sql;
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// A database that a writer holds locked is waited for, then refused saying so.
TEST_F(SqliteLoadTest, LockedDatabaseIsWaitedForThenRefused) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    cfxstandin::SqliteQueryOptions options;
    options.busy_timeout_ms = 200;
    cfxstandin::LoadSqliteQuery(path_, "SELECT * FROM t", options);
    ADD_FAILURE() << "read a locked database";
  } catch (const LoadError& error) {
    EXPECT_EQ(error.kind(), LoadError::Kind::kSqlError);
    EXPECT_NE(std::string(error.what()).find("another connection holds it; waited 200 ms"),
              std::string::npos)
        << error.what();
  }
  sqlite3_close(writer);
}

// INTEGER values come as their exact decimal, REAL values as texts that the cell rule
// reads back as the stored double, TEXT as stored; and --null texts apply to texts.
TEST_F(SqliteLoadTest, ValuesComeWithoutLoss) {
  const StandinTable table = cfxstandin::LoadSqliteQuery(
      path_,
      "SELECT 9007199254740993, -9223372036854775808, 1.0000000000000002, 0.1, 7e22, "
      "'1.50', 'NA'",
      {{"NA"}});
  EXPECT_EQ(Rows(table), (std::vector<std::vector<StandinCell>>{
                             {"9007199254740993", "-9223372036854775808", "1.0000000000000002",
                              "0.1", "7.0000000000000004e+22", "1.50", kNull}}));
}

TEST(RealCellTextTest, ShortestFormThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.5, "2.5"},
      {-0.125, "-0.125"},
      {0.1, "0.1"},
      {1.0, "1"},
      {-0.0, "-0"},
      {0.0001, "0.0001"},
      {1e-5, "1e-05"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1e+15"},
      {1.0000000000000002, "1.0000000000000002"},
      {0.30000000000000004, "0.30000000000000004"},
      {1234.5600000000002, "1234.5600000000002"},
      // The rule reads "7e+22" as the neighbour below: 17 digits are needed.
      {7e22, "7.0000000000000004e+22"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {4.9406564584124654e-324, "4.94065645841247e-324"},  // subnormal: "%.15g", not "5e-324"
      {HUGE_VAL, "Inf"},
      {-HUGE_VAL, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(cfxstandin::RealCellText(c.value), c.text) << c.text;
}

bool ReadsBackAs(const std::string& text, double value) {
  const double read = cfxstats::ParseCellValue(text.c_str());
  return std::memcmp(&read, &value, sizeof read) == 0;
}

// Finite doubles drawn by their bits, and short decimals: each text is the first of printf's
// "%.15g", "%.16g" and "%.17g" that the cell rule reads back, and it does read back.
TEST(RealCellTextTest, RandomDoublesReadBackInTheShortestForm) {
  std::mt19937_64 random(14);
  for (int i = 0; i < 200000; ++i) {
    double value;
    if (i % 2 == 0) {
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) continue;
    } else {
      // Prices and other short decimals, of either sign: up to 16 digits, 0 to 6 decimals.
      static constexpr double kScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
      const std::uint64_t digits = random() % (std::uint64_t{1} << (random() % 54));
      value = static_cast<double>(digits) / kScales[random() % 7] * (random() % 2 ? 1 : -1);
    }
    std::string expected;
    for (int precision = 15; precision <= 17; ++precision) {
      char text[40];
      std::snprintf(text, sizeof text, "%.*g", precision, value);
      expected = text;
      if (ReadsBackAs(expected, value)) break;
    }
    const std::string text = cfxstandin::RealCellText(value);
    ASSERT_EQ(text, expected);
    ASSERT_TRUE(ReadsBackAs(text, value)) << text;
  }
}

TEST(StandinTableTest, ColumnNamesMatchWithoutRegardToAsciiCase) {
  const StandinTable table({"Price", "PRICE",
                            "Stra\xC3\x9F"
                            "e"});
  EXPECT_EQ(table.FindColumn("price"), 1);  // the first match wins
  EXPECT_EQ(table.FindColumn("STRA\xC3\x9F"
                             "E"),
            3);
  EXPECT_EQ(table.FindColumn("STRASSE"), CFX_STRING_NOT_FOUND);
  EXPECT_EQ(table.FindColumn("Pric"), CFX_STRING_NOT_FOUND);
}

// The k-th server operation can be made to raise the server's exception or
// std::bad_alloc; operations are counted from 1 across request, query and columns.
TEST(StandinFaultTest, FailAtCallRaisesAtExactlyThatOperation) {
  StandinTable table({"X"});
  table.AddRow({std::string("1")});
  cfxstandin::StandinRequest request;
  request.SetQuery(&table);
  request.FailAtCall(3, cfxstandin::FaultKind::kServerException);
  CCFXQuery* query = request.GetQuery();  // 1
  EXPECT_EQ(query->GetRowCount(), 1);     // 2
  try {
    query->GetData(1, 1);  // 3
    ADD_FAILURE() << "no fault";
  } catch (CCFXException*) {
  }
  EXPECT_EQ(request.operation_count(), 3);

  request.FailAtCall(4, cfxstandin::FaultKind::kBadAlloc);
  EXPECT_THROW(query->GetColumns(), std::bad_alloc);
}

TEST(StandinMisuseTest, OperationsOutsideTheContractRaiseReports) {
  StandinTable table({"X"});
  cfxstandin::StandinRequest request;
  request.SetQuery(&table);
  auto report_of = [&](auto operation) -> std::string {
    try {
      operation();
    } catch (CCFXException* exception) {
      return static_cast<cfxstandin::StandinException*>(exception)->diagnostic();
    }
    return "no report";
  };
  EXPECT_NE(report_of([&] { request.GetAttribute("VARIABLE"); }).find("does not carry"),
            std::string::npos);
  EXPECT_NE(report_of([&] { request.GetQuery()->GetData(1, 1); }).find("row 1, column 1"),
            std::string::npos);
  EXPECT_NE(report_of([&] { request.ReservedRequestSlot5(); }).find("request slot 5"),
            std::string::npos);
}

// The texts handed out are packed apart from the cells; they must match the cells
// after the buffer has grown many times, in a copy of the table, and for null, empty,
// inline-sized and longer texts alike.
TEST(StandinTableTest, CellTextsMatchTheCellsAfterGrowthAndCopy) {
  StandinTable table({"A", "B"});
  for (int row = 1; row <= 3000; ++row) {
    const StandinCell b = row % 3 == 0   ? StandinCell()
                          : row % 3 == 1 ? StandinCell(std::string())
                                         : StandinCell(std::string(row % 40, 'x'));
    table.AddRow({std::to_string(row), b});
  }
  const StandinTable copy = table;
  for (const StandinTable* t : {&std::as_const(table), &copy}) {
    for (int row = 1; row <= t->row_count(); ++row) {
      for (int column = 1; column <= 2; ++column) {
        const StandinCell& cell = t->Cell(row, column);
        ASSERT_EQ(std::string(t->CellText(row, column)), cell ? *cell : std::string())
            << "row " << row << ", column " << column;
      }
    }
  }
}

// Positions just outside the table, and the extreme ints, are reported, never read.
TEST(StandinMisuseTest, GetDataOutsideTheTableIsReported) {
  StandinTable table({"X", "Y"});
  table.AddRow({std::string("1"), std::string("2")});
  table.AddRow({std::string("3"), std::string("4")});
  cfxstandin::StandinRequest request;
  request.SetQuery(&table);
  CCFXQuery* query = request.GetQuery();
  const struct {
    int row, column;
  } outside[] = {{0, 1},  {3, 1},       {1, 0},       {1, 3},       {-1, 1},
                 {1, -1}, {INT_MIN, 1}, {1, INT_MIN}, {INT_MAX, 1}, {1, INT_MAX}};
  for (const auto& position : outside) {
    const std::string expected = "row " + std::to_string(position.row) + ", column " +
                                 std::to_string(position.column) + " of a query with 2 rows";
    try {
      query->GetData(position.row, position.column);
      ADD_FAILURE() << expected << ": no report";
    } catch (CCFXException* exception) {
      EXPECT_NE(static_cast<cfxstandin::StandinException*>(exception)->diagnostic().find(expected),
                std::string::npos)
          << expected;
    }
  }
  EXPECT_STREQ(query->GetData(2, 2), "4");
}

// Operations are counted while nothing is armed, so a fault armed in the middle of a
// call lands on the operation of that number; turning everything off again stops it.
TEST(StandinFaultTest, CountingGoesOnWhileNothingIsArmed) {
  StandinTable table({"X"});
  table.AddRow({std::string("1")});
  cfxstandin::StandinRequest request;
  request.SetQuery(&table);
  CCFXQuery* query = request.GetQuery();  // 1
  query->GetRowCount();                   // 2
  request.FailAtCall(4, cfxstandin::FaultKind::kBadAlloc);
  std::vector<long long> hooked;
  request.SetOperationHook([&](cfxstandin::Operation, long long call) { hooked.push_back(call); });
  EXPECT_STREQ(query->GetData(1, 1), "1");             // 3
  EXPECT_THROW(query->GetRowCount(), std::bad_alloc);  // 4
  EXPECT_EQ(hooked, (std::vector<long long>{3}));

  request.FailAtCall(0, cfxstandin::FaultKind::kBadAlloc);
  request.SetOperationHook(nullptr);
  query->GetRowCount();  // 5
  EXPECT_EQ(hooked.size(), 1u);
  EXPECT_EQ(request.operation_count(), 5);
}

}  // namespace
}  // namespace cfxtest
