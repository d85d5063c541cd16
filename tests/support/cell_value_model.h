// An exact model of the cell value rule, for differential tests and fuzzing: every
// step of core/cell_value.h done as it reads, on strings and on arbitrary-precision
// integers, with no shortcut and no word-size trick; the comments cite those steps.
// Slow, and obviously right. The shipped code shares nothing with it but the rule.
//
//   double cfxtest::ModelParseCellValue(const std::string& text);
//
// takes the text up to its first NUL, as a C string would be read. The choices the
// shipped code makes are made here alike: a written exponent that saturates at 5201
// makes the value out of range (an infinity for "+", a zero for "-"; step 4), and the
// scale is a 64-bit count that no test text can exhaust.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/big_unsigned.h"
#include "support/double_bits.h"

namespace cfxtest {

// What one conversion met on its way, so that tests can show their inputs reach
// every branch of the rule.
struct ModelTrace {
  bool has_number = false;           // the mantissa held a digit
  bool rounding_digit_up = false;    // a 25th digit of 5 or more raised N
  unsigned digit_bits = 0;           // bit length of N
  unsigned scaled_bits = 0;          // bit length of N x 10^P for 0 <= P <= 19
  long long power = 0;               // P
  bool exponent_saturated = false;   // the written exponent reached 5201
  bool cut_dropped_bits = false;     // the cut to 64 bits lost a non-zero bit
  int products = 0;                  // multiplications done
  bool product_tie = false;          // a product's guard bits were exactly one half
  bool product_carry = false;        // a product's rounding reached 2^80
  bool product_overflow = false;     // a product became infinite
  bool product_underflow = false;    // a product became zero
  bool exact_half = false;           // the rounding to double met an exact half
  bool subnormal = false;            // the value lay below 2^-1022
  bool rounded_to_infinity = false;  // a finite extended value rounded to 2^1024 or more
};

namespace cell_value_model {

constexpr int kRetained = 25;
constexpr long long kSaturatedExponent = 5201;
constexpr long long kPowerLimit = 5200;
constexpr unsigned kMantissaBits = 80;
constexpr long long kBias = 16383;
constexpr long long kExponentOfBitZero = 16462;  // E at which M stands for itself

// An extended value: magnitude mantissa x 2^(exponent - 16462), or a zero, or an
// infinity.
struct Extended {
  enum class Kind { kFinite, kZero, kInfinite };
  Kind kind = Kind::kFinite;
  BigUnsigned mantissa;
  long long exponent = 0;
};

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

inline BigUnsigned TopBitOfMantissa() {
  return BigUnsigned::PowerOfTwo(kMantissaBits - 1);
}

// floor(numerator / denominator) when it is below 2^bits, built bit by bit from the
// top: a bit stays set when the quotient so far times the denominator still does
// not exceed the numerator.
inline BigUnsigned SmallQuotient(const BigUnsigned& numerator, const BigUnsigned& denominator,
                                 unsigned bits) {
  BigUnsigned quotient;
  for (unsigned bit = bits; bit-- > 0;) {
    const BigUnsigned candidate = quotient + BigUnsigned::PowerOfTwo(bit);
    if (candidate * denominator <= numerator) quotient = candidate;
  }
  return quotient;
}

// The exact rational numerator / denominator rounded to the nearest 80-bit mantissa.
// A value exactly halfway is an error: no table power is one.
inline Extended RoundedToMantissa(const BigUnsigned& numerator, const BigUnsigned& denominator) {
  // Find the shift q with 2^79 <= numerator x 2^q / denominator < 2^80.
  long long q = static_cast<long long>(kMantissaBits) -
                static_cast<long long>(numerator.BitLength()) +
                static_cast<long long>(denominator.BitLength());
  for (;;) {
    const BigUnsigned scaled_numerator = q >= 0 ? numerator << static_cast<unsigned>(q) : numerator;
    const BigUnsigned scaled_denominator =
        q >= 0 ? denominator : denominator << static_cast<unsigned>(-q);
    BigUnsigned quotient = SmallQuotient(scaled_numerator, scaled_denominator, kMantissaBits + 2);
    if (quotient >= BigUnsigned::PowerOfTwo(kMantissaBits)) {
      --q;
      continue;
    }
    if (quotient < TopBitOfMantissa()) {
      ++q;
      continue;
    }
    const BigUnsigned remainder = scaled_numerator - quotient * scaled_denominator;
    const BigUnsigned twice_remainder = remainder + remainder;
    if (twice_remainder == scaled_denominator) {
      throw std::logic_error("power of ten exactly halfway between two mantissas");
    }
    if (twice_remainder > scaled_denominator) {
      quotient = quotient + BigUnsigned(1);
      if (quotient == BigUnsigned::PowerOfTwo(kMantissaBits)) {
        quotient = TopBitOfMantissa();
        --q;
      }
    }
    Extended entry;
    entry.mantissa = quotient;
    entry.exponent = kExponentOfBitZero - q;
    return entry;
  }
}

// The powers of the table: 10^(d x 8^k), k = 0 to 3, d = 1 to 7, and 10^4096.
constexpr int kTableSize = 29;
inline unsigned TablePower(int index) {
  if (index == kTableSize - 1) return 4096;
  unsigned power = static_cast<unsigned>(index % 7 + 1);
  for (int k = 0; k < index / 7; ++k) power *= 8;
  return power;
}

struct Table {
  std::array<Extended, kTableSize> positive;
  std::array<Extended, kTableSize> negative;
};

inline const Table& ExactTable() {
  static const Table table = [] {
    Table built;
    for (int i = 0; i < kTableSize; ++i) {
      const BigUnsigned power = BigUnsigned::Power(10, TablePower(i));
      built.positive[static_cast<size_t>(i)] = RoundedToMantissa(power, BigUnsigned(1));
      built.negative[static_cast<size_t>(i)] = RoundedToMantissa(BigUnsigned(1), power);
    }
    return built;
  }();
  return table;
}

// The table entry for 10^exponent, exponent being +-d x 8^k as above.
inline const Extended& TableEntry(long long exponent) {
  const Table& table = ExactTable();
  const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  for (int i = 0; i < kTableSize; ++i) {
    if (TablePower(i) == magnitude) {
      return exponent < 0 ? table.negative[static_cast<size_t>(i)]
                          : table.positive[static_cast<size_t>(i)];
    }
  }
  throw std::logic_error("no table entry for 10^" + std::to_string(exponent));
}

// The 16-bit digit number `index` (0 the least significant) of a mantissa.
inline BigUnsigned Digit16(const BigUnsigned& mantissa, unsigned index) {
  return (mantissa >> (16 * index)).LowBits(16);
}

// Steps 6.3 to 6.7: the multiplication of two finite extended values.
inline Extended Multiply(const Extended& x, const Extended& y, ModelTrace& trace) {
  ++trace.products;
  BigUnsigned sum;
  for (unsigned i = 0; i <= 4; ++i) {
    for (unsigned j = 0; j <= 4; ++j) {
      if (i + j < 4) continue;  // these pairs are not formed at all
      sum = sum + ((Digit16(x.mantissa, i) * Digit16(y.mantissa, j)) << (16 * (i + j - 4)));
    }
  }
  if (sum < BigUnsigned::PowerOfTwo(94) || sum >= BigUnsigned::PowerOfTwo(96)) {
    throw std::logic_error("product sum outside [2^94, 2^96)");
  }
  long long exponent = x.exponent + y.exponent - 16382;
  if (sum < BigUnsigned::PowerOfTwo(95)) {
    sum = sum + sum;
    exponent -= 1;
  }
  const BigUnsigned guard = sum.LowBits(16);
  BigUnsigned mantissa = sum >> 16;
  const BigUnsigned half(32768);
  if (guard == half) trace.product_tie = true;
  if (guard > half || (guard == half && mantissa.Bit(0))) {
    mantissa = mantissa + BigUnsigned(1);
  }
  if (mantissa == BigUnsigned::PowerOfTwo(kMantissaBits)) {
    trace.product_carry = true;
    mantissa = TopBitOfMantissa();
    exponent += 1;
  }
  Extended product;
  if (exponent >= 32767) {
    trace.product_overflow = true;
    product.kind = Extended::Kind::kInfinite;
  } else if (exponent <= 0) {
    trace.product_underflow = true;
    product.kind = Extended::Kind::kZero;
  } else {
    product.mantissa = mantissa;
    product.exponent = exponent;
  }
  return product;
}

inline double Signed(double magnitude, bool negative) {
  return negative ? -magnitude : magnitude;
}

// The double with the given exponent field and 52 fraction bits, assembled from its
// bits: the model's results go through no floating-point code of the platform (the C
// runtime's scaling is x87 code under MinGW), so they depend on their input alone.
inline double DoubleFromFields(uint64_t exponent_field, uint64_t fraction) {
  return cfxtest::DoubleFromBits(exponent_field << 52 | fraction);
}

// Step 7: the extended value rounded to a double, exact halves toward zero.
inline double RoundToDouble(const Extended& value, bool negative, ModelTrace& trace) {
  const double infinity = HUGE_VAL;
  if (value.kind == Extended::Kind::kInfinite) return Signed(infinity, negative);
  if (value.kind == Extended::Kind::kZero) return Signed(0.0, negative);
  long long e = value.exponent - kBias;

  // 7.3 first, as it replaces the others: v below 2^-1022 is rounded to a multiple of
  // 2^-1074. v / 2^-1074 = M x 2^(E - 16462 + 1074); here that shift is negative.
  if (e < -1022) {
    trace.subnormal = true;
    const long long shift = value.exponent - kExponentOfBitZero + 1074;
    const unsigned dropped = static_cast<unsigned>(-shift);
    BigUnsigned units = value.mantissa >> dropped;
    const bool first_dropped = value.mantissa.Bit(dropped - 1);
    const bool later_dropped = !value.mantissa.LowBits(dropped - 1).IsZero();
    if (first_dropped && !later_dropped) trace.exact_half = true;
    if (first_dropped && later_dropped) units = units + BigUnsigned(1);
    if (units == BigUnsigned::PowerOfTwo(52)) return Signed(DoubleFromFields(1, 0), negative);
    return Signed(DoubleFromFields(0, units.Low64()), negative);
  }

  // 7.1: M to its top 53 bits.
  const unsigned dropped = kMantissaBits - 53;
  BigUnsigned kept = value.mantissa >> dropped;
  const bool first_dropped = value.mantissa.Bit(dropped - 1);
  const bool later_dropped = !value.mantissa.LowBits(dropped - 1).IsZero();
  if (first_dropped && !later_dropped) trace.exact_half = true;
  if (first_dropped && later_dropped) kept = kept + BigUnsigned(1);
  if (kept == BigUnsigned::PowerOfTwo(53)) {
    kept = BigUnsigned::PowerOfTwo(52);
    e += 1;
  }
  // 7.2: 2^1024 or more.
  if (e >= 1024) {
    trace.rounded_to_infinity = true;
    return Signed(infinity, negative);
  }
  // 7.4: the normal double 2^e x kept / 2^52, its exponent field e + 1023.
  const BigUnsigned fraction = kept - BigUnsigned::PowerOfTwo(52);
  return Signed(DoubleFromFields(static_cast<uint64_t>(e + 1023), fraction.Low64()), negative);
}

}  // namespace cell_value_model

// The exact 80-bit table entry for 10^exponent (exponent +-d x 8^k, or +-4096):
// mantissa and biased exponent E, the value being mantissa x 2^(E - 16462).
inline std::pair<BigUnsigned, long long> ModelPowerOfTen(long long exponent) {
  const cell_value_model::Extended& entry = cell_value_model::TableEntry(exponent);
  return {entry.mantissa, entry.exponent};
}

inline double ModelParseCellValue(const std::string& input, ModelTrace* trace_out = nullptr) {
  using namespace cell_value_model;
  ModelTrace local_trace;
  ModelTrace& trace = trace_out != nullptr ? *trace_out : local_trace;
  trace = ModelTrace();
  const std::string text = input.substr(0, input.find('\0'));
  const size_t n = text.size();
  size_t i = 0;

  // Step 1: leading blanks, bytes 9 to 13 and 32.
  while (i < n && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13))) ++i;

  // Step 2: the longest beginning of the form sign, digits, point, digits, exponent.
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string integer_digits, fraction_digits;
  while (i < n && IsDigit(text[i])) integer_digits += text[i++];
  if (i < n && text[i] == '.') {
    // A point with no digit before it needs one right after it.
    const bool digit_follows = i + 1 < n && IsDigit(text[i + 1]);
    if (!integer_digits.empty() || digit_follows) {
      ++i;
      while (i < n && IsDigit(text[i])) fraction_digits += text[i++];
    }
  }
  if (integer_digits.empty() && fraction_digits.empty()) return 0.0;  // +0, whatever the sign
  trace.has_number = true;

  std::string exponent_digits;
  bool exponent_negative = false;
  if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t j = i + 1;
    bool sign_negative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      sign_negative = text[j] == '-';
      ++j;
    }
    if (j < n && IsDigit(text[j])) {
      exponent_negative = sign_negative;
      while (j < n && IsDigit(text[j])) exponent_digits += text[j++];
    }
  }

  // Step 3: the significant digits and the scale.
  long long scale = 0;
  std::string retained;
  const std::string mantissa_digits = integer_digits + fraction_digits;
  for (size_t k = 0; k < mantissa_digits.size(); ++k) {
    const bool after_point = k >= integer_digits.size();
    const char digit = mantissa_digits[k];
    if (retained.empty() && digit == '0') {
      if (after_point) scale -= 1;  // 3.1
    } else if (static_cast<int>(retained.size()) < kRetained) {
      retained += digit;  // 3.2
      if (after_point) scale -= 1;
    } else if (!after_point) {
      scale += 1;  // 3.3; those after the point are ignored
    }
  }
  if (retained.empty()) return Signed(0.0, negative);  // 3.4

  BigUnsigned digits;
  bool rounded_up = false;
  if (static_cast<int>(retained.size()) == kRetained) {  // 3.5
    const char removed = retained.back();
    retained.pop_back();
    scale += 1;
    if (removed >= '5') {
      digits = BigUnsigned::FromDecimal(retained) + BigUnsigned(1);
      rounded_up = true;
      trace.rounding_digit_up = true;
    }
  }
  if (!rounded_up) {  // 3.6
    while (!retained.empty() && retained.back() == '0') {
      retained.pop_back();
      scale += 1;
    }
    digits = BigUnsigned::FromDecimal(retained);
  }
  trace.digit_bits = digits.BitLength();

  // Step 4: the written exponent, saturating, and the decimal power.
  long long v = 0;
  for (char digit : exponent_digits) {
    if (v > kPowerLimit) break;  // saturated: later digits change nothing
    v = 10 * v + (digit - '0');
    if (v > kPowerLimit) v = kSaturatedExponent;
  }
  if (v == kSaturatedExponent) {
    trace.exponent_saturated = true;
    return exponent_negative ? Signed(0.0, negative) : Signed(HUGE_VAL, negative);
  }
  const long long power = exponent_negative ? scale - v : scale + v;
  trace.power = power;
  if (power >= 0 && power <= 19) {
    trace.scaled_bits = (digits * BigUnsigned::Power(10, static_cast<unsigned>(power))).BitLength();
  }
  if (power > kPowerLimit) return Signed(HUGE_VAL, negative);
  if (power < -kPowerLimit) return Signed(0.0, negative);

  // Step 5: N as an extended value, exactly.
  Extended value;
  value.mantissa = digits;
  value.exponent = kExponentOfBitZero;
  while (!value.mantissa.Bit(kMantissaBits - 1)) {
    value.mantissa = value.mantissa << 1;
    value.exponent -= 1;
  }

  // Step 6: scaling by the table, one entry per non-zero octal digit of |P|.
  if (power != 0) {
    const BigUnsigned low_bits = value.mantissa.LowBits(16);
    if (!low_bits.IsZero()) trace.cut_dropped_bits = true;
    value.mantissa = value.mantissa - low_bits;
    const long long magnitude = power < 0 ? -power : power;
    long long place_value = 1;  // 8^k
    for (int k = 0; k <= 4; ++k, place_value *= 8) {
      const long long d = (magnitude / place_value) % 8;
      if (d == 0) continue;
      if (value.kind != Extended::Kind::kFinite) break;  // zeros and infinities stay
      const long long table_power = d * place_value;
      value = Multiply(value, TableEntry(power < 0 ? -table_power : table_power), trace);
    }
  }

  // Step 7.
  return RoundToDouble(value, negative, trace);
}

}  // namespace cfxtest
