// Cell text to double, out of line: what the inline way of ParseCellValue
// (cell_value.h) leaves. The scan of steps 1 to 4 (cell_text_scan.h), from the start or
// from where the inline way stopped; the two shortcuts that take the commonest cells
// from the scan's record as it stands; then, out of line, the rule's N and P (steps 3.5
// and 3.6), the other shortcuts (integer_shortcuts.h) and the rule's own steps 5 to 7
// for the rest (extended_steps.h). The steps are listed in cell_value.h.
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

// The value of a scan's record: the first two shortcuts on the record as it stands,
// the rest out of line; a mantissa past kWordDigits digits is finished out of line.
CFX_ALWAYS_INLINE double ScannedValue(bool complete, const ScannedNumber& scanned,
                                      const cell_text_scan::LongMantissa& rest) {
  if (!complete) {
    return LongNumberValue(rest.negative, rest.next, rest.in_fraction, rest.word,
                           rest.fraction_position);
  }
  double value;
  if (TryExactInteger(scanned, value) || TrySmallQuotient(scanned, value)) return value;
  return RuleNumberValue(scanned.negative, scanned.digits, scanned.power, scanned.next_digit);
}

}  // namespace

namespace cell_value_parts {

double ParseCellText(const char* text) {
  ScannedNumber scanned;
  cell_text_scan::LongMantissa rest;
  const bool complete = ScanWordNumber(text, scanned, rest);
  return ScannedValue(complete, scanned, rest);
}

double ParseFractionFrom(const char* next, uint64_t word, int count, int places) {
  using namespace cell_text_scan;
  // The fraction's further digits while the word holds them; then, as the scan has
  // it, the mantissa is the word with the power minus the places, and an exponent may
  // follow, unless a NUL ends the digits.
  int total = count + places;
  unsigned stop;
  if (ScanMoreWordDigits(next, word, total, stop)) {
    return LongNumberValue(false, next, true, word, count);
  }
  const int32_t scale = count - total;
  const ScannedNumber scanned{false, Uint128(word),
                              stop == kNulDigit ? scale : DecimalPower(scale, next), 0};
  return ScannedValue(true, scanned, LongMantissa{});
}

double ParseAfterLeadingDigits(const char* next, uint64_t word, int count) {
  using namespace cell_text_scan;
  unsigned stop = DigitOf(*next);
  if (stop < 10) {
    // Only the kInlineDigits-th digit stops the inline digits before a digit: the
    // integer goes on from there.
    count = kInlineDigits;
    if (ScanWordDigits(next, word, count, stop)) {
      return LongNumberValue(false, next, false, word, 0);
    }
  }
  ScannedNumber scanned;
  LongMantissa rest;
  const bool complete =
      ScanAfterIntegerDigits(next, stop, false, next - count, word, count, scanned, rest);
  return ScannedValue(complete, scanned, rest);
}

}  // namespace cell_value_parts
}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
