// Unsigned 128-bit word for the mantissa arithmetic of cell parsing: the compiler's
// own 128-bit integer where it has one, two 64-bit halves everywhere else (the
// Windows compiler). Defining CFX_PORTABLE_UINT128 forces the halves, so that the
// portable code is built and tested on every platform.
#pragma once

#include <cstdint>

#include "wide_integer.h"

#if defined(__SIZEOF_INT128__) && !defined(CFX_PORTABLE_UINT128)
#define CFX_NATIVE_UINT128 1
#endif

namespace cfxstats {

// Number of leading zero bits of a non-zero word.
inline int CountLeadingZeros64(uint64_t word) {
#if defined(CFX_PORTABLE_UINT128)
  return LeadingZerosPortable(word);
#else
  return LeadingZeros(word);
#endif
}

#if CFX_NATIVE_UINT128

class Uint128 {
 public:
  constexpr Uint128() = default;
  constexpr Uint128(uint64_t low) : value_(low) {}  // NOLINT: a word widens implicitly
  constexpr Uint128(uint64_t high, uint64_t low) : value_(static_cast<Native>(high) << 64 | low) {}

  // The full product of two words.
  static Uint128 Product(uint64_t a, uint64_t b) { return FromNative(static_cast<Native>(a) * b); }

  constexpr uint64_t High() const { return static_cast<uint64_t>(value_ >> 64); }
  constexpr uint64_t Low() const { return static_cast<uint64_t>(value_); }

  friend Uint128 operator+(Uint128 a, Uint128 b) { return FromNative(a.value_ + b.value_); }
  friend Uint128 operator-(Uint128 a, Uint128 b) { return FromNative(a.value_ - b.value_); }
  // Shifts by 0 to 127 places.
  friend Uint128 operator<<(Uint128 a, int places) { return FromNative(a.value_ << places); }
  friend Uint128 operator>>(Uint128 a, int places) { return FromNative(a.value_ >> places); }
  friend bool operator==(Uint128 a, Uint128 b) { return a.value_ == b.value_; }
  friend bool operator!=(Uint128 a, Uint128 b) { return a.value_ != b.value_; }
  friend bool operator<(Uint128 a, Uint128 b) { return a.value_ < b.value_; }

 private:
  __extension__ typedef unsigned __int128 Native;
  static Uint128 FromNative(Native value) {
    Uint128 word;
    word.value_ = value;
    return word;
  }
  Native value_ = 0;
};

#else

class Uint128 {
 public:
  constexpr Uint128() = default;
  constexpr Uint128(uint64_t low) : low_(low) {}  // NOLINT: a word widens implicitly
  constexpr Uint128(uint64_t high, uint64_t low) : high_(high), low_(low) {}

  // The full product of two words, from four 32 x 32-bit products.
  static Uint128 Product(uint64_t a, uint64_t b) {
    const Bits128 product = MultiplyWidePortable(a, b);
    return Uint128(product.high, product.low);
  }

  constexpr uint64_t High() const { return high_; }
  constexpr uint64_t Low() const { return low_; }

  friend Uint128 operator+(Uint128 a, Uint128 b) {
    const uint64_t low = a.low_ + b.low_;
    return Uint128(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
  }
  friend Uint128 operator-(Uint128 a, Uint128 b) {
    return Uint128(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
  }
  // Shifts by 0 to 127 places.
  friend Uint128 operator<<(Uint128 a, int places) {
    if (places == 0) return a;
    if (places >= 64) return Uint128(a.low_ << (places - 64), 0);
    return Uint128((a.high_ << places) | (a.low_ >> (64 - places)), a.low_ << places);
  }
  friend Uint128 operator>>(Uint128 a, int places) {
    if (places == 0) return a;
    if (places >= 64) return Uint128(0, a.high_ >> (places - 64));
    return Uint128(a.high_ >> places, (a.low_ >> places) | (a.high_ << (64 - places)));
  }
  friend bool operator==(Uint128 a, Uint128 b) { return a.high_ == b.high_ && a.low_ == b.low_; }
  friend bool operator!=(Uint128 a, Uint128 b) { return !(a == b); }
  friend bool operator<(Uint128 a, Uint128 b) {
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
  }

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

#endif

}  // namespace cfxstats
