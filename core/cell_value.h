// Cell text to double: the one rule by which both tags read a query cell, written out
// below as the steps that the code and the tests' exact model follow; comments cite
// them by number ("step 3.5"). cell_value.cpp runs three stages: the scan of steps 1
// to 4 (cell_text_scan.h) gives the sign and the kept digits with their power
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

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Reads the longest leading decimal number of a NUL-terminated cell text (after
// leading blanks) and gives its double, by the steps above. Text without a number
// gives +0. Pure, reentrant, never fails, never reads past the terminating NUL.
//
// Declared pure where the compiler knows the attribute: the value depends on the text
// and the constant tables alone, and nothing is written, so that a caller's loop over
// a column keeps its own pointers in registers across the call instead of loading them
// again after every cell, a load that would lie on the way to the next cell's first
// byte. No rounding mode moves the value either: every floating-point step of the
// conversion is exact.
#if defined(__GNUC__)
#define CFX_PARSE_PURE __attribute__((pure))
#else
#define CFX_PARSE_PURE
#endif
CFX_PARSE_PURE double ParseCellValue(const char* text);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
