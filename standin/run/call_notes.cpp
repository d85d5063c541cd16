#include "call_notes.h"

#include <algorithm>

#include "cell_text_scan.h"
#include "text_encoding.h"

namespace cfxstandin {
namespace {

// Non-numeric cells shown by row in the note after a call.
constexpr int kNotedCells = 5;
// Column names listed in a note, at most.
constexpr int kNamedColumns = 20;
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

// The text without the characters that show as nothing or as a blank, and without
// leading and trailing blanks.
std::string Visible(const std::string& text) {
  std::string visible;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = std::max<std::size_t>(Utf8SequenceAt(text, i), 1);
    if (!IsInvisibleCharacterAt(text, i, length)) visible.append(text, i, length);
    i += length;
  }
  return TrimmedBlanks(visible);
}

// How a column name differs from the COLUMN given, when it differs only by what a user
// cannot see; empty otherwise.
std::string InvisibleDifference(const std::string& name, const std::string& given) {
  if (EqualIgnoringAsciiCase(TrimmedBlanks(name), TrimmedBlanks(given))) return "only by blanks";
  if (EqualIgnoringAsciiCase(Visible(name), Visible(given))) {
    return "only by invisible characters or blanks";
  }
  return std::string();
}

// Whether the scan of the cell rule finds a significant digit in the text's number.
bool HasSignificantDigit(const char* text) {
  // The kept digits start at the first significant one, so they are 0 only without one.
  return cfxstats::ScanCellText(text).digits != cfxstats::Uint128(0);
}

bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where the number ends that the cell rule reads from a text that has one (the form
// of its scan: blanks, a sign, digits, a point, digits, and an exponent letter e, E,
// d or D with an optional sign and at least one digit).
const char* NumberEnd(const char* text) {
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  while (IsDigit(*p)) ++p;
  if (*p == '.') ++p;
  while (IsDigit(*p)) ++p;
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (IsDigit(*exponent)) {
      for (p = exponent; IsDigit(*p);) ++p;
    }
  }
  return p;
}

// A number's text, cut as a noted text is.
std::string ShownNumber(const char* start, const char* end) {
  const std::size_t length = static_cast<std::size_t>(end - start);
  return length <= kNotedTextBytes ? std::string(start, length)
                                   : std::string(start, kNotedTextBytes) + "...";
}

// Whether only blanks follow.
bool OnlyBlanks(const char* text) {
  while (IsBlank(*text)) ++text;
  return *text == '\0';
}

// The common cell, in one pass: an optional sign, digits, and at most a point and more
// digits, nothing else. Such a text is a number of the scan's form (its mantissa holds
// a digit) that ends at the NUL, so the cell rule reads it whole; any other text is
// left to the rule's own scan.
bool IsPlainDecimal(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (!IsDigit(*p)) return false;
  while (IsDigit(*p)) ++p;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p;
  }
  return *p == '\0';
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

bool ReadsWholeAsNumber(const char* text) {
  return IsPlainDecimal(text) || (BeginsWithNumber(text) && OnlyBlanks(NumberEnd(text)));
}

void Notes::Write(const std::string& note) {
  if (!quiet_) written_.push_back(note);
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
  int matching = 0;
  for (int i = picked + 1; i <= table_->column_count(); ++i) {
    if (EqualIgnoringAsciiCase(table_->column_names()[static_cast<std::size_t>(i - 1)],
                               column->value) &&
        ++matching <= kNamedColumns) {
      others += (others.empty() ? "" : ", ") + ColumnLabel(i);
    }
  }
  if (matching == 0) return;
  if (matching > kNamedColumns) {
    others += " and " + std::to_string(matching - kNamedColumns) + " more";
  }
  Write("COLUMN=" + column->value + " matches several columns without regard to case; the first, " +
        ColumnLabel(picked) + ", is read; also matching: " + others);
}

void Notes::AfterReport() {
  const TagAttribute* column = Find("COLUMN");
  if (table_ == nullptr || column == nullptr || Find("VARIABLE") == nullptr) return;
  if (table_->FindColumn(column->value.c_str()) > 0) return;
  std::string names;
  std::string near;
  const int count = table_->column_count();
  for (int i = 1; i <= count; ++i) {
    const std::string& name = table_->column_names()[static_cast<std::size_t>(i - 1)];
    if (i <= kNamedColumns) names += (i > 1 ? ", " : "") + Noted(name);
    const std::string difference = near.empty() ? InvisibleDifference(name, column->value) : "";
    if (!difference.empty()) {
      near = "; " + ColumnLabel(i) + " differs from " + Noted(column->value) + " " + difference;
    }
  }
  if (count > kNamedColumns) names += " and " + std::to_string(count - kNamedColumns) + " more";
  Write("COLUMN=" + column->value + " matches no column; the query's columns are " +
        (names.empty() ? std::string("none") : names) + near);
}

void Notes::AfterCompletedCall(const std::vector<PageOutput>& output) {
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
  long long in_part = 0;
  std::string examples;
  std::string in_part_examples;
  for (int row = 1; row <= table_->row_count(); ++row) {
    const char* text = table_->CellText(row, column);
    if (*text == '\0') continue;
    ++non_empty;
    if (IsPlainDecimal(text)) continue;
    if (!BeginsWithNumber(text)) {
      if (++without_number <= kNotedCells) {
        examples +=
            (without_number > 1 ? ", row " : "row ") + std::to_string(row) + " " + Noted(text);
      }
      continue;
    }
    const char* end = NumberEnd(text);
    if (OnlyBlanks(end)) continue;
    if (++in_part <= kNotedCells) {
      const char* start = text;
      while (IsBlank(*start)) ++start;
      in_part_examples += (in_part > 1 ? ", row " : "row ") + std::to_string(row) + " " +
                          Noted(text) + " as " + ShownNumber(start, end);
    }
  }
  const std::string of_column =
      " of the " + std::to_string(non_empty) + " non-empty cells of column " + ColumnLabel(column);
  if (without_number > 0) {
    Write(std::to_string(without_number) + of_column + " hold no number and were read as 0: " +
          examples + (without_number > kNotedCells ? ", ..." : "") +
          "; --null TEXT hands such cells to the tag as empty");
  }
  if (in_part > 0) {
    Write(std::to_string(in_part) + of_column +
          " were read only in part, as far as their number goes: " + in_part_examples +
          (in_part > kNotedCells ? ", ..." : ""));
  }
}

}  // namespace cfxstandin
