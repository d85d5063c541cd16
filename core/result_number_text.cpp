#include "result_number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "decimal_form.h"

namespace cfxstats {
namespace {

// Significant digits of the text.
constexpr int kTextDigits = 10;
// The fixed form covers 0 <= P <= 10 (magnitudes from 0.1 to below 10^10).
constexpr int kLargestFixedExponent = 10;
constexpr int kExponentTextDigits = 3;

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kExponentField = uint64_t{0x7ff} << 52;
constexpr uint64_t kFractionField = (uint64_t{1} << 52) - 1;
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
  char digits[kTextDigits + 1];  // ten digits, or eleven ("10000000000") after a carry
  int count;                     // 10 or 11
  int exponent;                  // P, raised by one after a carry
};

const char* SpecialValueText(uint64_t bits) {
  const bool negative = (bits & kSignBit) != 0;
  if ((bits & kFractionField) == 0) return negative ? kNegativeInfinityText : kPositiveInfinityText;
  if (bits == kIndefiniteNaN) return kIndefiniteText;
  return negative ? kNegativeNaNText : kPositiveNaNText;
}

char* CopyText(const char* text, char* buffer) {
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return buffer;
}

TenDigitForm RoundToTenDigits(DecimalForm form) {
  // 10^16 <= form.digits < 10^17: dropping seven digits leaves the first ten, and the
  // last of the dropped seven's leading digit is the 11th.
  constexpr uint64_t kDroppedScale = 10000000;  // 10^(17 - 10)
  constexpr uint64_t kTenDigitLimit = 10000000000;
  uint64_t ten = form.digits / kDroppedScale;
  const uint64_t eleventh = form.digits / (kDroppedScale / 10) % 10;
  TenDigitForm result{};
  result.count = kTextDigits;
  result.exponent = form.exponent;
  if (eleventh >= 5) ++ten;
  if (ten == kTenDigitLimit) {  // 9999999999 + 1: one more digit, one more power of ten
    result.count = kTextDigits + 1;
    ++result.exponent;
  }
  for (int i = result.count; i-- > 0; ten /= 10)
    result.digits[i] = static_cast<char>('0' + ten % 10);
  return result;
}

// Removes the zeros at out[-1], out[-2], ... back to the first other digit or the
// point; gives the new end.
char* TrimZeros(char* out) {
  while (out[-1] == '0') --out;
  return out;
}

// P from 0 to 10, P as the decimal form gave it: F = 10 - P digits after the point.
char* WriteFixedForm(const TenDigitForm& ten, int form_exponent, char* out) {
  const int fraction_digits = kLargestFixedExponent - form_exponent;
  const int integer_digits = ten.exponent;  // after the carry: one more digit than P
  if (integer_digits == 0) *out++ = '0';
  std::memcpy(out, ten.digits, integer_digits);
  out += integer_digits;
  if (fraction_digits == 0) return out;  // 10^9 to 10^10: no point, nothing trimmed
  *out++ = '.';
  std::memcpy(out, ten.digits + integer_digits, fraction_digits);
  return TrimZeros(out + fraction_digits);
}

char* WriteExponentForm(const TenDigitForm& ten, char* out) {
  *out++ = ten.digits[0];
  *out++ = '.';
  std::memcpy(out, ten.digits + 1, kTextDigits - 1);  // digits 2 to 10; zeros after a carry
  out = TrimZeros(out + kTextDigits - 1);
  *out++ = 'e';
  int exponent = ten.exponent - 1;  // 0.D x 10^P = D1.D2... x 10^(P - 1)
  *out++ = exponent < 0 ? '-' : '+';
  if (exponent < 0) exponent = -exponent;
  // Doubles have decimal exponents from -324 to +308: three digits always suffice.
  for (int i = kExponentTextDigits; i-- > 0; exponent /= 10) {
    out[i] = static_cast<char>('0' + exponent % 10);
  }
  return out + kExponentTextDigits;
}

}  // namespace

char* FormatResultNumber(double value, char* buffer) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & kExponentField) == kExponentField) return CopyText(SpecialValueText(bits), buffer);
  if ((bits & ~kSignBit) == 0) return CopyText(kZeroText, buffer);

  char* out = buffer;
  if ((bits & kSignBit) != 0) *out++ = '-';
  const DecimalForm form = ToDecimalForm(std::fabs(value));
  const TenDigitForm ten = RoundToTenDigits(form);
  // The form follows P before the second rounding; a carry there only lengthens it.
  const bool fixed = form.exponent >= 0 && form.exponent <= kLargestFixedExponent;
  out = fixed ? WriteFixedForm(ten, form.exponent, out) : WriteExponentForm(ten, out);
  *out = '\0';
  return buffer;
}

}  // namespace cfxstats
