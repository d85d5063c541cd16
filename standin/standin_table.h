// The stand-in server's query data: named columns and rows of cells held in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cfxstandin {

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

  int column_count() const { return column_count_; }
  int row_count() const { return row_count_; }

  // True when row and column are both within the table. Each test is one unsigned
  // comparison: a position of 0 or below wraps to above INT_MAX, past any count.
  bool Contains(int row, int column) const {
    return static_cast<unsigned>(row) - 1u < static_cast<unsigned>(row_count_) &&
           static_cast<unsigned>(column) - 1u < static_cast<unsigned>(column_count_);
  }
  const std::vector<std::string>& column_names() const { return column_names_; }

  // The cell at row and column, from 1; both must be in range.
  const StandinCell& Cell(int row, int column) const;

  // The cell's text as the server hands it out: a null cell gives the empty text. The
  // text stays valid as long as the table is not changed. Row and column must be in
  // range (Contains).
  const char* CellText(int row, int column) const {
    return texts_.data() + text_offsets_[CellIndex(row, column)];
  }

  // Position of the first column whose name equals name without regard to ASCII case
  // (as page authors expect of the server), or CFX_STRING_NOT_FOUND.
  int FindColumn(const char* name) const;

 private:
  std::size_t CellIndex(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(column_count_) +
           static_cast<std::size_t>(column - 1);
  }

  std::vector<std::string> column_names_;
  int column_count_ = 0;
  std::vector<StandinCell> cells_;  // row by row
  // The texts handed out, each with its terminating NUL, packed one after the other,
  // and where each cell's text starts, in the order of cells_: reading a cell is an
  // index and a load, and rows that follow each other lie side by side in memory.
  // Offset 0 is a lone NUL, the text of every null or empty cell. Offsets rather than
  // pointers keep the table valid when the buffer grows and when it is copied.
  std::vector<char> texts_;
  std::vector<std::size_t> text_offsets_;
  int row_count_ = 0;
};

// True when a and b are equal once ASCII letters are folded to one case; other bytes
// must be equal as they are.
bool EqualIgnoringAsciiCase(const char* a, const char* b);

}  // namespace cfxstandin
