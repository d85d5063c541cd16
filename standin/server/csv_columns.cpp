#include "csv_columns.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "csv_bytes.h"
#include "large_blocks.h"
#include "worker_threads.h"

namespace cfxstandin {
namespace {

// A column of fewer rows than this a thread is made on one: starting a thread costs
// more than a piece that small.
constexpr std::size_t kMinimumPieceRows = std::size_t{1} << 18;
constexpr std::size_t kMaximumThreads = 16;
// Rows at the start of a piece made after the others (see MakeColumn).
constexpr std::size_t kRowsLeftAtACut = 16;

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

const char* const* CsvColumns::MakeColumn(int column) {
  // The pages of the array are handed out as they are written.
  void* const block =
      ResizeLargeBlock(nullptr, (static_cast<std::size_t>(records_.count()) + 1) * sizeof(char*));
  if (block == nullptr) throw std::bad_alloc();
  const char** const cells = static_cast<const char**>(block);
  std::unique_ptr<const char*, CsvText::FreeWithCRuntime> owned(cells);
  columns_.push_back(std::move(owned));
  const std::size_t rows = static_cast<std::size_t>(records_.count());
  const std::size_t pieces = std::min<std::size_t>(
      {static_cast<std::size_t>(AvailableThreads()), kMaximumThreads, rows / kMinimumPieceRows});
  if (pieces < 2) {
    MakeCells(column, 0, rows, cells, unescaped_);
    return cells;
  }
  // A search loads 16 bytes at a time, past the end of the cell it looks at: the last
  // cell of a piece may load bytes of the next piece's first records, which that piece
  // writes NULs into. So the first rows of every piece but the first are left to this
  // thread, after the others: a record takes at least 2 bytes, so the rows left span
  // more than a load.
  std::vector<Copies> copies(pieces);
  const auto first_of = [&](std::size_t p) { return rows / pieces * p; };
  const auto end_of = [&](std::size_t p) { return p + 1 == pieces ? rows : first_of(p + 1); };
  const auto kept_of = [&](std::size_t p) {
    return p == 0 ? first_of(p) : std::min(first_of(p) + kRowsLeftAtACut, end_of(p));
  };
  OnThreads(static_cast<int>(pieces), [&](int k) {
    const std::size_t p = static_cast<std::size_t>(k);
    MakeCells(column, kept_of(p), end_of(p), cells, copies[p]);
  });
  for (std::size_t p = 1; p < pieces; ++p) {
    MakeCells(column, first_of(p), kept_of(p), cells, unescaped_);
  }
  for (Copies& made : copies) {
    for (std::unique_ptr<char[]>& copy : made) unescaped_.push_back(std::move(copy));
  }
  return cells;
}

void CsvColumns::MakeCells(int column, std::size_t first_row, std::size_t end_row,
                           const char** cells, Copies& copies) const {
  char* const text = text_.bytes.get();
  std::size_t row = 0;  // of the segment's first record
  for (const RecordIndex::Segment& segment : records_.segments()) {
    const std::size_t segment_end = row + segment.count;
    if (segment_end > first_row && row < end_row) {
      char* const base = text + segment.base;
      const std::size_t from = first_row > row ? first_row - row : 0;
      const std::size_t to = (end_row < segment_end ? end_row : segment_end) - row;
      for (std::size_t i = from; i < to; ++i) {
        const char* at = base + segment.offsets[i];
        for (int skipped = 1; skipped < column; ++skipped) at = SkipField(at, delimiter_);
        cells[row + i] = Cell(const_cast<char*>(at), copies);
      }
    }
    row = segment_end;
  }
}

const char* CsvColumns::Cell(char* field, Copies& copies) const {
  if (*field == '"') {
    char* const content = field + 1;
    char* const quote = const_cast<char*>(FindQuoteOrNul(content));
    if (quote[1] == '"') return Unescaped(content, copies);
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
const char* CsvColumns::Unescaped(const char* content, Copies& copies) const {
  const char* next = nullptr;
  const std::string text = FieldString(content - 1, delimiter_, &next);
  if (!null_texts_.empty() && IsNullText(text.data(), text.size())) return StandinTable::kNullText;
  std::unique_ptr<char[]> stored(new char[text.size() + 1]);
  std::memcpy(stored.get(), text.c_str(), text.size() + 1);
  copies.push_back(std::move(stored));
  return copies.back().get();
}

bool CsvColumns::IsNullText(const char* text, std::size_t size) const {
  for (const std::string& null_text : null_texts_) {
    if (null_text.size() == size && std::memcmp(null_text.data(), text, size) == 0) return true;
  }
  return false;
}

}  // namespace cfxstandin
