// FormatResultNumber on any 8 bytes taken as a double. Checks, independently of each
// other: the text fits its bound and the buffer beyond the 18th character is untouched;
// it is one of the special texts exactly when the value is an infinity or a NaN; a
// finite value's text has the fixed or exponent form with ten significant digits at
// most, trimmed, its point kept, and reads back to within the two roundings of the
// value; and it is the text of the exact model of the rule.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cell_value.h"
#include "result_number_text.h"
#include "support/double_bits.h"
#include "support/result_text_model.h"

namespace {

constexpr int kLongestText = 17;
// What the conversion may write: the text and its terminator, 18 characters.
constexpr int kWritable = kLongestText + 1;
constexpr char kUntouched = '\x7f';

[[noreturn]] void Fail(const char* what, std::uint64_t bits, const std::string& text) {
  std::fprintf(stderr, "FormatResultNumber(%016llx) = \"%s\": %s\n",
               static_cast<unsigned long long>(bits), text.c_str(), what);
  std::abort();
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits of text between begin and end, all of them digits.
bool AllDigits(const std::string& text, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

// The shape of a finite value's text; gives what is wrong, or null.
const char* ShapeFault(const std::string& text, double value) {
  const double magnitude = std::fabs(value);
  if (value == 0.0) return text == "0." ? nullptr : "a zero is not \"0.\"";
  const bool negative = std::signbit(value);
  if ((text[0] == '-') != negative) return "the sign";
  const std::string body = text.substr(negative ? 1 : 0);
  if (body.empty() || !IsDigit(body[0])) return "no digit first";

  const std::size_t e = body.find('e');
  const std::size_t point = body.find('.');
  if (e != std::string::npos) {
    // d.[ddddddddd]e±ddd, the first digit not 0, no zero before the e.
    if (magnitude >= 0.1 && magnitude < 9.9999e9) return "exponent form in the fixed range";
    if (point != 1 || body[0] == '0') return "not one non-zero digit before the point";
    if (e - point - 1 > 9 || !AllDigits(body, 2, e)) return "more than nine fraction digits";
    if (e > 2 && body[e - 1] == '0') return "a zero left before the e";
    if (body.size() != e + 5 || (body[e + 1] != '+' && body[e + 1] != '-') ||
        !AllDigits(body, e + 2, e + 5)) {
      return "not a signed three-digit exponent";
    }
    return nullptr;
  }
  if (magnitude < 0.0999999 || magnitude >= 1e10) return "fixed form out of its range";
  if (point == std::string::npos) {
    // Ten digits, or eleven after a carry, without a point, from 10^9 on.
    if (!AllDigits(body, 0, body.size())) return "not all digits";
    if (body.size() != 10 && body != "10000000000") return "a text without point is not 10 digits";
    if (magnitude < 999999999.5) return "no point below 10^9";
    return nullptr;
  }
  if (body.find('.', point + 1) != std::string::npos) return "two points";
  if (!AllDigits(body, 0, point) || !AllDigits(body, point + 1, body.size())) return "not digits";
  if (point > 1 && body[0] == '0') return "a leading zero";
  if (point + 1 < body.size() && body.back() == '0') return "a trailing zero";
  std::size_t significant = 0;
  for (char c : body) significant += IsDigit(c) ? 1 : 0;
  if (body[0] == '0') --significant;  // the 0 before the point of a magnitude below 1
  if (significant > 10) return "more than ten significant digits";
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return -1;  // not an input of this target
  std::uint64_t bits;
  std::memcpy(&bits, data, sizeof bits);
  const double value = cfxtest::DoubleFromBits(bits);

  char buffer[cfxstats::kResultTextBufferSize];
  std::memset(buffer, kUntouched, sizeof buffer);
  const char* result = cfxstats::FormatResultNumber(value, buffer);
  if (result != buffer) Fail("the text is not in the caller's buffer", bits, "");
  const void* terminator = std::memchr(buffer, '\0', kWritable);
  if (terminator == nullptr) Fail("no terminator within 18 characters", bits, "");
  const std::string text(buffer);
  for (int i = kWritable; i < cfxstats::kResultTextBufferSize; ++i) {
    if (buffer[i] != kUntouched) Fail("a write beyond the 18th character", bits, text);
  }
  if (text.size() < 2 || text.size() > kLongestText) Fail("the length", bits, text);

  if (!std::isfinite(value)) {
    if (text != "1.#INF" && text != "-1.#INF" && text != "-1.#IND" && text != "1.#QNAN" &&
        text != "-1.#QNAN") {
      Fail("not a special text", bits, text);
    }
  } else {
    if (text.find_first_not_of("0123456789-+.e") != std::string::npos) {
      Fail("a character outside the allowed ones", bits, text);
    }
    if (const char* fault = ShapeFault(text, value)) Fail(fault, bits, text);
    // Ten digits of the 17-digit form are off by at most half a unit of the tenth digit
    // plus half of the seventeenth: 5.0000005e-10 of the value, whose first digit is at
    // least 1. Reading back adds an ulp, or half the spacing of the subnormals. The cell
    // rule reads every text this rule writes; near the top of the range the text may
    // read as an infinity.
    const double back = cfxstats::ParseCellValue(text.c_str());
    const double bound = 5.00001e-10 * std::fabs(value) + 0x1p-1074;
    const bool beyond_range = std::isinf(back) && std::fabs(value) > 1.797e308;
    if (!beyond_range && !(std::fabs(back - value) <= bound)) {
      Fail("does not read back near the value", bits, text);
    }
  }

  if (text != cfxtest::ModelFormatResultNumber(value)) {
    Fail(("differs from the model's \"" + cfxtest::ModelFormatResultNumber(value) + "\"").c_str(),
         bits, text);
  }
  return 0;
}
