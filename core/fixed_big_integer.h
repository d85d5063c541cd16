// Unsigned integer of fixed capacity, for the exact path of the decimal form: only the
// operations that path needs, schoolbook on 32-bit limbs, no allocation.
#pragma once

#include <stdint.h>

#include "core_assert.h"
#include "core_namespace.h"
#include "powers_of_ten_64.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Capacity in 32-bit limbs. The largest number the exact path builds is m x 10^s with
// m < 2^53 and s <= 342 (the scale that lifts the smallest subnormal, 4.9e-324, to 18
// digits), below 2^53 x 2^1137 = 2^1190; every other intermediate is smaller (m x 2^e
// with e <= 971 stays below 2^1024). 38 limbs hold 1216 bits; two spare limbs keep a
// carry in flight inside the array.
constexpr int kFixedBigIntegerLimbs = 40;

class FixedBigInteger {
 public:
  explicit FixedBigInteger(uint64_t value) {
    limbs_[0] = static_cast<uint32_t>(value);
    limbs_[1] = static_cast<uint32_t>(value >> 32);
    size_ = 2;
    Trim();
  }

  // this = this x factor.
  void MultiplyBySmall(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      uint64_t product = static_cast<uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) Push(static_cast<uint32_t>(carry));
  }

  // this = this x 2^bits.
  void ShiftLeft(int bits) {
    if (size_ == 0 || bits == 0) return;
    const int whole = bits / 32;
    const int part = bits % 32;
    CFX_ASSERT(size_ + whole + 1 <= kFixedBigIntegerLimbs);
    if (part != 0) {
      // The top limb's high bits move into a new limb above it.
      limbs_[size_] = 0;
      for (int i = size_; i > 0; --i) {
        limbs_[i] = (limbs_[i] << part) | (limbs_[i - 1] >> (32 - part));
      }
      limbs_[0] <<= part;
      ++size_;
    }
    if (whole != 0) {
      for (int i = size_; i-- > 0;) limbs_[i + whole] = limbs_[i];
      for (int i = 0; i < whole; ++i) limbs_[i] = 0;
      size_ += whole;
    }
    Trim();
  }

  // this = floor(this / 2^bits).
  void ShiftRight(int bits) {
    const int whole = bits / 32;
    const int part = bits % 32;
    if (whole >= size_) {
      size_ = 0;
      return;
    }
    for (int i = 0; i + whole < size_; ++i) limbs_[i] = limbs_[i + whole];
    size_ -= whole;
    if (part != 0) {
      for (int i = 0; i + 1 < size_; ++i) {
        limbs_[i] = (limbs_[i] >> part) | (limbs_[i + 1] << (32 - part));
      }
      limbs_[size_ - 1] >>= part;
    }
    Trim();
  }

  // this = floor(this / divisor); gives the remainder. divisor must not be 0.
  uint32_t DivideBySmall(uint32_t divisor) {
    uint64_t remainder = 0;
    for (int i = size_; i-- > 0;) {
      const uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    Trim();
    return static_cast<uint32_t>(remainder);
  }

  bool FitsIn64Bits() const { return size_ <= 2; }

  // The value; only meaningful when FitsIn64Bits().
  uint64_t Low64() const {
    const uint64_t low = size_ > 0 ? limbs_[0] : 0;
    const uint64_t high = size_ > 1 ? limbs_[1] : 0;
    return (high << 32) | low;
  }

 private:
  void Push(uint32_t limb) {
    CFX_ASSERT(size_ < kFixedBigIntegerLimbs);
    limbs_[size_++] = limb;
  }
  void Trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  uint32_t limbs_[kFixedBigIntegerLimbs] = {};  // least significant first; limbs_[0, size_) in use
  int size_ = 0;                                // no zero limb on top
};

// Powers of ten go in and out of the big integer nine digits at a time: 10^9 is the
// largest power of ten below 2^32.
inline constexpr int kDigitsPerStep = 9;

// 10^exponent for exponent from 0 to kDigitsPerStep, a 32-bit factor or divisor.
inline uint32_t SmallPowerOfTen(int exponent) {
  return static_cast<uint32_t>(kPowersOfTen[exponent]);
}

inline void MultiplyByPowerOfTen(FixedBigInteger& number, int exponent) {
  for (; exponent >= kDigitsPerStep; exponent -= kDigitsPerStep) {
    number.MultiplyBySmall(SmallPowerOfTen(kDigitsPerStep));
  }
  if (exponent > 0) number.MultiplyBySmall(SmallPowerOfTen(exponent));
}

// floor(floor(x / a) / b) = floor(x / (a b)) for positive integers a and b, so
// dividing in steps truncates exactly once.
inline void DivideByPowerOfTen(FixedBigInteger& number, int exponent) {
  for (; exponent >= kDigitsPerStep; exponent -= kDigitsPerStep) {
    number.DivideBySmall(SmallPowerOfTen(kDigitsPerStep));
  }
  if (exponent > 0) number.DivideBySmall(SmallPowerOfTen(exponent));
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
