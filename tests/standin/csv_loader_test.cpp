// The stand-in's CSV reader: columns and cells as RFC 4180 gives them, each malformed
// file refused where the fault stands, and files read in blocks.
#include "csv_loader.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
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
        CsvCase{"Tabs", "A\tB\n1,5\t2\n", {"A", "B"}, {{"1,5", "2"}}, {'\t', {}}}),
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

// A NUL byte in a field is found in whichever block of a file it arrives.
TEST(CsvFileTest, NulByteInALaterBlockIsRefused) {
  TemporaryFolder folder;
  std::string text = "A\n";
  while (text.size() < (3u << 20)) text += "12345\n";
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
