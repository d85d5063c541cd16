// A double's bit pattern and back. Tests compare doubles by their bits: that tells the
// zeros apart by sign and names a NaN by its pattern, which == cannot.
#pragma once

#include <cstdint>
#include <cstring>

namespace cfxtest {

inline std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double DoubleFromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace cfxtest
