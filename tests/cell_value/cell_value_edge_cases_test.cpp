// The cell value rule on its named boundaries: one table of texts and the exact bits
// each must give, and the properties that hold for every text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cell_value.h"
#include "support/double_bits.h"

namespace cfxtest {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct EdgeCase {
  std::string text;
  double value;  // compared bit for bit, so the sign of a zero counts
};

const std::vector<EdgeCase> kEdgeCases = {
    {"42", 42},
    {"  -17.25", -17.25},
    {"\t3.5", 3.5},
    {"\v\f12", 12},
    {"\n\r 8", 8},
    {"\xA0"
     "7",
     0.0},
    {"   ", 0.0},
    {"", 0.0},
    {"+.5e-2", 0x1.47AE147AE147Bp-8},
    {"5.", 5},
    {".5", 0.5},
    {"-.5", -0.5},
    {"007", 7},
    {"1,000", 1},
    {"1 000", 1},
    {"12abc", 12},
    {"12 abc", 12},
    {"1.2.3", 0x1.3333333333333p+0},
    {"1-2", 1},
    {"abc", 0.0},
    {"$5", 0.0},
    {"-", 0.0},
    {".", 0.0},
    {"+.", 0.0},
    {"-.", 0.0},
    {"e5", 0.0},
    {".e3", 0.0},
    {"-e5", 0.0},
    {"inf", 0.0},
    {"nan", 0.0},
    {"+-1", 0.0},
    {"- 5", 0.0},
    {"0x1A", 0.0},
    {"0e5", 0.0},
    {"0.", 0.0},
    {"-0", -0.0},
    {"-0.0e-7", -0.0},
    {"-000.000", -0.0},
    {"-0e99999", -0.0},
    {"1e", 1},
    {"1e+", 1},
    {"1ex", 1},
    {"1e+-5", 1},
    {"1.e3", 1000},
    {"2.5E3", 2500},
    {"2.5d3", 2500},
    {"2.5D-1", 0.25},
    {"1e05", 100000},
    {"0.1", 0x1.999999999999Ap-4},
    {"0.000000000000000000000000000001e30", 1},
    {"123456789012345678901234567890", 123456789012345677877719597056.0},
    {"9007199254740993", 9007199254740992.0},
    {"9007199254740995", 9007199254740994.0},
    {"7e22", 69999999999999995805696.0},
    {"18014398509481987", 18014398509481988.0},
    {"832619456430224.812502", 832619456430224.75},
    {"1.7976931348623158e308", 0x1.FFFFFFFFFFFFFp+1023},
    {"1.7976931348623159e308", kInfinity},
    {"1.8e308", kInfinity},
    {"1e999", kInfinity},
    {"1e5200", kInfinity},
    {"1E5201x", kInfinity},
    {"1e99999999999", kInfinity},
    {"-1e999", -kInfinity},
    {"1e-999", 0.0},
    {"1e-5200", 0.0},
    {"1e-5201", 0.0},
    {"-1e-999", -0.0},
    {"-1e-99999999999", -0.0},
    {"4e-320", 0x1.FAp-1062},  // 8096 x 2^-1074
    {"4.9406564584124654e-324", 0x1p-1074},
    {"2.4703282292062328e-324", 0x1p-1074},
    {"2.4703282292062327e-324", 0.0},
};

TEST(CellValueEdgeCases, EachTextGivesItsExactBits) {
  for (const EdgeCase& edge : kEdgeCases) {
    EXPECT_EQ(Bits(cfxstats::ParseCellValue(edge.text.c_str())), Bits(edge.value))
        << "text \"" << edge.text << "\": got " << cfxstats::ParseCellValue(edge.text.c_str())
        << ", want " << edge.value;
  }
}

// Boundaries of the digit retention and the exponent saturation, each named after
// what it guards.
const std::vector<EdgeCase> kRegressionCases = {
    // 24 nines and a rounding 5: N becomes 10^24, one digit more than was kept.
    {"9999999999999999999999995", 1e25},
    {"999999999999999999999999.5", 1e24},
    // A 25th digit below 5 is dropped, and the trailing zeros before it with it.
    {"1000000000000000000000004", 1e24},
    // Digits after the 25th are not even looked at for rounding.
    {"1000000000000000000000004999999", 1e30},
    // Nineteen digits fit one word; the twentieth is the first of the long path.
    {"9999999999999999999", 9999999999999999999.0},
    {"99999999999999999999", 1e20},
    {"0.00000000000000000000000000000000000000000000001", 1e-47},
    // A saturated exponent with a scale that could bring it back into range.
    {"0.0000000001e5201", kInfinity},
    {"1000000000000e-5201", 0.0},
    {"1e5200", kInfinity},
    {"1e-5200", 0.0},
    // Smallest and largest normal, and the subnormal rounding into the normal range.
    {"2.2250738585072014e-308", 0x1p-1022},
    {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
    {"2.22507385850720138e-308", 0x1p-1022},
    {"1.7976931348623157e308", 0x1.FFFFFFFFFFFFFp+1023},
    // A 25th digit of exactly 5 raises N: with P = 0 the value sits just above a
    // halfway point (2^78 + 2^25), not on it.
    {"302231454903657327230976.5", 0x1.0000000000001p+78},
    {"302231454903657327230976.4", 0x1p+78},
    // A product whose guard bits are exactly one half stays even, which leaves an exact
    // half for the double (toward zero); ties away would round the double up.
    {"941522124616789812838401e-2", 0x1.fe66714f68dc3p+72},
    // ... and one whose tie rounds up to even, carrying into the double's last place.
    {"637617145411666024857601e-2", 0x1.59a7278b1d697p+72},
    // The same with N in one word and P of one octal digit, the shortcut's ground.
    {"9686509092578903125e-5", 0x1.6064a557d3742p+46},
    // Trailing zeros, which the rule strips: a division by 10^k with them in N gives
    // the same double only while N stays below 2^53; beyond, the tie toward zero shows.
    {"1200000e-6", 0x1.3333333333333p+0},
    {"90071992547409950e-1", 9007199254740994.0},
    {"1234567890123456700e-2", 12345678901234566.0},
    // An exact half of a quotient, with N beyond 2^53: the rule's tie goes toward zero,
    // where the short quotient, which only takes N below 2^53, would round up.
    {"4503599627370496.5", 4503599627370496.0},
    {"-4503599627370497.5", -4503599627370497.0},
    // ... and the zeros that move P across the range limits.
    {"10e5200", kInfinity},
    {"-0.100e-5199", -0.0},
    // Exact halves of integers beyond one word, where P is 0 and N is held exactly.
    {"36893488147419107328", 36893488147419103232.0},  // 2^65 + 2^12
    {"36893488147419107329", 36893488147419111424.0},
};

TEST(CellValueEdgeCases, RetentionAndSaturationBoundaries) {
  for (const EdgeCase& edge : kRegressionCases) {
    EXPECT_EQ(Bits(cfxstats::ParseCellValue(edge.text.c_str())), Bits(edge.value))
        << "text \"" << edge.text << "\"";
  }
}

TEST(CellValueEdgeCases, WhatFollowsTheNumberNeverMatters) {
  const std::vector<std::string> numbers = {"12",      "-0.5", "1e7",
                                            "3.25E-2", "0",    "99999999999999999999999999"};
  const std::vector<std::string> junk = {"abc", " 1", "e", "e+", ",5", "-3", "\xFF", "d-"};
  for (const std::string& number : numbers) {
    const uint64_t alone = Bits(cfxstats::ParseCellValue(number.c_str()));
    for (const std::string& rest : junk) {
      EXPECT_EQ(Bits(cfxstats::ParseCellValue((number + rest).c_str())), alone) << number + rest;
    }
    // Nothing after the terminating NUL is looked at.
    const std::string hidden = number + '\0' + "999";
    EXPECT_EQ(Bits(cfxstats::ParseCellValue(hidden.c_str())), alone);
  }
}

// Every prefix of texts that stop in every possible place, each in a heap block of
// exactly its size: under AddressSanitizer a read past the terminating NUL fails.
TEST(CellValueEdgeCases, ReadsNothingPastTheTerminatingNul) {
  const std::vector<std::string> texts = {
      " \t-0.000123e-45x",
      "+12345678901234567890.12345678901234567890e+5201",
      "0000.0000000000000000000000001234567890123456789012345d-07",
      "9.e",
      "1.2.3",
      "\xA0"
      "5",
      "1234567890123456789012345678901234567890",
      "-.5E+",
      "00.e5",
      "4e-320",
      "98765.43",
      "123456789012345.123456e3",
      "1234567890123456.5x"};
  for (const std::string& text : texts) {
    for (size_t length = 0; length <= text.size(); ++length) {
      std::unique_ptr<char[]> block(new char[length + 1]);
      std::memcpy(block.get(), text.data(), length);
      block[length] = '\0';
      const std::string prefix = text.substr(0, length);
      EXPECT_EQ(Bits(cfxstats::ParseCellValue(block.get())),
                Bits(cfxstats::ParseCellValue(prefix.c_str())))
          << prefix;
    }
  }
}

TEST(CellValueEdgeCases, ThousandsOfDigitsAreReadToTheEnd) {
  // 5000 integer digits: the digits after the 25th raise the power to 4976, then the
  // exponent brings it back.
  const std::string ones = "1" + std::string(4999, '0');
  EXPECT_EQ(Bits(cfxstats::ParseCellValue((ones + "e-4990").c_str())), Bits(1e9));
  EXPECT_EQ(Bits(cfxstats::ParseCellValue(ones.c_str())), Bits(kInfinity));
  // 5000 zeros between the point and the first digit.
  const std::string small = "0." + std::string(4999, '0') + "1";
  EXPECT_EQ(Bits(cfxstats::ParseCellValue((small + "e5000").c_str())), Bits(1.0));
  EXPECT_EQ(Bits(cfxstats::ParseCellValue(small.c_str())), Bits(0.0));
  // An exponent of any length only saturates.
  EXPECT_EQ(Bits(cfxstats::ParseCellValue(("1e" + std::string(10000, '9')).c_str())),
            Bits(kInfinity));
  EXPECT_EQ(Bits(cfxstats::ParseCellValue(("-1e-" + std::string(10000, '9')).c_str())), Bits(-0.0));
}

TEST(CellValueEdgeCases, DigitCountsBeyondTheScaleSaturate) {
  // Some million digits on each side of the point; far beyond any decimal power.
  const std::string huge = "1" + std::string(1100000, '0');
  EXPECT_EQ(Bits(cfxstats::ParseCellValue(huge.c_str())), Bits(kInfinity));
  EXPECT_EQ(Bits(cfxstats::ParseCellValue((huge + "e-5200").c_str())), Bits(kInfinity));
  const std::string tiny = "-0." + std::string(1100000, '0') + "1e5200";
  EXPECT_EQ(Bits(cfxstats::ParseCellValue(tiny.c_str())), Bits(-0.0));
}

TEST(CellValueEdgeCases, NeverANaN) {
  for (const char* text : {"nan", "NaN", "-nan", "inf", "1e5201", "-1e5201", "0e5201"}) {
    EXPECT_FALSE(std::isnan(cfxstats::ParseCellValue(text))) << text;
  }
}

// A decimal of up to six places whose digits N stay below 2^53 is the double nearest
// N / 10^k: the rule's errors never reach a halfway point there. The IEEE division of
// the two exact doubles is an independent check of the integer shortcut that takes
// these texts; both ends of N and every k are covered.
TEST(CellValueEdgeCases, ShortDecimalsAreTheNearestQuotient) {
  // 10^k for k up to 22 is a double exactly (5^22 < 2^53); written out, not computed.
  constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  std::mt19937_64 random(20261221);
  const uint64_t limit = uint64_t{1} << 53;
  for (int i = 0; i < 300000; ++i) {
    const int places = 1 + i % 6;
    uint64_t digits;
    switch (i % 4) {
      case 0:
        digits = 1 + random() % 1000000;
        break;
      case 1:
        digits = limit - 1 - random() % 1000000;
        break;
      case 2:
        digits = (uint64_t{1} << (random() % 53)) + random() % 3;
        break;
      default:
        digits = 1 + random() % (limit - 1);
        break;
    }
    digits = std::min(std::max<uint64_t>(digits, 1), limit - 1);
    std::string text = std::to_string(digits);
    if (text.size() <= static_cast<size_t>(places)) {
      text.insert(0, static_cast<size_t>(places) + 1 - text.size(), '0');
    }
    text.insert(text.size() - static_cast<size_t>(places), ".");
    const double expected = static_cast<double>(digits) / kPowersOfTen[places];
    ASSERT_EQ(Bits(cfxstats::ParseCellValue(text.c_str())), Bits(expected)) << text;
  }
}

// The rule is integer arithmetic: no floating-point mode of the calling thread changes
// a value, not even on the shortcuts.
TEST(CellValueEdgeCases, RoundingModeOfTheThreadChangesNothing) {
  const std::vector<std::string> texts = {
      "0.1",  "1234.56",  "-17.25",        "3",    "9007199254740993",       "2.675",
      "1e-5", "0.000001", "123456.789012", "7e22", "1.7976931348623158e308", "4e-320"};
  std::vector<uint64_t> nearest;
  for (const std::string& text : texts)
    nearest.push_back(Bits(cfxstats::ParseCellValue(text.c_str())));
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(Bits(cfxstats::ParseCellValue(texts[i].c_str())), nearest[i])
          << texts[i] << " in rounding mode " << mode;
    }
    std::fesetround(FE_TONEAREST);
  }
}

}  // namespace
}  // namespace cfxtest
