// FormatResultNumber against the exact model, character for character, over generated
// doubles of every kind. The sample size is a build setting: small by default, over a
// million in the long run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "result_number_text.h"
#include "result_text/result_text_inputs.h"
#include "support/result_text_model.h"

#ifndef CFX_RESULT_TEXT_SAMPLES
#define CFX_RESULT_TEXT_SAMPLES 1500
#endif

namespace {

constexpr int kSamples = CFX_RESULT_TEXT_SAMPLES;
constexpr uint64_t kSeed = 0x5eed0001;
constexpr int kReportedMismatches = 10;

// Every value goes in with both signs on alternate entries.
void ExpectModelText(const std::vector<double>& values) {
  int mismatches = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double value = i % 2 == 0 ? values[i] : -values[i];
    char buffer[cfxstats::kResultTextBufferSize];
    const std::string text = cfxstats::FormatResultNumber(value, buffer);
    const std::string expected = cfxtest::ModelFormatResultNumber(value);
    if (text != expected) {
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      ADD_FAILURE() << "bits 0x" << std::hex << bits << " (" << std::hexfloat << value << "): got "
                    << text << ", model " << expected;
      if (++mismatches == kReportedMismatches) return;
    }
  }
}

TEST(ResultTextDifferential, RandomBitPatterns) {
  std::mt19937_64 rng(kSeed);
  ExpectModelText(cfxtest::RandomBitPatterns(rng, kSamples));
}

TEST(ResultTextDifferential, TypicalResults) {
  std::mt19937_64 rng(kSeed + 1);
  ExpectModelText(cfxtest::TypicalResults(rng, kSamples));
}

TEST(ResultTextDifferential, FormBoundaries) {
  ExpectModelText(cfxtest::FormBoundaries());
}

TEST(ResultTextDifferential, TenDigitHalfwayPoints) {
  std::mt19937_64 rng(kSeed + 2);
  ExpectModelText(cfxtest::TenDigitHalfwayPoints(rng, kSamples));
}

TEST(ResultTextDifferential, SeventeenDigitTies) {
  std::mt19937_64 rng(kSeed + 3);
  ExpectModelText(cfxtest::SeventeenDigitTies(rng, kSamples));
}

TEST(ResultTextDifferential, ShortWholeNumbersAbove1e18) {
  std::mt19937_64 rng(kSeed + 4);
  ExpectModelText(cfxtest::ShortWholeNumbersAbove1e18(rng, kSamples));
}

TEST(ResultTextDifferential, Subnormals) {
  std::mt19937_64 rng(kSeed + 5);
  ExpectModelText(cfxtest::Subnormals(rng, kSamples));
}

TEST(ResultTextDifferential, ExtremeExponents) {
  std::mt19937_64 rng(kSeed + 6);
  ExpectModelText(cfxtest::ExtremeExponents(rng, kSamples));
}

}  // namespace
