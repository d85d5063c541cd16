#include "csv_columns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "csv_bytes.h"
#include "csv_record_walk.h"
#include "worker_threads.h"

namespace cfxstandin {
namespace {

// A column of fewer rows than this a thread is made on one: starting a thread costs
// more than a piece that small.
constexpr std::size_t kMinimumPieceRows = std::size_t{1} << 18;
constexpr std::size_t kMaximumThreads = 16;
// Rows at the start of a piece made after the others (see MakeColumn).
constexpr std::size_t kRowsLeftAtACut = 64;
// A table of at most this many rows keeps where the field after the column made last
// begins in each record (8 bytes a row, 512 KiB at most): reading its columns one after
// another then costs each field once, where seeking each column from the record's start
// would cost the square of a wide record's fields. Such a table is made on one thread.
constexpr std::size_t kRowsWithNextField = std::size_t{1} << 16;
static_assert(kRowsWithNextField < 2 * kMinimumPieceRows, "the next fields are kept on one thread");

// The closing quote of the quoted field whose content begins at p, or the NUL over it.
const char* ClosingQuote(const char* p) {
  for (;;) {
    p = FindQuoteOrNul(p);
    if (*p != '"' || p[1] != '"') return p;
    p += 2;
  }
}

// The first byte after the field at `at`, which is not the record's last: the byte
// after its delimiter.
const char* SkipField(const char* at, char delimiter) {
  if (*at != '"') return FindDelimiterOrNul(at, delimiter) + 1;
  return ClosingQuote(at + 1) + 2;  // the closing quote (or the NUL over it), then the delimiter
}

// The byte that ends the record from p on, p lying outside quotes and no NUL standing
// over a delimiter after it: the line break, the NUL over it, or the end of the text. A
// quote outside a quoted field can only open one.
const char* RecordEnd(const char* p) {
  for (;;) {
    p = FindQuoteOrLineEnd(p);
    if (*p != '"') return p;
    p = ClosingQuote(p + 1) + 1;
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
  // The pages of the array are handed out as they are written. No huge pages are asked
  // for: where the system compacts memory to give them (its default for an advised
  // block), a fault can wait for that, and after other programs have come and gone the
  // wait cost more than the small pages' faults (see bench/README.md).
  void* const block =
      std::malloc((static_cast<std::size_t>(records_.count()) + 1) * sizeof(char*));
  if (block == nullptr) throw std::bad_alloc();
  const char** const cells = static_cast<const char**>(block);
  std::unique_ptr<const char*, CsvText::FreeWithCRuntime> owned(cells);
  columns_.push_back(std::move(owned));
  const std::size_t rows = static_cast<std::size_t>(records_.count());
  if (rows == 0) return cells;
  const Passed passed = PassedFor(column);
  const std::vector<RecordIndex::Anchor>& anchors = records_.anchors();
  const std::size_t pieces = std::min<std::size_t>(
      {static_cast<std::size_t>(AvailableThreads()), kMaximumThreads, rows / kMinimumPieceRows});
  if (pieces < 2) {
    MakeCells(column, passed, anchors.front(), 0, rows, cells, unescaped_);
    NoteMade(column, cells);
    return cells;
  }
  // Each piece begins at the first anchor at or after its share of the rows.
  std::vector<const RecordIndex::Anchor*> starts(pieces);
  for (std::size_t p = 0; p < pieces; ++p) {
    const std::size_t share_rows = rows / pieces * p;  // below rows: no overflow
    const long long share = static_cast<long long>(share_rows);
    starts[p] = &*std::lower_bound(
        anchors.begin(), anchors.end(), share,
        [](const RecordIndex::Anchor& anchor, long long row) { return anchor.record < row; });
  }
  // The walk loads 64 bytes at a time, past the start of the record it gives, and a
  // search 16 past the end of a cell: the last record of a piece may load bytes of the
  // next piece's first records, which that piece writes NULs into. So the first rows of
  // every piece but the first are left to this thread, after the others: a record takes
  // at least 2 bytes, so the rows left span more than a load.
  std::vector<Copies> copies(pieces);
  const auto first_of = [&](std::size_t p) { return static_cast<std::size_t>(starts[p]->record); };
  const auto end_of = [&](std::size_t p) { return p + 1 == pieces ? rows : first_of(p + 1); };
  const auto kept_of = [&](std::size_t p) {
    return p == 0 ? first_of(p) : std::min(first_of(p) + kRowsLeftAtACut, end_of(p));
  };
  OnThreads(static_cast<int>(pieces), [&](int k) {
    const std::size_t p = static_cast<std::size_t>(k);
    MakeCells(column, passed, *starts[p], kept_of(p), end_of(p), cells, copies[p]);
  });
  for (std::size_t p = 1; p < pieces; ++p) {
    MakeCells(column, passed, *starts[p], first_of(p), kept_of(p), cells, unescaped_);
  }
  for (Copies& made : copies) {
    for (std::unique_ptr<char[]>& copy : made) unescaped_.push_back(std::move(copy));
  }
  NoteMade(column, cells);
  return cells;
}

void CsvColumns::KeepNextFields() {
  const std::size_t rows = static_cast<std::size_t>(records_.count());
  if (rows <= kRowsWithNextField) next_field_.resize(rows);
}

void CsvColumns::NoteMade(int column, const char* const* cells) {
  made_[column] = cells;
  next_field_column_ = column < width_ ? column : 0;
  if (column < width_) last_nul_delimiter_ = std::max<long long>(last_nul_delimiter_, column);
}

CsvColumns::Passed CsvColumns::PassedFor(int column) {
  Passed passed;
  const auto above = made_.lower_bound(column);
  if (above != made_.begin()) {
    passed.below = std::prev(above)->second;
    passed.below_column = std::prev(above)->first;
  }
  if (last_nul_delimiter_ > column) passed.last_nul_delimiter = made_.at(last_nul_delimiter_);
  if (!next_field_.empty()) {
    passed.next_field = next_field_.data();
    passed.next_field_column = next_field_column_;
  }
  return passed;
}

void CsvColumns::MakeCells(int column, const Passed& passed, const RecordIndex::Anchor& from,
                           std::size_t first_row, std::size_t end_row, const char** cells,
                           Copies& copies) const {
  const char* record = text_.bytes.get() + from.start;
  std::size_t row = static_cast<std::size_t>(from.record);
  const char* after = nullptr;
  const char** const next_field = passed.next_field;
  if (next_field != nullptr && passed.next_field_column != 0 && passed.next_field_column < column) {
    for (row = first_row; row < end_row; ++row) {
      cells[row] =
          Cell(FieldOf(next_field[row], passed.next_field_column + 1, column), copies, &after);
      next_field[row] = after + 1;
    }
    return;
  }
  if (last_nul_delimiter_ == 0) {
    // The walk passes each record before its cell is made (and never the last one, whose
    // next start lies in the next piece).
    RecordWalk walk(text_.bytes.get(), from.start);
    for (; row < first_row; ++row) record = walk.Next();
    for (; row < end_row; ++row) {
      const char* const next = row + 1 < end_row ? walk.Next() : nullptr;
      cells[row] = Cell(FieldOf(record, 1, column), copies, &after);
      if (next_field != nullptr) next_field[row] = after + 1;
      record = next;
    }
    return;
  }
  // The cells of the columns made before point into the records: a field is sought from
  // the nearest one before it, and a record's end from the last that may end with a NUL
  // over its delimiter, so that the fields of a wide record are not passed one by one
  // for every column.
  for (; row < first_row; ++row) record = NextRecord(record, 1, passed, row);
  for (; row < end_row; ++row) {
    const char* const known = passed.below ? FieldInText(passed.below[row]) : nullptr;
    const char* const field =
        known ? FieldOf(known, passed.below_column, column) : FieldOf(record, 1, column);
    cells[row] = Cell(const_cast<char*>(field), copies, &after);
    if (next_field != nullptr) next_field[row] = after + 1;
    if (row + 1 == end_row) break;
    record = column < width_ ? NextRecord(after + 1, column + 1, passed, row)
                             : NextRecord(after, width_ + 1, passed, row);
  }
}

// The first byte of a field, at is the first byte of the field `field` before it, in
// the same record.
char* CsvColumns::FieldOf(const char* at, long long field, int column) const {
  for (; field < column; ++field) at = SkipField(at, delimiter_);
  return const_cast<char*>(at);
}

// The first byte of the field whose cell, made before, is the text at cell; null if the
// cell does not stand in the text (a null cell, or a copy without doubled quotes). A
// field that begins with a quote is the only one whose text follows a quote: an
// unquoted field follows its delimiter or a line break (or the NULs over them), or a
// byte order mark.
const char* CsvColumns::FieldInText(const char* cell) const {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(text_.bytes.get());
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(cell);
  if (at < begin || at >= begin + text_.size) return nullptr;
  return at != begin && cell[-1] == '"' ? cell - 1 : cell;
}

// The start of the record after the one at hand (row): at is the start of its field
// `field`, or with field width_ + 1 the byte that ends its last field.
const char* CsvColumns::NextRecord(const char* at, long long field, const Passed& passed,
                                   std::size_t row) const {
  // The field of a column made before may end with the NUL over its delimiter, which
  // RecordEnd would take for the record's end: up to the last such field, the record is
  // walked a field at a time, or passed from that field's cell.
  if (field <= last_nul_delimiter_) {
    const char* const known =
        passed.last_nul_delimiter ? FieldInText(passed.last_nul_delimiter[row]) : nullptr;
    if (known != nullptr) {
      at = SkipField(known, delimiter_);
    } else {
      for (; field <= last_nul_delimiter_; ++field) at = SkipField(at, delimiter_);
    }
  }
  at = RecordEnd(at) + 1;
  // The LF of a CR LF, and the blank lines that follow (a record never begins with a
  // line break).
  while (*at == '\r' || *at == '\n') ++at;
  return at;
}

// The cell of the field at `field`; *after is set to the byte that ended it (the
// delimiter, the line break or the end of the text), before a NUL is written there.
const char* CsvColumns::Cell(char* field, Copies& copies, const char** after) const {
  if (*field == '"') {
    char* const content = field + 1;
    char* const quote = const_cast<char*>(FindQuoteOrNul(content));
    if (quote[1] == '"') return Unescaped(content, copies, after);
    *after = quote + 1;
    *quote = '\0';
    if (!null_texts_.empty() && IsNullText(content, static_cast<std::size_t>(quote - content))) {
      return StandinTable::kNullText;
    }
    return content;
  }
  char* const end = FindUnquotedEnd(field, delimiter_);
  *after = end;
  if (end == field) return StandinTable::kNullText;
  if (!null_texts_.empty() && IsNullText(field, static_cast<std::size_t>(end - field))) {
    return StandinTable::kNullText;
  }
  *end = '\0';
  return field;
}

// A quoted field with doubled quotes, copied without them; the text stays as it was.
const char* CsvColumns::Unescaped(const char* content, Copies& copies, const char** after) const {
  const std::string text = FieldString(content - 1, delimiter_, after);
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
