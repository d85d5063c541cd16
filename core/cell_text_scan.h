// First stage of cell parsing, steps 1 to 4 of cell_value.h: one pass over the cell
// text that finds the leading decimal number and reduces it to the ScannedNumber of
// decimal_number.h, the sign, the first 24 significant digits as written, the 25th and
// the power; and steps 3.5 and 3.6, which make of that record the rule's N and P
// (RuleNumber). A mantissa of up to 19 significant digits is read into one word.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core_namespace.h"
#include "decimal_number.h"
#include "powers_of_ten_64.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

inline constexpr uint32_t kExponentSaturation = 5201;
// Digit counts that enter the scale stop here. A count this large puts P beyond
// +-kMaxDecimalPower whatever the exponent (at most 5200) and the 25 retained digits
// add, so stopping the count changes no result; it keeps the scale, and P, far from
// overflowing on texts of any length.
inline constexpr size_t kDigitCountLimit = 1000000;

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

// Strips the trailing zeros of a non-zero word, and counts them.
inline int StripTrailingZeros(uint64_t& word) {
  int zeros = 0;
  for (; word % 10 == 0; word /= 10) ++zeros;
  return zeros;
}

// Strips the trailing zeros of a non-zero integer below 2^80, and counts them: below
// 2^64 as a word; above, by exact division, an even x being 10 q exactly when x / 2
// times the inverse of 5 modulo 2^128 is q <= (2^128 - 1) / 5.
inline int StripTrailingZeros(Uint128& digits) {
  if (digits.High() == 0) {
    uint64_t word = digits.Low();
    const int zeros = StripTrailingZeros(word);
    digits = Uint128(word);
    return zeros;
  }
  constexpr uint64_t kInverseOfFiveHigh = 0xCCCCCCCCCCCCCCCC;
  constexpr uint64_t kInverseOfFiveLow = 0xCCCCCCCCCCCCCCCD;
  const Uint128 largest_fifth(0x3333333333333333, 0x3333333333333333);
  int zeros = 0;
  while ((digits.Low() & 1) == 0) {
    const Uint128 half = digits >> 1;
    const Uint128 fifth =
        Uint128::Product(half.Low(), kInverseOfFiveLow) +
        Uint128(half.High() * kInverseOfFiveLow + half.Low() * kInverseOfFiveHigh, 0);
    if (largest_fifth < fifth) break;
    digits = fifth;
    ++zeros;
  }
  return zeros;
}

inline int32_t SaturatedCount(size_t count) {
  return static_cast<int32_t>(count < kDigitCountLimit ? count : kDigitCountLimit);
}

// Adds the digits at p to a word of count significant digits while it holds fewer
// than kWordDigits. Stops at the first byte that is not a digit (false), or at a
// digit that does not fit (true); `stop` is DigitOf of the byte it stopped at, which
// tells the caller the NUL and the point without a copy of the byte.
//
// One digit a step, the steps unrolled, so that each exit is a branch of its own and
// every byte is read at a fixed offset from where the call began: the exit's test
// waits for one load, not for a chain of pointer steps. A step is the load, the test
// and two additions (word * 10 + digit); its two cycles of latency lie on the word's
// chain, off the exit's path.
inline bool ScanWordDigits(const char*& p, uint64_t& word, int& count, unsigned& stop) {
#if defined(__GNUC__)
#pragma GCC unroll 20
#endif
  for (; (stop = DigitOf(*p)) < 10; ++p) {
    if (count == kWordDigits) return true;
    word = word * 10 + stop;
    ++count;
  }
  return false;
}

inline constexpr unsigned kNulDigit = 0u - unsigned{'0'};               // DigitOf('\0')
inline constexpr unsigned kPointDigit = unsigned{'.'} - unsigned{'0'};  // DigitOf('.')

// The written exponent's value v, saturating at kExponentSaturation (step 4), and its
// sign.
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

// P from the scale that N's last digit stands at and the exponent that may follow at p.
inline int32_t DecimalPower(int32_t scale, const char* p) {
  const WrittenExponent exponent = ScanExponent(p);
  if (exponent.value == kExponentSaturation) {
    // A saturated exponent stands for any exponent beyond the range: the value is
    // out of range whatever the mantissa.
    return exponent.negative ? -kOutOfRangePower : kOutOfRangePower;
  }
  // scale + v or scale - v; the sign is as random as the column, so no branch.
  const int32_t minus = exponent.negative ? 1 : 0;
  return scale + ((static_cast<int32_t>(exponent.value) ^ -minus) + minus);
}

// Where the scan stopped on a mantissa of more than kWordDigits significant digits.
// The mantissa is 0.d1 d2 d3 ... x 10^position, position being the count of
// significant integer digits; when the 20th digit is a fraction digit, that count,
// or minus the zeros between the point and the first significant digit, is known.
struct LongMantissa {
  bool negative = false;
  const char* next = nullptr;  // the 20th significant digit
  bool in_fraction = false;    // the 20th digit stands after the point
  uint64_t word = 0;           // the first kWordDigits significant digits
  int32_t fraction_position = 0;
};

// The rest of a number whose mantissa has more than kWordDigits significant digits,
// from the 20th: digits 20 to 24 kept, the 25th read, every further integer digit
// counted and later fraction digits skipped (step 3.3), then the exponent.
inline ScannedNumber ScanLongNumber(const LongMantissa& mantissa) {
  constexpr int kTailDigits = kKeptDigits - kWordDigits;
  const char* p = mantissa.next;
  // The point, once read after the 20th digit. The integer digits from the 20th on are
  // the bytes from there to the point, or to the mantissa's end without one; counted
  // by the pointers, not digit by digit.
  const char* point = nullptr;
  bool in_fraction = mantissa.in_fraction;
  // Digits 20 to 24, and the point wherever it comes.
  uint64_t tail = 0;
  int tail_count = 0;
  uint32_t rounding_digit = 0;  // the 25th significant digit, when there is one
  for (;;) {
    const unsigned digit = DigitOf(*p);
    if (digit >= 10) {
      if (*p != '.' || in_fraction) break;
      in_fraction = true;
      point = p++;
      continue;
    }
    ++p;
    if (tail_count == kTailDigits) {
      rounding_digit = digit;
      // Digits after the 25th: integer ones counted, fraction ones skipped.
      if (!in_fraction) {
        while (DigitOf(*p) < 10) ++p;
        if (*p == '.') point = p++;
      }
      while (DigitOf(*p) < 10) ++p;
      break;
    }
    tail = tail * 10 + digit;
    ++tail_count;
  }
  // A count of bytes of one text cannot overflow a size_t.
  const int32_t position =
      mantissa.in_fraction
          ? mantissa.fraction_position
          : SaturatedCount(kWordDigits +
                           static_cast<size_t>((point != nullptr ? point : p) - mantissa.next));
  // The kept digits are the word's and the tail's, the 25th is the next digit.
  const Uint128 digits = Uint128::Product(mantissa.word, kPowersOfTen[tail_count]) + Uint128(tail);
  return ScannedNumber{mantissa.negative, digits,
                       DecimalPower(position - kWordDigits - tail_count, p), rounding_digit};
}

}  // namespace cell_text_scan

// The scan up to a mantissa's 20th significant digit: the whole record of a number of
// at most kWordDigits significant digits (true), or where a longer one stands at its
// 20th (false), which ScanLongNumber finishes. Two results rather than one record, so
// that the common cells' record stays in registers: a record that both ways made would
// meet in memory.
inline bool ScanWordNumber(const char* p, ScannedNumber& scanned,
                           cell_text_scan::LongMantissa& rest) {
  using namespace cell_text_scan;
  // Most cells start with a digit from 1 to 9: then there are no blanks, sign or
  // leading zeros to pass.
  bool negative = false;
  const char* mantissa = p;
  if (DigitOf(*p) - 1 >= 9) {
    while (IsBlank(*p)) ++p;
    negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    mantissa = p;
    while (*p == '0') ++p;
  }

  // Up to kWordDigits significant digits go to a word; a longer mantissa stops at its
  // 20th. The mantissa is 0.d1 d2 d3 ... x 10^position.
  uint64_t word = 0;
  int count = 0;
  unsigned stop;
  if (ScanWordDigits(p, word, count, stop)) {
    rest = LongMantissa{negative, p, false, word, 0};
    return false;
  }
  if (stop == kNulDigit && count != 0) {
    // The commonest end: digits and nothing after them, an integer of power 0.
    scanned = ScannedNumber{negative, Uint128(word), 0, 0};
    return true;
  }
  int32_t position = count;
  int point = 0;  // 1 once the point is read
  if (stop == kPointDigit) {
    ++p;
    point = 1;
    if (count == 0) {
      // Zeros after the point before the first significant digit. A count of bytes of
      // one text cannot overflow a size_t.
      size_t leading_zeros = 0;
      for (; *p == '0'; ++p) ++leading_zeros;
      position = -SaturatedCount(leading_zeros);
    }
    if (ScanWordDigits(p, word, count, stop)) {
      rest = LongMantissa{negative, p, true, word, position};
      return false;
    }
  }
  if (count == 0) {
    // No significant digit. Zeros make a zero with the sign read; a mantissa without
    // any digit (nothing, or a lone point) is no number, +0 whatever the sign.
    const bool has_digit = p - mantissa > point;
    scanned = ScannedNumber{has_digit && negative, Uint128(0), 0, 0};
    return true;
  }
  // With the retained digits read as an integer of n digits, the mantissa is that
  // integer x 10^(position - n); a NUL after the digits, the commonest end, leaves no
  // exponent to read.
  const int32_t scale = position - count;
  scanned =
      ScannedNumber{negative, Uint128(word), stop == kNulDigit ? scale : DecimalPower(scale, p), 0};
  return true;
}

// Reads the leading decimal number of a NUL-terminated text: leading blanks, an
// optional sign, digits with at most one point, an optional exponent with "e", "E",
// "d" or "D". Reads no byte after the first one that does not fit.
inline ScannedNumber ScanCellText(const char* p) {
  ScannedNumber scanned;
  cell_text_scan::LongMantissa rest;
  return ScanWordNumber(p, scanned, rest) ? scanned : cell_text_scan::ScanLongNumber(rest);
}

// Steps 3.5 and 3.6: the rule's N and P from what the scan kept. A 25th digit of 5 or
// more raises the 24 kept digits by one, and N keeps them all; otherwise N is the kept
// digits without their trailing zeros, P rising by one for each.
inline DecimalNumber RuleNumber(const ScannedNumber& scanned) {
  if (scanned.next_digit >= 5) {
    return DecimalNumber{scanned.negative, scanned.digits + Uint128(1), scanned.power};
  }
  Uint128 digits = scanned.digits;
  if (digits == Uint128(0)) return DecimalNumber{scanned.negative, digits, 0};
  const int32_t zeros = cell_text_scan::StripTrailingZeros(digits);
  return DecimalNumber{scanned.negative, digits, scanned.power + zeros};
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
