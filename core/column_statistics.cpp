#include "column_statistics.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "cell_value.h"
#include "double_format.h"

// Every sum and square of the scan is rounded on its own: a product fused into the
// following addition would round once for both and change the last bit of the variance.
// g++ and clang are held to that by -ffp-contract=off; the Windows compiler takes the
// pragma, whatever its version's default under /fp:precise.
#if defined(_MSC_VER) && !defined(__clang__)
#pragma fp_contract(off)
#endif

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

constexpr char kSkippedRowPrefix[] = "Skipping row ";
constexpr char kSkippedRowSuffix[] = " because value is empty/NULL.";

// The prefix, a sign, ten digits (an int has at most ten), the suffix and the
// terminator; sizeof counts each text's terminator, which covers sign and terminator.
static_assert(sizeof kSkippedRowPrefix + 10 + sizeof kSkippedRowSuffix <= kSkippedRowLineBufferSize,
              "the debug line buffer holds the longest line");

// Writes the plain signed decimal form of value at out and returns the end.
char* AppendDecimal(int value, char* out) {
  // Work on the magnitude as unsigned: the magnitude of INT_MIN does not fit an int.
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  while (length > 0) *out++ = digits[--length];
  return out;
}

// A cell is empty when its text has length 0; any other text is a value. A null text
// is what a server may hand for a null cell instead of the empty text: empty too.
bool IsEmptyCell(const char* text) {
  return text == nullptr || text[0] == '\0';
}

// Each pass asks the row count before every row and once more at its end. The row is
// held in 64 bits so that it can step past a row count of INT_MAX: the last check then
// compares INT_MAX + 1 with the count and ends the pass, where an int would overflow.
// Inside the loop the row is at most the count just given, so it fits the int that
// GetData takes.
using RowNumber = long long;

}  // namespace

double WithDefaultNaN(double value) {
  if (value == value) return value;  // only a NaN is unequal to itself
  return DoubleFromBits(kDoubleDefaultNaNBits);
}

char* FormatSkippedRowLine(int row, char* buffer) {
  char* out = buffer;
  memcpy(out, kSkippedRowPrefix, sizeof kSkippedRowPrefix - 1);
  out += sizeof kSkippedRowPrefix - 1;
  out = AppendDecimal(row, out);
  memcpy(out, kSkippedRowSuffix, sizeof kSkippedRowSuffix);  // with its terminator
  return buffer;
}

ColumnStatistics ScanColumn(CCFXRequest& request, const TagInputs& inputs) {
  CCFXQuery& query = *inputs.query;
  ColumnStatistics statistics;

  // First pass: count and sum, one debug line per empty cell when the page asks.
  for (RowNumber row = 1; row <= query.GetRowCount(); ++row) {
    const int row_number = static_cast<int>(row);
    const char* text = query.GetData(row_number, inputs.column);
    if (IsEmptyCell(text)) {
      if (request.Debug()) {
        char line[kSkippedRowLineBufferSize] = {};
        request.WriteDebug(FormatSkippedRowLine(row_number, line));
      }
      continue;
    }
    // At most one increment per row and at most INT_MAX rows: the count cannot overflow.
    ++statistics.count;
    statistics.sum += ParseCellValue(text);
  }
  if (statistics.count == 0) return statistics;
  statistics.sum = WithDefaultNaN(statistics.sum);

  // Second pass: the squared deviations from the mean, each cell read and parsed again.
  statistics.mean = WithDefaultNaN(statistics.sum / statistics.count);
  double sum_of_squares = 0.0;
  for (RowNumber row = 1; row <= query.GetRowCount(); ++row) {
    const char* text = query.GetData(static_cast<int>(row), inputs.column);
    if (IsEmptyCell(text)) continue;
    const double deviation = statistics.mean - ParseCellValue(text);
    sum_of_squares += deviation * deviation;
  }
  statistics.variance = WithDefaultNaN(sum_of_squares / statistics.count);
  statistics.standard_deviation = WithDefaultNaN(sqrt(statistics.variance));
  return statistics;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
