#include "result_number_text.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "compiler_hints.h"
#include "decimal_form.h"
#include "double_format.h"
#include "fixed_range_digits.h"
#include "powers_of_ten_64.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// Significant digits of the text.
constexpr int kTextDigits = 10;
// The fixed form covers 0 <= P <= 10 (magnitudes from 0.1 to below 10^10).
constexpr int kLargestFixedExponent = 10;
constexpr int kExponentTextDigits = 3;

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
  if (bits == kDoubleDefaultNaNBits) return kIndefiniteText;
  return negative ? kNegativeNaNText : kPositiveNaNText;
}

char* CopyText(const char* text, char* buffer) {
  memcpy(buffer, text, strlen(text) + 1);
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

// The text is built in two 64-bit words, characters 0 to 7 in the first and 8 to 15 in
// the second, character i of a word in its bits 8 (i mod 8) up, whatever the byte order
// of the machine; no character goes through memory before the text is stored.
struct TextWords {
  uint64_t low;
  uint64_t high;
};

constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint64_t kZeroCharacters = 0x3030303030303030u;  // eight '0'

// The word of the characters below `count`, 1 <= count <= 8.
CFX_ALWAYS_INLINE uint64_t CharacterMask(int count) {
  return kAllOnes >> (64 - 8 * count);
}

// The characters below `count`, 0 <= count <= 16, and none from there on.
CFX_ALWAYS_INLINE TextWords KeepCharacters(TextWords text, int count) {
  if (count >= 8) {
    return {text.low, count > 8 ? text.high & CharacterMask(count - 8) : 0};
  }
  return {count > 0 ? text.low & CharacterMask(count) : 0, 0};
}

// The two characters of value < 100, the first in the low byte.
CFX_ALWAYS_INLINE uint64_t PairWord(uint32_t value) {
  const char* pair = kDigitPairs + 2 * static_cast<size_t>(value);
  return uint64_t{static_cast<unsigned char>(pair[0])} |
         uint64_t{static_cast<unsigned char>(pair[1])} << 8;
}

// The eight digits of value < 10^8 as characters, the first in the low byte: the value
// is taken apart into 32-bit, then 16-bit, then 8-bit lanes of one word, each lane by a
// product and a shift that divide it exactly.
CFX_ALWAYS_INLINE uint64_t EightDigitCharacters(uint32_t value) {
  // abcdefgh: abcd in the low 32-bit lane, efgh in the high one.
  const uint32_t high_four = value / 10000;
  uint64_t lanes = high_four | uint64_t{value - high_four * 10000} << 32;
  // Each lane x < 10^4 into x / 100 and x % 100, now 16-bit lanes. x 10486 / 2^20 exceeds
  // x / 100 by x 2.3e-7 < 0.0023, and the fraction of x / 100 is at most 0.99, so the
  // shift floors to x / 100. The product, below 2^27, stays inside its lane, and the
  // mask drops what the high lane's product brings into the low lane's bits 12 up.
  const uint64_t hundreds = (lanes * 10486 >> 20) & 0x0000007F0000007Fu;
  lanes = hundreds | (lanes - hundreds * 100) << 16;
  // Each 16-bit lane x < 100 into x / 10 and x % 10, now bytes. x 103 / 2^10 exceeds
  // x / 10 by x 5.9e-4 < 0.059, against a fraction of at most 0.9; the product, below
  // 2^14, stays inside its lane, and the mask drops what the next lane brings in.
  const uint64_t tens = (lanes * 103 >> 10) & 0x000F000F000F000Fu;
  lanes = tens | (lanes - tens * 10) << 8;
  return lanes | kZeroCharacters;
}

// The ten digits of value < 10^10, leading zeros included, as characters 0 to 9, and
// '0' as characters 10 to 15.
CFX_ALWAYS_INLINE TextWords TenDigitCharacters(uint64_t value) {
  constexpr uint32_t kTenTo8 = 100000000;
  const uint64_t first_two = value / kTenTo8;
  const uint64_t last_eight =
      EightDigitCharacters(static_cast<uint32_t>(value - first_two * kTenTo8));
  return {PairWord(static_cast<uint32_t>(first_two)) | last_eight << 16,
          last_eight >> 48 | (kZeroCharacters & ~uint64_t{0xFFFF})};
}

// The text's ten digits as characters 0 to 9 and '0' as characters 10 to 15: an
// eleventh digit after a carry (10^10 is 1 and ten zeros) is the '0' at character 10.
CFX_ALWAYS_INLINE TextWords TenDigitWords(const TenDigitForm& ten) {
  return TenDigitCharacters(ten.count > kTextDigits ? ten.digits / 10 : ten.digits);
}

// Stores the text's 16 characters at out[0, 16).
CFX_ALWAYS_INLINE void StoreText(TextWords text, char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<char>(text.low >> (8 * i));
    out[8 + i] = static_cast<char>(text.high >> (8 * i));
  }
#else
  memcpy(out, &text.low, sizeof text.low);
  memcpy(out + 8, &text.high, sizeof text.high);
#endif
}

// The index of the last of the ten digits that is not '0', from 0 to 9 (the first digit
// is never '0'), found by a leading-zero count so that the number of zeros costs no branch.
CFX_ALWAYS_INLINE int LastSignificantDigit(TextWords digits) {
  const uint64_t high = (digits.high ^ kZeroCharacters) & CharacterMask(2);
  if (high != 0) return 8 + (63 - CountLeadingZeros(high)) / 8;
  return (63 - CountLeadingZeros(digits.low ^ kZeroCharacters)) / 8;
}

// The digits with "." put in at character `position`, 1 <= position <= 10: the characters
// from there move up by one, and the 16th drops.
CFX_ALWAYS_INLINE TextWords WithPointAt(TextWords digits, int position) {
  const uint64_t point = uint64_t{'.'} << (8 * (position & 7));
  if (position < 8) {
    const uint64_t kept = digits.low & CharacterMask(position);
    return {kept | (digits.low ^ kept) << 8 | point, digits.high << 8 | digits.low >> 56};
  }
  const uint64_t kept = position > 8 ? digits.high & CharacterMask(position - 8) : 0;
  return {digits.low, kept | (digits.high ^ kept) << 8 | point};
}

// Step 7, for P from 0 to 10 as the decimal form gave it: F = 10 - P digits after the
// point, trimmed by step 9. The text is at most 12 characters, after a sign at most, so
// its 16 stored characters end inside the buffer's 18.
CFX_ALWAYS_INLINE char* WriteFixedForm(const TenDigitForm& ten, int form_exponent, char* out) {
  const TextWords digits = TenDigitWords(ten);
  const int fraction_digits = kLargestFixedExponent - form_exponent;
  const int integer_digits = ten.exponent;  // after a carry one more than P
  if (fraction_digits == 0) {
    // 10^9 to 10^10: no point, nothing trimmed; after a carry eleven digits.
    StoreText(digits, out);
    return out + integer_digits;
  }
  // Step 9 ends the text after the point or after the last digit other than '0',
  // whichever comes later. The digits after the ten (the 11th after a carry too) are
  // '0', so the last of the ten that is not '0' is the last of the whole text.
  const int last = LastSignificantDigit(digits);
  TextWords text;
  int end;
  if (integer_digits == 0) {
    // "0." and the ten digits: digit i is character i + 2.
    text = {uint64_t{'0'} | uint64_t{'.'} << 8 | digits.low << 16,
            digits.high << 16 | digits.low >> 48};
    end = last + 3;
  } else {
    // Digit i is character i before the point and character i + 1 after it.
    text = WithPointAt(digits, integer_digits);
    end = (last < integer_digits ? integer_digits : last + 1) + 1;
  }
  StoreText(text, out);
  return out + end;
}

// Step 8, trimmed by step 9. At most 16 characters, after a sign at most: the 16 stored
// characters end inside the buffer's 18.
char* WriteExponentForm(const TenDigitForm& ten, char* out) {
  // After a carry the eleven digits 10000000000 show as 1.000000000. Step 9 ends the
  // text after the point or after the last digit other than '0', whichever comes later:
  // digit i >= 1 is character i + 1, and the point is character 1.
  const TextWords ten_digits = TenDigitWords(ten);
  const TextWords digits = WithPointAt(ten_digits, 1);
  int end = LastSignificantDigit(ten_digits) + 2;
  const int exponent = ten.exponent - 1;  // 0.D x 10^P = D1.D2... x 10^(P - 1)
  const auto magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
  // Doubles have decimal exponents from -324 to +308: three digits always suffice.
  // "e", the sign and the digits, five characters, placed at end (2 to 11).
  const uint64_t suffix = uint64_t{'e'} |
                          uint64_t{static_cast<unsigned char>(exponent < 0 ? '-' : '+')} << 8 |
                          uint64_t{'0' + magnitude / 100} << 16 | PairWord(magnitude % 100) << 24;
  const TextWords kept = KeepCharacters(digits, end);
  const int bits = 8 * (end & 7);
  TextWords text;
  if (end < 8) {
    // The suffix's characters past the first word go to the second.
    text = {kept.low | suffix << bits, bits == 0 ? 0 : suffix >> (64 - bits)};
  } else {
    text = {kept.low, kept.high | suffix << bits};
  }
  end += 2 + kExponentTextDigits;
  StoreText(text, out);
  return out + end;
}

// Steps 4 to 9 by the decimal form, for any finite magnitude above zero, written at out
// with the terminator; gives buffer. Out of line and called last, so that the shortcut
// before it needs no register saved.
CFX_NOINLINE char* WriteByDecimalForm(double magnitude, char* out, char* buffer) {
  const DecimalForm form = ToDecimalForm(magnitude);  // step 4
  const TenDigitForm ten = RoundToTenDigits(form);
  // Step 5: the form follows P before the second rounding; a carry there only
  // lengthens it.
  const bool fixed = form.exponent >= 0 && form.exponent <= kLargestFixedExponent;
  out = fixed ? WriteFixedForm(ten, form.exponent, out) : WriteExponentForm(ten, out);
  *out = '\0';
  return buffer;
}

}  // namespace

char* FormatResultNumber(double value, char* buffer) {
  const uint64_t bits = BitsOfDouble(value);
  if ((bits & kDoubleExponentField) == kDoubleExponentField) {
    return CopyText(SpecialValueText(bits), buffer);
  }
  if ((bits & ~kDoubleSignBit) == 0) return CopyText(kZeroText, buffer);  // step 2

  char* out = buffer;
  if ((bits & kDoubleSignBit) != 0) *out++ = '-';  // step 3
  const double magnitude = fabs(value);
  // Steps 4 to 6 at once for most of the fixed form's range (fixed_range_digits.h).
  TenDigitForm fixed_range{0, kTextDigits, 0};
  if (!FixedRangeTenDigits(magnitude, bits & ~kDoubleSignBit, &fixed_range.digits,
                           &fixed_range.exponent)) {
    return WriteByDecimalForm(magnitude, out, buffer);
  }
  *WriteFixedForm(fixed_range, fixed_range.exponent, out) = '\0';
  return buffer;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
