#include "decimal_form.h"

#include <stdint.h>

#include "double_format.h"
#include "integer_part.h"
#include "powers_of_ten_64.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// The 18th significant digit decides the rounding to 17, and only it: 5 to 9 round up,
// 0 to 4 down, whatever follows. So the 17-digit form needs exactly the first 18
// digits of the exact expansion, truncated.
constexpr int kDecidingDigits = kDecimalFormDigits + 1;

constexpr uint64_t kTenTo16 = kPowersOfTen[16];
constexpr uint64_t kTenTo17 = kPowersOfTen[17];
constexpr uint64_t kTenTo18 = kPowersOfTen[18];

// A normal double is (2^52 + fraction) x 2^(field - 1023 - 52), its significand read
// as an integer; a subnormal is fraction x 2^-1074.
ScaledBinary Decompose(double magnitude) {
  const uint64_t bits = BitsOfDouble(magnitude);
  const int field = static_cast<int>((bits & kDoubleExponentField) >> kDoubleFractionBits);
  const uint64_t fraction = bits & kDoubleFractionField;
  if (field == 0) return {fraction, kDoubleSubnormalExponent, 0};
  return {fraction | (uint64_t{1} << kDoubleFractionBits),
          field - kDoubleExponentBias - kDoubleFractionBits, 0};
}

int FloorDivide(int numerator, int denominator) {
  const int quotient = numerator / denominator;
  return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

// floor(k log10(2)) for -1074 <= k <= 1023, the exponents of the top bit of a positive
// double. 78913 / 2^18 is below log10(2) by less than 8e-7, so k x 78913 / 2^18 is off
// by less than 1074 x 8e-7 < 8.6e-4: low for k > 0, high for k < 0. It floors like
// k log10(2) unless k log10(2) lies that close above an integer (k > 0) or below one
// (k < 0); no k of the range comes nearer than 1.4e-3 (the tests check every k).
int FloorLog10OfPowerOfTwo(int k) {
  return FloorDivide(k * 78913, 1 << 18);
}

}  // namespace

// The two halves of ToDecimalForm around its integer part. They are declared for the
// tests in tests/support/decimal_form_steps.h, which hold each way of finding the
// integer part to every value.

ScaledBinary ScaleToLeadingDigits(double magnitude) {
  ScaledBinary value = Decompose(magnitude);
  // 2^top <= magnitude < 2^(top + 1), so 10^(estimate - 1) <= magnitude <
  // 10^(estimate + 1): the magnitude has `estimate` or `estimate + 1` digits before
  // the point (counted as P counts them). Scaling by 10^(18 - estimate) thus gives an
  // integer part of 18 or 19 digits: 10^17 <= integer part < 10^19 < 2^64.
  const int top = value.binary_exponent + (63 - CountLeadingZeros(value.significand));
  const int estimate = FloorLog10OfPowerOfTwo(top) + 1;
  value.decimal_scale = kDecidingDigits - estimate;
  return value;
}

DecimalForm RoundToDecimalForm(uint64_t integer_part, int decimal_scale) {
  int exponent = kDecidingDigits - decimal_scale;
  uint64_t leading = integer_part;
  if (leading >= kTenTo18) {
    leading /= 10;  // floor of a floor: still the truncated expansion
    ++exponent;
  }
  uint64_t digits = leading / 10;
  if (leading % 10 >= 5) ++digits;
  if (digits == kTenTo17) {  // 99...9 carried out of the first digit
    digits = kTenTo16;
    ++exponent;
  }
  return {digits, exponent};
}

DecimalForm ToDecimalForm(double magnitude) {
  const ScaledBinary value = ScaleToLeadingDigits(magnitude);
  uint64_t integer_part;
  if (!ApproximateIntegerPart(value, &integer_part)) integer_part = ExactIntegerPart(value);
  return RoundToDecimalForm(integer_part, value.decimal_scale);
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
