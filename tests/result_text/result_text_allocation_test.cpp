// FormatResultNumber works in fixed space: no call allocates, on the fast path or the
// exact one. This executable counts every allocation through a replaced operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "result_number_text.h"
#include "result_text/result_text_inputs.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

TEST(ResultTextAllocation, NoCallAllocates) {
  const double values[] = {0.0,
                           -0.0,
                           3,
                           1.0 / 3,
                           1234567890.5,
                           9999999999.5,
                           1e100,
                           -1e-100,
                           1e20,  // the exact path: an exact integer scaled by a truncated power
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           cfxtest::DoubleFromBits(0x000fffffffffffffu),
                           std::numeric_limits<double>::infinity(),
                           cfxtest::DoubleFromBits(0xfff8000000000000u)};
  char buffer[cfxstats::kResultTextBufferSize];
  const long before = allocations.load();
  for (double value : values) cfxstats::FormatResultNumber(value, buffer);
  EXPECT_EQ(allocations.load(), before);
}

}  // namespace
