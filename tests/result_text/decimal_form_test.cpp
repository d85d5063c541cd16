// The 17-digit decimal form alone: its exponent estimate over the whole range, named
// boundary cases, the exact model, and the C library's correctly rounded "%.16e" as an
// independent check that may differ from the rule only on exact ties.
#include "decimal_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "integer_part.h"
#include "result_text/result_text_inputs.h"
#include "support/decimal_form_steps.h"
#include "support/result_text_model.h"

namespace {

using cfxstats::DecimalForm;
using cfxstats::ToDecimalForm;
using cfxtest::DoubleFromBits;

constexpr uint64_t kSeed = 0x5eed0101;
constexpr uint64_t kTenTo17 = 100000000000000000u;
constexpr uint64_t kTenTo19 = 10000000000000000000u;

// D as the rule writes it: the digits without trailing zeros.
std::string DigitString(const DecimalForm& form) {
  std::string digits = std::to_string(form.digits);
  return digits.erase(digits.find_last_not_of('0') + 1);
}

// The scale for 18 digits comes from the binary exponent alone, so checking the least
// and the greatest double of every binary exponent (every top-bit position of the
// subnormals too) covers every double: their integer parts must have 18 or 19 digits.
TEST(DecimalForm, ScaleGivesEighteenOrNineteenDigitsForEveryBinaryExponent) {
  std::vector<double> ends;
  for (uint64_t biased = 1; biased <= 2046; ++biased) {
    ends.push_back(DoubleFromBits(biased << 52));
    ends.push_back(DoubleFromBits((biased << 52) | ((uint64_t{1} << 52) - 1)));
  }
  for (int length = 1; length <= 52; ++length) {
    ends.push_back(DoubleFromBits(uint64_t{1} << (length - 1)));
    ends.push_back(DoubleFromBits((uint64_t{1} << length) - 1));
  }
  for (double value : ends) {
    const uint64_t part = cfxstats::ExactIntegerPart(cfxstats::ScaleToLeadingDigits(value));
    EXPECT_GE(part, kTenTo17) << std::hexfloat << value;
    EXPECT_LT(part, kTenTo19) << std::hexfloat << value;
  }
}

struct FormCase {
  double input;
  const char* digits;
  int exponent;
  const char* what;
};

TEST(DecimalForm, NamedCases) {
  const FormCase cases[] = {
      {1, "1", 1, "one"},
      {0.1, "10000000000000001", 0, "0.1000000000000000055511: 18th digit 0"},
      {0.3, "29999999999999999", 0, "0.2999999999999999888977: 18th digit 8 rounds up"},
      {1e-14, "1", -13, "9.99999999999999998e-15: carry out of the first digit raises P"},
      {1e98, "1", 99, "9.99999999999999997e97: carry out of the first digit"},
      {std::ldexp(1.0, -25), "29802322387695313", -7,
       "2^-25 = 2.98023223876953125e-8: exact tie rounds away from zero"},
      {std::ldexp(3.0, -26), "44703483581542969", -7,
       "3 x 2^-26 = 4.470348358154296875e-8: 18th digit 7"},
      {4.0003880315, "40003880315", 1, "4.000388031499999996754: 18th digit 9"},
      {std::numeric_limits<double>::max(), "17976931348623157", 309, "largest double"},
      {std::numeric_limits<double>::denorm_min(), "49406564584124654", -323, "smallest subnormal"},
      {std::numeric_limits<double>::min(), "22250738585072014", -307, "smallest normal"},
      {1e23, "99999999999999992", 23, "99999999999999991611392: 18th digit 1"},
      {1e22, "1", 23, "exact power of ten"},
      {9007199254740993.0, "9007199254740992", 16, "2^53: the integer part has 16 digits"},
  };
  for (const FormCase& c : cases) {
    const DecimalForm form = ToDecimalForm(c.input);
    EXPECT_EQ(DigitString(form), c.digits) << c.what;
    EXPECT_EQ(form.exponent, c.exponent) << c.what;
  }
}

std::vector<double> ModelInputs(std::mt19937_64& rng, int samples) {
  std::vector<double> inputs = cfxtest::RandomBitPatterns(rng, samples);
  for (auto more : {cfxtest::SeventeenDigitTies(rng, samples),
                    cfxtest::ShortWholeNumbersAbove1e18(rng, samples),
                    cfxtest::Subnormals(rng, samples), cfxtest::FormBoundaries()}) {
    inputs.insert(inputs.end(), more.begin(), more.end());
  }
  for (double& value : inputs) value = std::fabs(value);
  return inputs;
}

TEST(DecimalForm, MatchesTheExactModel) {
  std::mt19937_64 rng(kSeed);
  for (double value : ModelInputs(rng, 400)) {
    const DecimalForm form = ToDecimalForm(value);
    const cfxtest::ModelDecimal model = cfxtest::ModelDecimalForm(value);
    ASSERT_EQ(DigitString(form), model.digits) << std::hexfloat << value;
    ASSERT_EQ(form.exponent, model.exponent) << std::hexfloat << value;
  }
}

// "%.16e" gives d.ddddddddddddddddde+x, the exact value rounded to 17 digits with ties
// to even. The rule rounds ties away from zero, so the two agree except on an exact
// tie, where the rule's digits are the C library's plus one unit.
DecimalForm LibraryDecimalForm(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.16e", value);
  std::string digits = std::string(1, text[0]) + std::string(text + 2, 16);
  return {std::strtoull(digits.c_str(), nullptr, 10), std::atoi(text + 19) + 1};
}

bool IsExactTie(double value) {
  const cfxtest::ModelDecimal exact = cfxtest::ModelExactExpansion(value);
  return exact.digits.size() == 18 && exact.digits[17] == '5';
}

TEST(DecimalForm, AgreesWithTheCLibraryExceptOnExactTies) {
  std::mt19937_64 rng(kSeed + 1);
  int ties = 0;
  for (double value : ModelInputs(rng, 2000)) {
    const DecimalForm form = ToDecimalForm(value);
    DecimalForm library = LibraryDecimalForm(value);
    if (form.digits == library.digits && form.exponent == library.exponent) continue;
    ASSERT_TRUE(IsExactTie(value)) << std::hexfloat << value;
    ++ties;
    // ties to even left the 17th digit even; away from zero is one unit more
    ++library.digits;
    if (library.digits == kTenTo17) {  // 99...9 + 1
      library.digits = kTenTo17 / 10;
      ++library.exponent;
    }
    EXPECT_EQ(form.digits, library.digits) << std::hexfloat << value;
    EXPECT_EQ(form.exponent, library.exponent) << std::hexfloat << value;
  }
  EXPECT_GT(ties, 100) << "the inputs should hold exact ties";
}

}  // namespace
