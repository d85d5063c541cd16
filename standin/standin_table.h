// The stand-in server's query data: named columns and rows of cells held in memory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cfxstats {

// A cell is a text or null. The server gives both a null cell and an empty text as
// the empty text.
using StandinCell = std::optional<std::string>;

// A query result in memory. Rows and columns count from 1, as the server counts them.
class StandinTable {
 public:
  explicit StandinTable(std::vector<std::string> column_names);

  // Appends a row; it must have one cell per column (std::invalid_argument otherwise),
  // and a table holds at most INT_MAX rows (std::length_error).
  void AddRow(std::vector<StandinCell> cells);

  int column_count() const { return static_cast<int>(column_names_.size()); }
  int row_count() const { return row_count_; }
  const std::vector<std::string>& column_names() const { return column_names_; }

  // The cell at row and column, from 1; both must be in range.
  const StandinCell& Cell(int row, int column) const;

  // The cell's text as the server hands it out: a null cell gives the empty text. The
  // text stays valid as long as the table is not changed.
  const char* CellText(int row, int column) const;

  // Position of the first column whose name equals name without regard to ASCII case
  // (as page authors expect of the server), or CFX_STRING_NOT_FOUND.
  int FindColumn(const char* name) const;

 private:
  std::vector<std::string> column_names_;
  std::vector<StandinCell> cells_;  // row by row
  int row_count_ = 0;
};

// True when a and b are equal once ASCII letters are folded to one case; other bytes
// must be equal as they are.
bool EqualIgnoringAsciiCase(const char* a, const char* b);

}  // namespace cfxstats
