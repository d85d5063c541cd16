// Cell text to double: the one rule by which both tags read a query cell, written out
// below as the steps that the code and the tests' exact model follow; comments cite
// them by number ("step 3.5"). ParseCellValue, at the end, takes the plainest cells
// inline, in its caller; cell_value.cpp runs three stages for the rest: the scan of
// steps 1 to 4 (cell_text_scan.h) gives the sign and the kept digits with their power
// (decimal_number.h), and its RuleNumber the N and P of steps 3.5 and 3.6; the chain of
// shortcuts (integer_shortcuts.h) reaches the bits of steps 5 to 7 by word arithmetic
// for the common numbers; the rule's own steps 5 to 7 (extended_steps.h) take the rest.
//
// Step 1, blanks. Tab, line feed, vertical tab, form feed, carriage return and space
//   (bytes 9 to 13 and 32) at the start are passed over. Any other byte, a no-break
//   space (160) or any byte from 128 up included, is where the number has to begin.
//
// Step 2, the number's form. From there the text is read as far as it matches
//     [+ or -] [digits] [.] [digits] [exponent]
//   with the one sign first, at most one point, and at least one digit in the
//   mantissa (so "5." and ".5" are numbers, "." and "+." are not). An exponent is one
//   of the letters e, E, d, D, an optional sign and at least one digit; a letter whose
//   digit is missing is no part of the number ("1e+" reads 1). The number ends at the
//   first byte that does not match; that byte and everything after it are never read.
//   There is nothing else: no hexadecimal, no inf or nan, no separators, no blank or
//   second sign after the sign. A mantissa without a digit gives +0 whatever the sign,
//   and steps 3 to 7 are left out.
//
// Step 3, significant digits. The mantissa's digits are walked from the left with a
//   decimal scale that starts at 0:
//   3.1 zeros before the first non-zero digit are not kept, and each of them that
//       stands after the point lowers the scale by one;
//   3.2 from the first non-zero digit on, 25 digits are kept, and each kept digit
//       after the point lowers the scale by one;
//   3.3 digits after those 25 are not kept: each before the point raises the scale by
//       one, those after it change nothing;
//   3.4 when no digit is kept the value is zero, with the sign read ("-0" gives -0),
//       and steps 4 to 7 are left out;
//   3.5 when 25 digits are kept, the 25th is dropped and the scale raised by one; if
//       it was 5 to 9, N is the number of the other 24 digits plus one, and 3.6 is
//       left out;
//   3.6 otherwise N is the number of the kept digits once their trailing zeros are
//       dropped, the scale rising by one for each.
//   N thus lies between 1 and 10^24.
//
// Step 4, the decimal power. The exponent's digits build v from 0, each making
//   v = 10 v + digit, and v is held at 5201 as soon as it passes 5200 (the remaining
//   digits are read but change nothing). P is the scale plus v, or minus v after an
//   exponent sign "-"; an exponent held at 5201 puts P out of range whatever the
//   scale. P above 5200 gives an infinity and P below -5200 a zero, both with the sign
//   read, and steps 5 to 7 are left out.
//
// Step 5, the binary value. N is shifted left until its bit 79 is set: that is the
//   80-bit mantissa M, and E is 16462 less the shift. The extended value
//   M x 2^(E - 16462) is N exactly.
//
// Step 6, scaling, when P is not 0 (for P = 0, step 7 rounds N itself):
//   6.1 the low 16 bits of M are cleared, truncating N to 64 significant bits;
//   6.2 |P| is taken in octal, and for its digits d at places k = 0 to 4, lowest
//       first, each non-zero d multiplies the value by the table entry 10^(d 8^k),
//       or by 10^-(d 8^k) when P is negative (powers_of_ten_80.h), each product
//       formed as 6.3 to 6.7 say, for X (Mx, Ex) times the entry Y (My, Ey):
//   6.3 both mantissas are split into five 16-bit digits, x0 to x4 and y0 to y4,
//       x0 and y0 the lowest;
//   6.4 S is the sum of xi yj 2^(16 (i + j - 4)) over the 15 pairs with i + j of 4 or
//       more; the 10 other pairs are not formed. S is exact, with 2^94 <= S < 2^96;
//   6.5 E' = Ex + Ey - 16382, and S below 2^95 is doubled with E' lowered by one;
//   6.6 the low 16 bits of S are its guard g, M' = floor(S / 2^16), and M' goes up by
//       one when g is above 2^15, or equal to it with M' odd; an M' of 2^80 becomes
//       2^79 with E' raised by one;
//   6.7 the product is (M', E'). E' of 32767 or more is an infinite value and E' of 0
//       or less a zero one, and every later product keeps it so.
//
// Step 7, the double. With e = E - 16383, the top bit of M stands for 2^e:
//   7.1 M is rounded to its top 53 bits by the first bit dropped: 0 drops them all; 1
//       with a further 1 among the dropped bits adds one; 1 followed by zeros only, an
//       exact half, drops them all too, so halves go toward zero. A carry out of the 53
//       bits raises e;
//   7.2 a rounded value of 2^1024 or more, infinite values included, is an infinity;
//   7.3 a value below 2^-1022 is instead rounded to a whole multiple of 2^-1074 by the
//       rule of 7.1: a subnormal, a zero, or 2^-1022 when the rounding reaches it;
//   7.4 anything else is the normal double of e and the 53 bits;
//   7.5 the sign read in step 2 goes on the result, zeros and infinities included.
//
// So for P = 0 the result is the double nearest N, halves toward zero (9007199254740995
// gives 9007199254740994); otherwise the cut of 6.1 and the roundings of 6.6 can
// move a value that lies extremely close to a halfway point to the other neighbour.
#pragma once

#include <stdint.h>

#include "cell_text_scan.h"
#include "core_namespace.h"
#include "double_format.h"
#include "integer_shortcuts.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

namespace cell_value_parts {

// Digits that ParseCellValue reads inline: at most 15 of them are below 10^15 < 2^53.
inline constexpr int kInlineDigits = 15;

// The ways out of line (cell_value.cpp): any text from its start; a text that begins
// with `count` digits (1 to kInlineDigits), the first of them 1 to 9, then a point and
// `places` digits, `word` the value of all of them, from the byte `next` after them;
// and a text that begins with `count` such digits of value `word`, from any other byte
// `next` that follows them. They read the text and the constant tables and write
// nothing the caller can see (pure), so that the caller's loop keeps its values in
// registers across them.
#if defined(__GNUC__)
#define CFX_PARSE_PURE __attribute__((pure))
#else
#define CFX_PARSE_PURE
#endif
CFX_PARSE_PURE double ParseCellText(const char* text);
CFX_PARSE_PURE double ParseFractionFrom(const char* next, uint64_t word, int count, int places);
CFX_PARSE_PURE double ParseAfterLeadingDigits(const char* next, uint64_t word, int count);

}  // namespace cell_value_parts

// Reads the longest leading decimal number of a NUL-terminated cell text (after
// leading blanks) and gives its double, by the steps above. Text without a number
// gives +0. Pure, reentrant, never fails, never reads past the terminating NUL.
//
// Inline, in the caller, the commonest cells: a digit from 1 to 9, then digits, at
// most kInlineDigits of them in all, and the NUL, or a point, 1 to kQuotientPowerLimit
// digits and the NUL. There are no blanks, sign or leading zeros, and the digits as
// written, D, are below 10^15 < 2^53, with the power 0 or minus the places, which is
// the scan's record of the text: the first two shortcuts give its double, the integer
// D, exact whatever the host's rounding mode (integer_shortcuts.h note 1), or the
// quotient D / 10^places (note 2). Inline, such a cell costs no call, and its column's
// loop keeps its registers. Each byte is read only once the one before it is a digit
// or the point, so not the NUL. Any other text goes out of line with what was read.
inline double ParseCellValue(const char* text) {
  using namespace cell_value_parts;
  using namespace cell_text_scan;
  const unsigned first = DigitOf(text[0]);
  if (first - 1 >= 9) return ParseCellText(text);
  uint64_t word = first;
  int count = 1;
  unsigned next = DigitOf(text[1]);
#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
  while (next < 10 && count < kInlineDigits) {
    word = word * 10 + next;
    ++count;
    next = DigitOf(text[count]);
  }
  if (next == kNulDigit) return static_cast<double>(static_cast<int64_t>(word));
  if (next != kPointDigit) return ParseAfterLeadingDigits(text + count, word, count);
  const char* const fraction = text + count + 1;
  int places = 0;
  next = DigitOf(fraction[0]);
#if defined(__GNUC__)
#pragma GCC unroll 7
#endif
  for (int step = 0; step < kQuotientPowerLimit; ++step) {
    if (next >= 10 || count + places == kInlineDigits) break;
    word = word * 10 + next;
    ++places;
    next = DigitOf(fraction[places]);
  }
  if (next == kNulDigit && places != 0) {
    return SignedDouble(QuotientBits(word, static_cast<uint32_t>(places)), false);
  }
  return ParseFractionFrom(fraction + places, word, count, places);
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
