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

// The bytes of the 64 at block that end or quote a record, as a walk over a checked
// text sees them: a NUL stands where a line break, a delimiter or a closing quote was.
struct BreakClasses {
  std::uint64_t quotes;
  std::uint64_t nuls;
  std::uint64_t breaks;  // CR, LF and NUL
};
inline BreakClasses ClassifyBreaks(const char* block);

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

// The first byte at or after p that is a quote, CR, LF or NUL: the end of a record's
// unquoted run.
inline const char* FindQuoteOrLineEnd(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (;; p += 16) {
    const __m128i bytes = bytes_detail::Load16(p);
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, cr)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    const unsigned mask = bytes_detail::Mask(hits);
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

inline BreakClasses ClassifyBreaks(const char* block) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  BreakClasses classes{0, 0, 0};
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = bytes_detail::Load16(block + static_cast<std::ptrdiff_t>(16) * part);
    const int shift = 16 * part;
    const unsigned nuls = bytes_detail::Mask(_mm_cmpeq_epi8(bytes, nul));
    const unsigned breaks =
        bytes_detail::Mask(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    classes.quotes |= static_cast<std::uint64_t>(bytes_detail::Mask(_mm_cmpeq_epi8(bytes, quote)))
                      << shift;
    classes.nuls |= static_cast<std::uint64_t>(nuls) << shift;
    classes.breaks |= static_cast<std::uint64_t>(breaks | nuls) << shift;
  }
  return classes;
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

// The 64 bits of four 16-byte comparisons (each byte 0x00 or 0xFF), bit i for byte i:
// each byte keeps its own bit of its group of 8, and three rounds of pairwise sums gather
// the groups, which share no bit, into the 8 bytes of the first lane.
inline std::uint64_t BlockBits(const uint8x16_t (&hits)[4]) {
  static constexpr std::uint8_t kBitOfByte[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                  1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bit = vld1q_u8(kBitOfByte);
  const uint8x16_t sums01 = vpaddq_u8(vandq_u8(hits[0], bit), vandq_u8(hits[1], bit));
  const uint8x16_t sums23 = vpaddq_u8(vandq_u8(hits[2], bit), vandq_u8(hits[3], bit));
  const uint8x16_t quads = vpaddq_u8(sums01, sums23);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quads, quads)), 0);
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

// The first byte at or after p that is a quote, CR, LF or NUL: the end of a record's
// unquoted run.
inline const char* FindQuoteOrLineEnd(const char* p) {
  const uint8x16_t quote = bytes_detail::Splat('"');
  const uint8x16_t cr = bytes_detail::Splat('\r');
  const uint8x16_t lf = bytes_detail::Splat('\n');
  for (;; p += 16) {
    const uint8x16_t bytes = bytes_detail::Load16(p);
    const uint8x16_t hits = vorrq_u8(vorrq_u8(vceqq_u8(bytes, quote), vceqq_u8(bytes, cr)),
                                     vorrq_u8(vceqq_u8(bytes, lf), vceqzq_u8(bytes)));
    const std::uint64_t nibbles = bytes_detail::Nibbles(hits);
    if (nibbles != 0) return p + bytes_detail::FirstHit(nibbles);
  }
}

inline BreakClasses ClassifyBreaks(const char* block) {
  const uint8x16_t parts[4] = {bytes_detail::Load16(block), bytes_detail::Load16(block + 16),
                               bytes_detail::Load16(block + 32), bytes_detail::Load16(block + 48)};
  const uint8x16_t quote = bytes_detail::Splat('"');
  const uint8x16_t cr = bytes_detail::Splat('\r');
  const uint8x16_t lf = bytes_detail::Splat('\n');
  uint8x16_t quotes[4];
  uint8x16_t nuls[4];
  uint8x16_t breaks[4];
  for (int part = 0; part < 4; ++part) {
    quotes[part] = vceqq_u8(parts[part], quote);
    nuls[part] = vceqzq_u8(parts[part]);
    breaks[part] =
        vorrq_u8(vorrq_u8(vceqq_u8(parts[part], cr), vceqq_u8(parts[part], lf)), nuls[part]);
  }
  return BreakClasses{bytes_detail::BlockBits(quotes), bytes_detail::BlockBits(nuls),
                      bytes_detail::BlockBits(breaks)};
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

inline const char* FindQuoteOrLineEnd(const char* p) {
  while (*p != '"' && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

inline BreakClasses ClassifyBreaks(const char* block) {
  BreakClasses classes{0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const char c = block[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '"') classes.quotes |= bit;
    if (c == '\0') classes.nuls |= bit;
    if (c == '\r' || c == '\n' || c == '\0') classes.breaks |= bit;
  }
  return classes;
}

#endif

}  // namespace cfxstandin
