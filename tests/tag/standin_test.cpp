// The stand-in server's own pieces that tests and users rely on: reading CSV and
// SQLite queries, column name matching, and its fault injection and misuse reports.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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
};

// Shown in test listings by its name instead of its bytes.
void PrintTo(const CsvCase& c, std::ostream* out) {
  *out << c.name;
}

class CsvReadTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReadTest, ReadsColumnsAndCells) {
  const CsvCase& c = GetParam();
  const StandinTable table = cfxstandin::ParseCsv(c.text, "test.csv");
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
        CsvCase{"HeaderOnly", "A,B\n", {"A", "B"}, {}}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

TEST(CsvMalformedTest, EachIsRejected) {
  for (const char* text :
       {"", "\n\n", "A,B\n1,\"2\n", "A,B\n\"1\"x,2\n", "A,B\n1x\",2\n", "A,B\n1,2,3\n"}) {
    try {
      cfxstandin::ParseCsv(text, "test.csv");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const LoadError& error) {
      EXPECT_EQ(error.kind(), LoadError::Kind::kMalformedCsv) << text;
      EXPECT_EQ(std::string(error.what()).rfind("test.csv: malformed CSV: ", 0), 0u)
          << error.what();
    }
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
      EXPECT_NE(std::string(error.what()).find("readonly"), std::string::npos) << error.what();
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
