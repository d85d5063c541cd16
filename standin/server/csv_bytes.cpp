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
    classes.quotes |= static_cast<std::uint64_t>(Matches(bytes, quote)) << shift;
    classes.delimiters |= static_cast<std::uint64_t>(Matches(bytes, delim)) << shift;
    classes.crs |= static_cast<std::uint64_t>(Matches(bytes, cr)) << shift;
    classes.lfs |= static_cast<std::uint64_t>(Matches(bytes, lf)) << shift;
  }
  return classes;
}

#elif defined(__aarch64__) && defined(__ARM_NEON)
namespace {

// The 64 bits of four 16-byte comparisons (each byte 0x00 or 0xFF), bit i for byte i:
// each byte keeps its own bit of its group of 8, and three rounds of pairwise sums gather
// the groups, which share no bit, into the 8 bytes of the first lane.
std::uint64_t BlockBits(uint8x16_t part0, uint8x16_t part1, uint8x16_t part2, uint8x16_t part3) {
  static const std::uint8_t kBitOfByte[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                              1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bit = vld1q_u8(kBitOfByte);
  const uint8x16_t sums01 = vpaddq_u8(vandq_u8(part0, bit), vandq_u8(part1, bit));
  const uint8x16_t sums23 = vpaddq_u8(vandq_u8(part2, bit), vandq_u8(part3, bit));
  const uint8x16_t quads = vpaddq_u8(sums01, sums23);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quads, quads)), 0);
}

std::uint64_t Matches(const uint8x16_t (&parts)[4], uint8x16_t a) {
  return BlockBits(vceqq_u8(parts[0], a), vceqq_u8(parts[1], a), vceqq_u8(parts[2], a),
                   vceqq_u8(parts[3], a));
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
    if (c == '"') classes.quotes |= bit;
    if (c == delimiter) classes.delimiters |= bit;
    if (c == '\r') classes.crs |= bit;
    if (c == '\n') classes.lfs |= bit;
  }
  return classes;
}

#endif

}  // namespace cfxstandin
