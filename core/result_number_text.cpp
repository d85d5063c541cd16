#include "result_number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "decimal_form.h"
#include "double_format.h"
#include "powers_of_ten.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// Significant digits of the text.
constexpr int kTextDigits = 10;
// The fixed form covers 0 <= P <= 10 (magnitudes from 0.1 to below 10^10).
constexpr int kLargestFixedExponent = 10;
constexpr int kExponentTextDigits = 3;

// The NaN of invalid operations (0 x infinity, infinity - infinity).
constexpr uint64_t kIndefiniteNaN = 0xfff8000000000000u;

constexpr char kPositiveInfinityText[] = "1.#INF";
constexpr char kNegativeInfinityText[] = "-1.#INF";
constexpr char kIndefiniteText[] = "-1.#IND";
constexpr char kPositiveNaNText[] = "1.#QNAN";
constexpr char kNegativeNaNText[] = "-1.#QNAN";
constexpr char kZeroText[] = "0.";

// The decimal form rounded to ten digits by its 11th digit alone.
struct TenDigitForm {
  uint64_t digits;  // the ten digits as an integer, or 10^10 (eleven digits) after a carry
  int count;        // 10 or 11
  int exponent;     // P, raised by one after a carry
};

// "00" to "99": two digits for one division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Step 1.
const char* SpecialValueText(uint64_t bits) {
  const bool negative = (bits & kDoubleSignBit) != 0;
  if ((bits & kDoubleFractionField) == 0)
    return negative ? kNegativeInfinityText : kPositiveInfinityText;
  if (bits == kIndefiniteNaN) return kIndefiniteText;
  return negative ? kNegativeNaNText : kPositiveNaNText;
}

char* CopyText(const char* text, char* buffer) {
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return buffer;
}

// Step 6.
TenDigitForm RoundToTenDigits(DecimalForm form) {
  // 10^16 <= form.digits < 10^17: dropping seven digits leaves the first ten, and the
  // first of the seven dropped is the 11th.
  constexpr int kDroppedDigits = kDecimalFormDigits - kTextDigits;
  const uint64_t first_ten = form.digits / kPowersOfTen[kDroppedDigits];
  const uint64_t eleventh = form.digits / kPowersOfTen[kDroppedDigits - 1] % 10;
  TenDigitForm result{first_ten, kTextDigits, form.exponent};
  if (eleventh >= 5) ++result.digits;
  // 9999999999 + 1: one more digit, one more power of ten.
  if (result.digits == kPowersOfTen[kTextDigits]) {
    result.count = kTextDigits + 1;
    ++result.exponent;
  }
  return result;
}

// Writes the `count` digits of value (value < 10^count, leading zeros included) to
// out[0, count), two at a time from the right.
void WriteDigits(uint64_t value, int count, char* out) {
  for (; count >= 2; count -= 2, value /= 100) {
    std::memcpy(out + count - 2, kDigitPairs + 2 * (value % 100), 2);
  }
  if (count == 1) out[0] = static_cast<char>('0' + value);
}

// Step 9: removes the zeros at out[-1], out[-2], ... back to the first other digit or
// the point; gives the new end.
char* TrimZeros(char* out) {
  while (out[-1] == '0') --out;
  return out;
}

// Step 7, for P from 0 to 10 as the decimal form gave it: F = 10 - P digits after the
// point.
char* WriteFixedForm(const TenDigitForm& ten, int form_exponent, char* out) {
  const int fraction_digits = kLargestFixedExponent - form_exponent;
  const int integer_digits = ten.exponent;  // after a carry one more than P
  const uint64_t split = kPowersOfTen[fraction_digits];
  if (integer_digits == 0) {
    *out++ = '0';
  } else {
    WriteDigits(ten.digits / split, integer_digits, out);
    out += integer_digits;
  }
  if (fraction_digits == 0) return out;  // 10^9 to 10^10: no point, nothing trimmed
  *out++ = '.';
  WriteDigits(ten.digits % split, fraction_digits, out);
  return TrimZeros(out + fraction_digits);
}

// Step 8, trimmed by step 9.
char* WriteExponentForm(const TenDigitForm& ten, char* out) {
  // After a carry the eleven digits 10000000000 show as 1.000000000.
  const uint64_t digits = ten.count > kTextDigits ? ten.digits / 10 : ten.digits;
  constexpr uint64_t kAfterFirst = kPowersOfTen[kTextDigits - 1];
  *out++ = static_cast<char>('0' + digits / kAfterFirst);
  *out++ = '.';
  WriteDigits(digits % kAfterFirst, kTextDigits - 1, out);  // digits 2 to 10
  out = TrimZeros(out + kTextDigits - 1);
  *out++ = 'e';
  const int exponent = ten.exponent - 1;  // 0.D x 10^P = D1.D2... x 10^(P - 1)
  *out++ = exponent < 0 ? '-' : '+';
  // Doubles have decimal exponents from -324 to +308: three digits always suffice.
  WriteDigits(static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), kExponentTextDigits, out);
  return out + kExponentTextDigits;
}

}  // namespace

char* FormatResultNumber(double value, char* buffer) {
  const uint64_t bits = BitsOfDouble(value);
  if ((bits & kDoubleExponentField) == kDoubleExponentField) {
    return CopyText(SpecialValueText(bits), buffer);
  }
  if ((bits & ~kDoubleSignBit) == 0) return CopyText(kZeroText, buffer);  // step 2

  char* out = buffer;
  if ((bits & kDoubleSignBit) != 0) *out++ = '-';            // step 3
  const DecimalForm form = ToDecimalForm(std::fabs(value));  // step 4
  const TenDigitForm ten = RoundToTenDigits(form);
  // Step 5: the form follows P before the second rounding; a carry there only
  // lengthens it.
  const bool fixed = form.exponent >= 0 && form.exponent <= kLargestFixedExponent;
  out = fixed ? WriteFixedForm(ten, form.exponent, out) : WriteExponentForm(ten, out);
  *out = '\0';
  return buffer;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
