#include "result_number_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler_hints.h"
#include "decimal_form.h"
#include "double_format.h"
#include "powers_of_ten.h"
#include "uint128.h"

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
  // The first eleven digits, by one division; the first ten and the 11th from them.
  const uint64_t first_eleven = form.digits / kPowersOfTen[kDroppedDigits - 1];
  const uint64_t first_ten = first_eleven / 10;
  const uint64_t eleventh = first_eleven - 10 * first_ten;
  TenDigitForm result{first_ten, kTextDigits, form.exponent};
  if (eleventh >= 5) ++result.digits;
  // 9999999999 + 1: one more digit, one more power of ten.
  if (result.digits == kPowersOfTen[kTextDigits]) {
    result.count = kTextDigits + 1;
    ++result.exponent;
  }
  return result;
}

// The pair of digits of value < 100 at out[0, 2).
CFX_ALWAYS_INLINE void WritePair(uint32_t value, char* out) {
  std::memcpy(out, kDigitPairs + 2 * static_cast<size_t>(value), 2);
}

// Room for the digits and the text built from them: copies of 16 characters from any
// place of the first 16 stay inside.
constexpr int kScratchSize = 32;
constexpr int kCopied = 16;

// The text's ten digits at digits[0, 10) and zeros after them to the end of the
// scratch: an eleventh digit after a carry (10^10 is 1 and ten zeros) is the zero at
// digits[10].
CFX_ALWAYS_INLINE void WriteTenDigits(const TenDigitForm& ten, char* digits) {
  const uint64_t value = ten.count > kTextDigits ? ten.digits / 10 : ten.digits;
  // One 64-bit division leaves the first two digits and eight below 10^8, which 32-bit
  // divisions by constants take apart into four pairs.
  constexpr uint32_t kTenTo8 = 100000000;
  const uint64_t first_two = value / kTenTo8;
  const auto last_eight = static_cast<uint32_t>(value - first_two * kTenTo8);
  const uint32_t high_four = last_eight / 10000;
  const uint32_t low_four = last_eight % 10000;
  WritePair(static_cast<uint32_t>(first_two), digits);
  WritePair(high_four / 100, digits + 2);
  WritePair(high_four % 100, digits + 4);
  WritePair(low_four / 100, digits + 6);
  WritePair(low_four % 100, digits + 8);
  std::memset(digits + kTextDigits, '0', kScratchSize - kTextDigits);
}

// Eight characters as a word, the first in the lowest byte, whatever the byte order.
CFX_ALWAYS_INLINE uint64_t LoadWord(const char* text) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return word;
#else
  uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
#endif
}

// Step 9 for a text at text[0, end), 2 <= end <= 16, with a point before its end and a
// character other than '0' at text[0] or text[1]: the end once the zeros at its end
// are removed back to the first other character, the point at the latest. The last
// byte of the text that is not '0' is found in two words without a loop, so that the
// number of zeros costs no branch.
CFX_ALWAYS_INLINE int TrimmedEnd(const char* text, int end) {
  constexpr uint64_t kZeros = 0x3030303030303030u;  // eight '0'
  // Bytes that are '0' become zero; those at end and after are cleared.
  const uint64_t all = ~uint64_t{0};
  const uint64_t low = (LoadWord(text) ^ kZeros) & (end >= 8 ? all : all >> (64 - 8 * end));
  const uint64_t high = end > 8 ? (LoadWord(text + 8) ^ kZeros) & (all >> (64 - 8 * (end - 8))) : 0;
  // low is not zero: text[0] or text[1] is not '0'.
  return high != 0 ? 8 + (63 - CountLeadingZeros(high)) / 8 + 1
                   : (63 - CountLeadingZeros(low)) / 8 + 1;
}

// Step 7, for P from 0 to 10 as the decimal form gave it: F = 10 - P digits after the
// point, trimmed by step 9. The integer digits and the fraction digits are copied
// from the digit string in blocks of 16, past the end where the scratch allows, so
// the text's layout takes no branch on its digits.
char* WriteFixedForm(const TenDigitForm& ten, int form_exponent, char* out) {
  char digits[kScratchSize];
  WriteTenDigits(ten, digits);
  const int fraction_digits = kLargestFixedExponent - form_exponent;
  const int integer_digits = ten.exponent;  // after a carry one more than P
  char text[kScratchSize];
  int end;
  if (integer_digits == 0) {
    text[0] = '0';
    text[1] = '.';
    std::memcpy(text + 2, digits, kCopied);
    end = TrimmedEnd(text, 2 + fraction_digits);
  } else if (fraction_digits == 0) {
    // 10^9 to 10^10: no point, nothing trimmed; after a carry eleven digits.
    std::memcpy(text, digits, kCopied);
    end = integer_digits;
  } else {
    std::memcpy(text, digits, kCopied);
    text[integer_digits] = '.';
    std::memcpy(text + integer_digits + 1, digits + integer_digits, kCopied);
    end = TrimmedEnd(text, integer_digits + 1 + fraction_digits);
  }
  // At most 12 characters, after a sign at most: the copy ends inside the buffer's 18.
  std::memcpy(out, text, kCopied);
  return out + end;
}

// Step 8, trimmed by step 9.
char* WriteExponentForm(const TenDigitForm& ten, char* out) {
  // After a carry the eleven digits 10000000000 show as 1.000000000.
  char digits[kScratchSize];
  WriteTenDigits(ten, digits);
  char text[kScratchSize];
  text[0] = digits[0];
  text[1] = '.';
  std::memcpy(text + 2, digits + 1, kCopied);  // digits 2 to 10, then zeros
  int end = TrimmedEnd(text, 1 + kTextDigits);
  const int exponent = ten.exponent - 1;  // 0.D x 10^P = D1.D2... x 10^(P - 1)
  const uint64_t magnitude = static_cast<uint64_t>(exponent < 0 ? -exponent : exponent);
  // Doubles have decimal exponents from -324 to +308: three digits always suffice.
  text[end] = 'e';
  text[end + 1] = exponent < 0 ? '-' : '+';
  text[end + 2] = static_cast<char>('0' + magnitude / 100);
  WritePair(static_cast<uint32_t>(magnitude % 100), text + end + 3);
  end += 2 + kExponentTextDigits;
  // At most 16 characters, after a sign at most: the copy ends inside the buffer's 18.
  std::memcpy(out, text, kCopied);
  return out + end;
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
