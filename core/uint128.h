// The one 128-bit unsigned word under all wide arithmetic of the core, with its two
// primitive operations: the full product of two 64-bit words and the leading-zero
// count of a word. Each takes the fastest form the compiler offers:
//  - g++ and clang on 64-bit targets: the compiler's unsigned __int128 and
//    __builtin_clzll;
//  - g++ and clang on 32-bit targets: the word as two 64-bit halves, its product from
//    four 32 x 32-bit products (one instruction each there), and __builtin_clzll;
//  - the Windows compiler: _umul128 (x86-64) or __umulh (arm64) for the product and
//    _BitScanReverse64 for the count; on 32-bit x86, __emulu for the four 32 x 32-bit
//    products and _BitScanReverse on the halves;
//  - anything else: the two halves and plain arithmetic, for the count too.
// Defining CFX_PORTABLE_UINT128 selects the two halves and the four-product multiply,
// the form of 32-bit targets, for the whole core (core_namespace.h), so that it is built,
// tested and measured on every platform. The count keeps the compiler's instruction
// where there is one, as every 32-bit target has it; the plain count beside it is
// tested on its own.
#pragma once

#include <stdint.h>

#include "core_namespace.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#if defined(_M_X64) || defined(_M_ARM64)
#define CFX_MSVC_64 1
#elif defined(_M_IX86)
#define CFX_MSVC_32 1
#endif
#endif

#if !defined(CFX_PORTABLE_UINT128) && defined(__SIZEOF_INT128__)
#define CFX_UINT128_BUILTIN 1
#elif !defined(CFX_PORTABLE_UINT128) && defined(CFX_MSVC_64)
#define CFX_UINT128_MSVC_PRODUCT 1
#endif

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// The leading zero bits of each byte value, 8 for 0.
struct ByteLeadingZeros {
  uint8_t zeros[256];
  constexpr int operator[](uint64_t byte) const { return zeros[byte]; }
};

constexpr ByteLeadingZeros ByteLeadingZerosTable() {
  ByteLeadingZeros table{};
  for (int byte = 0; byte < 256; ++byte) {
    int zeros = 8;
    for (int rest = byte; rest != 0; rest >>= 1) --zeros;
    table.zeros[byte] = static_cast<uint8_t>(zeros);
  }
  return table;
}

inline constexpr ByteLeadingZeros kByteLeadingZeros = ByteLeadingZerosTable();

// Leading zero bits of a non-zero word in plain arithmetic, for compilers without an
// instruction for it. Three halving steps bring the top non-zero byte to the top, each
// shifting by its width or not at all, without a branch (the lengths of cell digits are
// as random as the column); the table counts the zeros of that byte.
constexpr int PlainLeadingZeros(uint64_t word) {
  const int by32 = static_cast<int>((word >> 32) == 0) << 5;
  word <<= by32;
  const int by16 = static_cast<int>((word >> 48) == 0) << 4;
  word <<= by16;
  const int by8 = static_cast<int>((word >> 56) == 0) << 3;
  word <<= by8;
  return by32 + by16 + by8 + kByteLeadingZeros[word >> 56];
}

// Leading zero bits of a non-zero word.
inline int CountLeadingZeros(uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_clzll(word);
#elif defined(CFX_MSVC_64)
  unsigned long top;
  _BitScanReverse64(&top, word);
  return 63 - static_cast<int>(top);
#elif defined(CFX_MSVC_32)
  unsigned long top;
  const auto high = static_cast<unsigned long>(word >> 32);
  if (high != 0) {
    _BitScanReverse(&top, high);
    return 31 - static_cast<int>(top);
  }
  _BitScanReverse(&top, static_cast<unsigned long>(word));
  return 63 - static_cast<int>(top);
#else
  return PlainLeadingZeros(word);
#endif
}

#if defined(CFX_UINT128_BUILTIN)

class Uint128 {
 public:
  constexpr Uint128() = default;
  // A word widens to the wide word implicitly, as integers do.
  // cppcheck-suppress noExplicitConstructor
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
  // A word widens to the wide word implicitly, as integers do.
  // cppcheck-suppress noExplicitConstructor
  constexpr Uint128(uint64_t low) : low_(low) {}  // NOLINT: a word widens implicitly
  constexpr Uint128(uint64_t high, uint64_t low) : high_(high), low_(low) {}

  // The full product of two words.
  static Uint128 Product(uint64_t a, uint64_t b) {
#if defined(CFX_UINT128_MSVC_PRODUCT) && defined(_M_X64)
    uint64_t high;
    const uint64_t low = _umul128(a, b, &high);
    return Uint128(high, low);
#elif defined(CFX_UINT128_MSVC_PRODUCT)
    return Uint128(__umulh(a, b), a * b);
#else
    // Four 32 x 32-bit products, which 32-bit targets have as one instruction each,
    // summed column by column. No sum overflows: each adds at most 2^32 - 1 to a product
    // of at most (2^32 - 1)^2, and (2^32 - 1)^2 + (2^32 - 1) < 2^64.
    const auto a_low = static_cast<uint32_t>(a), a_high = static_cast<uint32_t>(a >> 32);
    const auto b_low = static_cast<uint32_t>(b), b_high = static_cast<uint32_t>(b >> 32);
    const uint64_t low_low = WordProduct(a_low, b_low);
    const uint64_t high_low = WordProduct(a_high, b_low) + (low_low >> 32);
    const uint64_t middle = WordProduct(a_low, b_high) + (high_low & 0xffffffffu);
    return Uint128(WordProduct(a_high, b_high) + (high_low >> 32) + (middle >> 32),
                   (middle << 32) | (low_low & 0xffffffffu));
#endif
  }

  constexpr uint64_t High() const {
    return high_;
  }
  constexpr uint64_t Low() const {
    return low_;
  }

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
  friend bool operator==(Uint128 a, Uint128 b) {
    return a.high_ == b.high_ && a.low_ == b.low_;
  }
  friend bool operator!=(Uint128 a, Uint128 b) {
    return !(a == b);
  }
  friend bool operator<(Uint128 a, Uint128 b) {
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
  }

 private:
#if !defined(CFX_UINT128_MSVC_PRODUCT)
  static uint64_t WordProduct(uint32_t a, uint32_t b) {
#if defined(CFX_MSVC_32)
    return __emulu(a, b);
#else
    return static_cast<uint64_t>(a) * b;
#endif
  }
#endif

  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

#endif

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
