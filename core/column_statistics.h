// The column scan both tags run: two passes down one query column giving the count,
// sum, mean, population variance and population standard deviation of its non-empty
// cells.
#pragma once

#include "core_namespace.h"
#include "host_interface.h"
#include "tag_request_frame.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// The results of one scan. Every field starts at zero and the last three stay zero
// when no cell holds a value.
struct ColumnStatistics {
  int count = 0;  // number of non-empty cells; at most the row count, so it fits an int
  double sum = 0.0;
  double mean = 0.0;
  double variance = 0.0;  // of the population: divided by the count itself
  double standard_deviation = 0.0;
};

// Room for the longest debug line: the fixed text around the row number, the number
// with its sign and up to ten digits, and the terminator.
constexpr int kSkippedRowLineBufferSize = 64;

// Writes "Skipping row <row> because value is empty/NULL." into buffer
// (kSkippedRowLineBufferSize characters) and returns buffer.
char* FormatSkippedRowLine(int row, char* buffer);

// The value, or the default NaN of x86 processors (bit pattern FFF8000000000000) when
// it is a NaN of any pattern. No cell parses to a NaN, so every NaN of the scan comes
// from an invalid operation (infinity minus infinity in the sum or in a deviation) and
// then spreads through the later results. x86 processors make FFF8000000000000 for an
// invalid operation, arm64 processors 7FF8000000000000: the scan passes each result
// through this so that its NaNs, and hence their texts, are the same on every CPU.
double WithDefaultNaN(double value);

// Reads the column of inputs twice through the server: the first pass counts and sums
// the non-empty cells (asking Debug for each empty one and, when it answers true,
// writing one debug line for that row), the second sums the squared deviations from
// the mean. A null cell text counts as empty. Every NaN result has the pattern that
// WithDefaultNaN gives. Raises nothing of its own; a server exception passes through.
ColumnStatistics ScanColumn(CCFXRequest& request, const TagInputs& inputs);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
