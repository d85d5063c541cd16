#include "approximate_integer_part.h"

#include "decimal_form_powers.h"
#include "wide_integer.h"

namespace cfxstats {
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
  const int normalise = LeadingZeros(value.significand);
  const uint64_t m = value.significand << normalise;
  const Bits128 c = ScalePowerSignificand(value.decimal_scale);
  const Bits128 low = MultiplyWide(m, c.low);
  const Bits128 high = MultiplyWide(m, c.high);
  // P = high x 2^64 + low; its top two words, with the carry from the middle one.
  Bits128 top{high.high, high.low + low.high};
  if (top.low < low.high) ++top.high;
  if ((top.low & kGuardBits) == kGuardBits) return false;
  const int fraction_bits =
      normalise - value.binary_exponent - ScalePowerExponent(value.decimal_scale);
  // f <= 135, since 2^f < 2^192 (1 + 2^-126) / x and x >= 10^17 > 2^56; the top words
  // thus shift by 63 to 71.
  *integer_part = ShiftRightToLow64(top, fraction_bits - 64);
  return true;
}

}  // namespace cfxstats
