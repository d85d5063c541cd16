// The fast path of the decimal form: its table of powers of ten, its 128-bit helpers,
// and its integer parts against the exact path's wherever it gives one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "decimal_form.h"
#include "integer_part.h"
#include "powers_of_ten_128.h"
#include "result_text/result_text_inputs.h"
#include "support/big_unsigned.h"
#include "support/decimal_form_steps.h"
#include "uint128.h"

namespace {

using cfxstats::Uint128;
using cfxtest::BigUnsigned;

constexpr uint64_t kSeed = 0x5eed0201;

BigUnsigned ToBig(Uint128 value) {
  return (BigUnsigned(value.High()) << 64) + value.Low();
}

// 10^s = (c + d) x 2^k with 0 <= d < 1 and 2^127 <= c < 2^128, checked in integers.
TEST(PowersOfTen128, EveryEntryIsTheTruncatedPower) {
  for (int s = cfxstats::kSmallestScalePower; s <= cfxstats::kLargestScalePower; ++s) {
    const auto index = static_cast<size_t>(s - cfxstats::kSmallestScalePower);
    const BigUnsigned c = ToBig(cfxstats::kScalePowerSignificands[index]);
    const int k = cfxstats::kScalePowerExponents[index];
    ASSERT_EQ(c.BitLength(), 128u) << "10^" << s;
    const BigUnsigned power = BigUnsigned::Power(10, static_cast<unsigned>(s < 0 ? -s : s));
    // Both sides multiplied by whatever makes them integers.
    BigUnsigned low = c, high = c + 1, middle = power;
    if (s >= 0 && k >= 0) {
      low = low << static_cast<unsigned>(k);
      high = high << static_cast<unsigned>(k);
    } else if (s >= 0) {
      middle = middle << static_cast<unsigned>(-k);
    } else {  // c 2^k <= 1 / power < (c + 1) 2^k, k < 0
      low = low * power;
      high = high * power;
      middle = BigUnsigned::PowerOfTwo(static_cast<unsigned>(-k));
    }
    EXPECT_LE(low, middle) << "10^" << s;
    EXPECT_LT(middle, high) << "10^" << s;
  }
}

// The word's product, leading-zero count and shifts, in whichever form this build has
// (the portable_word tests run them on the portable one), and the plain count.
TEST(WideInteger, ProductLeadingZerosAndShiftsAreExact) {
  std::mt19937_64 rng(kSeed);
  std::vector<uint64_t> values = {
      0, 1, 2, 0xffffffffu, 0x100000000u, ~uint64_t{0}, uint64_t{1} << 63};
  for (int i = 0; i < 2000; ++i) values.push_back(rng() >> (rng() % 64));
  for (uint64_t a : values) {
    for (int j = 0; j < 8; ++j) {
      const uint64_t b = values[rng() % values.size()];
      ASSERT_EQ(ToBig(Uint128::Product(a, b)), BigUnsigned(a) * b) << a << " x " << b;
    }
    if (a != 0) {
      const int zeros = 64 - static_cast<int>(BigUnsigned(a).BitLength());
      ASSERT_EQ(cfxstats::CountLeadingZeros(a), zeros) << a;
      // The plain count, which only compilers without an instruction for it take.
      ASSERT_EQ(cfxstats::PlainLeadingZeros(a), zeros) << a;
    }
  }
  const Uint128 value(0x0123456789abcdefu, 0xfedcba9876543210u);
  for (int shift = 1; shift < 128; ++shift) {
    ASSERT_EQ((value >> shift).Low(), (ToBig(value) >> static_cast<unsigned>(shift)).Low64())
        << shift;
  }
}

struct PathCount {
  int decided = 0;
  int declined = 0;
};

// m x 2^e x 10^s is the integer `part` exactly (s < 0 here: only then can a scaled
// double be an integer of 18 or 19 digits).
bool IsExactInteger(cfxstats::ScaledBinary scaled, uint64_t part) {
  if (scaled.decimal_scale >= 0 || scaled.binary_exponent < 0) return false;
  const BigUnsigned value = BigUnsigned(scaled.significand)
                            << static_cast<unsigned>(scaled.binary_exponent);
  return value ==
         BigUnsigned(part) * BigUnsigned::Power(10, static_cast<unsigned>(-scaled.decimal_scale));
}

// Wherever the fast path gives an integer part, it is the exact one; where it gives
// none, the scaled value is an exact integer, which the truncated power puts just
// below itself.
PathCount ExpectFastPathExact(const std::vector<double>& values) {
  PathCount count;
  for (double value : values) {
    if (value == 0) continue;  // no decimal form; the text has its own rule for zero
    const cfxstats::ScaledBinary scaled = cfxstats::ScaleToLeadingDigits(std::fabs(value));
    const uint64_t exact = cfxstats::ExactIntegerPart(scaled);
    uint64_t fast = 0;
    if (cfxstats::ApproximateIntegerPart(scaled, &fast)) {
      ++count.decided;
      EXPECT_EQ(fast, exact) << std::hexfloat << value;
    } else {
      ++count.declined;
      EXPECT_TRUE(IsExactInteger(scaled, exact)) << std::hexfloat << value;
    }
  }
  return count;
}

TEST(ApproximateIntegerPart, ExactWheneverItDecides) {
  std::mt19937_64 rng(kSeed + 1);
  for (const auto& values :
       {cfxtest::RandomBitPatterns(rng, 20000), cfxtest::TypicalResults(rng, 20000),
        cfxtest::FormBoundaries(), cfxtest::TenDigitHalfwayPoints(rng, 5000),
        cfxtest::SeventeenDigitTies(rng, 5000), cfxtest::Subnormals(rng, 5000),
        cfxtest::ExtremeExponents(rng, 5000)}) {
    const PathCount count = ExpectFastPathExact(values);
    EXPECT_LT(count.declined, count.decided / 50);
  }
}

// Whole numbers like 10^20, scaled by a truncated 10^-3, come out just below an exact
// integer: the fast path must decline them, and the differential tests' inputs of
// this kind thus reach the exact path.
TEST(ApproximateIntegerPart, DeclinesExactIntegersScaledByTruncatedPowers) {
  uint64_t part = 0;
  EXPECT_FALSE(cfxstats::ApproximateIntegerPart(cfxstats::ScaleToLeadingDigits(1e20), &part));
  EXPECT_EQ(cfxstats::ToDecimalForm(1e20).digits, 10000000000000000u);
  EXPECT_EQ(cfxstats::ToDecimalForm(1e20).exponent, 21);

  std::mt19937_64 rng(kSeed + 2);
  const PathCount count = ExpectFastPathExact(cfxtest::ShortWholeNumbersAbove1e18(rng, 5000));
  EXPECT_GT(count.declined, 1000);
  EXPECT_GT(count.decided, 0);
}

}  // namespace
