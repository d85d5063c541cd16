// First stage of cell parsing: one pass over the cell text that finds the leading
// decimal number and reduces it to a sign, an integer N of at most 25 significant
// digits (24 kept, the 25th rounding) and a decimal power P, the value being
// N x 10^P. Texts without a number, zeros and powers out of range come out decided.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uint128.h"

namespace cfxstats {

inline constexpr int kRetainedDigits = 25;  // significant digits taken from the mantissa
inline constexpr int kKeptDigits = kRetainedDigits - 1;  // ... of which form N
inline constexpr int32_t kMaxDecimalPower = 5200;
inline constexpr uint32_t kExponentSaturation = 5201;
// Digit counts that enter the scale stop here. A count this large puts P beyond
// +-kMaxDecimalPower whatever the exponent (at most 5200) and the 25 retained digits
// add, so stopping the count changes no result; it keeps the scale, and P, far from
// overflowing on texts of any length.
inline constexpr size_t kDigitCountLimit = 1000000;

struct DecimalNumber {
  enum class Kind : uint8_t { kZero, kFinite, kInfinite };
  Kind kind = Kind::kZero;
  bool negative = false;
  Uint128 digits;     // N, 1 to 10^24, when finite
  int32_t power = 0;  // P, -5200 to 5200, when finite
};

namespace cell_text_scan {

// Digits held in one 64-bit word before the scan turns to the long path: 10^19 < 2^64.
inline constexpr int kWordDigits = 19;

inline bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// 0 to 9 for a digit, 10 or more for every other byte.
inline unsigned DigitOf(char c) {
  return static_cast<unsigned char>(c) - unsigned{'0'};
}

inline bool IsExponentLetter(char c) {
  // Setting bit 5 maps "E" to "e" and "D" to "d", and no other byte to either.
  const unsigned lower = static_cast<unsigned char>(c) | 0x20u;
  return lower == 'e' || lower == 'd';
}

// The significant digits of the mantissa, from the first non-zero one on, as the scan
// meets them. The first kWordDigits are collected in a word; the long path adds the
// rest of the kept digits in a second word, and the rounding digit.
struct SignificantDigits {
  uint64_t word = 0;       // the first kWordDigits significant digits as an integer
  int count = 0;           // significant digits in word
  uint64_t word_kept = 0;  // word up to its last non-zero digit
  int word_kept_count = 0;
  uint64_t tail = 0;  // kept digits after the first kWordDigits
  int tail_count = 0;
  uint64_t tail_kept = 0;  // tail up to its last non-zero digit
  int tail_kept_count = 0;
  unsigned rounding_digit = 0;  // the 25th significant digit, when there is one
  bool has_rounding_digit = false;

  void AddToWord(unsigned digit) {
    word = word * 10 + digit;
    ++count;
    if (digit != 0) {
      word_kept = word;
      word_kept_count = count;
    }
  }

  void AddToTail(unsigned digit) {
    if (tail_count < kKeptDigits - kWordDigits) {
      tail = tail * 10 + digit;
      ++tail_count;
      if (digit != 0) {
        tail_kept = tail;
        tail_kept_count = tail_count;
      }
    } else if (!has_rounding_digit) {
      rounding_digit = digit;
      has_rounding_digit = true;
    }
  }
};

inline constexpr uint64_t kSmallPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000};

// N, and the number of retained digits that N stands for: the 24 kept digits plus one
// when the 25th rounds them up, otherwise the retained digits without trailing zeros.
struct RetainedInteger {
  Uint128 value;
  int digit_count = 0;
};

inline RetainedInteger RetainedIntegerOf(const SignificantDigits& digits) {
  if (digits.tail_count == 0)
    return RetainedInteger{Uint128(digits.word_kept), digits.word_kept_count};
  if (digits.has_rounding_digit && digits.rounding_digit >= 5) {
    // At most 10^24 - 1 + 1, below 2^80.
    return RetainedInteger{Uint128::Product(digits.word, kSmallPowersOfTen[digits.tail_count]) +
                               Uint128(digits.tail + 1),
                           kKeptDigits};
  }
  if (digits.tail_kept_count == 0) {
    return RetainedInteger{Uint128(digits.word_kept), digits.word_kept_count};
  }
  return RetainedInteger{Uint128::Product(digits.word, kSmallPowersOfTen[digits.tail_kept_count]) +
                             Uint128(digits.tail_kept),
                         kWordDigits + digits.tail_kept_count};
}

// The digits after the first kWordDigits significant ones, from p on, up to the end of
// the mantissa; integer_count counts the significant integer digits (saturating).
inline const char* ScanLongDigits(const char* p, bool in_fraction, SignificantDigits& digits,
                                  size_t& integer_count) {
  for (;;) {
    const unsigned digit = DigitOf(*p);
    if (digit < 10) {
      digits.AddToTail(digit);
      if (!in_fraction && integer_count < kDigitCountLimit) ++integer_count;
      ++p;
    } else if (*p == '.' && !in_fraction) {
      in_fraction = true;
      ++p;
    } else {
      return p;
    }
  }
}

// The written exponent's value v, saturating at kExponentSaturation, and its sign.
struct WrittenExponent {
  uint32_t value = 0;
  bool negative = false;
};

// Reads an exponent at p, if there is one: a letter, an optional sign, a digit.
inline WrittenExponent ScanExponent(const char* p) {
  WrittenExponent exponent;
  if (!IsExponentLetter(*p)) return exponent;
  ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (DigitOf(*p) >= 10) return exponent;
  exponent.negative = negative;
  // v stays at most 5200 before a step, so a step is at most 52009.
  for (unsigned digit; (digit = DigitOf(*p)) < 10; ++p) {
    exponent.value = exponent.value * 10 + digit;
    if (exponent.value > static_cast<uint32_t>(kMaxDecimalPower)) {
      // Later digits belong to the number but change nothing.
      exponent.value = kExponentSaturation;
      break;
    }
  }
  return exponent;
}

inline int32_t SaturatedCount(size_t count) {
  return static_cast<int32_t>(count < kDigitCountLimit ? count : kDigitCountLimit);
}

}  // namespace cell_text_scan

// Reads the leading decimal number of a NUL-terminated text: leading blanks, an
// optional sign, digits with at most one point, an optional exponent with "e", "E",
// "d" or "D". Reads no byte after the first one that does not fit.
inline DecimalNumber ScanCellText(const char* p) {
  using namespace cell_text_scan;
  DecimalNumber number;
  while (IsBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;

  const char* const mantissa = p;
  while (*p == '0') ++p;

  SignificantDigits digits;
  size_t integer_count = 0;  // significant integer digits
  size_t leading_zeros = 0;  // zeros after the point before the first significant digit
  bool long_digits = false;
  for (unsigned digit; (digit = DigitOf(*p)) < 10; ++p) {
    if (digits.count == kWordDigits) {
      integer_count = kWordDigits;
      p = ScanLongDigits(p, false, digits, integer_count);
      long_digits = true;
      break;
    }
    digits.AddToWord(digit);
  }
  bool has_digit = p != mantissa;
  if (!long_digits) {
    integer_count = static_cast<size_t>(digits.count);
    if (*p == '.') {
      const char* const fraction = ++p;
      if (digits.count == 0) {
        for (; *p == '0'; ++p) {
          if (leading_zeros < kDigitCountLimit) ++leading_zeros;
        }
      }
      for (unsigned digit; (digit = DigitOf(*p)) < 10; ++p) {
        if (digits.count == kWordDigits) {
          p = ScanLongDigits(p, true, digits, integer_count);
          break;
        }
        digits.AddToWord(digit);
      }
      has_digit = has_digit || p != fraction;
    }
  }
  if (!has_digit) return number;  // +0, whatever the sign
  number.negative = negative;
  if (digits.word_kept_count == 0) return number;  // a zero with the sign read

  // The mantissa is 0.d1 d2 d3 ... x 10^position, so with the retained digits read as
  // an integer N of n digits it is N x 10^(position - n), up to the digits dropped.
  const int32_t position =
      integer_count != 0 ? SaturatedCount(integer_count) : -SaturatedCount(leading_zeros);
  const RetainedInteger retained = RetainedIntegerOf(digits);
  const int32_t scale = position - retained.digit_count;

  const WrittenExponent exponent = ScanExponent(p);
  if (exponent.value == kExponentSaturation) {
    // A saturated exponent stands for any exponent beyond the range: the value is
    // out of range whatever the mantissa.
    number.kind = exponent.negative ? DecimalNumber::Kind::kZero : DecimalNumber::Kind::kInfinite;
    return number;
  }
  const int32_t power = exponent.negative ? scale - static_cast<int32_t>(exponent.value)
                                          : scale + static_cast<int32_t>(exponent.value);
  if (power > kMaxDecimalPower) {
    number.kind = DecimalNumber::Kind::kInfinite;
  } else if (power >= -kMaxDecimalPower) {
    number.kind = DecimalNumber::Kind::kFinite;
    number.digits = retained.value;
    number.power = power;
  }
  return number;
}

}  // namespace cfxstats
