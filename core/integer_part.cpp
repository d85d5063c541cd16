// Both ways of computing the integer part of m x 2^e x 10^s: the fast one from the
// 128-bit powers of powers_of_ten_128.h, the exact one with FixedBigInteger.
#include "integer_part.h"

#include <stdint.h>

#include "core_assert.h"
#include "fixed_big_integer.h"
#include "powers_of_ten_128.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// Bits 64 to 125 of the 192-bit product, the low 62 bits of its middle word.
constexpr uint64_t kGuardBits = (uint64_t{1} << 62) - 1;

}  // namespace

// With m normalised to 2^63 <= m < 2^64 (e lowered to match) and 10^s = (c + d) x 2^k
// (0 <= d < 1), the value is x = m (c + d) 2^(e + k). Let P = m c, 192 bits, and
// f = -(e + k) its fraction bits. Then x 2^f = P + m d lies in [P, P + m), and
// m < 2^64.
//
// f is at least 127: 2^f = (P + m d) / x >= P / x, and P >= 2^190 while x < 10^19 <
// 2^64, so 2^f > 2^126. Bits 64 to 125 of P are thus fraction bits. If any of them is
// 0, the fraction part of P is below 2^f - 2^64, adding m d < 2^64 cannot reach the
// next integer, and floor(x) = floor(P / 2^f).
//
// If all 62 are 1 the result is left to the exact path. A fraction part that close
// to 1 has a chance of about 2^-62; what does occur is an exact integer x scaled by a
// truncated c (d > 0), which P puts just below itself: whole numbers of 19 digits
// and more ending in zeros, such as 10^20 scaled by 10^-3, about one random double in
// 2000. The exact path is cheap for them, since their numbers are small.
bool ApproximateIntegerPart(ScaledBinary value, uint64_t* integer_part) {
  const int normalise = CountLeadingZeros(value.significand);
  const uint64_t m = value.significand << normalise;
  const size_t index = static_cast<size_t>(value.decimal_scale - kSmallestScalePower);
  const Uint128 c = kScalePowerSignificands[index];
  const Uint128 low = Uint128::Product(m, c.Low());
  const Uint128 high = Uint128::Product(m, c.High());
  // P = high x 2^64 + low; its top two words, with the carry from the middle one.
  const Uint128 top = high + Uint128(low.High());
  if ((top.Low() & kGuardBits) == kGuardBits) return false;
  const int fraction_bits = normalise - value.binary_exponent - kScalePowerExponents[index];
  // f <= 135, since 2^f < 2^192 (1 + 2^-126) / x and x >= 10^17 > 2^56; the top words
  // thus shift by 63 to 71.
  *integer_part = (top >> (fraction_bits - 64)).Low();
  return true;
}

uint64_t ExactIntegerPart(ScaledBinary value) {
  // All multiplications come first, so the only truncations are the final shift or
  // divisions, which compose into one floor (see DivideByPowerOfTen).
  FixedBigInteger number(value.significand);
  if (value.decimal_scale > 0) MultiplyByPowerOfTen(number, value.decimal_scale);
  if (value.binary_exponent > 0) number.ShiftLeft(value.binary_exponent);
  if (value.binary_exponent < 0) number.ShiftRight(-value.binary_exponent);
  if (value.decimal_scale < 0) DivideByPowerOfTen(number, -value.decimal_scale);
  CFX_ASSERT(number.FitsIn64Bits());
  return number.Low64();
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
