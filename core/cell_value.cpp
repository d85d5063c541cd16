// Cell text to double: scan the text into N x 10^P, take N as an 80-bit extended
// value, scale it by the table's powers of ten, round the result to a double. Texts
// with few digits and a small P take shortcuts that compute the same bits.
#include "cell_value.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "cell_text_scan.h"
#include "compiler_hints.h"
#include "extended_to_double.h"
#include "extended_value.h"
#include "power_of_ten_table.h"

namespace cfxstats {
namespace {

using FactorTable = std::array<ProductFactor, kPowerOfTenTableSize>;

constexpr FactorTable FactorsOf(const std::array<ExtendedValue, kPowerOfTenTableSize>& powers) {
  FactorTable factors{};
  for (size_t i = 0; i < factors.size(); ++i) factors[i] = FactorOf(powers[i]);
  return factors;
}

constexpr FactorTable kPositiveFactors = FactorsOf(kPositivePowersOfTen);
constexpr FactorTable kNegativeFactors = FactorsOf(kNegativePowersOfTen);

constexpr int32_t kWordPowerLimit = 19;     // 10^19 < 2^64 < 10^20
constexpr int32_t kOneEntryPowerLimit = 7;  // |P| of one octal digit: one table entry

// The factors for the octal digits 0 to 7 of |P| at places 0 to 2 (|P| below 512).
// Digit 0 has the exact 1 = 2^79 x 2^(16383 - 16462): the product by it is 2^15 X,
// doubled to 2^16 X with zero guard bits at the same E, which is X itself, so it can
// stand for the product that the rule leaves out.
constexpr int kPlaceCount = 3;
constexpr uint32_t kPlacePowerLimit = 512;  // 8^kPlaceCount
constexpr ExtendedValue kExtendedOne{Uint128(uint64_t{1} << 15, 0), kExtendedExponentBias};
using PlaceFactors = std::array<std::array<ProductFactor, 8>, kPlaceCount>;

constexpr PlaceFactors PlaceFactorsOf(const FactorTable& factors) {
  PlaceFactors places{};
  for (int place = 0; place < kPlaceCount; ++place) {
    places[static_cast<size_t>(place)][0] = FactorOf(kExtendedOne);
    for (int digit = 1; digit < 8; ++digit) {
      places[static_cast<size_t>(place)][static_cast<size_t>(digit)] =
          factors[static_cast<size_t>(PowerOfTenIndex(place, digit))];
    }
  }
  return places;
}

constexpr PlaceFactors kPositivePlaces = PlaceFactorsOf(kPositiveFactors);
constexpr PlaceFactors kNegativePlaces = PlaceFactorsOf(kNegativeFactors);

// The factors of the one-entry shortcut, by P + 7 for P from -7 to 7 (P = 0 unused).
constexpr std::array<ProductFactor, 2 * kOneEntryPowerLimit + 1> kOneEntryFactors = [] {
  std::array<ProductFactor, 2 * kOneEntryPowerLimit + 1> factors{};
  for (int digit = 1; digit <= kOneEntryPowerLimit; ++digit) {
    const auto index = static_cast<size_t>(PowerOfTenIndex(0, digit));
    factors[static_cast<size_t>(kOneEntryPowerLimit - digit)] = kNegativeFactors[index];
    factors[static_cast<size_t>(kOneEntryPowerLimit + digit)] = kPositiveFactors[index];
  }
  return factors;
}();

// N x 10^P for N below 2^53 and P from -6 to -1 is the double nearest the exact
// quotient q = N / 10^k, k = -P, because q is never near a halfway point:
// - a halfway point h = m / 2^j (m odd, below 2^54) is not q, and
//   |q - h| = |N 2^j - m 10^k| / (10^k 2^j) >= 1 / (10^k 2^j), so |q - h| / h exceeds
//   1 / (10^k 2^54) >= 1 / (10^6 2^54) > 2^-73.94;
// - the rule's value is within 2^-75.8 of q, relatively: N needs no cut, the entry
//   10^-k is the rounded power (2^-80), the pairs left out of S add less than
//   4 x 2^16 + 3 + 2 x 2^-16 + 2^-32 < 2^18.01 to a sum of at least 2^94 (2^-75.99),
//   and M' is rounded once more (2^-80);
// so the rule's value lies on q's side of every halfway point and is none itself, and
// its rounding, ties toward zero or not, is that of q. QuotientBits finds that double
// with integer arithmetic alone, so no floating-point mode of the host can move it.
constexpr uint64_t kDoubleExactIntegerLimit = uint64_t{1} << 53;
constexpr int32_t kQuotientPowerLimit = 6;

// 10^-k for k from 1 to 6 as a 128-bit fraction: R = floor(2^(127 + e) / 10^k) with
// e = ceil(log2 10^k), so that 2^127 <= R < 2^128 and 10^-k = R x 2^-(127 + e) less
// under 2^-127 relatively.
struct QuotientReciprocal {
  uint64_t high;
  uint64_t low;
  int32_t binary_exponent;  // e
};
constexpr QuotientReciprocal kQuotientReciprocals[kQuotientPowerLimit + 1] = {
    {0, 0, 0},  // k = 0 is never used
    {0xCCCCCCCCCCCCCCCC, 0xCCCCCCCCCCCCCCCC, 4},
    {0xA3D70A3D70A3D70A, 0x3D70A3D70A3D70A3, 7},
    {0x83126E978D4FDF3B, 0x645A1CAC083126E9, 10},
    {0xD1B71758E219652B, 0xD3C36113404EA4A8, 14},
    {0xA7C5AC471B478423, 0x0FCF80DC33721D53, 17},
    {0x8637BD05AF6C69B5, 0xA63F9A49C2C1B10F, 20},
};

// The bits of the double nearest N / 10^k, N from 1 to 2^53 - 1, k from 1 to 6.
// X = N shifted to a top bit at 63 times R is a 192-bit product; its top word, the
// low 64 bits of the product and R's truncation dropped, is below the exact
// X x 2^(127 + e) / 10^k by less than 2^-125 relatively. That is far inside the
// 2^-73.94 by which q misses every halfway point, so the top word's first bit below
// the 53 kept ones tells on which side of the halfway point q lies, and adding it
// rounds to nearest. A q that is a double itself comes out just below it, with all
// ones below the kept bits, and the same addition carries back to it.
inline uint64_t QuotientBits(uint64_t digits, uint32_t places) {
  const QuotientReciprocal& reciprocal = kQuotientReciprocals[places];
  const int zeros = CountLeadingZeros64(digits);
  const uint64_t normalized = digits << zeros;
  const Uint128 upper = Uint128::Product(normalized, reciprocal.high);
  const uint64_t middle = upper.Low() + Uint128::Product(normalized, reciprocal.low).High();
  const uint64_t top = upper.High() + static_cast<uint64_t>(middle < upper.Low());
  // The product lies in [2^190, 2^192): its top word has bit 63 set or bit 62.
  const int lead = static_cast<int>(top >> 63);
  const uint64_t kept_and_round = top >> (9 + lead);  // 53 bits and the round bit
  const uint64_t kept = (kept_and_round + 1) >> 1;    // may carry to 2^53
  // top x 2^(128 - 191) x 2^-zeros x 2^-e is q, so the kept bits' top one stands for
  // 2^(63 + lead - zeros - e).
  return NormalDoubleBits(63 + lead - zeros - reciprocal.binary_exponent, kept);
}

// 10^0 to 10^19.
constexpr std::array<uint64_t, kWordPowerLimit + 1> kWordPowersOfTen = [] {
  std::array<uint64_t, kWordPowerLimit + 1> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// N x 10^P for P not 0: N cut toward zero to 64 significant bits, then multiplied by
// one table entry for each non-zero octal digit of |P|, the lowest digit first.
ExtendedValue ScaleByPowerOfTen(ExtendedValue value, int32_t power) {
  value.mantissa = (value.mantissa >> kExtendedGuardBits) << kExtendedGuardBits;
  const FactorTable& factors = power < 0 ? kNegativeFactors : kPositiveFactors;
  uint32_t magnitude = static_cast<uint32_t>(power < 0 ? -power : power);
  for (int place = 0; magnitude != 0; ++place, magnitude >>= 3) {
    const int digit = static_cast<int>(magnitude & 7);
    if (digit == 0) continue;
    value = MultiplyExtended(value, factors[static_cast<size_t>(PowerOfTenIndex(place, digit))]);
    // A zero or an infinity stays one: every later factor moves the same way.
    if (IsExtendedZero(value) || IsExtendedInfinite(value)) break;
  }
  return value;
}

// The bits of N x 10^P for N below 2^64 (not 0) and P of one octal digit, by the
// rule's own arithmetic, with its two roundings done together on the product's words.
// N has zero guard bits, so the cut changes nothing; the product lies between 10^-7
// and 2^64 x 10^7, far inside the normal range of both formats.
uint64_t WordTimesOneEntryBits(uint64_t digits, const ProductFactor& y) {
  // X = x 2^16 with x the normalized word: the 16-bit digits x4 to x1 are x's, x0 = 0,
  // and S is MultiplyExtended's sum without its x0 term.
  const int zeros = CountLeadingZeros64(digits);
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

// Every N x 10^P by the rule's steps: zeros and powers out of range first, then N as
// an extended value, the cut and the products when P is not 0, and the rounding with
// its subnormal and overflow cases.
CFX_NOINLINE double GeneralCellValue(Uint128 digits, int32_t power, bool negative) {
  if (digits == Uint128(0) || power < -kMaxDecimalPower) return SignedDouble(0, negative);
  if (power > kMaxDecimalPower) return SignedDouble(kDoubleInfinityBits, negative);
  ExtendedValue value = ExtendedFromInteger(digits);
  const uint32_t magnitude = static_cast<uint32_t>(power < 0 ? -power : power);
  if (magnitude >= kPlacePowerLimit) {
    value = ScaleByPowerOfTen(value, power);
  } else if (magnitude != 0) {
    // A fixed sequence of products, without a branch on the digits. Below 10^512 in
    // either direction no product leaves the extended range: N x 10^511 < 2^80 x 2^1698
    // and 10^-511 > 2^-1698, far inside 2^+-16382.
    value.mantissa = (value.mantissa >> kExtendedGuardBits) << kExtendedGuardBits;
    const PlaceFactors& places = power < 0 ? kNegativePlaces : kPositivePlaces;
    value = MultiplyExtended(value, places[0][magnitude & 7]);
    value = MultiplyExtended(value, places[1][(magnitude >> 3) & 7]);
    if (magnitude >= 64) value = MultiplyExtended(value, places[2][magnitude >> 6]);
  }
  return ExtendedToDouble(value, negative);
}

// A text whose mantissa has more than 19 significant digits: the rest of the scan,
// then the rule's steps.
CFX_NOINLINE double LongCellValue(const char* next, bool in_fraction, uint64_t word,
                                  int32_t fraction_position, bool negative) {
  const DecimalNumber number =
      ScanLongNumber(LongMantissa{next, in_fraction, word, fraction_position}, negative);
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
    // N x 10^P below 2^64 with P >= 0: the rule computes it exactly. N needs no cut;
    // the entries 10^1 to 10^16 that P < 20 uses are exact; and in each product the
    // significant bits of X and Y, bx + by <= 65 of them, leave their lowest non-zero
    // 16-bit digits at places i and j with i + j >= floor((80 - bx) / 16) +
    // floor((80 - by) / 16) >= floor(95 / 16) - 1 = 4, so no pair that is left out
    // is non-zero, and at most 64 significant bits leave the guard bits zero. What
    // remains is the rounding of the exact integer.
    if (power == 0) return SignedDouble(IntegerToDoubleBits(digits), number.negative);
    if (static_cast<uint32_t>(power) <= static_cast<uint32_t>(kWordPowerLimit)) {
      const Uint128 product =
          Uint128::Product(digits, kWordPowersOfTen[static_cast<size_t>(power)]);
      if (product.High() == 0) {
        return SignedDouble(IntegerToDoubleBits(product.Low()), number.negative);
      }
    }
    // P of one octal digit, not 0: one table entry.
    const uint32_t entry = static_cast<uint32_t>(power + kOneEntryPowerLimit);
    if (entry <= static_cast<uint32_t>(2 * kOneEntryPowerLimit)) {
      return SignedDouble(WordTimesOneEntryBits(digits, kOneEntryFactors[entry]), number.negative);
    }
  }
  return GeneralCellValue(Uint128(digits), power, number.negative);
}

}  // namespace cfxstats
