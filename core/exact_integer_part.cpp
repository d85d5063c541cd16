#include "exact_integer_part.h"

#include <cassert>

#include "fixed_big_integer.h"

namespace cfxstats {
namespace {

// Powers of ten go in and out of the big integer nine digits at a time: 10^9 is the
// largest power of ten below 2^32.
constexpr int kDigitsPerStep = 9;
constexpr uint32_t kPowersOfTen[kDigitsPerStep + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

void MultiplyByPowerOfTen(FixedBigInteger& number, int exponent) {
  for (; exponent >= kDigitsPerStep; exponent -= kDigitsPerStep) {
    number.MultiplyBySmall(kPowersOfTen[kDigitsPerStep]);
  }
  if (exponent > 0) number.MultiplyBySmall(kPowersOfTen[exponent]);
}

// floor(floor(x / a) / b) = floor(x / (a b)) for positive integers a and b, so
// dividing in steps truncates exactly once.
void DivideByPowerOfTen(FixedBigInteger& number, int exponent) {
  for (; exponent >= kDigitsPerStep; exponent -= kDigitsPerStep) {
    number.DivideBySmall(kPowersOfTen[kDigitsPerStep]);
  }
  if (exponent > 0) number.DivideBySmall(kPowersOfTen[exponent]);
}

}  // namespace

uint64_t ExactIntegerPart(ScaledBinary value) {
  // All multiplications come first, so the only truncations are the final shift or
  // divisions, which compose into one floor (see DivideByPowerOfTen).
  FixedBigInteger number(value.significand);
  if (value.decimal_scale > 0) MultiplyByPowerOfTen(number, value.decimal_scale);
  if (value.binary_exponent > 0) number.ShiftLeft(value.binary_exponent);
  if (value.binary_exponent < 0) number.ShiftRight(-value.binary_exponent);
  if (value.decimal_scale < 0) DivideByPowerOfTen(number, -value.decimal_scale);
  assert(number.FitsIn64Bits());
  return number.Low64();
}

}  // namespace cfxstats
