// FormatResultNumber against the exact model, character for character, over generated
// doubles of every kind, and the exact path of the decimal form against the shipped
// one. The sample size is a build setting: small by default, over a million in the
// long run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decimal_form.h"
#include "integer_part.h"
#include "result_number_text.h"
#include "result_text/result_text_inputs.h"
#include "support/decimal_form_steps.h"
#include "support/double_bits.h"
#include "support/result_text_model.h"

#ifndef CFX_RESULT_TEXT_SAMPLES
#define CFX_RESULT_TEXT_SAMPLES 1500
#endif

namespace {

constexpr int kSamples = CFX_RESULT_TEXT_SAMPLES;
constexpr uint64_t kSeed = 0x5eed0001;
constexpr int kReportedMismatches = 10;
// The text with its terminator takes at most 18 of the buffer's 20 characters; the
// last two must keep the guard pattern.
constexpr char kGuard = '\x5a';
constexpr int kTextLimit = 18;

std::string Describe(double value) {
  std::ostringstream out;
  out << "bits 0x" << std::hex << cfxtest::Bits(value) << " (" << std::hexfloat << value << ")";
  return out.str();
}

// The decimal form by the exact path alone, whichever path the shipped code takes.
cfxstats::DecimalForm ExactPathForm(double magnitude) {
  const cfxstats::ScaledBinary scaled = cfxstats::ScaleToLeadingDigits(magnitude);
  return cfxstats::RoundToDecimalForm(cfxstats::ExactIntegerPart(scaled), scaled.decimal_scale);
}

// Every value goes in with both signs on alternate entries, into a guarded buffer.
// The exact path is held to the shipped decimal form on every value too, not only
// where the fast path defers to it, so the model vouches for both.
void ExpectModelText(const std::vector<double>& values) {
  int mismatches = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double value = i % 2 == 0 ? values[i] : -values[i];
    char buffer[cfxstats::kResultTextBufferSize];
    std::memset(buffer, kGuard, sizeof buffer);
    const std::string text = cfxstats::FormatResultNumber(value, buffer);
    if (buffer[kTextLimit] != kGuard || buffer[kTextLimit + 1] != kGuard) {
      ADD_FAILURE() << Describe(value) << ": written past the 18th character";
      if (++mismatches == kReportedMismatches) return;
    }
    const std::string expected = cfxtest::ModelFormatResultNumber(value);
    if (text != expected) {
      ADD_FAILURE() << Describe(value) << ": got " << text << ", model " << expected;
      if (++mismatches == kReportedMismatches) return;
    }
    if (value == 0) continue;
    const cfxstats::DecimalForm shipped = cfxstats::ToDecimalForm(std::fabs(value));
    const cfxstats::DecimalForm exact = ExactPathForm(std::fabs(value));
    if (shipped.digits != exact.digits || shipped.exponent != exact.exponent) {
      ADD_FAILURE() << Describe(value) << ": exact path " << exact.digits << " x 10^"
                    << exact.exponent << ", shipped " << shipped.digits << " x 10^"
                    << shipped.exponent;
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

TEST(ResultTextDifferential, DoubleRoundingGaps) {
  std::mt19937_64 rng(kSeed + 7);
  ExpectModelText(cfxtest::DoubleRoundingGaps(rng, kSamples));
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
