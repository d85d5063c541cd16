// A query from a CSV file (RFC 4180): the first record names the columns, each later
// record is a row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "load_error.h"
#include "standin_table.h"

namespace cfxstandin {

// What varies between the CSV files users have.
struct CsvDialect {
  char delimiter = ',';
  // Fields equal to one of these texts are null cells, as a database NULL would be
  // (for instance "NA"); the header is read as it stands.
  std::vector<std::string> null_texts;
  // Whether the first record names the columns; without a header they are named 1, 2, ...
  // after the first record's fields, and every record is a row.
  bool header = true;
  // Lines passed over before the first record, whatever they hold (such as a line
  // "sep=;" that names the delimiter); they still count in the line numbers of messages.
  long long skip_lines = 0;
};

// Reads the CSV text. Fields may be quoted ("a,b", "say ""hi""", line breaks inside
// quotes); spaces are part of a field. An empty unquoted field is a null cell, a quoted
// empty field an empty text; the server gives both as the empty text. Blank lines are
// skipped (an empty cell of a one-column file is written ""). A UTF-8 byte order mark
// at the start is dropped. A line ends with LF, CR LF or a lone CR. Raises LoadError
// (kMalformedCsv) for a quote out of place, an unterminated quoted field, a NUL byte
// (at the first one: nothing after it is read), a text without a header, or a record
// whose number of fields differs from the header's, naming the line (and record and
// field) of the fault; records count from the header. source names the text in
// messages. kOutOfMemory when the table does not fit.
//
// The whole text is checked and its records found at once; the cells of a column are
// made when the column is first read, and stay in the loader's copy of the text.
StandinTable ParseCsv(std::string_view text, const std::string& source,
                      const CsvDialect& dialect = CsvDialect());

// The name that LoadCsvFile reads as standard input.
inline constexpr const char kStandardInputName[] = "-";

// Reads the file at path, or standard input for "-", whole into one buffer that then
// holds the cells' texts too: a column read costs a pointer a cell beside the file.
// Reading stops at the first NUL byte. A file of some megabytes is indexed on several
// threads, with the same outcome as on one. LoadError (kUnreadableFile) when it cannot
// be read, saying why (a folder, say).
StandinTable LoadCsvFile(const std::string& path, const CsvDialect& dialect = CsvDialect());

}  // namespace cfxstandin
