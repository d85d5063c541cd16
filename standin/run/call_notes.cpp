/*
 * Looks at one tag call from both sides and writes a note line for what the user may not have
 * meant. The checks on COLUMN share one path: Find gets the attribute, the table's FindColumn
 * turns its value into a column number counted from 1, and a result of 0 or less means no match.
 * BeforeCall and the cell check in AfterCompletedCall need a match, while AfterReport speaks only
 * when there is none. Without a query or a COLUMN these checks end silently.
 */
#include "call_notes.h"

#include <algorithm>

#include "cell_text_scan.h"
#include "text_encoding.h"

namespace cfxstandin {
namespace {

// Non-numeric cells shown by row in the note after a call.
constexpr int kNotedCells = 5;
// Cell texts in notes are cut after this many bytes.
constexpr std::size_t kNotedTextBytes = 40;

std::string Noted(std::string_view text) {
  return NotedText(text, kNotedTextBytes);
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return cfxstandin::EqualIgnoringAsciiCase(a.c_str(), b.c_str());
}

// Strips spaces and tabs at both ends only: "  a b " has its first other character at 2 and its
// last at 4, so 3 characters, "a b", are kept. A text of blanks alone gives an empty string.
std::string TrimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether the scan of the cell rule finds a significant digit in the text's number.
bool HasSignificantDigit(const char* text) {
  // False covers both a zero such as "0.0" and a text without a number, so BeginsWithNumber needs
  // its second scan to tell them apart.
  const cfxstats::CellTextScan scan = cfxstats::ScanCellText(text);
  return scan.number.digits != cfxstats::Uint128(0) || scan.long_mantissa.next != nullptr;
}

}  // namespace

bool BeginsWithNumber(const char* text) {
  if (HasSignificantDigit(text)) return true;
  // A zero, or no number. With every 0 made a 1 the number's form is the same, and a
  // mantissa that holds a digit holds a significant one.
  std::string ones(text);
  // "0.00" becomes "1.11" and passes the second scan, while "abc" is unchanged and fails again.
  std::replace(ones.begin(), ones.end(), '0', '1');
  return HasSignificantDigit(ones.c_str());
}

void Notes::Write(const std::string& note) {
  if (!quiet_) err_ << "cfx-run: note: " << note << '\n';
}

const TagAttribute* Notes::Find(const char* name) const {
  for (const TagAttribute& attribute : attributes_) {
    // The first match wins. The pointer leads into attributes_, so it is good only as long as that
    // vector is.
    if (cfxstandin::EqualIgnoringAsciiCase(attribute.name.c_str(), name)) return &attribute;
  }
  return nullptr;
}

std::string Notes::ColumnLabel(int column) const {
  return Noted(table_->column_names()[static_cast<std::size_t>(column - 1)]) + " (column " +
         std::to_string(column) + ")";
}

void Notes::BeforeCall() {
  const TagAttribute* column = Find("COLUMN");
  if (table_ == nullptr || column == nullptr) return;
  const int picked = table_->FindColumn(column->value.c_str());
  if (picked <= 0) return;
  std::string others;
  // The search starts after the picked column. If COLUMN=price resolves to column 1 of Price, Qty,
  // PRICE, only column 3 is listed as also matching.
  for (int i = picked + 1; i <= table_->column_count(); ++i) {
    if (EqualIgnoringAsciiCase(table_->column_names()[static_cast<std::size_t>(i - 1)],
                               column->value)) {
      others += (others.empty() ? "" : ", ") + ColumnLabel(i);
    }
  }
  if (others.empty()) return;
  Write("COLUMN=" + column->value + " matches several columns without regard to case; the first, " +
        ColumnLabel(picked) + ", is read; also matching: " + others);
}

void Notes::AfterReport() {
  const TagAttribute* column = Find("COLUMN");
  if (table_ == nullptr || column == nullptr || Find("VARIABLE") == nullptr) return;
  if (table_->FindColumn(column->value.c_str()) > 0) return;
  std::string names;
  std::string near;
  for (int i = 1; i <= table_->column_count(); ++i) {
    const std::string& name = table_->column_names()[static_cast<std::size_t>(i - 1)];
    names += (i > 1 ? ", " : "") + Noted(name);
    // Blanks inside a name still count, and near keeps the first column found.
    if (near.empty() && EqualIgnoringAsciiCase(TrimmedBlanks(name), TrimmedBlanks(column->value))) {
      near = "; " + ColumnLabel(i) + " differs from " + Noted(column->value) + " only by blanks";
    }
  }
  Write("COLUMN=" + column->value + " matches no column; the query's columns are " +
        (names.empty() ? std::string("none") : names) + near);
}

void Notes::AfterCompletedCall(const std::vector<PageOutput>& output) {
  // Returning here also spares a quiet run the scan of the whole column.
  if (quiet_) return;
  bool set_variable = false;
  for (const PageOutput& item : output) set_variable |= item.kind == PageOutput::Kind::kVariable;
  if (!set_variable) Write("the plug-in set no variable");

  const TagAttribute* column_attribute = Find("COLUMN");
  if (table_ == nullptr || column_attribute == nullptr) return;
  const int column = table_->FindColumn(column_attribute->value.c_str());
  if (column <= 0) return;
  long long non_empty = 0;
  long long without_number = 0;
  std::string examples;
  for (int row = 1; row <= table_->row_count(); ++row) {
    const char* text = table_->CellText(row, column);
    if (*text == '\0') continue;
    ++non_empty;
    if (BeginsWithNumber(text)) continue;
    // The count goes on past the limit: with 7 such cells the note says 7, shows five rows and
    // ends in ", ...".
    if (++without_number <= kNotedCells) {
      examples +=
          (without_number > 1 ? ", row " : "row ") + std::to_string(row) + " " + Noted(text);
    }
  }
  if (without_number == 0) return;
  Write(std::to_string(without_number) + " of the " + std::to_string(non_empty) +
        " non-empty cells of column " + ColumnLabel(column) +
        " hold no number and were read as 0: " + examples +
        (without_number > kNotedCells ? ", ..." : "") +
        "; --null TEXT hands such cells to the tag as empty");
}

}  // namespace cfxstandin
