// Cell text to double: the scan of steps 1 to 4 (cell_text_scan.h); the two shortcuts
// that take the commonest cells from the scan's record as it stands; then, out of line,
// the rule's N and P (steps 3.5 and 3.6), the other shortcuts (integer_shortcuts.h) and
// the rule's own steps 5 to 7 for the rest (extended_steps.h). The steps are listed in
// cell_value.h.
#include "cell_value.h"

#include "cell_text_scan.h"
#include "compiler_hints.h"
#include "decimal_number.h"
#include "extended_steps.h"
#include "integer_shortcuts.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// What the first two shortcuts leave: the rule's N and P (steps 3.5 and 3.6), the other
// shortcuts, then the rule's own steps. Out of line, so that the common cells' path
// keeps its registers; the record comes field by field, in registers, as a reference
// or a copy would put it in memory on that path.
CFX_NOINLINE double RuleNumberValue(bool negative, Uint128 digits, int32_t power,
                                    uint32_t next_digit) {
  const DecimalNumber number = RuleNumber(ScannedNumber{negative, digits, power, next_digit});
  double value;
  if (TryExactWordProduct(number, value) || TryOneEntry(number, value) ||
      TryScaledWord(number, value)) {
    return value;
  }
  return RuleCellValue(number);
}

// A mantissa of more than 19 significant digits: the rest of the scan, then the chain
// from its third shortcut, as the first two take only kept digits below 2^53 and these
// are at least 10^19. The record comes field by field, as above.
CFX_NOINLINE double LongNumberValue(bool negative, const char* next, bool in_fraction,
                                    uint64_t word, int32_t fraction_position) {
  const ScannedNumber scanned = cell_text_scan::ScanLongNumber(
      cell_text_scan::LongMantissa{negative, next, in_fraction, word, fraction_position});
  return RuleNumberValue(scanned.negative, scanned.digits, scanned.power, scanned.next_digit);
}

}  // namespace

double ParseCellValue(const char* text) {
  ScannedNumber scanned;
  cell_text_scan::LongMantissa rest;
  if (!ScanWordNumber(text, scanned, rest)) {
    return LongNumberValue(rest.negative, rest.next, rest.in_fraction, rest.word,
                           rest.fraction_position);
  }
  double value;
  if (TryExactInteger(scanned, value) || TrySmallQuotient(scanned, value)) return value;
  return RuleNumberValue(scanned.negative, scanned.digits, scanned.power, scanned.next_digit);
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
