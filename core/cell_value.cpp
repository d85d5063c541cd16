// Cell text to double, the dispatcher: scan the text into N x 10^P (cell_text_scan.h),
// take the integer shortcuts where they apply (integer_shortcuts.h), and otherwise
// take N as an 80-bit extended value, scale it by the table's powers of ten
// (extended_product.h) and round the result to a double (extended_to_double.h). The
// steps of the rule are listed in cell_value.h.
#include "cell_value.h"

#include <stdint.h>

#include "cell_text_scan.h"
#include "compiler_hints.h"
#include "double_format.h"
#include "extended_product.h"
#include "extended_to_double.h"
#include "extended_value.h"
#include "integer_shortcuts.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// Every N x 10^P by the steps themselves: zeros and powers out of range first (steps
// 3.4 and 4), then N as an extended value (5), the cut and the products when P is not 0
// (6), and the rounding with its subnormal and overflow cases (7).
CFX_NOINLINE double GeneralCellValue(Uint128 digits, int32_t power, bool negative) {
  if (digits == Uint128(0) || power < -kMaxDecimalPower) return SignedDouble(0, negative);
  if (power > kMaxDecimalPower) return SignedDouble(kDoubleInfinityBits, negative);
  ExtendedValue value = ExtendedFromInteger(digits);
  if (power != 0) value = ScaleExtended(value, power);
  return ExtendedToDouble(value, negative);
}

// N below 2^64 (not 0) with the other P: one product over the 128-bit powers' range
// when it settles the double, else the rule's steps. Out of line, so that the common
// cells' path keeps its registers.
CFX_NOINLINE double WordCellValue(uint64_t digits, int32_t power, bool negative) {
  uint64_t bits;
  if (ScaledWordBits(digits, 0, power, bits)) return SignedDouble(bits, negative);
  return GeneralCellValue(Uint128(digits), power, negative);
}

// A text whose mantissa has more than 19 significant digits: the rest of the scan,
// then the rule's steps.
CFX_NOINLINE double LongCellValue(const char* next, bool in_fraction, uint64_t word,
                                  int32_t fraction_position, bool negative) {
  const DecimalNumber number =
      ScanLongNumber(LongMantissa{next, in_fraction, word, fraction_position}, negative);
  if (number.power != 0) {
    // N (not 0) cut to its top 64 significant bits as step 6.1 cuts it: a x 2^s.
    uint64_t cut = number.digits.Low();
    int32_t shift = 0;
    if (number.digits.High() != 0) {
      const int zeros = CountLeadingZeros(number.digits.High());
      cut = (number.digits << zeros).High();
      shift = 64 - zeros;
    }
    uint64_t bits;
    if (ScaledWordBits(cut, shift, number.power, bits)) return SignedDouble(bits, number.negative);
  }
  return GeneralCellValue(number.digits, number.power, number.negative);
}

}  // namespace

double ParseCellValue(const char* text) {
  const CellTextScan scan = ScanCellText(text);
  const LongMantissa& long_mantissa = scan.long_mantissa;
  if (long_mantissa.next != nullptr) {
    return LongCellValue(long_mantissa.next, long_mantissa.in_fraction, long_mantissa.word,
                         long_mantissa.fraction_position, scan.number.negative);
  }
  // The short scan leaves N's trailing zeros: N_t x 10^P_t with N_t = N x 10^z and
  // P_t = P - z, z the zeros, is the same number.
  const DecimalNumber& number = scan.number;
  uint64_t digits = number.digits.Low();
  int32_t power = number.power;
  if (digits != 0) {
    if (CFX_LIKELY(digits < kDoubleExactIntegerLimit)) {
      // N_t below 2^53 is a double as it stands, and so is N <= N_t. For P_t = 0 the
      // rule gives the exact integer N x 10^z = N_t (below). For P_t from -6 to -1,
      // P = P_t + z is either below 0 too, and the rule gives the quotient's double
      // (above), or 0 or more, and it gives the integer N x 10^P = N_t / 10^-P_t
      // exactly, as QuotientBits does.
      // Converting an integer below 2^53 to a double is exact, so no rounding mode
      // can touch it.
      if (power == 0) {
        const double exact = static_cast<double>(digits);
        return number.negative ? -exact : exact;
      }
      const uint32_t places = static_cast<uint32_t>(-power);
      if (CFX_LIKELY(places - 1 < static_cast<uint32_t>(kQuotientPowerLimit))) {
        return SignedDouble(QuotientBits(digits, places), number.negative);
      }
    }
    // N and P as the rule has them. A P_t beyond the range gives the same zero or
    // infinity as P would: beyond +5200 P is larger still, and below -5200 the value
    // N x 10^P = N_t x 10^P_t stays below 10^19 x 10^-5201, where the products and
    // the rounding give a zero too.
    if (power >= -kMaxDecimalPower && power <= kMaxDecimalPower) {
      power += cell_text_scan::StripTrailingZeros(digits);
    }
    // N x 10^P below 2^64 with P >= 0 is the rounding of the exact integer.
    if (power == 0) return SignedDouble(IntegerToDoubleBits(digits), number.negative);
    uint64_t bits;
    if (ExactWordProductBits(digits, power, bits)) return SignedDouble(bits, number.negative);
    // P of one octal digit, not 0: one table entry.
    const uint32_t entry = static_cast<uint32_t>(power + kOneEntryPowerLimit);
    if (entry < kOneEntryFactors.size()) {
      return SignedDouble(WordTimesOneEntryBits(digits, kOneEntryFactors[entry]), number.negative);
    }
    return WordCellValue(digits, power, number.negative);
  }
  return GeneralCellValue(Uint128(digits), power, number.negative);
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
