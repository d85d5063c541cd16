// The shipped power-of-ten table against the exact powers: each entry must be 10^n
// or 10^-n rounded to the nearest 80-bit mantissa, as the model computes it with
// arbitrary-precision integers.
#include "powers_of_ten_80.h"

#include <gtest/gtest.h>

#include "support/cell_value_model.h"

namespace cfxtest {
namespace {

BigUnsigned MantissaOf(const cfxstats::ExtendedValue& entry) {
  return (BigUnsigned(entry.mantissa.High()) << 64) + BigUnsigned(entry.mantissa.Low());
}

// The power that the entry of octal digit d at place k stands for: d x 8^k.
long long PowerAt(int place, int digit) {
  long long power = digit;
  for (int k = 0; k < place; ++k) power *= 8;
  return power;
}

void ExpectEntry(const cfxstats::ExtendedValue& entry, long long power) {
  const auto [mantissa, exponent] = ModelPowerOfTen(power);
  EXPECT_EQ(MantissaOf(entry).ToDecimal(), mantissa.ToDecimal()) << "mantissa of 10^" << power;
  EXPECT_EQ(entry.exponent, exponent) << "exponent of 10^" << power;
}

TEST(PowerOfTenTable, EveryEntryIsTheRoundedPower) {
  int entries = 0;
  for (int place = 0; place <= 4; ++place) {
    for (int digit = 1; digit <= (place < 4 ? 7 : 1); ++digit) {
      const int index = cfxstats::PowerOfTenIndex(place, digit);
      ASSERT_LT(index, cfxstats::kPowerOfTenTableSize);
      ExpectEntry(cfxstats::kPositivePowersOfTen[static_cast<size_t>(index)],
                  PowerAt(place, digit));
      ExpectEntry(cfxstats::kNegativePowersOfTen[static_cast<size_t>(index)],
                  -PowerAt(place, digit));
      ++entries;
    }
  }
  EXPECT_EQ(entries, cfxstats::kPowerOfTenTableSize);
}

// Up to 10^32 the positive powers fit 80 bits: exact, with nothing rounded off.
TEST(PowerOfTenTable, SmallPositivePowersAreExact) {
  for (int place = 0; place <= 1; ++place) {
    for (int digit = 1; digit <= (place == 0 ? 7 : 4); ++digit) {
      const long long power = PowerAt(place, digit);
      const auto& entry = cfxstats::kPositivePowersOfTen[static_cast<size_t>(
          cfxstats::PowerOfTenIndex(place, digit))];
      const BigUnsigned value = BigUnsigned::Power(10, static_cast<unsigned>(power));
      // The entry stands for mantissa x 2^(E - 16462); exact means no bit is lost.
      const BigUnsigned mantissa = MantissaOf(entry);
      if (entry.exponent >= 16462) {
        EXPECT_EQ((mantissa << static_cast<unsigned>(entry.exponent - 16462)).ToDecimal(),
                  value.ToDecimal())
            << "10^" << power;
      } else {
        const unsigned shift = static_cast<unsigned>(16462 - entry.exponent);
        EXPECT_EQ((mantissa >> shift).ToDecimal(), value.ToDecimal()) << "10^" << power;
        EXPECT_TRUE(mantissa.LowBits(shift).IsZero()) << "10^" << power;
      }
    }
  }
}

}  // namespace
}  // namespace cfxtest
