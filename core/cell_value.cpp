// Cell text to double: scan the text into N x 10^P, take N as an 80-bit extended
// value, scale it by the table's powers of ten, round the result to a double.
#include "cell_value.h"

#include "cell_text_scan.h"
#include "extended_to_double.h"
#include "extended_value.h"
#include "power_of_ten_table.h"

namespace cfxstats {
namespace {

// N x 10^P for P not 0: N cut toward zero to 64 significant bits, then multiplied by
// one table entry for each non-zero octal digit of |P|, the lowest digit first.
ExtendedValue ScaleByPowerOfTen(ExtendedValue value, int32_t power) {
  value.mantissa = (value.mantissa >> kExtendedGuardBits) << kExtendedGuardBits;
  const auto& table = power < 0 ? kNegativePowersOfTen : kPositivePowersOfTen;
  uint32_t magnitude = static_cast<uint32_t>(power < 0 ? -power : power);
  for (int place = 0; magnitude != 0; ++place, magnitude >>= 3) {
    const int digit = static_cast<int>(magnitude & 7);
    if (digit == 0) continue;
    value = MultiplyExtended(value, table[PowerOfTenIndex(place, digit)]);
    // A zero or an infinity stays one: every later factor moves the same way.
    if (IsExtendedZero(value) || IsExtendedInfinite(value)) break;
  }
  return value;
}

}  // namespace

double ParseCellValue(const char* text) {
  const DecimalNumber number = ScanCellText(text);
  switch (number.kind) {
    case DecimalNumber::Kind::kZero:
      return SignedDouble(0, number.negative);
    case DecimalNumber::Kind::kInfinite:
      return SignedDouble(kDoubleInfinityBits, number.negative);
    case DecimalNumber::Kind::kFinite:
      break;
  }
  ExtendedValue value = ExtendedFromInteger(number.digits);
  if (number.power != 0) value = ScaleByPowerOfTen(value, number.power);
  return ExtendedToDouble(value, number.negative);
}

}  // namespace cfxstats
