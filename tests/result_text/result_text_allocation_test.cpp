// FormatResultNumber works in fixed space: no call allocates, on the fast path or the
// exact one. This executable counts the allocations of this thread through the stand-in's
// replacement of the global operator new.
#include <gtest/gtest.h>

#include <limits>

#include "reliability/allocation_tracker.h"
#include "result_number_text.h"
#include "result_text/result_text_inputs.h"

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
  ASSERT_TRUE(cfxstandin::allocation_probe::Installed());
  const cfxtest::AllocationWindow window;
  for (double value : values) cfxstats::FormatResultNumber(value, buffer);
  EXPECT_EQ(window.counts().total(), 0);
}

}  // namespace
