// ParseCellValue on any bytes. The input is copied into a buffer of exactly its size
// plus the terminator, so a read past the NUL is an out-of-bounds read that the address
// sanitizer reports. Checks: the value is never a NaN, a second call gives the same
// bits, and the bits are those of the exact model of the rule.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cell_value.h"
#include "support/cell_value_model.h"

namespace {

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

[[noreturn]] void Fail(const char* what, const char* text, double value, double expected) {
  std::fprintf(stderr, "ParseCellValue: %s for the text \"%s\": %016llx, expected %016llx\n", what,
               text, static_cast<unsigned long long>(Bits(value)),
               static_cast<unsigned long long>(Bits(expected)));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';

  const double value = cfxstats::ParseCellValue(text.get());
  if (std::isnan(value)) Fail("a NaN", text.get(), value, 0.0);
  const double again = cfxstats::ParseCellValue(text.get());
  if (Bits(again) != Bits(value)) Fail("a second call differs", text.get(), again, value);

  // The model reads up to the first NUL itself.
  const double expected = cfxtest::ModelParseCellValue(std::string(text.get(), size));
  if (Bits(value) != Bits(expected)) Fail("differs from the model", text.get(), value, expected);
  return 0;
}
