// The fixed range's one-product shortcut against the exact model: it must settle every
// value of 0.1 to below 10^10 whose roundings carry into no new power of ten, with the
// model's ten digits and P, and decline exactly the others.
#include "fixed_range_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "result_text/result_text_inputs.h"
#include "support/double_bits.h"
#include "support/result_text_model.h"

namespace {

constexpr uint64_t kSeed = 0x5eed0101;
constexpr int kSamples = 3000;
constexpr int kReportedMismatches = 10;

struct Settled {
  bool settled;
  uint64_t digits;
  int exponent;
};

Settled Shortcut(double magnitude) {
  Settled result{false, 0, 0};
  result.settled = cfxstats::FixedRangeTenDigits(magnitude, cfxtest::Bits(magnitude),
                                                 &result.digits, &result.exponent);
  return result;
}

// What the model says the shortcut must give: steps 4 and 6 by digit strings, settled
// when the magnitude is in the range and neither rounding carried into the next power of
// ten (P then is the digits of the magnitude itself, and the ten digits do not become
// eleven).
Settled ModelExpectation(double magnitude) {
  if (!(magnitude >= 0.1 && magnitude < 1e10)) return {false, 0, 0};
  const cfxtest::ModelDecimal exact = cfxtest::ModelExactExpansion(magnitude);
  const cfxtest::ModelDecimal form = cfxtest::ModelDecimalForm(magnitude);
  std::string ten = form.digits.substr(0, 10);
  ten.resize(10, '0');
  const bool carried =
      form.digits.size() > 10 && form.digits[10] >= '5' && cfxtest::ModelIncrement(ten);
  if (carried || form.exponent != exact.exponent) return {false, 0, 0};
  return {true, std::stoull(ten), form.exponent};
}

void ExpectModel(const std::vector<double>& values) {
  int mismatches = 0;
  for (double value : values) {
    const double magnitude = std::fabs(value);
    const Settled got = Shortcut(magnitude);
    const Settled expected = ModelExpectation(magnitude);
    if (got.settled != expected.settled ||
        (got.settled && (got.digits != expected.digits || got.exponent != expected.exponent))) {
      ADD_FAILURE() << std::hexfloat << magnitude << ": got " << got.settled << " " << got.digits
                    << " P " << got.exponent << ", model " << expected.settled << " "
                    << expected.digits << " P " << expected.exponent;
      if (++mismatches == kReportedMismatches) return;
    }
  }
}

struct ShortcutCase {
  double magnitude;
  bool settled;
  uint64_t digits;
  int exponent;
  const char* what;
};

TEST(FixedRangeDigits, NamedCases) {
  const ShortcutCase cases[] = {
      {1.0, true, 1000000000u, 1, "one"},
      {1234.56, true, 1234560000u, 4, "a price"},
      {0.1, true, 1000000000u, 0, "the double 0.1 starts the range"},
      {0.5, true, 5000000000u, 0, "P = 0"},
      {2147483647.0, true, 2147483647u, 10, "the largest count"},
      {9999999999.4, true, 9999999999u, 10, "eleventh digit 4 at the range's end"},
      {4.0003880315, true, 4000388032u, 1, "double rounding: the 17 digits end in 5 at the 11th"},
      {999999999.5, true, 9999999995u, 9, "P = 9"},
      {0.99999999996, false, 0, 0, "the ten digits carry to eleven"},
      {999999999.95, false, 0, 0, "carry at P = 9"},
      {9999999999.5, false, 0, 0, "carry at P = 10"},
      {0.9999999999999999, false, 0, 0, "the 17 digits carry: P becomes 1"},
      {1e10, false, 0, 0, "the range's end"},
      {0.09999999999999999, false, 0, 0, "below the range"},
  };
  for (const ShortcutCase& c : cases) {
    const Settled got = Shortcut(c.magnitude);
    EXPECT_EQ(got.settled, c.settled) << c.what;
    if (!c.settled) continue;
    EXPECT_EQ(got.digits, c.digits) << c.what;
    EXPECT_EQ(got.exponent, c.exponent) << c.what;
    const Settled model = ModelExpectation(c.magnitude);
    EXPECT_TRUE(model.settled && model.digits == c.digits && model.exponent == c.exponent)
        << "model: " << c.what;
  }
}

// Random significands in every binade that meets the range, 2^-4 to 2^33.
TEST(FixedRangeDigits, EveryBinade) {
  std::mt19937_64 rng(kSeed);
  std::vector<double> values;
  for (int t = -4; t <= 33; ++t) {
    for (int i = 0; i < 100; ++i) {
      const uint64_t field = static_cast<uint64_t>(t + 1023);
      values.push_back(cfxtest::DoubleFromBits(field << 52 | (rng() >> 12)));
    }
  }
  ExpectModel(values);
}

TEST(FixedRangeDigits, WhereTheRoundingsMeet) {
  std::mt19937_64 rng(kSeed + 1);
  ExpectModel(cfxtest::DoubleRoundingGaps(rng, kSamples));
  ExpectModel(cfxtest::TenDigitHalfwayPoints(rng, kSamples));
  ExpectModel(cfxtest::SeventeenDigitTies(rng, kSamples));
}

TEST(FixedRangeDigits, PowersOfTenAndCarries) {
  ExpectModel(cfxtest::FormBoundaries());
}

TEST(FixedRangeDigits, TypicalResults) {
  std::mt19937_64 rng(kSeed + 2);
  ExpectModel(cfxtest::TypicalResults(rng, kSamples));
}

}  // namespace
