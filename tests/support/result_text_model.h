// Exact model of the result number text, for differential tests and fuzz targets. It
// follows the steps of core/result_number_text.h, cited by number, on digit strings: the exact decimal expansion of
// m x 2^e from plain big-integer arithmetic, the first rounding to 17 digits by the
// 18th, the second to 10 by the 11th, the layout, the trimming. Slow and obviously
// right; it shares nothing with the shipped code.
#pragma once

#include <cstdint>
#include <string>

#include "support/big_unsigned.h"
#include "support/double_bits.h"

namespace cfxtest {

// A positive decimal number 0.digits x 10^exponent; digits has no leading zero.
struct ModelDecimal {
  std::string digits;
  int exponent;
};

// Decimal digits of a big integer, nine at a time (10^9 < 2^32).
inline std::string ModelToDecimal(BigUnsigned number) {
  if (number.IsZero()) return "0";
  std::string reversed;
  while (!number.IsZero()) {
    auto [quotient, chunk] = number.DivModSmall(1000000000u);
    for (int i = 0; i < 9; ++i, chunk /= 10)
      reversed.push_back(static_cast<char>('0' + chunk % 10));
    number = quotient;
  }
  reversed.erase(reversed.find_last_not_of('0') + 1);  // the last chunk's leading zeros
  return std::string(reversed.rbegin(), reversed.rend());
}

// The exact decimal expansion of a finite, nonzero double's magnitude, every digit of
// it, trailing zeros dropped.
inline ModelDecimal ModelExactExpansion(double value) {
  const uint64_t bits = Bits(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // normal: (2^52 + f) x 2^(biased - 1075); subnormal: f x 2^-1074
  const uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;
  ModelDecimal result;
  if (e >= 0) {
    // an integer: all its digits stand before the point
    result.digits = ModelToDecimal(BigUnsigned(m) << static_cast<unsigned>(e));
    result.exponent = static_cast<int>(result.digits.size());
  } else {
    // m x 2^e = m x 5^-e x 10^e: the digits of m x 5^-e, the point -e places from the right
    result.digits =
        ModelToDecimal(BigUnsigned(m) * BigUnsigned::Power(5, static_cast<unsigned>(-e)));
    result.exponent = static_cast<int>(result.digits.size()) + e;
  }
  result.digits.erase(result.digits.find_last_not_of('0') + 1);
  return result;
}

// Adds one to the last digit of a digit string, carrying to the left; gives true when
// the carry runs out of the first digit (the string is then all zeros).
inline bool ModelIncrement(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// Rounds 0.digits x 10^exponent to `count` significant digits by the digit after them
// alone: 5 or more rounds up. The result keeps exactly `count` digits (padded with
// zeros); a carry out of the first digit gives 1 and zeros, and raises the exponent.
inline ModelDecimal ModelRoundByNextDigit(ModelDecimal number, size_t count) {
  const char next = number.digits.size() > count ? number.digits[count] : '0';
  number.digits.resize(count, '0');
  if (next >= '5' && ModelIncrement(number.digits)) {
    number.digits = "1" + number.digits;
    number.digits.pop_back();
    ++number.exponent;
  }
  return number;
}

// Step 4: D and P, D without trailing zeros.
inline ModelDecimal ModelDecimalForm(double value) {
  ModelDecimal form = ModelRoundByNextDigit(ModelExactExpansion(value), 17);
  form.digits.erase(form.digits.find_last_not_of('0') + 1);
  return form;
}

// Removes the zeros before position `end` back to a nonzero digit or the point.
inline void ModelTrimBefore(std::string& text, size_t end) {
  size_t start = end;
  while (text[start - 1] == '0') --start;
  text.erase(start, end - start);
}

inline std::string ModelFormatResultNumber(double value) {
  const uint64_t bits = Bits(value);
  const bool negative = (bits >> 63) != 0;
  // Step 1: exponent field all ones.
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    if ((bits & ((uint64_t{1} << 52) - 1)) == 0) return negative ? "-1.#INF" : "1.#INF";
    if (bits == 0xfff8000000000000u) return "-1.#IND";
    return negative ? "-1.#QNAN" : "1.#QNAN";
  }
  // Step 2.
  if ((bits << 1) == 0) return "0.";
  // Step 3.
  std::string text = negative ? "-" : "";
  // Step 4.
  const ModelDecimal form = ModelDecimalForm(value);
  // Step 5.
  const bool fixed = form.exponent >= 0 && form.exponent <= 10;
  // Step 6: ten digits from D; only D's 11th digit decides. A carry gives 11 digits.
  ModelDecimal ten{form.digits.substr(0, 10), form.exponent};
  ten.digits.resize(10, '0');
  if (form.digits.size() > 10 && form.digits[10] >= '5' && ModelIncrement(ten.digits)) {
    ten.digits = "1" + ten.digits;
    ++ten.exponent;
  }
  if (fixed) {
    // Step 7.
    const int after_point = 10 - form.exponent;
    const size_t before_point = static_cast<size_t>(ten.exponent);
    text += before_point == 0 ? std::string("0") : ten.digits.substr(0, before_point);
    if (after_point > 0) {
      text += "." + ten.digits.substr(before_point, static_cast<size_t>(after_point));
      ModelTrimBefore(text, text.size());  // Step 9.
    }
  } else {
    // Step 8.
    text += ten.digits.substr(0, 1) + "." + ten.digits.substr(1, 9);
    ModelTrimBefore(text, text.size());  // Step 9.
    const int exponent = ten.exponent - 1;
    const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    text += std::string("e") + (exponent < 0 ? "-" : "+") + std::string(3 - magnitude.size(), '0') +
            magnitude;
  }
  return text;
}

}  // namespace cfxtest
