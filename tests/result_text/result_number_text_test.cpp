// The result text character by character: the rule's cases, and the buffer bound.
#include "result_number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "support/double_bits.h"
#include "support/result_text_model.h"

namespace {

using cfxstats::FormatResultNumber;
using cfxstats::kResultTextBufferSize;
using cfxtest::DoubleFromBits;

// The text lies in a local buffer that ends with this call, so it is copied into the returned
// string first. The string also lets the cases compare contents with a literal rather than
// addresses.
std::string Format(double value) {
  char buffer[kResultTextBufferSize];
  return FormatResultNumber(value, buffer);
}

// One input with the exact text it must give. The last field is printed only when a comparison
// fails, so each row should say which property it pins down.
struct TextCase {
  double input;
  const char* text;
  const char* what;
};

TEST(ResultNumberText, RuleCases) {
  // Several rows depend on which rounding comes first. 0.099999999996 is still below 0.1 at 17
  // digits, so the exponent form is chosen; its digits 9999999999|6 then carry, giving 1.e-001 and
  // not 0.1. In the same way 99999999995.0 has 9999999999|5, which carries to 1.e+011. Rows of bit
  // patterns are needed where a literal cannot express the value, such as a NaN with a given sign
  // and fraction.
  const TextCase cases[] = {
      {0.0, "0.", "zero, fixed form, point kept"},
      {-0.0, "0.", "the sign of zero is dropped"},
      {3, "3.", "whole number keeps its point"},
      {2.5, "2.5", "half"},
      {-2.5, "-2.5", "sign"},
      {0.5, "0.5", "P = 0, leading 0"},
      {0.1, "0.1", "the smallest double that takes the fixed form"},
      {1.0 / 3, "0.3333333333", "ten digits after 0."},
      {2.0 / 3, "0.6666666667", "last digit rounded up"},
      {0.05, "5.e-002", "below 0.1: exponent form, point kept before e"},
      {0.0625, "6.25e-002", "exponent form, trimmed"},
      {0.00001, "1.e-005", "exponent form, negative exponent"},
      {0.00012345678912345, "1.234567891e-004", "full exponent form"},
      {8.16496580927726, "8.164965809", "ten significant digits"},
      {200.0 / 3, "66.66666667", "P = 2"},
      {123456789, "123456789.", "P = 9, one fraction digit trimmed away"},
      {999999999.95, "1000000000.", "carry adds a digit before the point; the point stays"},
      {1000000000, "1000000000", "P = 10: no point, zeros not trimmed"},
      {1234567890, "1234567890", "P = 10"},
      {1234567890.5, "1234567891", "an exact half rounds up"},
      {2147483647, "2147483647", "the largest count"},
      {9999999999.5, "10000000000", "carry at P = 10: eleven digits, still fixed"},
      {10000000000.0, "1.e+010", "P = 11: exponent form"},
      {12345678901.0, "1.23456789e+010", "eleventh digit rounds down"},
      {99999999995.0, "1.e+011", "carry in the exponent form raises the exponent"},
      {1e100, "1.e+100", "three-digit exponent"},
      {-1e-100, "-1.e-100", "negative value, negative exponent"},
      {0.99999999996, "1.", "P = 0 form, carry to 1."},
      {0.099999999996, "1.e-001", "form chosen before the second rounding"},
      {4.0003880315, "4.000388032", "double rounding: 17 digits end in 5 at the 11th"},
      {DoubleFromBits(1), "4.940656458e-324", "smallest subnormal"},
      {-std::numeric_limits<double>::max(), "-1.797693135e+308", "longest text, 17 characters"},
      {std::numeric_limits<double>::infinity(), "1.#INF", "positive infinity"},
      {-std::numeric_limits<double>::infinity(), "-1.#INF", "negative infinity"},
      {DoubleFromBits(0xfff8000000000000u), "-1.#IND", "the NaN of invalid operations"},
      {DoubleFromBits(0x7ff8000000000000u), "1.#QNAN", "quiet NaN, sign clear"},
      {DoubleFromBits(0xfff8000000000123u), "-1.#QNAN", "other NaN, sign set"},
      // Boundaries the rule's steps imply.
      {DoubleFromBits(0x7ff0000000000001u), "1.#QNAN", "signalling NaN, sign clear"},
      {DoubleFromBits(0xfff0000000000001u), "-1.#QNAN", "signalling NaN, sign set"},
      {DoubleFromBits(0x7fffffffffffffffu), "1.#QNAN", "NaN, all fraction bits"},
      {DoubleFromBits(0xfff8000000000001u), "-1.#QNAN", "one bit beside the indefinite pattern"},
      {DoubleFromBits(0xfff0000000000000u | (uint64_t{1} << 50)), "-1.#QNAN",
       "another NaN, sign set"},
      {0.09999999999999999, "1.e-001", "largest double below 0.1: P = -1"},
      {1, "1.", "one"},
      {0.9999999999999999, "1.", "largest double below 1: 17 digits keep P = 0"},
      {999999999.5, "999999999.5", "P = 9 keeps one fraction digit"},
      {9999999999.4, "9999999999", "P = 10, eleventh digit 4"},
      {9999999999.999998, "10000000000", "largest doubles below 10^10 stay fixed"},
      {DoubleFromBits(0x0010000000000000u), "2.225073859e-308", "smallest normal"},
      {DoubleFromBits(0x000fffffffffffffu), "2.225073859e-308", "largest subnormal"},
      {1e-10, "1.e-010", "exponent with a zero in the middle"},
      {123456789012345678.0, "1.23456789e+017", "trimming stops at the first other digit"},
  };
  // The checks do not stop the loop, so one run reports each failing row.
  for (const TextCase& c : cases) {
    EXPECT_EQ(Format(c.input), c.text) << c.what;
    // The model that the differential tests trust must read the rule the same way.
    EXPECT_EQ(cfxtest::ModelFormatResultNumber(c.input), c.text) << "model: " << c.what;
  }
}

// The point at every place of the fixed form, with the trimming stopping at a digit
// after it, at the point itself, or keeping zeros before it; and the carries that move it.
TEST(ResultNumberText, PointAtEveryPlace) {
  // The rows pair the digit count before the point with what trimming meets. 1234500 has the ten
  // digits 1234500000 and P = 7: the three zeros behind the point go, the two before it stay.
  // 100000000.5 has 1000000005, so trimming stops at once on the 5. In 9999999.99999999 the
  // eleventh digit is 9, and the carry turns P = 7 into 8, so the point must be placed after the
  // rounding.
  const TextCase cases[] = {
      {0.1234567891, "0.1234567891", "P = 0, all ten digits after the point"},
      {0.5, "0.5", "P = 0, one digit"},
      {1.234567891, "1.234567891", "P = 1"},
      {1234567.891, "1234567.891", "P = 7, the point in the first word"},
      {1234500, "1234500.", "zeros before the point stay"},
      {12345678.91, "12345678.91", "P = 8, the point starts the second word"},
      {10000000, "10000000.", "P = 8, nothing after the point"},
      {123456789.1, "123456789.1", "P = 9, the point inside the second word"},
      {100000000.5, "100000000.5", "P = 9, the last digit kept across zeros"},
      {1234567891, "1234567891", "P = 10, no point"},
      {9999999.99999999, "10000000.", "carry at P = 7: the point moves to 8"},
      {99999999.999999, "100000000.", "carry at P = 8: the point moves to 9"},
      {-0.000123456789, "-1.23456789e-004", "the exponent form beside them"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Format(c.input), c.text) << c.what;
    // Holding the model to the same literal separates a wrong row, which fails both checks, from
    // an error in the formatter, which fails only the first.
    EXPECT_EQ(cfxtest::ModelFormatResultNumber(c.input), c.text) << "model: " << c.what;
  }
}

// The text with its terminator takes at most 18 characters; nothing may be written to
// the two spare characters of the caller's buffer, whatever the value.
TEST(ResultNumberText, WritesNothingPastTheEighteenthCharacter) {
  // The guard must be a character that no result text contains, otherwise a stray write of that
  // same character would go unnoticed.
  constexpr char kGuard = '\x5a';
  // The longest text is -1.797693135e+308: one sign, eleven characters of digits and point, five
  // of exponent, so 17, and the terminator makes 18.
  constexpr int kTextLimit = 18;
  // All values are negative so that the sign takes its place too. They cover the exponent form
  // with three-digit exponents, the fixed form with and without a carry to eleven digits, and the
  // special texts.
  const double values[] = {-std::numeric_limits<double>::max(),
                           -1.2345678912345e-300,
                           -9999999999.5,
                           -0.12345678912,
                           -1234567890.5,
                           -99999999995.0,
                           DoubleFromBits(0x8000000000000001u),
                           DoubleFromBits(0xfff8000000000123u),
                           -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    char buffer[kResultTextBufferSize];
    // The fill is repeated for each value, so a guard character lost to one value cannot be blamed
    // on the next.
    std::memset(buffer, kGuard, sizeof buffer);
    const char* text = FormatResultNumber(value, buffer);
    // The returned pointer must be the start of the caller's buffer; callers may use either one.
    EXPECT_EQ(text, buffer);
    // The search is bounded by the buffer: if no terminator was written, the length comes out as
    // the buffer size and the next check fails.
    const size_t length = strnlen(buffer, kResultTextBufferSize);
    EXPECT_LT(length, static_cast<size_t>(kTextLimit)) << text;
    // Index 18 is the first place behind the longest text with its terminator, so the check begins
    // there and runs to the buffer's end.
    for (int i = kTextLimit; i < kResultTextBufferSize; ++i) {
      EXPECT_EQ(buffer[i], kGuard) << "byte " << i << " written for " << text;
    }
  }
}

}  // namespace
