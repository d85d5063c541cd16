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

// The first byte at or after p that is the delimiter, CR, LF or NUL: the end of an
// unquoted field.
char* FindUnquotedEnd(char* p, char delimiter);
// The first byte at or after p that is the delimiter or NUL.
const char* FindDelimiterOrNul(const char* p, char delimiter);
// The first byte at or after p that is a quote or NUL.
const char* FindQuoteOrNul(const char* p);

}  // namespace cfxstandin
