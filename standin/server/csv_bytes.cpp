#include "csv_bytes.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cfxstandin {

#if defined(__SSE2__)
namespace {

// Bit i set when p[i] equals one of the bytes, for the 16 bytes at p.
inline unsigned Matches(__m128i bytes, __m128i a) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, a)));
}

inline __m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

ByteClasses ClassifyBlock(const char* block, char delimiter) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i delim = _mm_set1_epi8(delimiter);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  ByteClasses classes{0, 0, 0, 0};
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = Load(block + static_cast<std::ptrdiff_t>(16) * part);
    const int shift = 16 * part;
    classes.quotes |= static_cast<std::uint64_t>(Matches(bytes, quote)) << shift;
    classes.delimiters |= static_cast<std::uint64_t>(Matches(bytes, delim)) << shift;
    classes.crs |= static_cast<std::uint64_t>(Matches(bytes, cr)) << shift;
    classes.lfs |= static_cast<std::uint64_t>(Matches(bytes, lf)) << shift;
  }
  return classes;
}

char* FindUnquotedEnd(char* p, char delimiter) {
  const __m128i delim = _mm_set1_epi8(delimiter);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  for (;; p += 16) {
    const __m128i bytes = Load(p);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, delim), _mm_cmpeq_epi8(bytes, cr)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, nul)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

const char* FindDelimiterOrNul(const char* p, char delimiter) {
  const __m128i delim = _mm_set1_epi8(delimiter);
  const __m128i nul = _mm_setzero_si128();
  for (;; p += 16) {
    const __m128i bytes = Load(p);
    const unsigned mask = Matches(bytes, delim) | Matches(bytes, nul);
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

const char* FindQuoteOrNul(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i nul = _mm_setzero_si128();
  for (;; p += 16) {
    const __m128i bytes = Load(p);
    const unsigned mask = Matches(bytes, quote) | Matches(bytes, nul);
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

#else  // a byte at a time where the vector unit is not known

ByteClasses ClassifyBlock(const char* block, char delimiter) {
  ByteClasses classes{0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const char c = block[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '"') classes.quotes |= bit;
    if (c == delimiter) classes.delimiters |= bit;
    if (c == '\r') classes.crs |= bit;
    if (c == '\n') classes.lfs |= bit;
  }
  return classes;
}

char* FindUnquotedEnd(char* p, char delimiter) {
  while (*p != delimiter && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

const char* FindDelimiterOrNul(const char* p, char delimiter) {
  while (*p != delimiter && *p != '\0') ++p;
  return p;
}

const char* FindQuoteOrNul(const char* p) {
  while (*p != '"' && *p != '\0') ++p;
  return p;
}

#endif

}  // namespace cfxstandin
