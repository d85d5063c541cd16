// Arbitrary-precision unsigned integer for the tests' exact models. Deliberately
// plain: schoolbook operations on 32-bit limbs, no shortcut worth doubting. Slow,
// and obviously right; nothing in the shipped code uses it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cfxtest {

// Stores a number as a vector of 32-bit limbs without zero limbs on top, so each value has a
// single form and zero is the empty vector. Compare, BitLength and IsZero rely on that form, which
// is why code that builds limbs directly trims its result before returning it. Arithmetic returns
// new values and leaves its operands unchanged. DivMod is built from the shift, comparison and
// subtraction here, and ToDecimal from repeated DivModSmall.
class BigUnsigned {
 public:
  BigUnsigned() = default;
  BigUnsigned(uint64_t value) {  // NOLINT: implicit on purpose, for readable models
    // Zero never enters the loop and so gets the empty vector; 2^32 becomes the limbs {0, 1}.
    while (value != 0) {
      limbs_.push_back(static_cast<uint32_t>(value));
      value >>= 32;
    }
  }

  static BigUnsigned FromDecimal(const std::string& digits) {
    BigUnsigned result;
    for (char c : digits) {
      if (c < '0' || c > '9') throw std::invalid_argument("not a decimal digit");
      // "409" builds up as 4, 40, 409. Leading zeros leave the result at zero, and an empty string
      // gives zero.
      result = result * 10u + static_cast<uint64_t>(c - '0');
    }
    return result;
  }

  static BigUnsigned Power(uint64_t base, unsigned exponent) {
    BigUnsigned result(1), factor(base);
    // Square-and-multiply: factor holds base^(2^k) at bit k of the exponent. For exponent 5,
    // binary 101, the result takes base and then base^4. Exponent 0 gives 1, even for base 0.
    while (exponent != 0) {
      if (exponent & 1u) result = result * factor;
      factor = factor * factor;
      exponent >>= 1;
    }
    return result;
  }

  static BigUnsigned PowerOfTwo(unsigned exponent) { return BigUnsigned(1) << exponent; }

  bool IsZero() const { return limbs_.empty(); }

  // Number of significant bits; 0 for zero.
  unsigned BitLength() const {
    if (limbs_.empty()) return 0;
    // Limbs below the top one count in full, and the loop adds the top limb's own bits: {0, 1}
    // gives 32 + 1 = 33.
    unsigned bits = 32 * static_cast<unsigned>(limbs_.size() - 1);
    for (uint32_t top = limbs_.back(); top != 0; top >>= 1) ++bits;
    return bits;
  }

  bool Bit(unsigned index) const {
    size_t limb = index / 32;
    // Bits above the top limb read as 0, so any index is allowed.
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

  // The low 64 bits.
  uint64_t Low64() const {
    uint64_t low = limbs_.empty() ? 0 : limbs_[0];
    if (limbs_.size() > 1) low |= static_cast<uint64_t>(limbs_[1]) << 32;
    return low;
  }

  // The bits from index `from` upward, as a BigUnsigned (a right shift).
  BigUnsigned BitsFrom(unsigned from) const { return *this >> from; }

  // The value modulo 2^bits.
  BigUnsigned LowBits(unsigned bits) const {
    BigUnsigned result;
    size_t whole = bits / 32;
    result.limbs_.assign(limbs_.begin(), limbs_.begin() + std::min(whole, limbs_.size()));
    if (whole < limbs_.size() && bits % 32 != 0) {
      // For bits = 40, limb 0 is kept whole and limb 1 is masked to its low 8 bits.
      result.limbs_.push_back(limbs_[whole] & ((uint32_t{1} << (bits % 32)) - 1));
    }
    // The kept limbs can be zero even when the value is not, as for the low 32 bits of 2^32.
    result.Trim();
    return result;
  }

  friend int Compare(const BigUnsigned& a, const BigUnsigned& b) {
    // More limbs means a larger number only because the top limb is never zero.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  friend bool operator==(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) == 0; }
  friend bool operator!=(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) != 0; }
  friend bool operator<(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) < 0; }
  friend bool operator>(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) > 0; }
  friend bool operator<=(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) <= 0; }
  friend bool operator>=(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) >= 0; }

  friend BigUnsigned operator+(const BigUnsigned& a, const BigUnsigned& b) {
    BigUnsigned sum;
    uint64_t carry = 0;
    // A carry left after the longer operand runs one more round: 0xFFFFFFFF + 1 gives {0, 1}.
    for (size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()) || carry != 0; ++i) {
      uint64_t digit = carry + a.LimbAt(i) + b.LimbAt(i);
      sum.limbs_.push_back(static_cast<uint32_t>(digit));
      carry = digit >> 32;
    }
    sum.Trim();
    return sum;
  }

  // a - b; requires a >= b.
  friend BigUnsigned operator-(const BigUnsigned& a, const BigUnsigned& b) {
    if (a < b) throw std::underflow_error("BigUnsigned subtraction below zero");
    BigUnsigned difference;
    int64_t borrow = 0;
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      // Signed 64-bit arithmetic lets the digit go negative. In {0, 1} - {1}, limb 0 gives -1,
      // stored as 0xFFFFFFFF with a borrow, and limb 1 becomes 0 and is trimmed.
      int64_t digit = static_cast<int64_t>(a.limbs_[i]) - b.LimbAt(i) - borrow;
      borrow = digit < 0 ? 1 : 0;
      difference.limbs_.push_back(static_cast<uint32_t>(digit + (borrow << 32)));
    }
    difference.Trim();
    return difference;
  }

  friend BigUnsigned operator*(const BigUnsigned& a, const BigUnsigned& b) {
    if (a.IsZero() || b.IsZero()) return BigUnsigned();
    BigUnsigned product;
    product.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < b.limbs_.size(); ++j) {
        // This cannot overflow: (2^32 - 1)^2 + 2 x (2^32 - 1) is exactly 2^64 - 1.
        uint64_t digit = static_cast<uint64_t>(a.limbs_[i]) * b.limbs_[j] + product.limbs_[i + j] + carry;
        product.limbs_[i + j] = static_cast<uint32_t>(digit);
        carry = digit >> 32;
      }
      // Earlier rows end one limb lower, so this slot is still zero and plain assignment loses
      // nothing.
      product.limbs_[i + b.limbs_.size()] = static_cast<uint32_t>(carry);
    }
    product.Trim();
    return product;
  }

  friend BigUnsigned operator<<(const BigUnsigned& a, unsigned shift) {
    if (a.IsZero()) return a;
    BigUnsigned result;
    result.limbs_.assign(shift / 32, 0);
    unsigned bits = shift % 32;
    uint32_t carry = 0;
    for (uint32_t limb : a.limbs_) {
      // A shift by a multiple of 32 is handled apart, because the carry would need a 32-bit shift
      // of a 32-bit limb, which is undefined.
      result.limbs_.push_back(bits == 0 ? limb : (limb << bits) | carry);
      carry = bits == 0 ? 0 : limb >> (32 - bits);
    }
    if (carry != 0) result.limbs_.push_back(carry);
    result.Trim();
    return result;
  }

  friend BigUnsigned operator>>(const BigUnsigned& a, unsigned shift) {
    size_t whole = shift / 32;
    if (whole >= a.limbs_.size()) return BigUnsigned();
    unsigned bits = shift % 32;
    BigUnsigned result;
    for (size_t i = whole; i < a.limbs_.size(); ++i) {
      uint32_t low = a.limbs_[i] >> bits;
      // The next limb's low bits fill the top of this one; bits == 0 is excluded to avoid an
      // undefined shift by 32.
      uint32_t high = (bits != 0 && i + 1 < a.limbs_.size()) ? a.limbs_[i + 1] << (32 - bits) : 0;
      result.limbs_.push_back(low | high);
    }
    result.Trim();
    return result;
  }

  // Quotient and remainder of a / b, by binary long division; b must not be zero.
  friend std::pair<BigUnsigned, BigUnsigned> DivMod(const BigUnsigned& a, const BigUnsigned& b) {
    if (b.IsZero()) throw std::domain_error("BigUnsigned division by zero");
    if (a < b) return {BigUnsigned(), a};
    BigUnsigned quotient, remainder;
    for (unsigned i = a.BitLength(); i-- > 0;) {
      remainder = remainder << 1;
      if (a.Bit(i)) remainder = remainder + BigUnsigned(1);
      // The remainder was below b before doubling, so it is now at most 2b - 1 and one subtraction
      // is enough. For 13 / 3 only bit 2 of the quotient is set, leaving 4 remainder 1.
      if (remainder >= b) {
        remainder = remainder - b;
        quotient = quotient + (BigUnsigned(1) << i);
      }
    }
    return {quotient, remainder};
  }

  // Quotient and remainder by a small divisor, one limb at a time.
  std::pair<BigUnsigned, uint32_t> DivModSmall(uint32_t divisor) const {
    BigUnsigned quotient;
    quotient.limbs_.assign(limbs_.size(), 0);
    uint64_t remainder = 0;
    for (size_t i = limbs_.size(); i-- > 0;) {
      uint64_t current = (remainder << 32) | limbs_[i];
      // The remainder carried down is below the divisor, so the quotient digit fits in 32 bits.
      quotient.limbs_[i] = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    quotient.Trim();
    return {quotient, static_cast<uint32_t>(remainder)};
  }

  std::string ToDecimal() const {
    if (IsZero()) return "0";
    std::string digits;
    BigUnsigned rest = *this;
    while (!rest.IsZero()) {
      auto [quotient, remainder] = rest.DivModSmall(10);
      // Digits come out lowest first, hence the reversal at the end.
      digits.push_back(static_cast<char>('0' + remainder));
      rest = quotient;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
  }

 private:
  // Reading zeros above the top limb lets addition and subtraction walk operands of different
  // lengths together.
  uint32_t LimbAt(size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<uint32_t> limbs_;  // least significant first, no zero limb on top
};

}  // namespace cfxtest
