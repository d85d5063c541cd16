// The stand-in server's query data: named columns and rows of cells held in memory.
//
// The table is built for large inputs: a cell costs its text, its terminating NUL and
// one pointer, nothing else. Texts are packed one after the other in large blocks
// (one block of the right size when the loader knows the size beforehand), and the
// pointers in blocks of a fixed number of cells, so the table grows by whole blocks:
// no buffer is ever moved or doubled, and memory grows in step with the rows read.
// Plain C++: no calls of the operating system.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cfxstandin {

// A cell is a text or null. The server gives both a null cell and an empty text as
// the empty text.
using StandinCell = std::optional<std::string>;

// A query result in memory. Rows and columns count from 1, as the server counts them.
class StandinTable {
 public:
  explicit StandinTable(std::vector<std::string> column_names);
  StandinTable(StandinTable&&) noexcept = default;
  StandinTable& operator=(StandinTable&&) noexcept = default;
  // A copy holds the same cells, packed afresh.
  StandinTable(const StandinTable& other);
  StandinTable& operator=(const StandinTable& other);
  ~StandinTable() = default;

  // --- Building, one cell at a time, row by row ---

  // The texts of the cells still to come take about this many bytes, their NULs
  // included: they then go into one block of that size, and a block of the default
  // size follows only if they take more.
  void ReserveText(std::size_t bytes);
  // Appends a cell with this text to the current row; the text may be empty and holds
  // no NUL byte (a NUL would end it early).
  void AddCell(std::string_view text);
  void AddNullCell();
  // Ends the current row: it must have one cell per column (std::invalid_argument
  // otherwise, and the row is dropped); a table holds at most INT_MAX rows
  // (std::length_error).
  void EndRow();
  // Appends a whole row of cells, as above.
  void AddRow(const std::vector<StandinCell>& cells);

  // --- Reading ---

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
  StandinCell Cell(int row, int column) const;
  bool IsNull(int row, int column) const;

  // The cell's text as the server hands it out: a null cell gives the empty text. The
  // text stays valid as long as the table lives, also when it is moved. Row and column
  // must be in range (Contains).
  const char* CellText(int row, int column) const {
    const std::size_t index = CellIndex(row, column);
    return cell_blocks_[index >> kCellBlockShift][index & (kCellBlockSize - 1)];
  }

  // Position of the first column whose name equals name without regard to ASCII case
  // (as page authors expect of the server), or CFX_STRING_NOT_FOUND.
  int FindColumn(const char* name) const;

  // Bytes held for texts and cell pointers, for reports on memory use.
  std::size_t allocated_bytes() const { return allocated_bytes_; }

 private:
  // 2^16 pointers a block: 512 KiB with 8-byte pointers, so that the last, partly
  // used block wastes little, and a million-row column takes 16 blocks.
  static constexpr unsigned kCellBlockShift = 16;
  static constexpr std::size_t kCellBlockSize = std::size_t{1} << kCellBlockShift;
  // Texts whose size is not known beforehand go into blocks of 4 MiB; a longer text
  // gets a block of its own.
  static constexpr std::size_t kTextBlockSize = std::size_t{4} << 20;

  std::size_t CellIndex(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(column_count_) +
           static_cast<std::size_t>(column - 1);
  }
  void AppendCellPointer(const char* text);
  char* NewTextBlock(std::size_t bytes);

  std::vector<std::string> column_names_;
  int column_count_ = 0;
  int row_count_ = 0;
  int cells_in_row_ = 0;        // of the row being built
  std::size_t cell_count_ = 0;  // pointers stored, the row being built included

  // Where each cell's text starts, row by row, kCellBlockSize to a block.
  std::vector<std::unique_ptr<const char*[]>> cell_blocks_;
  // The texts, each followed by its NUL; null cells and empty texts take no room here.
  std::vector<std::unique_ptr<char[]>> text_blocks_;
  char* text_free_ = nullptr;  // the unused end of the last text block
  std::size_t text_free_bytes_ = 0;
  std::size_t allocated_bytes_ = 0;
};

// True when a and b are equal once ASCII letters are folded to one case; other bytes
// must be equal as they are.
bool EqualIgnoringAsciiCase(const char* a, const char* b);

}  // namespace cfxstandin
