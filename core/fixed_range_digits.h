// The ten digits of a magnitude in the fixed form's range, 0.1 <= x < 10^10, by one
// exact product instead of the decimal form: steps 4 to 6 of result_number_text.h at
// once, for the results that tags publish most. It settles every value of the range
// but those that carry into the next power of ten, and declines these; the caller then
// takes the decimal form's way.
//
// Note 1, one rounding for two. Let x have p digits before the point, 10^(p-1) <= x <
// 10^p with 0 <= p <= 10, and y = x 10^(10-p), so that 10^9 <= y < 10^10. Unless step 4
// carries out of its first digit, its 17 digits are the whole number floor(10^7 y + 1/2)
// (the 18th digit decides) and P = p; step 6 rounds them by their 11th digit to
//   N = floor(floor(10^7 y + 1/2) / 10^7 + 1/2)
//     = floor((floor(10^7 y + 1/2) + 5 10^6) / 10^7)
//     = floor((10^7 y + 5000000.5) / 10^7)       (floor(floor(a) / n) = floor(a / n))
//     = floor(y + 0.50000005),
// one rounding whose threshold is 0.49999995 of the tenth digit's place, not 0.5.
//
// Note 2, the carries. Step 4 carries out of its first digit when x >= 10^p - 5
// 10^(p-18), that is y >= 10^10 - 5 10^-8; then y + 0.50000005 >= 10^10 + 0.45 and N is
// 10^10. Step 6 carries when N is 10^10 too. So N < 10^10 means that neither carried:
// P = p, F = 10 - p, and N holds the text's ten digits (N >= floor(y) >= 10^9). N = 10^10
// (x within 5e-11 of its next power of ten, relatively) is declined, since then P, and
// with it the form, hangs on which rounding carried.
//
// Note 3, exactness. x = m 2^e with m the 53-bit significand (x >= 0.1 is normal), so y =
// m 5^F 2^(e+F) with F = 10 - p: W = m 5^F < 2^53 5^10 < 2^77 is a whole number and y =
// W / 2^k with k = -(e + F), from 19 to 46 over the range (FixedRangeShiftsInBounds
// checks every binade). Then, W being whole,
//   N = floor((W + 0.50000005 2^k) / 2^k) = floor((W + A_k) / 2^k),
//   A_k = floor(0.50000005 2^k) = floor(10000001 2^(k-8) / 78125)   (2 10^7 = 2^8 5^7):
// a product, a sum and a shift of whole numbers, with nothing rounded but N itself.
//
// Note 4, p. A binade 2^t <= x < 2^(t+1) holds at most one power of ten, the one just
// above 2^t: with p_t the digits of 2^t, 2^(t+1) < 2 10^(p_t) < 10^(p_t + 1), so p is p_t
// or p_t + 1, the latter when x >= 10^(p_t). That power is an exact double for p_t >= 0;
// for p_t = -1 (t = -4) it is 0.1, whose double lies above 0.1 with no double between
// them, so x >= 0.1 holds for a double x exactly when x >= the double 0.1. The range check
// compares with the same two doubles.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "compiler_hints.h"
#include "core_namespace.h"
#include "double_format.h"
#include "fixed_array.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// The range of the fixed form, as doubles compared with the magnitude (note 4).
inline constexpr double kFixedRangeStart = 0.1;
inline constexpr double kFixedRangeEnd = 1e10;

// The text's ten digits are below this; N = 10^10 is declined (note 2).
inline constexpr uint64_t kTenDigitLimit = 10000000000u;

// The binades 2^t of the range: t from -4 (0.0625, below 0.1) to 33 (8.6e9, below 10^10).
inline constexpr int kFirstFixedRangeBinade = -4;
inline constexpr int kLastFixedRangeBinade = 33;
inline constexpr size_t kFixedRangeBinadeCount = kLastFixedRangeBinade - kFirstFixedRangeBinade + 1;

// p_t and 10^(p_t) for the binade 2^t (note 4).
struct FixedRangeBinade {
  int32_t digits;     // p_t, the digits of 2^t before the point (-1 for 2^-4)
  double next_power;  // 10^(p_t): x has p_t + 1 digits from there on
};

using FixedRangeBinadeTable = FixedArray<FixedRangeBinade, kFixedRangeBinadeCount>;

constexpr FixedRangeBinadeTable FixedRangeBinadesOf() {
  FixedRangeBinadeTable binades{};
  for (size_t i = 0; i < binades.size(); ++i) {
    const int t = static_cast<int>(i) + kFirstFixedRangeBinade;
    if (t < -3) {
      binades[i] = {-1, kFixedRangeStart};  // 2^-4 = 0.0625
    } else if (t < 0) {
      binades[i] = {0, 1.0};  // 2^-3 to 2^-1: 0.125 to 0.5
    } else {
      // 2^t <= 2^33 is a whole number, 10^(p_t) <= 10^10 an exact double.
      const uint64_t power_of_two = uint64_t{1} << t;
      int digits = 0;
      double next_power = 1.0;
      for (uint64_t rest = power_of_two; rest != 0; rest /= 10) {
        ++digits;
        next_power *= 10.0;
      }
      binades[i] = {digits, next_power};
    }
  }
  return binades;
}

inline constexpr FixedRangeBinadeTable kFixedRangeBinades = FixedRangeBinadesOf();

// 5^F for F = 10 - p, 0 <= F <= 10.
inline constexpr uint64_t kFixedRangeFivePowers[11] = {
    1u, 5u, 25u, 125u, 625u, 3125u, 15625u, 78125u, 390625u, 1953125u, 9765625u};

// k = -(e + F) for the significand m of 53 bits: with t = e + 52 and F = 10 - p,
// k = 42 - t + p.
constexpr int FixedRangeShift(int t, int p) {
  return 42 - t + p;
}

inline constexpr int kSmallestFixedRangeShift = 19;
inline constexpr int kLargestFixedRangeShift = 46;

// Every binade with every p it can have inside the range gives a shift from 19 to 46:
// p_t + 1 is reached unless 10^(p_t) lies at or beyond the range's end (t = 33).
constexpr bool FixedRangeShiftsInBounds() {
  for (size_t i = 0; i < kFixedRangeBinades.size(); ++i) {
    const int t = static_cast<int>(i) + kFirstFixedRangeBinade;
    const FixedRangeBinade binade = kFixedRangeBinades[i];
    for (int p = binade.digits; p <= binade.digits + 1; ++p) {
      const bool reachable =
          p >= 0 && p <= 10 && (p == binade.digits || binade.next_power < kFixedRangeEnd);
      if (!reachable) continue;
      const int k = FixedRangeShift(t, p);
      if (k < kSmallestFixedRangeShift || k > kLargestFixedRangeShift) return false;
    }
  }
  return true;
}
static_assert(FixedRangeShiftsInBounds(), "the shifts of the fixed range are 19 to 46");

// A_k = floor(10000001 x 2^(k-8) / 78125) for k from 19 to 46 (note 3); the dividend
// stays below 2^24 x 2^38 = 2^62.
using FixedRangeOffsetTable =
    FixedArray<uint64_t, kLargestFixedRangeShift - kSmallestFixedRangeShift + 1>;

constexpr FixedRangeOffsetTable FixedRangeOffsetsOf() {
  FixedRangeOffsetTable offsets{};
  for (size_t i = 0; i < offsets.size(); ++i) {
    const int k = static_cast<int>(i) + kSmallestFixedRangeShift;
    offsets[i] = (uint64_t{10000001} << (k - 8)) / 78125u;
  }
  return offsets;
}

inline constexpr FixedRangeOffsetTable kFixedRangeOffsets = FixedRangeOffsetsOf();

// For a positive finite magnitude with the bit pattern bits: when 0.1 <= magnitude <
// 10^10 and no rounding carries into the next power of ten, sets *digits to the ten
// digits of steps 4 to 6 (10^9 <= *digits < 10^10) and *exponent to P (0 to 10), and
// gives true; otherwise gives false and sets nothing.
CFX_ALWAYS_INLINE bool FixedRangeTenDigits(double magnitude, uint64_t bits, uint64_t* digits,
                                           int* exponent) {
  if (!(magnitude >= kFixedRangeStart && magnitude < kFixedRangeEnd)) return false;
  const int field = static_cast<int>(bits >> kDoubleFractionBits);
  const int t = field - kDoubleExponentBias;
  const FixedRangeBinade binade =
      kFixedRangeBinades[static_cast<size_t>(t - kFirstFixedRangeBinade)];
  const int p = binade.digits + (magnitude >= binade.next_power ? 1 : 0);
  const uint64_t m = (bits & kDoubleFractionField) | (uint64_t{1} << kDoubleFractionBits);
  const int k = FixedRangeShift(t, p);
  const Uint128 w = Uint128::Product(m, kFixedRangeFivePowers[10 - p]) +
                    Uint128(kFixedRangeOffsets[static_cast<size_t>(k - kSmallestFixedRangeShift)]);
  // N = W' / 2^k < 10^10 + 1 < 2^34, and 1 <= k <= 63: the two words shift into one.
  const uint64_t n = w.Low() >> k | w.High() << (64 - k);
  if (n >= kTenDigitLimit) return false;
  *digits = n;
  *exponent = p;
  return true;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
