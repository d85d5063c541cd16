// The CSV loader's byte searches, vector forms included, against their definitions: the
// classes of each of a block's 64 bytes (the scan's and the walk's), and the first end of a
// field or of an unquoted run from every start.
#include "csv_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace cfxtest {
namespace {

using cfxstandin::ByteClasses;
using cfxstandin::kScanPadding;

// Blocks of bytes drawn from those the searches tell apart, and bytes above 0x7F, which
// a signed comparison would misplace; the text ends with its NUL and the padding.
std::vector<char> RandomText(std::mt19937& random, std::size_t size) {
  const char kBytes[] = {'a', '1', ',', ';', '\t', '"', '\r', '\n', '\x80', '\xFF', '\0'};
  std::vector<char> text(size + kScanPadding, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // NULs rarely, so that most searches run over several 16-byte loads.
    const bool nul_allowed = random() % 8 == 0;
    text[i] = kBytes[random() % (nul_allowed ? 11 : 10)];
  }
  return text;
}

std::size_t FirstOf(const std::vector<char>& text, std::size_t from, const char* wanted,
                    std::size_t count) {
  for (std::size_t at = from;; ++at) {
    for (std::size_t k = 0; k < count; ++k) {
      if (text[at] == wanted[k] || text[at] == '\0') return at;
    }
  }
}

TEST(CsvBytesTest, EachByteOfABlockInItsClass) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    const std::vector<char> text = RandomText(random, 64);
    for (char delimiter : {',', ';', '\t'}) {
      ByteClasses want{0, 0, 0, 0};
      for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const char c = text[static_cast<std::size_t>(i)];
        if (c == '"') want.quotes |= bit;
        if (c == delimiter) want.delimiters |= bit;
        if (c == '\r') want.crs |= bit;
        if (c == '\n') want.lfs |= bit;
      }
      const ByteClasses got = cfxstandin::ClassifyBlock(text.data(), delimiter);
      EXPECT_EQ(got.quotes, want.quotes) << round;
      EXPECT_EQ(got.delimiters, want.delimiters) << round << " " << delimiter;
      EXPECT_EQ(got.crs, want.crs) << round;
      EXPECT_EQ(got.lfs, want.lfs) << round;
    }
    cfxstandin::BreakClasses breaks{0, 0, 0};
    for (int i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      const char c = text[static_cast<std::size_t>(i)];
      if (c == '"') breaks.quotes |= bit;
      if (c == '\0') breaks.nuls |= bit;
      if (c == '\r' || c == '\n' || c == '\0') breaks.breaks |= bit;
    }
    const cfxstandin::BreakClasses got = cfxstandin::ClassifyBreaks(text.data());
    EXPECT_EQ(got.quotes, breaks.quotes) << round;
    EXPECT_EQ(got.nuls, breaks.nuls) << round;
    EXPECT_EQ(got.breaks, breaks.breaks) << round;
  }
}

TEST(CsvBytesTest, EachSearchStopsAtTheFirstByteSought) {
  std::mt19937 random(12);
  for (int round = 0; round < 20; ++round) {
    std::vector<char> text = RandomText(random, 200);
    for (std::size_t from = 0; from < 200; ++from) {
      const char delimiter = ";,\t"[from % 3];
      const char unquoted_end[] = {delimiter, '\r', '\n'};
      const char delimiter_only[] = {delimiter};
      const char quote[] = {'"'};
      const char quote_or_line_end[] = {'"', '\r', '\n'};
      char* const start = text.data() + from;
      EXPECT_EQ(cfxstandin::FindUnquotedEnd(start, delimiter) - text.data(),
                static_cast<std::ptrdiff_t>(FirstOf(text, from, unquoted_end, 3)))
          << round << " " << from;
      EXPECT_EQ(cfxstandin::FindDelimiterOrNul(start, delimiter) - text.data(),
                static_cast<std::ptrdiff_t>(FirstOf(text, from, delimiter_only, 1)))
          << round << " " << from;
      EXPECT_EQ(cfxstandin::FindQuoteOrNul(start) - text.data(),
                static_cast<std::ptrdiff_t>(FirstOf(text, from, quote, 1)))
          << round << " " << from;
      EXPECT_EQ(cfxstandin::FindQuoteOrLineEnd(start) - text.data(),
                static_cast<std::ptrdiff_t>(FirstOf(text, from, quote_or_line_end, 3)))
          << round << " " << from;
    }
  }
}

}  // namespace
}  // namespace cfxtest
