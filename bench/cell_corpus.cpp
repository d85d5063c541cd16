/*
 * Builds columns of number texts, either random ones from a fixed seed or ones read from files,
 * and packs them through AddCell. Each synthetic corpus hands a text maker to MakeCorpus, which
 * starts a new generator, so no corpus depends on which others were built before it. Within a
 * corpus all texts draw from one generator, so an added or dropped draw changes the texts that
 * follow.
 */
#include "cell_corpus.h"

#include <algorithm>
#include <random>

#include "support/number_strings.h"

namespace cfxtest {
namespace {

using Random = std::mt19937_64;

int UniformInt(Random& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

char RandomDigit(Random& random) {
  return static_cast<char>('0' + UniformInt(random, 0, 9));
}

// count random digits, the first of them not 0 when leading is true.
std::string RandomDigits(Random& random, int count, bool leading) {
  std::string digits;
  for (int i = 0; i < count; ++i) {
    digits += (i == 0 && leading) ? static_cast<char>('0' + UniformInt(random, 1, 9))
                                  : RandomDigit(random);
  }
  return digits;
}

std::string MakePriceText(Random& random) {
  int integer_digits = UniformInt(random, 1, 5);
  // A one-digit integer part may be 0 ("0.07"); longer ones start with 1 to 9.
  return RandomDigits(random, integer_digits, integer_digits > 1) + "." +
         RandomDigits(random, 2, false);
}

template <typename MakeText>
CellCorpus MakeCorpus(MakeText make_text) {
  Random random(kCorpusSeed);
  CellCorpus corpus;
  for (std::size_t i = 0; i < kCellsPerCorpus; ++i) AddCell(corpus, make_text(random));
  return corpus;
}

}  // namespace

// The start is taken before the bytes grow. Adding "12" and then "3.4" to an empty corpus gives
// starts 0 and 3, lengths 2 and 3, 7 bytes and text_bytes 5. Offsets have 32 bits, so the bytes
// must stay below 4 GiB.
void AddCell(CellCorpus& corpus, const std::string& text) {
  corpus.starts.push_back(static_cast<std::uint32_t>(corpus.bytes.size()));
  corpus.lengths.push_back(static_cast<std::uint32_t>(text.size()));
  corpus.bytes.insert(corpus.bytes.end(), text.begin(), text.end());
  corpus.bytes.push_back('\0');
  corpus.text_bytes += text.size();
}

// A larger count only extends the list; the earlier texts stay the same.
std::vector<std::string> MakePriceTexts(std::size_t count) {
  Random random(kCorpusSeed);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(MakePriceText(random));
  return texts;
}

CellCorpus MakePriceCorpus() {
  return MakeCorpus(MakePriceText);
}

CellCorpus MakeCountCorpus() {
  // The first digit is not 0, so the values run from 1 to 9999999.
  return MakeCorpus(
      [](Random& random) { return RandomDigits(random, UniformInt(random, 1, 7), true); });
}

CellCorpus MakeScientificCorpus() {
  return MakeCorpus([](Random& random) {
    int digits = UniformInt(random, 1, 17);
    int exponent = UniformInt(random, -300, 300);
    // One nonzero digit stands before the point: 4 digits and exponent -12 may give "7.305e-12", 1
    // digit and exponent 5 "3e+5", without a point.
    std::string text = RandomDigits(random, 1, true);
    if (digits > 1) text += "." + RandomDigits(random, digits - 1, false);
    text += exponent < 0 ? "e-" : "e+";
    text += std::to_string(exponent < 0 ? -exponent : exponent);
    return text;
  });
}

CellCorpus MakeLongCorpus() {
  return MakeCorpus([](Random& random) {
    int digits = UniformInt(random, 20, 40);
    std::string text = RandomDigits(random, digits, true);
    // Point after 1 to digits - 1 integer digits, or (position digits) no point at all.
    int point = UniformInt(random, 1, digits);
    if (point < digits) text.insert(static_cast<std::size_t>(point), 1, '.');
    return text;
  });
}

CellCorpus LoadNumberStringsCorpus(const std::string& directory) {
  std::vector<std::string> texts;
  for (const NumberString& line : ReadNumberStrings(directory)) texts.push_back(line.text);

  CellCorpus corpus;
  // Without this return the loop below would never end, as it would have no text to add.
  if (texts.empty()) return corpus;
  Random random(kCorpusSeed);
  std::shuffle(texts.begin(), texts.end(), random);
  // Whole passes only, so each loaded text appears equally often: 150000 texts give two passes and
  // 300000 cells, and more than kCellsPerCorpus texts are all kept in a single pass.
  while (corpus.size() < kCellsPerCorpus) {
    for (const auto& text : texts) AddCell(corpus, text);
  }
  return corpus;
}

}  // namespace cfxtest
