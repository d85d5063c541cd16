// The shortcuts of cell parsing: N x 10^P for the common N and P, computed with word
// arithmetic alone and giving the bits that steps 5 to 7 of cell_value.h give. Each
// kernel carries the proof that its bits are the rule's as a numbered note; the chain
// at the end, which ParseCellValue runs, cites them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "compiler_hints.h"
#include "decimal_number.h"
#include "double_format.h"
#include "extended_steps.h"
#include "extended_value.h"
#include "fixed_array.h"
#include "powers_of_ten_128.h"
#include "powers_of_ten_64.h"
#include "powers_of_ten_80.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Note 1, exact integers. Kept digits D below 2^53 (so fewer than 25) with power 0: the
// rule's N is D without its z trailing zeros and P = z, and it gives the integer
// N x 10^z = D exactly (note 4 for z above 0), a double as it stands. Converting an
// integer below 2^53 to a double is exact, so no rounding mode of the host can touch it.
//
// Note 2, short quotients. N x 10^P for N below 2^53 and P from -6 to -1 is the double
// nearest the exact
// quotient q = N / 10^k, k = -P, because q is never near a halfway point:
// - a halfway point h = m / 2^j (m odd, below 2^54) is not q, and
//   |q - h| = |N 2^j - m 10^k| / (10^k 2^j) >= 1 / (10^k 2^j), so |q - h| / h exceeds
//   1 / (10^k 2^54) >= 1 / (10^6 2^54) > 2^-73.94;
// - the value of step 6 is within 2^-75.8 of q, relatively: N needs no cut (6.1), the
//   entry 10^-k is the rounded power (2^-80), the pairs left out of S (6.4) add less
//   than 4 x 2^16 + 3 + 2 x 2^-16 + 2^-32 < 2^18.01 to a sum of at least 2^94
//   (2^-75.99), and M' is rounded once more (6.6, 2^-80);
// so that value lies on q's side of every halfway point and is none itself, and its
// rounding by step 7, ties toward zero or not, is that of q. QuotientBits finds that double
// with integer arithmetic alone, so no floating-point mode of the host can move it.
//
// Kept digits D below 2^53 with power -k, k from 1 to 6, take the same way: the rule's N
// is D / 10^z with P = z - k, z the trailing zeros of D. P below 0 is the case above, for
// the same quotient D / 10^k; for P of 0 or more the rule gives the integer D / 10^k
// exactly, which QuotientBits gives too (a q that is a double itself, below).
inline constexpr uint64_t kDoubleExactIntegerLimit = uint64_t{1} << 53;
inline constexpr int32_t kQuotientPowerLimit = 6;

// 10^-k for k from 1 to 6 as a 128-bit fraction: R = floor(2^(127 + e) / 10^k) with
// e = ceil(log2 10^k), so that 2^127 <= R < 2^128 and 10^-k = R x 2^-(127 + e) less
// under 2^-127 relatively.
struct QuotientReciprocal {
  uint64_t high;
  uint64_t low;
  int32_t binary_exponent;  // e
};
inline constexpr QuotientReciprocal kQuotientReciprocals[kQuotientPowerLimit + 1] = {
    {0, 0, 0},  // k = 0 is never used
    {0xCCCCCCCCCCCCCCCC, 0xCCCCCCCCCCCCCCCC, 4},
    {0xA3D70A3D70A3D70A, 0x3D70A3D70A3D70A3, 7},
    {0x83126E978D4FDF3B, 0x645A1CAC083126E9, 10},
    {0xD1B71758E219652B, 0xD3C36113404EA4A8, 14},
    {0xA7C5AC471B478423, 0x0FCF80DC33721D53, 17},
    {0x8637BD05AF6C69B5, 0xA63F9A49C2C1B10F, 20},
};

// For k = 1 and 2 the margin of q to every halfway point is wider: 1 / (10^k 2^54) is
// 2^-57.32 at k = 1 and 2^-60.64 at k = 2, and the top word of R alone is close enough.
inline constexpr uint32_t kShortQuotientPlaces = 2;

// The bits of the double nearest N / 10^k, N from 1 to 2^53 - 1, k from 1 to 6 (note 2).
// X = N shifted to a top bit at 63 times R is a 192-bit product; its top word, the
// low 64 bits of the product and R's truncation dropped, is below the exact
// X x 2^(127 + e) / 10^k by less than 2^-125 relatively. For k <= 2 the top word is
// that of X times R's top word Rh = floor(2^(63 + e) / 10^k) alone, a 128-bit product:
// Rh >= 2^63 is below the exact fraction by less than one, 2^-63 relatively, and the
// product's top word, at least 2^62, drops less than one, 2^-62 relatively; so it is
// below X x 2^(127 + e) / 10^k / 2^64 by less than 3 x 2^-63 = 2^-61.41 relatively,
// inside the 2^-60.64 of k = 2 and the 2^-57.32 of k = 1 (above). Either way the error
// is far inside the margin by which q misses every halfway point, so the top word's
// first bit below the 53 kept ones tells on which side of the halfway point q lies, and
// adding it rounds to nearest. A q that is a double itself comes out just below it,
// with all ones below the kept bits (the error is at most a few units of the top
// word's last place, which lies ten or eleven places below the kept bits), and the
// same addition carries back to it.
inline uint64_t QuotientBits(uint64_t digits, uint32_t places) {
  const QuotientReciprocal& reciprocal = kQuotientReciprocals[places];
  const int zeros = CountLeadingZeros(digits);
  const uint64_t normalized = digits << zeros;
  const Uint128 upper = Uint128::Product(normalized, reciprocal.high);
  uint64_t top = upper.High();
  if (places > kShortQuotientPlaces) {
    const uint64_t middle = upper.Low() + Uint128::Product(normalized, reciprocal.low).High();
    top += static_cast<uint64_t>(middle < upper.Low());
  }
  // The product lies in [2^190, 2^192) (in [2^126, 2^128) for the top word's product):
  // its top word has bit 63 set or bit 62.
  const int lead = static_cast<int>(top >> 63);
  const uint64_t kept_and_round = top >> (9 + lead);  // 53 bits and the round bit
  const uint64_t kept = (kept_and_round + 1) >> 1;    // may carry to 2^53
  // top x 2^(128 - 191) x 2^-zeros x 2^-e is q, so the kept bits' top one stands for
  // 2^(63 + lead - zeros - e).
  return NormalDoubleBits(63 + lead - zeros - reciprocal.binary_exponent, kept);
}

// Note 3, word integers. A non-zero integer below 2^64 rounded to a double. Every such
// integer lies in the normal range, and its 80-bit mantissa has 16 zero guard bits, so rounding the
// word alone is rounding the mantissa (step 7.1).
inline uint64_t IntegerToDoubleBits(uint64_t integer) {
  const int zeros = CountLeadingZeros(integer);
  const uint64_t normalized = integer << zeros;
  constexpr int kDropped = 64 - kDoubleMantissaBits;
  constexpr uint64_t kHalf = uint64_t{1} << (kDropped - 1);
  const uint64_t kept =
      (normalized >> kDropped) + static_cast<uint64_t>((normalized & ((kHalf << 1) - 1)) > kHalf);
  return NormalDoubleBits(63 - zeros, kept);
}

// Note 4, exact word products. N x 10^P below 2^64 with P from 1 to 19: steps 5 and 6
// compute it exactly (for P = 0, step 7 rounds N itself, note 3). N needs no
// cut; the entries 10^1 to 10^16 that P < 20 uses are exact; and in each product the
// significant bits of X and Y, bx + by <= 65 of them, leave their lowest non-zero
// 16-bit digits at places i and j with i + j >= floor((80 - bx) / 16) +
// floor((80 - by) / 16) >= floor(95 / 16) - 1 = 4, so no pair that is left out is
// non-zero, and at most 64 significant bits leave the guard bits zero. What remains
// is the rounding of the exact integer (note 3). Gives false when the product reaches
// 2^64.
inline bool ExactWordProductBits(uint64_t digits, int32_t power, uint64_t& bits) {
  if (static_cast<uint32_t>(power) > static_cast<uint32_t>(kLargestWordPowerOfTen)) return false;
  const Uint128 product = Uint128::Product(digits, kPowersOfTen[static_cast<size_t>(power)]);
  if (product.High() != 0) return false;
  bits = IntegerToDoubleBits(product.Low());
  return true;
}

// Note 5, scaled words. The bits of the rule's double for N x 10^P, P not 0, when N cut
// to 64 significant bits
// (6.1) is a x 2^s, a below 2^64 (not 0; s = 0 when N is below 2^64, when the cut changes
// nothing), and P lies from -290 to 341, the range of the 128-bit powers c of
// powers_of_ten_128.h (10^P = (c + d) 2^k, 2^127 <= c < 2^128, 0 <= d < 1): one
// product settles the double nearly always; false otherwise, and the caller takes the
// rule's steps.
//
// Why the bits are the rule's: |P| <= 341 has at most three octal digits, so step 6
// forms at most three products, on the cut N, x = a 2^s 10^P. Each product is within
// 2^-75.82 of the exact product of its factors, relatively: its table entry is the
// rounded power (2^-80), the pairs left out of S add less than 2^18.01 to a sum of at
// least 2^94 (2^-75.99, note 2), and M' is rounded once (6.6, 2^-80). So the
// rule's value V is within (1 + 2^-75.82)^3 - 1 < 2^-74.2 of x = N x 10^P, relatively.
//
// With n = a shifted to a top bit at 63 (z places), T = n c_high + floor(n c_low / 2^64)
// is the top 128 bits of n c, and X = n (c + d) / 2^64 lies in [T, T + 2) (n d < 2^64):
// x = X x 2^(64 + k - z + s). T >= 2^126, so T's top bit is bit 126 + lead, lead 0 or 1;
// the double keeps 53 bits from there, and its halfway points lie at the places where
// the 74 + lead bits below the kept ones, r, are exactly half = 2^(73 + lead). In units
// of T, V lies within 2^-74.2 x 2^128 = 2^53.8 of X. So when |r - half| >= 2^55 no
// halfway point lies within 2^55 - 2 of X, none between X, V and T, and all three round
// to the same double: the rule's (its halves toward zero never meet an exact half), and
// T's own by its first dropped bit. The window of r from half - 2^55 to half + 2^55 is
// where bits 55 to 73 + lead of T, read as w, have (w + 1) / 2 = 2^(17 + lead); there
// the caller decides. A result at the edges of the normal range is left to the caller
// too.
inline bool ScaledWordBits(uint64_t digits, int32_t binary_shift, int32_t power, uint64_t& bits) {
  if (power < kSmallestScalePower || power > kLargestScalePower) return false;
  const size_t index = static_cast<size_t>(power - kSmallestScalePower);
  const Uint128 c = kScalePowerSignificands[index];
  const int zeros = CountLeadingZeros(digits);
  const uint64_t n = digits << zeros;
  const Uint128 top = Uint128::Product(n, c.High()) + Uint128(Uint128::Product(n, c.Low()).High());
  const int lead = static_cast<int>(top.High() >> 63);
  const uint64_t window = (top >> 55).Low() & ((uint64_t{1} << (19 + lead)) - 1);
  if ((window + 1) >> 1 == uint64_t{1} << (17 + lead)) return false;
  // T's top bit stands for 2^(126 + lead + 64 + k - z + s).
  const int32_t exponent = 190 + lead + kScalePowerExponents[index] - zeros + binary_shift;
  // One binade of room at each end: a carry of the kept bits stays below 2^1024, and
  // nothing near 2^-1022 is asked.
  if (exponent <= kDoubleMinNormalExponent || exponent >= kDoubleMaxExponent) return false;
  const uint64_t kept = ((top >> (73 + lead)).Low() + 1) >> 1;  // may carry to 2^53
  bits = NormalDoubleBits(exponent, kept);
  return true;
}

inline constexpr int32_t kOneEntryPowerLimit = 7;  // |P| of one octal digit: one table entry

// P from -7 to 7, by P + 7.
inline constexpr size_t kOneEntryFactorCount = 2 * kOneEntryPowerLimit + 1;
using OneEntryFactors = FixedArray<ProductFactor, kOneEntryFactorCount>;

constexpr OneEntryFactors OneEntryFactorsOf(const FactorTable& positive,
                                            const FactorTable& negative) {
  OneEntryFactors factors{};
  const auto middle = static_cast<size_t>(kOneEntryPowerLimit);  // P = 0
  for (int digit = 1; digit <= kOneEntryPowerLimit; ++digit) {
    const auto index = static_cast<size_t>(PowerOfTenIndex(0, digit));
    const auto offset = static_cast<size_t>(digit);
    factors[middle - offset] = negative[index];
    factors[middle + offset] = positive[index];
  }
  return factors;
}

// The factors of the one-entry shortcut, by P + 7 for P from -7 to 7 (P = 0 unused).
inline constexpr OneEntryFactors kOneEntryFactors =
    OneEntryFactorsOf(kPositiveFactors, kNegativeFactors);

// Note 6, one table entry. The bits of N x 10^P for N below 2^64 (not 0) and P of one
// octal digit, not 0, by the rule's own arithmetic, with its two roundings done together on the
// product's words. N has zero guard bits, so the cut changes nothing; the product lies between
// 10^-7 and 2^64 x 10^7, far inside the normal range of both formats.
inline uint64_t WordTimesOneEntryBits(uint64_t digits, const ProductFactor& y) {
  // X = x 2^16 with x the normalized word: the 16-bit digits x4 to x1 are x's, x0 = 0,
  // and S is MultiplyExtended's sum without its x0 term.
  const int zeros = CountLeadingZeros(digits);
  const uint64_t x = digits << zeros;
  const Uint128 sum = Uint128::Product(x >> 32, y.shifted16) +
                      Uint128((x & 0xFFFFFFFF) * y.shifted48) +
                      Uint128((x >> 48) * y.y0 + ((x >> 16) & 0xFFFF) * y.y2);
  // S below 2^95 is doubled, so that bits 16 to 95 of (high, low) are the mantissa M'.
  const uint64_t doubling = static_cast<uint64_t>(sum.High() < (uint64_t{1} << 31));
  const uint64_t high = (sum.High() << doubling) | ((sum.Low() >> 63) & doubling);
  const uint64_t low = sum.Low() << doubling;
  const int32_t exponent = (kExtendedIntegerExponent - kExtendedGuardBits - zeros) + y.exponent -
                           (kExtendedExponentBias - 1) - static_cast<int32_t>(doubling);
  // M' rounded to even on its 16 guard bits adds `up`. The double keeps its top 53
  // bits, S's bits 43 to 95; the 27 bits below them, with `up` added, carry into the
  // kept bits when they overflow and round them up when above one half. A carry of M'
  // out of 80 bits leaves kept = 2^53, which NormalDoubleBits takes to the next binade.
  constexpr int kDropped = kExtendedMantissaBits - kDoubleMantissaBits;
  constexpr uint64_t kDroppedMask = (uint64_t{1} << kDropped) - 1;
  const uint64_t up = GuardRoundingIncrement(low);
  const uint64_t below = ((low >> kExtendedGuardBits) & kDroppedMask) + up;
  const uint64_t kept =
      ((high << (64 - kExtendedGuardBits - kDropped)) | (low >> (kExtendedGuardBits + kDropped))) +
      (below >> kDropped) +
      static_cast<uint64_t>((below & kDroppedMask) > (uint64_t{1} << (kDropped - 1)));
  return NormalDoubleBits(exponent - kExtendedExponentBias, kept);
}

// The shortcuts, in the order ParseCellValue tries them, the commonest cells first. Each
// settles the rule's double of the numbers it takes, by the note cited, or declines them
// (false); what none takes is left to the rule's own steps (RuleCellValue,
// extended_steps.h). The first two take the scan's record as it stands, the others the
// rule's N and P (RuleNumber, cell_text_scan.h). A zero has P = 0 (decimal_number.h), so
// every shortcut that asks for P other than 0 asks for N other than 0 too.

// Kept digits below 2^53 with power 0, zeros included (note 1).
CFX_ALWAYS_INLINE bool TryExactInteger(const ScannedNumber& scanned, double& value) {
  if (scanned.digits.High() != 0 || scanned.digits.Low() >= kDoubleExactIntegerLimit ||
      scanned.power != 0) {
    return false;
  }
  const double exact = static_cast<double>(scanned.digits.Low());
  value = scanned.negative ? -exact : exact;
  return true;
}

// Kept digits below 2^53 with power from -6 to -1 (note 2).
CFX_ALWAYS_INLINE bool TrySmallQuotient(const ScannedNumber& scanned, double& value) {
  const uint32_t places = static_cast<uint32_t>(-scanned.power);
  if (CFX_LIKELY(scanned.digits.High() == 0 && scanned.digits.Low() < kDoubleExactIntegerLimit &&
                 places - 1 < static_cast<uint32_t>(kQuotientPowerLimit))) {
    value = SignedDouble(QuotientBits(scanned.digits.Low(), places), scanned.negative);
    return true;
  }
  return false;
}

// N below 2^64, not 0, with P from 0 to 19 and N x 10^P below 2^64 (notes 3 and 4).
CFX_ALWAYS_INLINE bool TryExactWordProduct(const DecimalNumber& number, double& value) {
  uint64_t bits;
  if (number.digits.High() != 0 || number.digits.Low() == 0 ||
      !ExactWordProductBits(number.digits.Low(), number.power, bits)) {
    return false;
  }
  value = SignedDouble(bits, number.negative);
  return true;
}

// N below 2^64 with P from -7 to 7, not 0 (note 6).
CFX_ALWAYS_INLINE bool TryOneEntry(const DecimalNumber& number, double& value) {
  const uint32_t entry = static_cast<uint32_t>(number.power + kOneEntryPowerLimit);
  if (number.digits.High() != 0 || number.power == 0 || entry >= kOneEntryFactors.size()) {
    return false;
  }
  value = SignedDouble(WordTimesOneEntryBits(number.digits.Low(), kOneEntryFactors[entry]),
                       number.negative);
  return true;
}

// Any N with P from -290 to 341, not 0, where one product settles the double (note 5).
inline bool TryScaledWord(const DecimalNumber& number, double& value) {
  if (number.power == 0) return false;
  // N (not 0) cut to its top 64 significant bits as step 6.1 cuts it: a x 2^s.
  uint64_t cut = number.digits.Low();
  int32_t shift = 0;
  if (number.digits.High() != 0) {
    const int zeros = CountLeadingZeros(number.digits.High());
    cut = (number.digits << zeros).High();
    shift = 64 - zeros;
  }
  uint64_t bits;
  if (!ScaledWordBits(cut, shift, number.power, bits)) return false;
  value = SignedDouble(bits, number.negative);
  return true;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
