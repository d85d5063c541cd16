// A digest of every output of both conversions over the long differential run's inputs
// and the whole number-string corpus: the bits of ParseCellValue for each text, and
// the text of FormatResultNumber for each generated double and each parsed cell value,
// under each of the four rounding modes. A change to either conversion that keeps every
// output prints the same lines before and after:
//   cfx_output_digest tests/data/number-strings
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cell_value.h"
#include "cell_value/cell_text_generators.h"
#include "support/number_strings.h"
#include "result_number_text.h"
#include "result_text/result_text_inputs.h"

namespace {

// FNV-1a, 64 bits.
struct Digest {
  uint64_t state = 0xcbf29ce484222325;
  uint64_t count = 0;
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) state = (state ^ bytes[i]) * 0x100000001b3;
  }
};

// As the long differential runs: 20 x 6250 texts per family, 200000 samples per kind.
constexpr int kTextsPerFamily = 6250 * 20;
constexpr int kSamples = 200000;
constexpr uint64_t kResultSeed = 0x5eed0001;

void AddParse(Digest& digest, const std::string& text, std::vector<double>* values) {
  const double value = cfxstats::ParseCellValue(text.c_str());
  digest.Add(&value, sizeof value);
  ++digest.count;
  if (values != nullptr) values->push_back(value);
}

void AddFormat(Digest& digest, double value) {
  char buffer[cfxstats::kResultTextBufferSize];
  const char* text = cfxstats::FormatResultNumber(value, buffer);
  digest.Add(text, std::strlen(text) + 1);
  ++digest.count;
}

void Print(const char* what, const Digest& digest) {
  std::printf("%-32s %9llu outputs  %016llx\n", what, static_cast<unsigned long long>(digest.count),
              static_cast<unsigned long long>(digest.state));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s NUMBER_STRINGS_DIR\n", argv[0]);
    return 2;
  }
  std::vector<std::string> corpus;
  for (const cfxtest::NumberString& line : cfxtest::ReadNumberStrings(argv[1])) {
    corpus.push_back(line.text);
  }
  using Family = std::string (*)(cfxtest::Random&);
  const std::pair<uint64_t, Family> families[] = {{1, cfxtest::TypicalCell},
                                                  {2, cfxtest::ScientificCell},
                                                  {3, cfxtest::LongCell},
                                                  {4, cfxtest::NearHalfwayCell},
                                                  {9, cfxtest::NearHalfwayQuotientCell},
                                                  {5, cfxtest::RangeLimitCell},
                                                  {6, cfxtest::SubnormalCell},
                                                  {7, cfxtest::LargeIntegerCell},
                                                  {8, cfxtest::BlanksAndJunkCell}};
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const char* mode_names[] = {"to nearest", "upward", "downward", "toward zero"};
  for (int m = 0; m < 4; ++m) {
    Digest parse_generated, parse_corpus, format_generated, format_corpus;
    std::vector<double> corpus_values;
    std::vector<double> doubles;
    {
      // The inputs are generated in the default mode, so that only the conversions
      // see the mode under test.
      std::fesetround(FE_TONEAREST);
      std::vector<std::string> texts;
      for (const auto& [seed, generate] : families) {
        cfxtest::Random random(seed);
        for (int i = 0; i < kTextsPerFamily; ++i) texts.push_back(generate(random));
      }
      std::mt19937_64 rng(kResultSeed);
      auto append = [&](const std::vector<double>& more) {
        doubles.insert(doubles.end(), more.begin(), more.end());
      };
      append(cfxtest::RandomBitPatterns(rng, kSamples));
      rng.seed(kResultSeed + 1);
      append(cfxtest::TypicalResults(rng, kSamples));
      append(cfxtest::FormBoundaries());
      rng.seed(kResultSeed + 2);
      append(cfxtest::TenDigitHalfwayPoints(rng, kSamples));
      rng.seed(kResultSeed + 3);
      append(cfxtest::SeventeenDigitTies(rng, kSamples));
      rng.seed(kResultSeed + 4);
      append(cfxtest::ShortWholeNumbersAbove1e18(rng, kSamples));
      rng.seed(kResultSeed + 5);
      append(cfxtest::Subnormals(rng, kSamples));
      rng.seed(kResultSeed + 6);
      append(cfxtest::ExtremeExponents(rng, kSamples));
      std::fesetround(modes[m]);
      for (const auto& text : texts) AddParse(parse_generated, text, nullptr);
    }
    for (const auto& text : corpus) AddParse(parse_corpus, text, &corpus_values);
    for (size_t i = 0; i < doubles.size(); ++i) {
      AddFormat(format_generated, i % 2 == 0 ? doubles[i] : -doubles[i]);
    }
    for (double value : corpus_values) AddFormat(format_corpus, value);
    std::fesetround(FE_TONEAREST);
    std::printf("rounding mode %s\n", mode_names[m]);
    Print("  ParseCellValue, generated", parse_generated);
    Print("  ParseCellValue, corpus", parse_corpus);
    Print("  FormatResultNumber, generated", format_generated);
    Print("  FormatResultNumber, corpus", format_corpus);
  }
  return 0;
}
