// The cells of a loaded CSV text, made a column at a time from the text itself.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "csv_records.h"
#include "standin_table.h"

namespace cfxstandin {

// The bytes of an input, read whole, followed by kScanPadding NULs.
struct CsvText {
  struct FreeWithCRuntime {
    void operator()(const void* bytes) const { std::free(const_cast<void*>(bytes)); }
  };
  std::unique_ptr<char, FreeWithCRuntime> bytes;
  std::size_t size = 0;
  bool ends_at_nul = false;  // the input went on with a NUL byte at bytes[size]
};

// The text of a field as the header gives it, its doubled quotes made single; at is the
// field's first byte, and *next is set to the byte after its end.
std::string FieldString(const char* at, char delimiter, const char** next);

// Makes a column's cells from the records of a checked text: each cell's text stays
// where it is in the text, ended by a NUL written over the byte after it (the delimiter,
// the line break or the closing quote), so that a cell costs nothing but its pointer.
// Only a quoted field with doubled quotes is copied, without them. The records are
// walked from an anchor of the index, looking for nothing but quotes and line breaks
// (the text is checked): 64 bytes at a time (RecordWalk), unless a column made before
// (not the last) has ended its cells with NULs over delimiters; then a field at a time
// up to that column and on to the line break by a search. A field of a column made
// before is still read as it stood: a NUL ends an unquoted field there as a delimiter
// or a line break would, and a quoted one as its closing quote.
class CsvColumns final : public ColumnSource {
 public:
  // width: the fields every record has.
  CsvColumns(CsvText text, RecordIndex records, long long width, char delimiter,
             std::vector<std::string> null_texts)
      : text_(std::move(text)),
        records_(std::move(records)),
        width_(width),
        delimiter_(delimiter),
        null_texts_(std::move(null_texts)) {
    KeepNextFields();
  }

  // On several threads for a long column, each making the cells of a run of rows from
  // an anchor: the records are apart, so no two threads write the same bytes of the text.
  const char* const* MakeColumn(int column) override;

 private:
  using Copies = std::vector<std::unique_ptr<char[]>>;
  // The cells of columns made before that a column's walk starts from in each record.
  struct Passed {
    const char* const* below = nullptr;  // of the nearest column before, if any
    long long below_column = 0;
    const char* const* last_nul_delimiter = nullptr;  // of that column, if after
    const char** next_field = nullptr;                // next_field_, if kept
    long long next_field_column = 0;
  };
  void KeepNextFields();
  Passed PassedFor(int column);
  void NoteMade(int column, const char* const* cells);
  // The cells of rows [first_row, end_row), walking the records from the anchor's.
  void MakeCells(int column, const Passed& passed, const RecordIndex::Anchor& from,
                 std::size_t first_row, std::size_t end_row, const char** cells,
                 Copies& copies) const;
  char* FieldOf(const char* at, long long field, int column) const;
  const char* FieldInText(const char* cell) const;
  const char* NextRecord(const char* at, long long field, const Passed& passed,
                         std::size_t row) const;
  const char* Cell(char* field, Copies& copies, const char** after) const;
  const char* Unescaped(const char* content, Copies& copies, const char** after) const;
  bool IsNullText(const char* text, std::size_t size) const;

  CsvText text_;
  RecordIndex records_;
  long long width_;
  char delimiter_;
  std::vector<std::string> null_texts_;
  // The last field that may end with a NUL over its delimiter: the highest column made
  // but the last one; 0: none.
  long long last_nul_delimiter_ = 0;
  std::map<long long, const char* const*> made_;  // the cells of each column made
  // For a table of few rows, where the field after column next_field_column_ (the one
  // made last; 0: none, or the last column) begins in each record.
  std::vector<const char*> next_field_;
  long long next_field_column_ = 0;
  Copies unescaped_;  // the texts of quoted fields with doubled quotes
  std::vector<std::unique_ptr<const char*, CsvText::FreeWithCRuntime>> columns_;
};

}  // namespace cfxstandin
