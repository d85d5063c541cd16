// ParseCellValue on any bytes. The input is copied into a buffer of exactly its size
// plus the terminator, so a read past the NUL is an out-of-bounds read that the address
// sanitizer reports. Checks: the value is never a NaN, a second call gives the same
// bits, and the bits are those of the exact model of the rule.
//
// Two input forms, so that the mutator reaches texts of millions of bytes (the digit
// count limit of the scan, exponents of any length) from small inputs:
//   - any input not starting with byte 0xFE is the cell text itself, as it stands;
//   - an input starting with 0xFE is a run-length program: each following group of three
//     bytes (B, H, L) appends byte B repeated 1 + 64 x (256 x H + L) times, a trailing
//     group of one or two bytes appends those bytes once; the text is cut at kMaxText.
// The exact model reads the whole text: it is linear in the text's length (digits past
// the 25th only move a count), so it checks every input, the longest ones included.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cell_value.h"
#include "support/cell_value_model.h"
#include "support/double_bits.h"

namespace {

using cfxtest::Bits;

constexpr std::uint8_t kRunLengthMark = 0xFE;
constexpr std::size_t kRunScale = 64;
// A few megabytes: past the scan's digit count limit (10^6) with room for a point,
// an exponent and a tail.
constexpr std::size_t kMaxText = std::size_t{4} << 20;

std::string CellText(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || data[0] != kRunLengthMark) return std::string(data, data + size);
  std::string text;
  std::size_t i = 1;
  for (; i + 3 <= size && text.size() < kMaxText; i += 3) {
    const std::size_t runs = 1 + kRunScale * ((std::size_t{data[i + 1]} << 8) | data[i + 2]);
    text.append(std::min(runs, kMaxText - text.size()), static_cast<char>(data[i]));
  }
  for (; i < size && text.size() < kMaxText; ++i) text += static_cast<char>(data[i]);
  return text;
}

[[noreturn]] void Fail(const char* what, const std::string& text, double value, double expected) {
  // Long texts are shown by their length and their first bytes.
  std::fprintf(stderr, "ParseCellValue: %s for a text of %zu bytes \"%.200s\": %016llx, "
               "expected %016llx\n", what, text.size(), text.c_str(),
               static_cast<unsigned long long>(Bits(value)),
               static_cast<unsigned long long>(Bits(expected)));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string cell = CellText(data, size);
  const std::unique_ptr<char[]> text(new char[cell.size() + 1]);
  std::memcpy(text.get(), cell.data(), cell.size());
  text[cell.size()] = '\0';

  const double value = cfxstats::ParseCellValue(text.get());
  if (std::isnan(value)) Fail("a NaN", cell, value, 0.0);
  const double again = cfxstats::ParseCellValue(text.get());
  if (Bits(again) != Bits(value)) Fail("a second call differs", cell, again, value);

  // The model reads up to the first NUL itself.
  const double expected = cfxtest::ModelParseCellValue(cell);
  if (Bits(value) != Bits(expected)) Fail("differs from the model", cell, value, expected);
  return 0;
}
