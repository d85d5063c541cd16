#include "standin_table.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "host_interface.h"

namespace cfxstandin {
namespace {

// The text of an empty cell: it reads as the empty text, as kNullText does, and the
// two objects' distinct addresses tell them apart.
const char kEmptyCellText[1] = "";

// The row array grows by half its size at least, a first step of this many pointers.
constexpr std::size_t kFirstRowCells = 1024;

std::unique_ptr<std::atomic<const char* const*>[]> NoColumnsMade(int count) {
  std::unique_ptr<std::atomic<const char* const*>[]> columns(
      new std::atomic<const char* const*>[static_cast<std::size_t>(count)]);
  for (int i = 0; i < count; ++i) columns[i].store(nullptr, std::memory_order_relaxed);
  return columns;
}

char FoldAsciiCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (FoldAsciiCase(*a) != FoldAsciiCase(*b)) return false;
    if (*a == '\0') return true;
  }
}

const char StandinTable::kNullText[1] = "";

StandinTable::StandinTable(std::vector<std::string> column_names)
    : column_names_(std::move(column_names)),
      column_count_(static_cast<int>(column_names_.size())),
      columns_(NoColumnsMade(column_count_)),
      stride_(static_cast<std::size_t>(column_count_)),
      making_(std::make_unique<std::mutex>()) {}

StandinTable::StandinTable(std::vector<std::string> column_names, int row_count,
                           std::unique_ptr<ColumnSource> source)
    : StandinTable(std::move(column_names)) {
  row_count_ = row_count;
  stride_ = 1;
  source_ = std::move(source);
}

const char* const* StandinTable::MakeColumn(int column) const {
  const std::lock_guard<std::mutex> lock(*making_);
  std::atomic<const char* const*>& slot = columns_[column - 1];
  const char* const* cells = slot.load(std::memory_order_relaxed);
  if (cells != nullptr) return cells;  // made by another thread meanwhile
  if (source_) {
    cells = source_->MakeColumn(column);
  } else if (row_cells_) {
    cells = row_cells_.get() + (column - 1);
  } else {
    static const char* const kNoCells[1] = {kNullText};  // a table without rows
    cells = kNoCells;
  }
  slot.store(cells, std::memory_order_release);
  return cells;
}

StandinTable::StandinTable(const StandinTable& other) : StandinTable(other.column_names_) {
  for (int row = 1; row <= other.row_count_; ++row) {
    for (int column = 1; column <= column_count_; ++column) {
      const char* text = other.CellText(row, column);
      if (text == kNullText) {
        AddNullCell();
      } else {
        AddCell(text);
      }
    }
    EndRow();
  }
}

StandinTable& StandinTable::operator=(const StandinTable& other) {
  if (this != &other) *this = StandinTable(other);
  return *this;
}

void StandinTable::ReserveText(std::size_t bytes) {
  if (bytes > text_free_bytes_) NewTextBlock(bytes);
}

char* StandinTable::NewTextBlock(std::size_t bytes) {
  // new char[] leaves the bytes unset, so the system hands out the pages only as the
  // texts are written into them.
  // Owned before the list grows, so that a failure to grow it frees the block.
  std::unique_ptr<char[]> block(new char[bytes]);
  text_blocks_.push_back(std::move(block));
  allocated_bytes_ += bytes;
  text_free_ = text_blocks_.back().get();
  text_free_bytes_ = bytes;
  return text_free_;
}

void StandinTable::AppendCellPointer(const char* text) {
  if (cell_count_ == row_cells_capacity_) {
    const std::size_t capacity =
        row_cells_capacity_ == 0 ? kFirstRowCells : row_cells_capacity_ + row_cells_capacity_ / 2;
    void* grown =
        std::realloc(static_cast<void*>(row_cells_.get()), capacity * sizeof(const char*));
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(row_cells_.release());
    row_cells_.reset(static_cast<const char**>(grown));
    allocated_bytes_ += (capacity - row_cells_capacity_) * sizeof(const char*);
    row_cells_capacity_ = capacity;
    // The views of the columns made so far pointed into the old array.
    for (int i = 0; i < column_count_; ++i) columns_[i].store(nullptr, std::memory_order_relaxed);
  }
  row_cells_[cell_count_] = text;
  ++cell_count_;
  ++cells_in_row_;
}

void StandinTable::AddCell(std::string_view text) {
  if (text.empty()) {
    AppendCellPointer(kEmptyCellText);
    return;
  }
  const std::size_t bytes = text.size() + 1;
  if (bytes > text_free_bytes_) NewTextBlock(bytes > kTextBlockSize ? bytes : kTextBlockSize);
  char* stored = text_free_;
  // text_free_ is null only while text_free_bytes_ is 0, and bytes is at least 2, so
  // a block was made just above.
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): see above
  std::memcpy(stored, text.data(), text.size());
  stored[text.size()] = '\0';
  text_free_ += bytes;
  text_free_bytes_ -= bytes;
  AppendCellPointer(stored);
}

void StandinTable::AddNullCell() {
  AppendCellPointer(kNullText);
}

void StandinTable::EndRow() {
  const int cells = cells_in_row_;
  cells_in_row_ = 0;
  if (cells != column_count_) {
    cell_count_ -= static_cast<std::size_t>(cells);
    throw std::invalid_argument("a row has " + std::to_string(cells) + " cells, the table has " +
                                std::to_string(column_count_) + " columns");
  }
  if (row_count_ == INT_MAX) {
    cell_count_ -= static_cast<std::size_t>(cells);
    throw std::length_error("a query holds at most INT_MAX rows");
  }
  ++row_count_;
}

void StandinTable::AddRow(const std::vector<StandinCell>& cells) {
  for (const StandinCell& cell : cells) {
    if (cell) {
      AddCell(*cell);
    } else {
      AddNullCell();
    }
  }
  EndRow();
}

void StandinTable::MakeAllColumns() const {
  for (int column = 1; column <= column_count_; ++column) {
    if (columns_[column - 1].load(std::memory_order_acquire) == nullptr) MakeColumn(column);
  }
}

StandinCell StandinTable::Cell(int row, int column) const {
  if (IsNull(row, column)) return std::nullopt;
  return std::string(CellText(row, column));
}

bool StandinTable::IsNull(int row, int column) const {
  return CellText(row, column) == kNullText;
}

int StandinTable::FindColumn(const char* name) const {
  for (std::size_t i = 0; i < column_names_.size(); ++i) {
    if (EqualIgnoringAsciiCase(column_names_[i].c_str(), name)) return static_cast<int>(i) + 1;
  }
  return CFX_STRING_NOT_FOUND;
}

}  // namespace cfxstandin
