// Columns of cell texts for the parsing benchmarks. A corpus holds its texts back to
// back, each followed by its NUL, the way a server hands out cell texts; the lengths
// are kept beside them so that the parsers that need an end pointer get it for free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cfxtest {

// Number of cells in each synthetic corpus, and the least number of cells the
// file-based corpus is tiled to: large enough that the column does not sit in L1/L2
// and that no branch predictor learns it by heart.
constexpr std::size_t kCellsPerCorpus = 200000;

// Fixed seed of every generated corpus, so that all runs measure the same texts.
constexpr std::uint64_t kCorpusSeed = 20240611;

struct CellCorpus {
  std::vector<char> bytes;            // every text followed by its NUL
  std::vector<std::uint32_t> starts;  // offset of each text in bytes
  std::vector<std::uint32_t> lengths;
  std::size_t text_bytes = 0;  // sum of lengths, terminators not counted

  std::size_t size() const { return starts.size(); }
  const char* text(std::size_t i) const { return bytes.data() + starts[i]; }
};

// Appends one text (which must hold no NUL) to the corpus.
void AddCell(CellCorpus& corpus, const std::string& text);

// count prices with two decimals: "0.07", "1234.56"; integer parts of 1 to 5 digits.
// The same count gives the same texts on every call.
std::vector<std::string> MakePriceTexts(std::size_t count);
// kCellsPerCorpus prices, the first texts of MakePriceTexts.
CellCorpus MakePriceCorpus();
// Integer counts of 1 to 7 digits.
CellCorpus MakeCountCorpus();
// Scientific values: 1 to 17 significant digits, exponents from -300 to +300.
CellCorpus MakeScientificCorpus();
// Long texts of 20 to 40 digits with the point anywhere, or none.
CellCorpus MakeLongCorpus();
// The TEXT column (fourth field) of every *.txt file in directory, in a fixed shuffled
// order, repeated until the corpus has at least kCellsPerCorpus cells. Empty when the
// directory holds no such file.
CellCorpus LoadNumberStringsCorpus(const std::string& directory);

}  // namespace cfxtest
