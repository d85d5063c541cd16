// The stand-in's SQLite reader: a read-only database and one read-only statement, and
// every value handed on without loss, REAL values as texts that read back exactly.
#include "sqlite_loader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cell_value.h"
#include "standin_table.h"
#include "support/standin_columns.h"
#include "support/temporary_folder.h"

namespace cfxtest {
namespace {

using cfxstandin::LoadError;
using cfxstandin::StandinCell;
using cfxstandin::StandinTable;

const std::nullopt_t kNull = std::nullopt;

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

}  // namespace
}  // namespace cfxtest
