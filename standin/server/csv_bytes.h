// The bytes that end or quote a CSV field, found many at a time.
//
// Every text these functions search is followed by kScanPadding readable bytes, the
// first of them a NUL: a search may then load whole blocks without ever reading past
// the text's buffer, and a search for a NUL always ends. The input holds no NUL of its
// own (the loader refuses it at the first one); the NULs the loader writes to end the
// cells' texts stand where a delimiter, a line break or a closing quote stood.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace cfxstandin {

inline constexpr std::size_t kScanPadding = 64;

// One bit per byte of the 64 bytes at block, bit i for block[i].
struct ByteClasses {
  std::uint64_t quotes;
  std::uint64_t delimiters;
  std::uint64_t crs;
  std::uint64_t lfs;
};
ByteClasses ClassifyBlock(const char* block, char delimiter);

// The searches below are inline: they run once per cell, mostly over a few bytes,
// where a call would cost as much as the search.
#if defined(__SSE2__)

namespace bytes_detail {

inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline unsigned Mask(__m128i hits) {
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

}  // namespace bytes_detail

// The first byte at or after p that is the delimiter, CR, LF or NUL: the end of an
// unquoted field.
inline char* FindUnquotedEnd(char* p, char delimiter) {
  const __m128i delim = _mm_set1_epi8(delimiter);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (;; p += 16) {
    const __m128i bytes = bytes_detail::Load16(p);
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, delim), _mm_cmpeq_epi8(bytes, cr)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    const unsigned mask = bytes_detail::Mask(hits);
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

// The first byte at or after p that is the delimiter or NUL.
inline const char* FindDelimiterOrNul(const char* p, char delimiter) {
  const __m128i delim = _mm_set1_epi8(delimiter);
  for (;; p += 16) {
    const __m128i bytes = bytes_detail::Load16(p);
    const unsigned mask = bytes_detail::Mask(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, delim), _mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

// The first byte at or after p that is a quote or NUL.
inline const char* FindQuoteOrNul(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  for (;; p += 16) {
    const __m128i bytes = bytes_detail::Load16(p);
    const unsigned mask = bytes_detail::Mask(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

#elif defined(__aarch64__) && defined(__ARM_NEON)

namespace bytes_detail {

inline uint8x16_t Load16(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}

inline uint8x16_t Splat(char c) {
  return vdupq_n_u8(static_cast<std::uint8_t>(c));
}

// Four bits for each of the 16 bytes of hits (each 0x00 or 0xFF), bits 4i to 4i+3 for
// byte i: each 16-bit lane shifted right by 4 and narrowed keeps the high half of its
// low byte and the low half of its high byte. The first hit is at ctz / 4.
inline std::uint64_t Nibbles(uint8x16_t hits) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
}

inline std::size_t FirstHit(std::uint64_t nibbles) {
  return static_cast<std::size_t>(__builtin_ctzll(nibbles)) / 4;
}

}  // namespace bytes_detail

inline char* FindUnquotedEnd(char* p, char delimiter) {
  const uint8x16_t delim = bytes_detail::Splat(delimiter);
  const uint8x16_t cr = bytes_detail::Splat('\r');
  const uint8x16_t lf = bytes_detail::Splat('\n');
  for (;; p += 16) {
    const uint8x16_t bytes = bytes_detail::Load16(p);
    const uint8x16_t hits = vorrq_u8(vorrq_u8(vceqq_u8(bytes, delim), vceqq_u8(bytes, cr)),
                                     vorrq_u8(vceqq_u8(bytes, lf), vceqzq_u8(bytes)));
    const std::uint64_t nibbles = bytes_detail::Nibbles(hits);
    if (nibbles != 0) return p + bytes_detail::FirstHit(nibbles);
  }
}

inline const char* FindDelimiterOrNul(const char* p, char delimiter) {
  const uint8x16_t delim = bytes_detail::Splat(delimiter);
  for (;; p += 16) {
    const uint8x16_t bytes = bytes_detail::Load16(p);
    const std::uint64_t nibbles =
        bytes_detail::Nibbles(vorrq_u8(vceqq_u8(bytes, delim), vceqzq_u8(bytes)));
    if (nibbles != 0) return p + bytes_detail::FirstHit(nibbles);
  }
}

inline const char* FindQuoteOrNul(const char* p) {
  const uint8x16_t quote = bytes_detail::Splat('"');
  for (;; p += 16) {
    const uint8x16_t bytes = bytes_detail::Load16(p);
    const std::uint64_t nibbles =
        bytes_detail::Nibbles(vorrq_u8(vceqq_u8(bytes, quote), vceqzq_u8(bytes)));
    if (nibbles != 0) return p + bytes_detail::FirstHit(nibbles);
  }
}

#else  // a byte at a time where the vector unit is not known

inline char* FindUnquotedEnd(char* p, char delimiter) {
  while (*p != delimiter && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

inline const char* FindDelimiterOrNul(const char* p, char delimiter) {
  while (*p != delimiter && *p != '\0') ++p;
  return p;
}

inline const char* FindQuoteOrNul(const char* p) {
  while (*p != '"' && *p != '\0') ++p;
  return p;
}

#endif

}  // namespace cfxstandin
