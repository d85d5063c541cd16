// Random cell texts for the differential tests of cell parsing, one family per kind
// of input and per branch of the parser that it has to reach. Deterministic: every
// family draws from the generator it is handed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/big_unsigned.h"

namespace cfxtest {

using Random = std::mt19937_64;

inline int UniformInt(Random& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

inline bool OneIn(Random& random, int n) {
  return UniformInt(random, 1, n) == 1;
}

template <typename T>
const T& Pick(Random& random, const std::vector<T>& choices) {
  return choices[static_cast<size_t>(UniformInt(random, 0, static_cast<int>(choices.size()) - 1))];
}

// count random digits, the first not 0 when leading is set.
inline std::string RandomDigits(Random& random, int count, bool leading = false) {
  std::string digits;
  for (int i = 0; i < count; ++i) {
    digits += static_cast<char>('0' + UniformInt(random, (i == 0 && leading) ? 1 : 0, 9));
  }
  return digits;
}

inline std::string RandomSign(Random& random) {
  switch (UniformInt(random, 0, 3)) {
    case 0:
      return "-";
    case 1:
      return "+";
    default:
      return "";
  }
}

inline std::string RandomExponentLetter(Random& random) {
  static const std::vector<std::string> letters = {"e", "E", "d", "D"};
  return Pick(random, letters);
}

// An exponent part for the value written: letter, sign (a "+" now and then), and the
// digits, sometimes with leading zeros.
inline std::string ExponentPart(Random& random, long long exponent) {
  std::string text = RandomExponentLetter(random);
  if (exponent < 0) {
    text += "-";
  } else if (OneIn(random, 3)) {
    text += "+";
  }
  if (OneIn(random, 8)) text += std::string(static_cast<size_t>(UniformInt(random, 1, 3)), '0');
  return text + std::to_string(exponent < 0 ? -exponent : exponent);
}

// The significant digits given written as a mantissa with the point after
// `integer_digits` of them (none, or beyond the end with zeros filled in), and the
// exponent that keeps the value digits x 10^decimal_exponent.
inline std::string DecimalText(Random& random, const std::string& digits,
                               long long decimal_exponent) {
  const int length = static_cast<int>(digits.size());
  switch (UniformInt(random, 0, 3)) {
    case 0:  // d.ddd e X
      return digits.substr(0, 1) + "." + digits.substr(1) +
             ExponentPart(random, decimal_exponent + length - 1);
    case 1:  // 0.000ddd e X
      return "0." + std::string(static_cast<size_t>(UniformInt(random, 0, 30)), '0') + digits +
             ExponentPart(random, decimal_exponent + length);
    case 2:  // dddd e X, no point
      return digits + ExponentPart(random, decimal_exponent);
    default: {  // the point inside, the exponent only when needed
      const int point = UniformInt(random, 1, length);
      std::string text = digits.substr(0, static_cast<size_t>(point));
      if (point < length) text += "." + digits.substr(static_cast<size_t>(point));
      const long long exponent = decimal_exponent + length - point;
      if (exponent != 0) text += ExponentPart(random, exponent);
      return text;
    }
  }
}

// Prices, counts, amounts with trailing zeros and leading zeros, as a column holds them.
inline std::string TypicalCell(Random& random) {
  std::string sign = OneIn(random, 5) ? "-" : (OneIn(random, 20) ? "+" : "");
  switch (UniformInt(random, 0, 5)) {
    case 0:  // price
      return sign + RandomDigits(random, UniformInt(random, 1, 7), true) + "." +
             RandomDigits(random, UniformInt(random, 1, 4));
    case 1:  // count
      return sign + RandomDigits(random, UniformInt(random, 1, 12), true);
    case 2:  // with trailing zeros
      return sign + RandomDigits(random, UniformInt(random, 1, 6), true) +
             std::string(static_cast<size_t>(UniformInt(random, 1, 8)), '0') +
             (OneIn(random, 2)
                  ? "." + std::string(static_cast<size_t>(UniformInt(random, 0, 3)), '0')
                  : "");
    case 3:  // small fraction
      return sign + (OneIn(random, 3) ? "" : "0") + "." +
             std::string(static_cast<size_t>(UniformInt(random, 0, 6)), '0') +
             RandomDigits(random, UniformInt(random, 1, 8), true);
    case 4:  // leading zeros
      return sign + std::string(static_cast<size_t>(UniformInt(random, 1, 4)), '0') +
             RandomDigits(random, UniformInt(random, 1, 6)) + "." +
             RandomDigits(random, UniformInt(random, 0, 4));
    default:  // a price with a short exponent
      return sign + RandomDigits(random, UniformInt(random, 1, 8), true) + "." +
             RandomDigits(random, UniformInt(random, 0, 8)) +
             ExponentPart(random, UniformInt(random, -25, 25));
  }
}

// Up to 19 significant digits with exponents over the whole double range.
inline std::string ScientificCell(Random& random) {
  const std::string digits = RandomDigits(random, UniformInt(random, 1, 19), true);
  return RandomSign(random) + DecimalText(random, digits, UniformInt(random, -345, 330));
}

// 20 to 40 digit texts: the cut to 64 bits, the 25th digit rounding, the digits after it.
inline std::string LongCell(Random& random) {
  std::string digits;
  switch (UniformInt(random, 0, 3)) {
    case 0:
      digits = RandomDigits(random, UniformInt(random, 20, 40), true);
      break;
    case 1:  // nines that a rounding 25th digit carries into 10^24
      digits = std::string(static_cast<size_t>(UniformInt(random, 20, 24)), '9') +
               RandomDigits(random, UniformInt(random, 0, 12));
      break;
    case 2:  // a long run of zeros around the 25th digit
      digits = RandomDigits(random, UniformInt(random, 1, 20), true) +
               std::string(static_cast<size_t>(UniformInt(random, 1, 20)), '0') +
               RandomDigits(random, UniformInt(random, 0, 10));
      break;
    default:  // exactly 24 to 26 digits
      digits = RandomDigits(random, UniformInt(random, 24, 26), true);
      break;
  }
  // An integer now and then, else a first digit standing for 10^-40 to 10^40.
  const long long exponent =
      OneIn(random, 4) ? 0
                       : UniformInt(random, -40, 40) - static_cast<long long>(digits.size()) + 1;
  return RandomSign(random) + DecimalText(random, digits, exponent);
}

// The exact decimal digits and decimal exponent of (2m + 1) x 2^binary_exponent.
inline std::string ExactDecimal(const BigUnsigned& odd, int binary_exponent,
                                long long& decimal_exponent) {
  if (binary_exponent >= 0) {
    decimal_exponent = 0;
    return (odd << static_cast<unsigned>(binary_exponent)).ToDecimal();
  }
  decimal_exponent = binary_exponent;
  return (odd * BigUnsigned::Power(5, static_cast<unsigned>(-binary_exponent))).ToDecimal();
}

// Texts within a hair of the halfway point between two neighbouring doubles (normal
// or subnormal): the exact midpoint, its digits cut short, cut and raised by one in
// the last place, or continued by zeros and a final 1.
inline std::string NearHalfwayCell(Random& random) {
  uint64_t mantissa;
  int binary_exponent;  // of the double's last place
  if (OneIn(random, 10)) {
    mantissa = std::uniform_int_distribution<uint64_t>(0, (uint64_t{1} << 52) - 1)(random);
    binary_exponent = -1074;
  } else {
    mantissa = (uint64_t{1} << 52) |
               std::uniform_int_distribution<uint64_t>(0, (uint64_t{1} << 52) - 1)(random);
    // Mostly moderate magnitudes, where cells live; now and then the whole range.
    binary_exponent =
        OneIn(random, 4) ? UniformInt(random, -1074, 971) : UniformInt(random, -120, 60);
  }
  const BigUnsigned odd = BigUnsigned(mantissa) * BigUnsigned(2) + BigUnsigned(1);
  long long decimal_exponent = 0;
  std::string digits = ExactDecimal(odd, binary_exponent - 1, decimal_exponent);
  // Trailing zeros would only move the exponent.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++decimal_exponent;
  }
  const int length = static_cast<int>(digits.size());
  switch (UniformInt(random, 0, 3)) {
    case 0:  // exact
      break;
    case 1:
    case 2: {  // cut to 16 to 30 digits, maybe raised by one in the last place
      const int keep = std::min(length, UniformInt(random, 16, 30));
      decimal_exponent += length - keep;
      digits.resize(static_cast<size_t>(keep));
      if (UniformInt(random, 1, 2) == 2) {
        int position = keep - 1;
        while (position >= 0 && digits[static_cast<size_t>(position)] == '9') {
          digits[static_cast<size_t>(position--)] = '0';
        }
        if (position < 0) {
          digits.insert(digits.begin(), '1');
        } else {
          ++digits[static_cast<size_t>(position)];
        }
      }
      break;
    }
    default: {  // just above: zeros, then a 1
      const int zeros = UniformInt(random, 0, 20);
      digits += std::string(static_cast<size_t>(zeros), '0') + "1";
      decimal_exponent -= zeros + 1;
      break;
    }
  }
  return RandomSign(random) + DecimalText(random, digits, decimal_exponent);
}

// Powers near the limits: the double range's ends, the extended format's ends, the
// decimal power limit 5200 and the exponent saturation at 5201, with many digits
// that move the scale back.
inline std::string RangeLimitCell(Random& random) {
  const std::string sign = RandomSign(random);
  switch (UniformInt(random, 0, 4)) {
    case 0: {  // the double range's ends
      const std::string digits = RandomDigits(random, UniformInt(random, 1, 22), true);
      const long long exponent =
          OneIn(random, 2) ? UniformInt(random, 300, 312) : UniformInt(random, -345, -300);
      return sign + digits.substr(0, 1) + "." + digits.substr(1) + ExponentPart(random, exponent);
    }
    case 1: {  // the extended format's ends, around 10^+-4932
      const std::string digits = RandomDigits(random, UniformInt(random, 1, 22), true);
      const long long exponent = UniformInt(random, 4925, 4960) * (OneIn(random, 2) ? 1 : -1);
      return sign + digits.substr(0, 1) + "." + digits.substr(1) + ExponentPart(random, exponent);
    }
    case 2: {  // P around +-5200
      const std::string digits = RandomDigits(random, UniformInt(random, 1, 30), true);
      const long long power = UniformInt(random, 5190, 5210) * (OneIn(random, 2) ? 1 : -1);
      return sign + DecimalText(random, digits, power);
    }
    case 3: {  // a written exponent around the saturation, and beyond
      std::string exponent = std::to_string(UniformInt(random, 5195, 5215));
      if (OneIn(random, 3)) exponent += RandomDigits(random, UniformInt(random, 1, 12));
      return sign + RandomDigits(random, UniformInt(random, 1, 6), true) + "." +
             RandomDigits(random, UniformInt(random, 0, 6)) + RandomExponentLetter(random) +
             (OneIn(random, 2) ? "-" : "") + exponent;
    }
    default: {  // hundreds of digits moving the scale, an exponent moving it back
      const int count = UniformInt(random, 300, 700);
      const long long back = UniformInt(random, count - 340, count + 320);
      if (OneIn(random, 2)) {
        return sign + RandomDigits(random, count, true) + ExponentPart(random, -back);
      }
      return sign + "0." + std::string(static_cast<size_t>(count), '0') +
             RandomDigits(random, UniformInt(random, 1, 20), true) + ExponentPart(random, back);
    }
  }
}

// Values below 2^-1022, down to and past half the smallest subnormal.
inline std::string SubnormalCell(Random& random) {
  const std::string digits = RandomDigits(random, UniformInt(random, 1, 26), true);
  return RandomSign(random) +
         DecimalText(random, digits,
                     UniformInt(random, -345, -307) - static_cast<long long>(digits.size()) + 1);
}

// Integers beyond 2^53 held exactly (P = 0, exact halves toward zero), and integers
// around 2^64, alone or times a small power of ten.
inline std::string LargeIntegerCell(Random& random) {
  const int bits = UniformInt(random, 50, 80);
  BigUnsigned low_bits;
  for (int bit = 0; bit < bits - 1; bit += 32) {
    low_bits = low_bits + (BigUnsigned(std::uniform_int_distribution<uint32_t>()(random))
                           << static_cast<unsigned>(bit));
  }
  BigUnsigned value = BigUnsigned::PowerOfTwo(static_cast<unsigned>(bits - 1)) +
                      low_bits.LowBits(static_cast<unsigned>(bits - 1));
  if (OneIn(random, 2) && bits > 54) {
    // An exact half, or one unit beside it: the bits below the 53 kept ones set to 10...0.
    const unsigned dropped = static_cast<unsigned>(bits - 53);
    value = (value >> dropped << dropped) + BigUnsigned::PowerOfTwo(dropped - 1);
    const int offset = UniformInt(random, -1, 1);
    if (offset == 1) value = value + BigUnsigned(1);
    if (offset == -1) value = value - BigUnsigned(1);
  }
  std::string text = value.ToDecimal();
  if (value.BitLength() < 80 && OneIn(random, 3)) {
    // Times 10^k written out: takes the integer paths with P above 0.
    text += std::string(static_cast<size_t>(UniformInt(random, 1, 20)), '0');
  }
  return RandomSign(random) + text;
}

// Decimals N / 10^k with N up to about 2^53 and k from 1 to 8: N right at the 2^53
// boundary, or the N that lie nearest (within one unit) to a halfway point between two
// doubles, where a rounding that differed from the rule would show first.
inline std::string NearHalfwayQuotientCell(Random& random) {
  const int places = UniformInt(random, 1, 8);
  BigUnsigned digits;
  if (OneIn(random, 4)) {
    digits =
        BigUnsigned::PowerOfTwo(53) + BigUnsigned(static_cast<uint64_t>(UniformInt(random, 0, 4)));
    digits = digits - BigUnsigned(2);
  } else {
    // The halfway point h = odd x 2^-shift with a 54-bit odd numerator, and N the
    // integers beside h x 10^k, N of 1 to 54 bits.
    const uint64_t mantissa = (uint64_t{1} << 52) | std::uniform_int_distribution<uint64_t>(
                                                        0, (uint64_t{1} << 52) - 1)(random);
    const BigUnsigned scaled = (BigUnsigned(mantissa) * BigUnsigned(2) + BigUnsigned(1)) *
                               BigUnsigned::Power(10, static_cast<unsigned>(places));
    const unsigned bits = static_cast<unsigned>(OneIn(random, 8) ? 54 : UniformInt(random, 1, 53));
    digits = scaled >> (scaled.BitLength() - bits);
    const int offset = UniformInt(random, -1, 2);
    if (offset > 0) digits = digits + BigUnsigned(static_cast<uint64_t>(offset));
    if (offset < 0 && digits > BigUnsigned(1)) digits = digits - BigUnsigned(1);
  }
  std::string text = digits.ToDecimal();
  const size_t point = static_cast<size_t>(places);
  if (text.size() <= point) text.insert(0, point + 1 - text.size(), '0');
  text.insert(text.size() - point, ".");
  return RandomSign(random) + text;
}

// Any other family's text between leading blanks and trailing junk, or a short
// soup of the bytes that the scan looks at.
inline std::string BlanksAndJunkCell(Random& random) {
  static const std::vector<std::string> blanks = {" ", "\t", "\n", "\v", "\f", "\r", "  "};
  static const std::vector<std::string> junk = {"abc",  "e",  "E+", "d-",  "e+-5", "x",  ",000",
                                                " 12",  "-3", "+",  ".",   ".5",   "..", "\xA0",
                                                "\xFF", "$",  "e5", "D07", "E-",   "1"};
  if (OneIn(random, 3)) {
    static const std::string alphabet = "0123456789..+-eEdD \t\xA0x0";
    std::string soup;
    const int length = UniformInt(random, 0, 12);
    for (int i = 0; i < length; ++i) {
      soup += alphabet[static_cast<size_t>(
          UniformInt(random, 0, static_cast<int>(alphabet.size()) - 1))];
    }
    return soup;
  }
  std::string text;
  const int blank_count = UniformInt(random, 0, 3);
  for (int i = 0; i < blank_count; ++i) text += Pick(random, blanks);
  text += OneIn(random, 2) ? TypicalCell(random) : ScientificCell(random);
  const int junk_count = UniformInt(random, 0, 2);
  for (int i = 0; i < junk_count; ++i) text += Pick(random, junk);
  if (OneIn(random, 10)) text = "\xA0" + text;
  return text;
}

}  // namespace cfxtest
