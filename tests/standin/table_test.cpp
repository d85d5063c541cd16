// The stand-in's table: column names that match without regard to ASCII case, and cell
// texts that stay the cells' as the table grows and is copied.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host_interface.h"
#include "standin_table.h"

namespace cfxtest {
namespace {

using cfxstandin::StandinCell;
using cfxstandin::StandinTable;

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

}  // namespace
}  // namespace cfxtest
