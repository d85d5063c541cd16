#include "csv_columns.h"

#include <cstring>
#include <utility>

#include "csv_bytes.h"

namespace cfxstandin {
namespace {

// The first byte after the field at `at`, which is not the record's last: the byte
// after its delimiter.
const char* SkipField(const char* at, char delimiter) {
  if (*at != '"') return FindDelimiterOrNul(at, delimiter) + 1;
  for (const char* p = at + 1;;) {
    p = FindQuoteOrNul(p);
    if (*p == '"' && p[1] == '"') {
      p += 2;
      continue;
    }
    return p + 2;  // the closing quote (or the NUL over it), then the delimiter
  }
}

}  // namespace

std::string FieldString(const char* at, char delimiter, const char** next) {
  std::string text;
  if (*at != '"') {
    char* const start = const_cast<char*>(at);
    const char* end = FindUnquotedEnd(start, delimiter);
    text.assign(at, end);
    *next = end;
    return text;
  }
  for (const char* p = at + 1;;) {
    const char* quote = FindQuoteOrNul(p);
    text.append(p, quote);
    if (*quote == '"' && quote[1] == '"') {
      text += '"';
      p = quote + 2;
      continue;
    }
    *next = quote + 1;
    return text;
  }
}

void CsvColumns::MakeColumn(int column, const char** cells) {
  char* const text = text_.bytes.get();
  std::size_t row = 0;
  for (const RecordIndex::Segment& segment : records_.segments()) {
    char* const base = text + segment.base;
    for (std::uint32_t i = 0; i < segment.count; ++i) {
      const char* at = base + segment.offsets[i];
      for (int skipped = 1; skipped < column; ++skipped) at = SkipField(at, delimiter_);
      cells[row++] = Cell(const_cast<char*>(at));
    }
  }
}

const char* CsvColumns::Cell(char* field) {
  if (*field == '"') {
    char* const content = field + 1;
    char* const quote = const_cast<char*>(FindQuoteOrNul(content));
    if (quote[1] == '"') return Unescaped(content);
    *quote = '\0';
    if (!null_texts_.empty() && IsNullText(content, static_cast<std::size_t>(quote - content))) {
      return StandinTable::kNullText;
    }
    return content;
  }
  char* const end = FindUnquotedEnd(field, delimiter_);
  if (end == field) return StandinTable::kNullText;
  if (!null_texts_.empty() && IsNullText(field, static_cast<std::size_t>(end - field))) {
    return StandinTable::kNullText;
  }
  *end = '\0';
  return field;
}

// A quoted field with doubled quotes, copied without them; the text stays as it was.
const char* CsvColumns::Unescaped(const char* content) {
  const char* next = nullptr;
  const std::string text = FieldString(content - 1, delimiter_, &next);
  if (!null_texts_.empty() && IsNullText(text.data(), text.size())) return StandinTable::kNullText;
  std::unique_ptr<char[]> stored(new char[text.size() + 1]);
  std::memcpy(stored.get(), text.c_str(), text.size() + 1);
  unescaped_.push_back(std::move(stored));
  return unescaped_.back().get();
}

bool CsvColumns::IsNullText(const char* text, std::size_t size) const {
  for (const std::string& null_text : null_texts_) {
    if (null_text.size() == size && std::memcmp(null_text.data(), text, size) == 0) return true;
  }
  return false;
}

}  // namespace cfxstandin
