/*
 * Keeps every cell in two forms: the optional value, which tells null from empty, and a
 * NUL-terminated copy in one shared buffer. Adding a row extends the cells and the text offsets in
 * step, so one index finds a cell in both.
 */
#include "standin_table.h"

#include <climits>
#include <stdexcept>
#include <utility>

#include "host_interface.h"

namespace cfxstandin {
namespace {

char FoldAsciiCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  // When one text ends first, its NUL differs from the other's byte, so the loop stops before
  // reading past either end.
  for (;; ++a, ++b) {
    if (FoldAsciiCase(*a) != FoldAsciiCase(*b)) return false;
    if (*a == '\0') return true;
  }
}

StandinTable::StandinTable(std::vector<std::string> column_names)
    : column_names_(std::move(column_names)),
      column_count_(static_cast<int>(column_names_.size())),
      texts_(1, '\0') {}

void StandinTable::AddRow(std::vector<StandinCell> cells) {
  // Both limits are tested before anything is stored, so a refused row leaves the table as it was.
  if (cells.size() != column_names_.size()) {
    throw std::invalid_argument("a row has " + std::to_string(cells.size()) +
                                " cells, the table has " + std::to_string(column_names_.size()) +
                                " columns");
  }
  if (row_count_ == INT_MAX) throw std::length_error("a query holds at most INT_MAX rows");
  for (StandinCell& cell : cells) {
    if (cell && !cell->empty()) {
      // The offset is taken before the text is appended: in a new table "ab" starts at 1 and the
      // next text at 4.
      text_offsets_.push_back(texts_.size());
      texts_.insert(texts_.end(), cell->begin(), cell->end());
      texts_.push_back('\0');
    } else {
      text_offsets_.push_back(0);
    }
    cells_.push_back(std::move(cell));
  }
  ++row_count_;
}

const StandinCell& StandinTable::Cell(int row, int column) const {
  return cells_[CellIndex(row, column)];
}

int StandinTable::FindColumn(const char* name) const {
  for (std::size_t i = 0; i < column_names_.size(); ++i) {
    if (EqualIgnoringAsciiCase(column_names_[i].c_str(), name)) return static_cast<int>(i) + 1;
  }
  return CFX_STRING_NOT_FOUND;
}

}  // namespace cfxstandin
