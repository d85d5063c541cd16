// The stand-in server's query data: named columns and rows of cells held in memory.
//
// The table is built for large inputs: a cell costs its text, its terminating NUL and
// one pointer, nothing else. A table is built in one of two ways. Cell by cell: texts
// are packed one after the other in large blocks (one block of the right size when the
// loader knows the size beforehand), and the pointers row after row in one array that
// grows in place (the C runtime's realloc, which remaps rather than copies large
// blocks), so memory grows in step with the rows read. Or from a column source, which
// makes a column's cells, every row at once, when the column is first read: a table
// loaded from a file then costs only what the tag reads of it.
// Plain C++: no calls of the operating system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cfxstandin {

// A cell is a text or null. The server gives both a null cell and an empty text as
// the empty text.
using StandinCell = std::optional<std::string>;

// Makes the cells of a table's columns on demand.
class ColumnSource {
 public:
  virtual ~ColumnSource() = default;
  // The texts of the column's cells (column from 1), one per row in row order; the
  // array and its texts stay valid as long as the source lives, and a null cell is
  // StandinTable::kNullText. Called once per column, never for two columns at once.
  virtual const char* const* MakeColumn(int column) = 0;
};

// A query result in memory. Rows and columns count from 1, as the server counts them.
class StandinTable {
 public:
  // The text of every null cell: the empty text, at an address of its own.
  static const char kNullText[1];

  explicit StandinTable(std::vector<std::string> column_names);
  // A table of row_count rows whose cells the source makes, a column at a time.
  StandinTable(std::vector<std::string> column_names, int row_count,
               std::unique_ptr<ColumnSource> source);
  StandinTable(StandinTable&&) noexcept = default;
  StandinTable& operator=(StandinTable&&) noexcept = default;
  // A copy holds the same cells, packed afresh.
  StandinTable(const StandinTable& other);
  StandinTable& operator=(const StandinTable& other);
  ~StandinTable() = default;

  // --- Building, one cell at a time, row by row (not for a table with a source) ---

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
  // must be in range (Contains). The first read of a column makes its cells; reads may
  // come from any number of threads at once.
  const char* CellText(int row, int column) const {
    return ColumnCells(column)[static_cast<std::size_t>(row - 1) * stride_];
  }

  // A column's cells (column in range), made at the first read as CellText makes them:
  // row r's text is at index (r - 1) * cell_stride(). Valid while the table lives and
  // gains no row.
  const char* const* ColumnCells(int column) const {
    const char* const* cells = columns_[column - 1].load(std::memory_order_acquire);
    return cells != nullptr ? cells : MakeColumn(column);
  }
  std::size_t cell_stride() const { return stride_; }

  // Makes every column's cells now rather than at its first read.
  void MakeAllColumns() const;

  // Position of the first column whose name equals name without regard to ASCII case
  // (as page authors expect of the server), or CFX_STRING_NOT_FOUND.
  int FindColumn(const char* name) const;

  // Bytes held for texts and cell pointers built cell by cell, for reports on memory use.
  std::size_t allocated_bytes() const { return allocated_bytes_; }

 private:
  // Texts whose size is not known beforehand go into blocks of 4 MiB; a longer text
  // gets a block of its own.
  static constexpr std::size_t kTextBlockSize = std::size_t{4} << 20;

  struct FreeWithCRuntime {
    void operator()(const char** cells) const { std::free(static_cast<void*>(cells)); }
  };

  void AppendCellPointer(const char* text);
  char* NewTextBlock(std::size_t bytes);
  const char* const* MakeColumn(int column) const;

  std::vector<std::string> column_names_;
  int column_count_ = 0;
  int row_count_ = 0;
  int cells_in_row_ = 0;        // of the row being built
  std::size_t cell_count_ = 0;  // pointers stored, the row being built included

  // Each column's first cell, once made (null before); its next rows follow stride_
  // pointers apart. Built cell by cell, a column is a view of the rows' array.
  std::unique_ptr<std::atomic<const char* const*>[]> columns_;
  std::size_t stride_ = 1;
  // Built cell by cell: where each cell's text starts, row by row.
  std::unique_ptr<const char*[], FreeWithCRuntime> row_cells_;
  std::size_t row_cells_capacity_ = 0;
  // From a source, which holds the columns it made; and the lock of their making.
  std::unique_ptr<ColumnSource> source_;
  std::unique_ptr<std::mutex> making_;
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
