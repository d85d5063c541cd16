// A query from a CSV file (RFC 4180): the first record names the columns, each later
// record is a row.
#pragma once

#include <string>
#include <string_view>

#include "load_error.h"
#include "standin_table.h"

namespace cfxstandin {

// Reads the CSV text. Fields may be quoted ("a,b", "say ""hi""", line breaks inside
// quotes); spaces are part of a field. An empty unquoted field is a null cell, a quoted
// empty field an empty text; the server gives both as the empty text. Blank lines are
// skipped (an empty cell of a one-column file is written ""). A UTF-8 byte order mark
// before the header is dropped. Raises LoadError (kMalformedCsv) for a quote out of
// place, an unterminated quoted field, a text without a header, or a record whose
// number of fields differs from the header's; source names the text in messages.
StandinTable ParseCsv(std::string_view text, const std::string& source);

// Reads the file at path; LoadError (kUnreadableFile) when it cannot be read.
StandinTable LoadCsvFile(const std::string& path);

}  // namespace cfxstandin
