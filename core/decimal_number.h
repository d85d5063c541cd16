// The two records of cell parsing. The scan of a cell text (steps 1 to 4 of cell_value.h)
// hands on a ScannedNumber: the significant digits it keeps, as they are written, and
// their power. Steps 3.5 and 3.6 make of it the rule's N and P, a DecimalNumber
// (RuleNumber, cell_text_scan.h), which the later shortcuts and the rule's own steps take.
#pragma once

#include <stdint.h>

#include "core_namespace.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

inline constexpr int kRetainedDigits = 25;  // significant digits taken from the mantissa
inline constexpr int kKeptDigits = kRetainedDigits - 1;  // ... of which form N
inline constexpr int32_t kMaxDecimalPower = 5200;
// The power of a value known to be out of range, above or below: beyond the range even
// once step 3.6 has raised it by the at most kKeptDigits - 1 trailing zeros of the digits.
inline constexpr int32_t kOutOfRangePower = kMaxDecimalPower + 1 + kKeptDigits;

// The mantissa's first kKeptDigits significant digits, or all of them when fewer, and
// the 25th: digits x 10^power is the number without its 25th digit and the digits after
// it. A zero has digits 0 and power 0; a power beyond +-kMaxDecimalPower, even once
// step 3.6 has raised it, is a value out of range (an infinity above, a zero below).
struct ScannedNumber {
  bool negative = false;
  Uint128 digits;           // as an integer, trailing zeros included: below 10^24
  int32_t power = 0;        // of the last of them, the written exponent included (step 4)
  uint32_t next_digit = 0;  // the 25th significant digit, 0 when there is none
};

// The rule's N and P with the sign: N = 0 (with P = 0) for a zero and for a text
// without a number; P beyond +-kMaxDecimalPower for a value out of range.
struct DecimalNumber {
  bool negative = false;
  Uint128 digits;     // N, without the trailing zeros that step 3.6 drops: 10^24 at most
  int32_t power = 0;  // P
};

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
