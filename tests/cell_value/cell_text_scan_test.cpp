// The scan stage alone: text to sign, N and P, on both of its ways (one word for at
// most 19 significant digits, the long way beyond: the cases straddle 19 and 20 digits).
// A fault here would otherwise show only as a wrong double, far from its cause.
#include "cell_text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/big_unsigned.h"

namespace cfxtest {
namespace {

struct Scanned {
  bool negative;
  std::string digits;  // N in decimal
  int32_t power;       // P
};

bool operator==(const Scanned& a, const Scanned& b) {
  return a.negative == b.negative && a.digits == b.digits && a.power == b.power;
}

std::ostream& operator<<(std::ostream& out, const Scanned& s) {
  return out << (s.negative ? "-" : "+") << s.digits << " x 10^" << s.power;
}

std::string Decimal(cfxstats::Uint128 value) {
  return ((BigUnsigned(value.High()) << 64) + BigUnsigned(value.Low())).ToDecimal();
}

// The scan and steps 3.5 and 3.6 after it: the rule's N and P.
Scanned Scan(const std::string& text) {
  const cfxstats::DecimalNumber number = cfxstats::RuleNumber(cfxstats::ScanCellText(text.c_str()));
  return Scanned{number.negative, Decimal(number.digits), number.power};
}

struct ScanCase {
  std::string text;
  Scanned expected;
};

const std::string kZeros5000(5000, '0');
constexpr int32_t kOut = cfxstats::kOutOfRangePower;

TEST(CellTextScan, SignDigitsAndPower) {
  const std::vector<ScanCase> cases = {
      {"42", {false, "42", 0}},
      {"  -17.25", {true, "1725", -2}},
      {"+.5e-2", {false, "5", -3}},
      {"12abc", {false, "12", 0}},
      {"1-2", {false, "1", 0}},
      // Trailing zeros leave N for P on both ways (step 3.6).
      {"1200", {false, "12", 2}},
      {"1.2300", {false, "123", -2}},
      {"120.0e-3", {false, "12", -2}},
      // 19, 20, 24, 25 and 26 significant digits.
      {"1234567890123456789", {false, "1234567890123456789", 0}},
      {"123456789.0123456789", {false, "1234567890123456789", -10}},
      {"12345678901234567891", {false, "12345678901234567891", 0}},
      {"12345678901234567890", {false, "1234567890123456789", 1}},
      {"0.12345678901234567890", {false, "1234567890123456789", -19}},
      {"123456789012345678901234", {false, "123456789012345678901234", 0}},
      {"123456789012345678901.234", {false, "123456789012345678901234", -3}},
      // The 25th digit is dropped; below 5 it leaves the 24, at 5 or more it adds one.
      {"1234567890123456789012344", {false, "123456789012345678901234", 1}},
      {"1234567890123456789012345", {false, "123456789012345678901235", 1}},
      {"9999999999999999999999995", {false, "1000000000000000000000000", 1}},
      {"1000000000000000000000001", {false, "1", 24}},
      // Trailing zeros of kept digits above 2^64 go too; those of a rounding stay.
      {"123456789012345678901230", {false, "12345678901234567890123", 1}},
      {"123456789012345678900000.4", {false, "1234567890123456789", 5}},
      {"1234567890123456789012399", {false, "123456789012345678901240", 1}},
      {"1000000000000000000000005", {false, "100000000000000000000001", 1}},
      // Only the 25th digit rounds: the 26th is not looked at, and only moves P when it
      // stands before the point.
      {"12345678901234567890123449", {false, "123456789012345678901234", 2}},
      {"1234567890123456789012.3456", {false, "123456789012345678901235", -2}},
      {"1234567890123456789012.3449", {false, "123456789012345678901234", -2}},
      {"-12345678901234567890123456789012345", {true, "123456789012345678901235", 11}},
      {"1" + kZeros5000, {false, "1", 5000}},
      {"1" + kZeros5000 + ".5", {false, "1", 5000}},
      // Zeros after the point, before the first significant digit, lower P and are
      // never counted as digits.
      {"0.000123", {false, "123", -6}},
      {"-0.0001234567890123456789", {true, "1234567890123456789", -22}},
      {"0.000000000012345678901234567890123", {false, "12345678901234567890123", -33}},
      {"0.000000000000000000000000000001e30", {false, "1", 0}},
      {"0." + kZeros5000 + "1", {false, "1", -5001}},
      {"0000000000000000000001234567890123456789", {false, "1234567890123456789", 0}},
      // Zeros keep the sign read; no digit at all is +0 whatever the sign.
      {"0.000", {false, "0", 0}},
      {"-0", {true, "0", 0}},
      {"-0.0e-7", {true, "0", 0}},
      {"-", {false, "0", 0}},
      {"-.e5", {false, "0", 0}},
      {"abc", {false, "0", 0}},
      // The written exponent: every exponent letter, and no exponent without a digit.
      {"2.5E3", {false, "25", 2}},
      {"2.5d3", {false, "25", 2}},
      {"2.5D-1", {false, "25", -2}},
      {"1e05", {false, "1", 5}},
      {"1e+-5", {false, "1", 0}},
      {"1ex", {false, "1", 0}},
      // The exponent saturates past 5200, and a saturated exponent puts P out of range
      // whatever the mantissa's scale, even once trailing zeros have raised it.
      {"1e5200", {false, "1", 5200}},
      {"1e-5200", {false, "1", -5200}},
      {"1.5e5200", {false, "15", 5199}},
      {"1E5201x", {false, "1", kOut}},
      {"-1e99999999999", {true, "1", kOut}},
      {"1e-99999999999", {false, "1", -kOut}},
      {"0.001e5201", {false, "1", kOut}},
      {"1000e-5201", {false, "1", -kOut + 3}},
      {"12345678901234567890123456e5201", {false, "123456789012345678901235", kOut}},
      {"1e" + kZeros5000 + "7", {false, "1", 7}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(Scan(c.text), c.expected) << (c.text.size() < 60 ? c.text : c.text.substr(0, 60));
  }
}

// The record itself, before steps 3.5 and 3.6: the first 24 significant digits as
// written, trailing zeros included, their power and the 25th digit.
TEST(CellTextScan, KeptDigitsAsWritten) {
  struct RecordCase {
    std::string text;
    std::string digits;
    int32_t power;
    uint32_t next_digit;
  };
  const std::vector<RecordCase> cases = {
      {"1200", "1200", 0, 0},
      {"1.2300e2", "12300", -2, 0},
      {"12345678901234567890", "12345678901234567890", 0, 0},
      {"123456789012345678901230", "123456789012345678901230", 0, 0},
      {"1234567890123456789012399", "123456789012345678901239", 1, 9},
      {"0.0000000000000000000000001000000000000000000000004", "100000000000000000000000", -48, 4},
  };
  for (const RecordCase& c : cases) {
    const cfxstats::ScannedNumber scanned = cfxstats::ScanCellText(c.text.c_str());
    EXPECT_EQ(Decimal(scanned.digits), c.digits) << c.text;
    EXPECT_EQ(scanned.power, c.power) << c.text;
    EXPECT_EQ(scanned.next_digit, c.next_digit) << c.text;
  }
}

}  // namespace
}  // namespace cfxtest
