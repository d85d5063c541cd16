/*
 * Sorts a 64-byte block into four masks, marking where quotes, the delimiter, CRs and LFs stand,
 * bit i for byte i. One of three bodies is compiled, for SSE2, AArch64 NEON or plain bytes, and
 * all must give the same masks. Each reads all 64 bytes whatever they hold and keeps no state
 * between calls.
 */
#include "csv_bytes.h"

#include <cstddef>

namespace cfxstandin {

#if defined(__SSE2__)
namespace {

// Bit i set when the i-th of the 16 bytes equals a's.
inline unsigned Matches(__m128i bytes, __m128i a) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, a)));
}

}  // namespace

ByteClasses ClassifyBlock(const char* block, char delimiter) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i delim = _mm_set1_epi8(delimiter);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  ByteClasses classes{0, 0, 0, 0};
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = bytes_detail::Load16(block + static_cast<std::ptrdiff_t>(16) * part);
    const int shift = 16 * part;
    // Widened before the shift, which reaches 48, more than a 32-bit value can take. A quote at
    // byte 37 is bit 5 of part 2, and shifted by 32 it becomes bit 37.
    classes.quotes |= static_cast<std::uint64_t>(Matches(bytes, quote)) << shift;
    classes.delimiters |= static_cast<std::uint64_t>(Matches(bytes, delim)) << shift;
    classes.crs |= static_cast<std::uint64_t>(Matches(bytes, cr)) << shift;
    classes.lfs |= static_cast<std::uint64_t>(Matches(bytes, lf)) << shift;
  }
  return classes;
}

#elif defined(__aarch64__) && defined(__ARM_NEON)
namespace {

std::uint64_t Matches(const uint8x16_t (&parts)[4], uint8x16_t a) {
  // Each compared byte becomes 0xFF or 0x00, the form BlockBits needs to pick one bit from each.
  const uint8x16_t hits[4] = {vceqq_u8(parts[0], a), vceqq_u8(parts[1], a), vceqq_u8(parts[2], a),
                              vceqq_u8(parts[3], a)};
  return bytes_detail::BlockBits(hits);
}

}  // namespace

ByteClasses ClassifyBlock(const char* block, char delimiter) {
  const uint8x16_t parts[4] = {bytes_detail::Load16(block), bytes_detail::Load16(block + 16),
                               bytes_detail::Load16(block + 32), bytes_detail::Load16(block + 48)};
  return ByteClasses{
      Matches(parts, bytes_detail::Splat('"')), Matches(parts, bytes_detail::Splat(delimiter)),
      Matches(parts, bytes_detail::Splat('\r')), Matches(parts, bytes_detail::Splat('\n'))};
}

#else  // a byte at a time where the vector unit is not known

ByteClasses ClassifyBlock(const char* block, char delimiter) {
  ByteClasses classes{0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const char c = block[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    // Separate tests, not an else chain: a delimiter equal to another class's byte sets both bits,
    // as in the vector bodies.
    if (c == '"') classes.quotes |= bit;
    if (c == delimiter) classes.delimiters |= bit;
    if (c == '\r') classes.crs |= bit;
    if (c == '\n') classes.lfs |= bit;
  }
  return classes;
}

#endif

}  // namespace cfxstandin
