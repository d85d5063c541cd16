// The two arithmetic stages alone, against the model's: the 80-bit product, on
// operands built to land on its rare branches (guard bits of exactly one half, a
// rounding carry out of 80 bits), and the rounding to double at the boundaries of
// the subnormal and the overflow range. The whole-text tests reach these branches
// seldom or never, as table entries are not arbitrary operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "extended_steps.h"
#include "extended_value.h"
#include "support/cell_value_model.h"
#include "support/double_bits.h"

namespace cfxtest {
namespace {

namespace model = cell_value_model;
using cfxstats::ExtendedValue;
using cfxstats::Uint128;

BigUnsigned ToBig(Uint128 word) {
  return (BigUnsigned(word.High()) << 64) + BigUnsigned(word.Low());
}

model::Extended ToModel(const ExtendedValue& value) {
  model::Extended extended;
  extended.mantissa = ToBig(value.mantissa);
  extended.exponent = value.exponent;
  return extended;
}

// Mantissa from its five 16-bit digits, x4 first.
Uint128 FromDigits(uint64_t x4, uint64_t x3, uint64_t x2, uint64_t x1, uint64_t x0) {
  return Uint128(x4, (x3 << 48) | (x2 << 32) | (x1 << 16) | x0);
}

uint64_t DigitAt(Uint128 mantissa, int index) {
  return (mantissa >> (16 * index)).Low() & 0xFFFF;
}

// The rule's S: the sum over the pairs with i + j >= 4, formed one by one.
BigUnsigned PairSum(Uint128 x, Uint128 y) {
  BigUnsigned sum;
  for (int i = 0; i <= 4; ++i) {
    for (int j = 4 - i; j <= 4; ++j) {
      sum = sum + ((BigUnsigned(DigitAt(x, i)) * BigUnsigned(DigitAt(y, j)))
                   << static_cast<unsigned>(16 * (i + j - 4)));
    }
  }
  return sum;
}

Uint128 RandomMantissa(std::mt19937_64& random) {
  return Uint128((random() & 0xFFFF) | 0x8000, random());
}

// Compares the product of the two values, and gives the model's trace of it.
ModelTrace ExpectSameProduct(const ExtendedValue& x, const ExtendedValue& y) {
  ModelTrace trace;
  const model::Extended expected = model::Multiply(ToModel(x), ToModel(y), trace);
  const ExtendedValue actual = cfxstats::MultiplyExtended(x, cfxstats::FactorOf(y));
  const std::string operands = "x " + ToBig(x.mantissa).ToDecimal() + " E " +
                               std::to_string(x.exponent) + ", y " + ToBig(y.mantissa).ToDecimal() +
                               " E " + std::to_string(y.exponent);
  if (expected.kind == model::Extended::Kind::kInfinite) {
    EXPECT_TRUE(cfxstats::IsExtendedInfinite(actual)) << operands;
  } else if (expected.kind == model::Extended::Kind::kZero) {
    EXPECT_TRUE(cfxstats::IsExtendedZero(actual)) << operands;
  } else {
    EXPECT_EQ(ToBig(actual.mantissa).ToDecimal(), expected.mantissa.ToDecimal()) << operands;
    EXPECT_EQ(actual.exponent, expected.exponent) << operands;
  }
  return trace;
}

TEST(ExtendedProduct, RandomOperandsOverTheWholeRange) {
  std::mt19937_64 random(11);
  int overflows = 0, underflows = 0;
  for (int i = 0; i < 20000; ++i) {
    const ExtendedValue x{RandomMantissa(random), static_cast<int32_t>(1 + random() % 32766)};
    const ExtendedValue y{RandomMantissa(random), static_cast<int32_t>(1 + random() % 32766)};
    const ModelTrace trace = ExpectSameProduct(x, y);
    overflows += trace.product_overflow;
    underflows += trace.product_underflow;
  }
  EXPECT_GT(overflows, 0);
  EXPECT_GT(underflows, 0);
}

// y0 enters S only through x4 y0, so with x4 odd a choice of y0 sets S's low 16
// bits to anything; with the top bit of S known, the guard bits after the doubling too.
TEST(ExtendedProduct, GuardBitsOfExactlyOneHalfRoundToEven) {
  std::mt19937_64 random(12);
  int ties = 0, odd_ties = 0;
  for (int i = 0; i < 2000; ++i) {
    Uint128 x = RandomMantissa(random);
    x = Uint128(x.High() | 1, x.Low());
    Uint128 y = RandomMantissa(random);
    y = Uint128(y.High(), y.Low() & ~uint64_t{0xFFFF});
    const BigUnsigned sum = PairSum(x, y);
    const bool doubled = sum < BigUnsigned::PowerOfTwo(95);
    // Wanted: S mod 2^16 = 0x8000, or 2S mod 2^16 = 0x8000 when S is doubled.
    const uint64_t wanted = doubled ? 0x4000 : 0x8000;
    const uint64_t modulus_mask = doubled ? 0x7FFF : 0xFFFF;
    uint64_t inverse = 1;  // of x4 modulo 2^16, by Newton's iteration
    for (int step = 0; step < 5; ++step) inverse *= 2 - x.High() * inverse;
    const uint64_t y0 = ((wanted - sum.Low64()) * inverse) & modulus_mask;
    y = Uint128(y.High(), y.Low() | y0);
    const ModelTrace trace = ExpectSameProduct(ExtendedValue{x, 16383}, ExtendedValue{y, 16383});
    ties += trace.product_tie;
    odd_ties += trace.product_tie && (PairSum(x, y) >> (doubled ? 15 : 16)).Bit(0);
  }
  EXPECT_GT(ties, 1900);
  EXPECT_GT(odd_ties, 500);
}

// With x = 2^80 - 2c 2^16 and y = 2^79 + c 2^16, the pairs left out make S exactly
// 2^95 - c: doubled, 2^96 - 2c, all ones in its top 80 bits and 2^16 - 2c in the
// guard bits, which round up to 2^80 for c < 2^14, and at c = 2^14 as a tie with an
// odd mantissa.
TEST(ExtendedProduct, RoundingCarryOutOfEightyBits) {
  for (uint64_t c : {1, 2, 3, 77, 0x1000, 0x3FFF, 0x4000, 0x4001, 0x7FFF}) {
    const ExtendedValue x{FromDigits(0xFFFF, 0xFFFF, 0xFFFF, 0x10000 - 2 * c, 0), 16383};
    const ExtendedValue y{FromDigits(0x8000, 0, 0, c, 0), 16383};
    EXPECT_EQ(PairSum(x.mantissa, y.mantissa), BigUnsigned::PowerOfTwo(95) - BigUnsigned(c));
    EXPECT_EQ(ExpectSameProduct(x, y).product_carry, c <= 0x4000) << "c " << c;
  }
}

// Zero and infinity at the ends of the exponent range, on either side of the limit.
TEST(ExtendedProduct, ExponentLimits) {
  const Uint128 top(0x8000, 0);
  const Uint128 ones(0xFFFF, ~uint64_t{0});
  for (int32_t ex : {1, 2, 8191, 16382, 16383, 16384, 24575, 32765, 32766}) {
    for (int32_t ey : {1, 2, 8191, 16382, 16383, 16384, 24575, 32765, 32766}) {
      ExpectSameProduct(ExtendedValue{top, ex}, ExtendedValue{top, ey});
      ExpectSameProduct(ExtendedValue{ones, ex}, ExtendedValue{ones, ey});
      ExpectSameProduct(ExtendedValue{top, ex}, ExtendedValue{ones, ey});
    }
  }
}

void ExpectSameDouble(const ExtendedValue& value, bool negative, ModelTrace* trace = nullptr) {
  ModelTrace local;
  const double expected =
      model::RoundToDouble(ToModel(value), negative, trace != nullptr ? *trace : local);
  EXPECT_EQ(Bits(cfxstats::ExtendedToDouble(value, negative)), Bits(expected))
      << "M " << ToBig(value.mantissa).ToDecimal() << " E " << value.exponent;
}

// Every exponent from below half the smallest subnormal to past the largest binade,
// with mantissas whose dropped bits are exactly one half, one below, one above, and
// random.
TEST(ExtendedToDouble, EveryBoundaryExponentAndDroppedPattern) {
  std::mt19937_64 random(13);
  int halves = 0;
  for (int32_t e = -1080; e <= 1026; ++e) {
    if (e == -1000) e = 1000;  // the normal range in between is all alike
    // The number of dropped bits at this exponent: 27 in the normal range, more below.
    const int dropped = e >= -1022 ? 27 : 27 + (-1022 - e);
    for (int variant = 0; variant < 6; ++variant) {
      Uint128 mantissa = RandomMantissa(random);
      if (variant < 3 && dropped <= 80) {
        const Uint128 half = Uint128(1) << (dropped - 1);
        mantissa = dropped == 80 ? Uint128(0) : (mantissa >> dropped) << dropped;
        mantissa = mantissa + half;
        if (variant == 1) mantissa = mantissa - Uint128(1);
        if (variant == 2) mantissa = mantissa + Uint128(1);
        if (mantissa.High() < 0x8000) continue;  // a half below the top bit
      }
      if (variant == 3) mantissa = Uint128(0xFFFF, ~uint64_t{0});  // carries everywhere
      ModelTrace trace;
      ExpectSameDouble(ExtendedValue{mantissa, e + cfxstats::kExtendedExponentBias}, variant == 4,
                       &trace);
      halves += trace.exact_half;
    }
  }
  EXPECT_GT(halves, 100);
}

// The zero and the infinite value as the products leave them.
TEST(ExtendedToDouble, ZeroAndInfinityKeepTheSign) {
  const ExtendedValue zero{Uint128(0), 0};
  const ExtendedValue infinity{Uint128(uint64_t{1} << 15, 0), cfxstats::kExtendedInfiniteExponent};
  for (bool negative : {false, true}) {
    ExpectSameDouble(zero, negative);
    ExpectSameDouble(infinity, negative);
    ExpectSameDouble(ExtendedValue{Uint128(0x8000, 0), 1}, negative);
    ExpectSameDouble(ExtendedValue{Uint128(0xFFFF, ~uint64_t{0}), 32766}, negative);
  }
}

}  // namespace
}  // namespace cfxtest
