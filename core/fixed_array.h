// A fixed-size array that constexpr functions can build and return by value: the tables
// of factors are computed at compile time from the table of powers. The core builds
// without a C++ library, so it cannot lean on one for this.
#pragma once

#include <stddef.h>

namespace cfxstats {

template <typename T, size_t N>
struct FixedArray {
  T items[N];

  constexpr T& operator[](size_t i) { return items[i]; }
  constexpr const T& operator[](size_t i) const { return items[i]; }
  static constexpr size_t size() { return N; }
};

}  // namespace cfxstats
