#include "standin_table.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host_interface.h"

namespace cfxstandin {
namespace {

// The texts of a null cell and of an empty one: both read as the empty text, and the
// two objects' distinct addresses tell them apart.
const char kNullCellText[1] = "";
const char kEmptyCellText[1] = "";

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

StandinTable::StandinTable(std::vector<std::string> column_names)
    : column_names_(std::move(column_names)),
      column_count_(static_cast<int>(column_names_.size())) {}

StandinTable::StandinTable(const StandinTable& other) : StandinTable(other.column_names_) {
  for (int row = 1; row <= other.row_count_; ++row) {
    for (int column = 1; column <= column_count_; ++column) {
      const char* text = other.CellText(row, column);
      if (text == kNullCellText) {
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
  const std::size_t slot = cell_count_ & (kCellBlockSize - 1);
  if (slot == 0 && (cell_count_ >> kCellBlockShift) == cell_blocks_.size()) {
    // The block is stored in the unique_ptr, which cppcheck does not see through.
    // cppcheck-suppress leakReturnValNotUsed
    std::unique_ptr<const char*[]> block(new const char*[kCellBlockSize]);
    cell_blocks_.push_back(std::move(block));
    allocated_bytes_ += kCellBlockSize * sizeof(const char*);
  }
  cell_blocks_[cell_count_ >> kCellBlockShift][slot] = text;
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
  AppendCellPointer(kNullCellText);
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

StandinCell StandinTable::Cell(int row, int column) const {
  if (IsNull(row, column)) return std::nullopt;
  return std::string(CellText(row, column));
}

bool StandinTable::IsNull(int row, int column) const {
  return CellText(row, column) == kNullCellText;
}

int StandinTable::FindColumn(const char* name) const {
  for (std::size_t i = 0; i < column_names_.size(); ++i) {
    if (EqualIgnoringAsciiCase(column_names_[i].c_str(), name)) return static_cast<int>(i) + 1;
  }
  return CFX_STRING_NOT_FOUND;
}

}  // namespace cfxstandin
