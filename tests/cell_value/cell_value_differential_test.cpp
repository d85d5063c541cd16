// ParseCellValue against the exact model of the rule (support/cell_value_model.h),
// bit for bit, on generated texts of every family and on the public number-string
// corpus. Each family also shows that its texts reach the branches it is there for.
// CFX_DIFFERENTIAL_RUN_LENGTH scales the number of texts: 1 gives the default sample,
// the long run builds with 20 and reads the whole corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cell_text_generators.h"
#include "cell_text_scan.h"
#include "cell_value.h"
#include "integer_shortcuts.h"
#include "support/cell_value_model.h"
#include "support/double_bits.h"
#include "support/number_strings.h"

#ifndef CFX_DIFFERENTIAL_RUN_LENGTH
#define CFX_DIFFERENTIAL_RUN_LENGTH 1
#endif

namespace cfxtest {
namespace {

constexpr int kRunLength = CFX_DIFFERENTIAL_RUN_LENGTH;
constexpr int kTextsPerFamily = 6250 * kRunLength;  // 9 families: 56250, or 1125000
constexpr int kReportedMismatches = 10;

std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text.substr(0, 200)) {
    if (c >= 32 && c < 127 && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return text.size() > 200 ? shown + "... (" + std::to_string(text.size()) + " bytes)" : shown;
}

std::string Hex(uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(bits));
  return text;
}

// How many of the texts reached each branch of the rule.
struct Coverage {
  int texts = 0;
  int numbers = 0;
  int word_digits = 0;             // N below 2^64
  int wide_digits = 0;             // N of 2^64 or more
  int unscaled = 0;                // P = 0
  int small_positive_power = 0;    // P 1 to 19
  int small_negative_power = 0;    // P -1 to -7
  int quotient = 0;                // N below 2^53, P -1 to -6
  int quotient_beyond = 0;         // N of 2^53 or P -7 or -8, beside the above
  int word_power_beyond_word = 0;  // N below 2^64, P 1 to 7, N x 10^P of 2^64 or more
  int three_places = 0;            // |P| 64 to 511
  int beyond_places = 0;           // |P| 512 or more
  int rounding_digit_up = 0;
  int exponent_saturated = 0;
  int cut_dropped_bits = 0;
  int several_products = 0;
  int product_tie = 0;
  int product_carry = 0;
  int product_overflow = 0;
  int product_underflow = 0;
  int exact_half = 0;
  int subnormal = 0;
  int rounded_to_infinity = 0;

  void Add(const ModelTrace& trace) {
    ++texts;
    if (!trace.has_number) return;
    ++numbers;
    if (trace.digit_bits != 0) (trace.digit_bits <= 64 ? word_digits : wide_digits) += 1;
    if (trace.digit_bits != 0 && !trace.exponent_saturated) {
      if (trace.power == 0) ++unscaled;
      if (trace.power >= 1 && trace.power <= 19) ++small_positive_power;
      if (trace.power >= -7 && trace.power <= -1) ++small_negative_power;
      if (trace.power >= -6 && trace.power <= -1 && trace.digit_bits <= 53) ++quotient;
      if ((trace.power >= -8 && trace.power <= -1 && trace.digit_bits == 54) ||
          ((trace.power == -7 || trace.power == -8) && trace.digit_bits <= 53)) {
        ++quotient_beyond;
      }
      if (trace.digit_bits <= 64 && trace.power >= 1 && trace.power <= 7 &&
          trace.scaled_bits > 64) {
        ++word_power_beyond_word;
      }
      const long long magnitude = trace.power < 0 ? -trace.power : trace.power;
      if (magnitude >= 64 && magnitude < 512) ++three_places;
      if (magnitude >= 512 && magnitude <= 5200) ++beyond_places;
    }
    rounding_digit_up += trace.rounding_digit_up;
    exponent_saturated += trace.exponent_saturated;
    cut_dropped_bits += trace.cut_dropped_bits;
    several_products += trace.products > 1;
    product_tie += trace.product_tie;
    product_carry += trace.product_carry;
    product_overflow += trace.product_overflow;
    product_underflow += trace.product_underflow;
    exact_half += trace.exact_half;
    subnormal += trace.subnormal;
    rounded_to_infinity += trace.rounded_to_infinity;
  }
};

// A mismatch's two results computed once more: a side that changes gives a result that
// depends on more than its input, which a plain wrong result does not.
std::string OnceMore(uint64_t actual, uint64_t expected) {
  return " (once more: " + Hex(actual) + " and " + Hex(expected) + ")";
}

// Compares one text; counts it, and reports the first mismatches in full.
void Check(const std::string& text, Coverage& coverage, int& mismatches) {
  ModelTrace trace;
  const uint64_t expected = Bits(ModelParseCellValue(text, &trace));
  const uint64_t actual = Bits(cfxstats::ParseCellValue(text.c_str()));
  coverage.Add(trace);
  if (actual != expected && ++mismatches <= kReportedMismatches) {
    ADD_FAILURE() << "text \"" << Printable(text) << "\": ParseCellValue gives " << Hex(actual)
                  << ", the model " << Hex(expected)
                  << OnceMore(Bits(cfxstats::ParseCellValue(text.c_str())),
                              Bits(ModelParseCellValue(text)));
  }
}

// The value of at most 19 decimal digits, by the test's own arithmetic.
uint64_t WordOfDigits(const std::string& digits) {
  uint64_t word = 0;
  for (char digit : digits) word = word * 10 + static_cast<uint64_t>(digit - '0');
  return word;
}

template <typename Generator>
Coverage RunFamily(uint64_t seed, Generator generate) {
  Random random(seed);
  Coverage coverage;
  int mismatches = 0;
  for (int i = 0; i < kTextsPerFamily; ++i) Check(generate(random), coverage, mismatches);
  EXPECT_EQ(mismatches, 0) << "of " << kTextsPerFamily << " texts";
  return coverage;
}

TEST(CellValueDifferential, TypicalCells) {
  const Coverage coverage = RunFamily(1, TypicalCell);
  EXPECT_GT(coverage.unscaled, 0);
  EXPECT_GT(coverage.small_positive_power, 0);
  EXPECT_GT(coverage.small_negative_power, 0);
  EXPECT_GT(coverage.several_products, 0);
}

TEST(CellValueDifferential, ScientificCells) {
  const Coverage coverage = RunFamily(2, ScientificCell);
  EXPECT_GT(coverage.several_products, coverage.texts / 2);
  EXPECT_GT(coverage.three_places, coverage.texts / 4);
  EXPECT_GT(coverage.subnormal, 0);
  EXPECT_GT(coverage.rounded_to_infinity + coverage.product_overflow, 0);
}

TEST(CellValueDifferential, LongCells) {
  const Coverage coverage = RunFamily(3, LongCell);
  EXPECT_GT(coverage.wide_digits, coverage.texts / 2);
  EXPECT_GT(coverage.rounding_digit_up, 0);
  EXPECT_GT(coverage.cut_dropped_bits, 0);
}

TEST(CellValueDifferential, NearHalfwayCells) {
  const Coverage coverage = RunFamily(4, NearHalfwayCell);
  EXPECT_GT(coverage.exact_half, 0);
  EXPECT_GT(coverage.subnormal, 0);
}

TEST(CellValueDifferential, NearHalfwayQuotientCells) {
  const Coverage coverage = RunFamily(9, NearHalfwayQuotientCell);
  EXPECT_GT(coverage.quotient, coverage.texts / 2);
  EXPECT_GT(coverage.quotient_beyond, coverage.texts / 10);
}

TEST(CellValueDifferential, RangeLimitCells) {
  const Coverage coverage = RunFamily(5, RangeLimitCell);
  EXPECT_GT(coverage.exponent_saturated, 0);
  EXPECT_GT(coverage.product_overflow, 0);
  EXPECT_GT(coverage.product_underflow, 0);
  EXPECT_GT(coverage.rounded_to_infinity, 0);
  EXPECT_GT(coverage.beyond_places, 0);
}

TEST(CellValueDifferential, SubnormalCells) {
  const Coverage coverage = RunFamily(6, SubnormalCell);
  EXPECT_GT(coverage.subnormal, coverage.texts / 2);
}

TEST(CellValueDifferential, LargeIntegerCells) {
  const Coverage coverage = RunFamily(7, LargeIntegerCell);
  EXPECT_GT(coverage.word_digits, 0);
  EXPECT_GT(coverage.wide_digits, 0);
  EXPECT_GT(coverage.exact_half, 0);
  EXPECT_GT(coverage.small_positive_power, 0);
  EXPECT_GT(coverage.word_power_beyond_word, 0);
}

TEST(CellValueDifferential, BlanksAndJunkCells) {
  const Coverage coverage = RunFamily(8, BlanksAndJunkCell);
  EXPECT_GT(coverage.numbers, 0);
  EXPECT_LT(coverage.numbers, coverage.texts);
}

// The one-product shortcut for N below 2^64 and P over its table's range, held to the
// model wherever it settles the double: on random N and P, and on the N and P of texts
// near halfway points, where it must also leave some to the rule's steps.
TEST(CellValueDifferential, ScaledWordShortcut) {
  Random random(10);
  int settled = 0, left = 0, mismatches = 0;
  const auto check = [&](uint64_t digits, int32_t power) {
    const std::string text = std::to_string(digits) + "e" + std::to_string(power);
    uint64_t bits = 0;
    if (!cfxstats::ScaledWordBits(digits, 0, power, bits)) {
      ++left;
      return;
    }
    ++settled;
    const uint64_t expected = Bits(ModelParseCellValue(text));
    if (bits != expected && ++mismatches <= kReportedMismatches) {
      uint64_t again = 0;
      cfxstats::ScaledWordBits(digits, 0, power, again);
      ADD_FAILURE() << text << ": the shortcut gives " << Hex(bits) << ", the model "
                    << Hex(expected) << OnceMore(again, Bits(ModelParseCellValue(text)));
    }
  };
  for (int i = 0; i < kTextsPerFamily; ++i) {
    const std::string digits = RandomDigits(random, UniformInt(random, 1, 19), true);
    check(WordOfDigits(digits),
          UniformInt(random, cfxstats::kSmallestScalePower, cfxstats::kLargestScalePower));
    const cfxstats::DecimalNumber number =
        cfxstats::RuleNumber(cfxstats::ScanCellText(NearHalfwayCell(random).c_str()));
    const uint64_t near = number.digits.Low();
    if (number.digits.High() == 0 && near != 0) check(near, number.power);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(settled, kTextsPerFamily);
  EXPECT_GT(left, 0);
}

// Texts that begin with a digit from 1 to 9, of every length around the limits of
// the scan's ways and the shortcuts: 1 to 21 integer digits, then nothing or a point
// with 0 to 21 digits, then the NUL or another ending. The unrolled digit steps end at
// 19 digits in one word, the exact integers and short quotients at 2^53 and 6 places.
TEST(CellValueDifferential, LeadingDigitShapes) {
  Random random(10);
  const std::vector<std::string> endings = {"", "e7", "E-3", "x", ".", "e", " 5"};
  Coverage coverage;
  int mismatches = 0;
  for (int integer = 1; integer <= 21; ++integer) {
    for (int fraction = -1; fraction <= 21; ++fraction) {
      for (const std::string& ending : endings) {
        for (int draw = 0; draw < 3; ++draw) {
          std::string text = RandomDigits(random, integer, true);
          if (fraction >= 0) text += '.' + RandomDigits(random, fraction);
          // Trailing zeros too, which the rule moves into the power.
          if (draw == 2 && fraction > 0) text.back() = '0';
          Check(text + ending, coverage, mismatches);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << coverage.texts << " texts";
  EXPECT_GT(coverage.quotient, 0);
  EXPECT_GT(coverage.wide_digits, 0);
}

// The TEXT column (the fourth) of every corpus file; the default run takes every
// tenth line, the long run all of them.
TEST(CellValueDifferential, NumberStringCorpus) {
  const std::filesystem::path directory = CFX_NUMBER_STRINGS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(directory))
      << "number-string corpus not found at " << directory;
  const int stride = kRunLength > 1 ? 1 : 10;
  Coverage coverage;
  int mismatches = 0;
  const std::vector<NumberString> lines = ReadNumberStrings(directory);
  for (const NumberString& line : lines) {
    if (line.line % stride == 0) Check(line.text, coverage, mismatches);
  }
  EXPECT_FALSE(lines.empty());
  EXPECT_GT(coverage.texts, 1000);
  EXPECT_EQ(mismatches, 0) << "of " << coverage.texts << " corpus texts";
}

}  // namespace
}  // namespace cfxtest
