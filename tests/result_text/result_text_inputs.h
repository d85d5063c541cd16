// Doubles for the result-text tests: random bit patterns, typical results, and values
// within a hair of every place where the rule changes a character (form boundaries,
// ten-digit and 17-digit halfway points, carries, subnormals, the ends of the range).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/big_unsigned.h"
#include "support/double_bits.h"

namespace cfxtest {

// value and its `radius` neighbours on either side, in units of the last place.
inline void AddWithNeighbours(std::vector<double>& out, double value, int radius) {
  double below = value, above = value;
  out.push_back(value);
  for (int i = 0; i < radius; ++i) {
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, std::numeric_limits<double>::infinity());
    out.push_back(below);
    out.push_back(above);
  }
}

// 10^k for |k| <= 22 is exact in a double, so one multiplication or division by it
// rounds once: x x 10^k then is the double nearest to the exact product.
inline double ScaleByPowerOfTen(double x, int k) {
  double power = 1;
  for (int i = 0; i < (k < 0 ? -k : k); ++i) power *= 10;
  return k < 0 ? x / power : x * power;
}

inline uint64_t Uniform(std::mt19937_64& rng, uint64_t low, uint64_t high) {
  return std::uniform_int_distribution<uint64_t>(low, high)(rng);
}

// Finite doubles of uniformly random bits, either sign, subnormals included.
inline std::vector<double> RandomBitPatterns(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  while (static_cast<int>(out.size()) < count) {
    const double value = DoubleFromBits(rng());
    if (std::isfinite(value)) out.push_back(value);
  }
  return out;
}

// What the tags publish: counts, sums, means, variances and deviations of small
// columns of prices and integers; whole numbers around 10^9 and 10^10.
inline std::vector<double> TypicalResults(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  while (static_cast<int>(out.size()) < count) {
    const int rows = static_cast<int>(Uniform(rng, 1, 12));
    const bool prices = Uniform(rng, 0, 1) == 0;
    const uint64_t limit = Uniform(rng, 0, 1) == 0 ? 1000 : 100000000;
    double sum = 0;
    std::vector<double> column;
    for (int i = 0; i < rows; ++i) {
      const double cell = static_cast<double>(Uniform(rng, 0, limit)) / (prices ? 100 : 1);
      column.push_back(cell);
      sum += cell;
    }
    const double mean = sum / rows;
    double squares = 0;
    for (double cell : column) squares += (cell - mean) * (cell - mean);
    const double variance = squares / rows;
    out.insert(out.end(), {static_cast<double>(rows), sum, mean, variance, std::sqrt(variance)});
    out.push_back(static_cast<double>(Uniform(rng, 0, 2147483647)));       // a count
    out.push_back(static_cast<double>(Uniform(rng, 0, 100000000)) / 100);  // a price
    const double offset = static_cast<double>(Uniform(rng, 0, 4000)) / 2 - 1000;
    out.push_back(1e9 + offset);
    out.push_back(1e10 + offset);
  }
  out.resize(static_cast<size_t>(count));
  return out;
}

// Deterministic: neighbours of every power of ten (where P changes, among them the
// form boundaries 0.1, 1, 10^9 and 10^10), of the largest values that carry at the
// 10th digit (9999999999.5 x 10^k), of the ends of the ranges.
inline std::vector<double> FormBoundaries() {
  std::vector<double> out;
  for (int k = -323; k <= 308; ++k) AddWithNeighbours(out, std::pow(10.0, k), 4);
  for (int k = -22; k <= 12; ++k) AddWithNeighbours(out, ScaleByPowerOfTen(99999999995.0, k), 3);
  for (int k = -22; k <= 12; ++k) AddWithNeighbours(out, ScaleByPowerOfTen(99999999994.0, k), 3);
  const double limits[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(), 2147483647.0, 1.0};
  for (double value : limits) AddWithNeighbours(out, value, 3);
  std::vector<double> finite;
  for (double value : out) {
    if (std::isfinite(value) && value > 0) finite.push_back(value);
  }
  return finite;
}

// Near (D + 1/2) x 10^k for random ten-digit D: the 11th digit is 5 or 4 and the
// digits behind it decide nothing, though the exact value lies on either side.
inline std::vector<double> TenDigitHalfwayPoints(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  while (static_cast<int>(out.size()) < count) {
    const double halfway = static_cast<double>(Uniform(rng, 1000000000, 9999999999)) + 0.5;
    AddWithNeighbours(out, ScaleByPowerOfTen(halfway, static_cast<int>(Uniform(rng, 0, 34)) - 22),
                      2);
  }
  out.resize(static_cast<size_t>(count));
  return out;
}

// Doubles whose exact expansion has its 18th digit 5 followed by nothing (exact ties
// of the 17-digit rounding) or by a single 5 (just above the tie; 4 then 5 just
// below): m x 2^-j with m odd is m x 5^j x 10^-j, whose digit string m x 5^j ends in 5.
inline std::vector<double> SeventeenDigitTies(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  while (static_cast<int>(out.size()) < count) {
    const int j = static_cast<int>(Uniform(rng, 1, 25));
    uint64_t power = 1;  // 5^j <= 5^25 < 2^64
    for (int i = 0; i < j; ++i) power *= 5;
    const bool tie = Uniform(rng, 0, 1) == 0;
    const uint64_t low = tie ? 100000000000000000u : 1000000000000000000u;  // 18 or 19 digits
    const uint64_t high = tie ? 999999999999999999u : 9999999999999999999u;
    const uint64_t m_low = (low + power - 1) / power;
    const uint64_t m_high = std::min(high / power, (uint64_t{1} << 53) - 1);
    if (m_low > m_high) continue;
    const uint64_t m = Uniform(rng, m_low, m_high) | 1;
    if (m > m_high) continue;
    const uint64_t eighteenth = (tie ? m * power : m * power / 10) % 10;
    if (eighteenth != 5 && eighteenth != 4) continue;
    out.push_back(std::ldexp(static_cast<double>(m), -j));
  }
  return out;
}

// Fixed-form values whose scaled value y = x 10^(10-P) lies exactly in the gap between
// the two roundings, N + 0.49999995 <= y < N + 1/2 for a ten-digit N: rounded once to ten
// digits they end in N, rounded to 17 digits and then to ten, as the rule does, in N + 1.
// Built exactly: x = m 2^e is in the gap when m 5^F 2e7 lies in [(2e7 N + 9999999) 2^k,
// (2e7 N + 10^7) 2^k) with F = 10 - P and k = -(e + F); the smallest m there, if it is
// below the gap's end, and its neighbours below and above (just outside the gap, or in
// it) go in.
inline std::vector<double> DoubleRoundingGaps(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  while (static_cast<int>(out.size()) < count) {
    const int p = static_cast<int>(Uniform(rng, 0, 10));
    const int f = 10 - p;
    const uint64_t n = Uniform(rng, 1000000000, 9999999999);
    int binary_exponent = 0;
    std::frexp(ScaleByPowerOfTen(static_cast<double>(n) + 0.5, -f), &binary_exponent);
    const int e = binary_exponent - 53;  // x = m 2^e with 2^52 <= m < 2^53
    const int k = -(e + f);
    if (k <= 0) continue;
    const BigUnsigned scale = BigUnsigned::Power(5, static_cast<unsigned>(f)) * 20000000u;
    const BigUnsigned start = (BigUnsigned(n) * 20000000u + 9999999u) << static_cast<unsigned>(k);
    const BigUnsigned end = (BigUnsigned(n) * 20000000u + 10000000u) << static_cast<unsigned>(k);
    auto [quotient, remainder] = DivMod(start, scale);
    const BigUnsigned m = remainder.IsZero() ? quotient : quotient + 1u;
    if (m * scale >= end || m.BitLength() != 53) continue;
    AddWithNeighbours(out, std::ldexp(static_cast<double>(m.Low64()), e), 1);
  }
  out.resize(static_cast<size_t>(count));
  return out;
}

// Whole numbers of 19 digits and more with at most 18 significant ones: d x 10^k, an
// exact double when d x 5^k < 2^53 (so 7 <= k <= 22). Scaled to 18 digits they give an
// exact integer, which no approximation can place on the right side of itself.
inline std::vector<double> ShortWholeNumbersAbove1e18(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  while (static_cast<int>(out.size()) < count) {
    const int k = static_cast<int>(Uniform(rng, 7, 22));
    uint64_t power_of_five = 1, d_low = 1;  // d x 10^k >= 10^18
    for (int i = 0; i < k; ++i) power_of_five *= 5;
    for (int i = k; i < 18; ++i) d_low *= 10;
    const uint64_t d_high = ((uint64_t{1} << 53) - 1) / power_of_five;
    if (d_low > d_high) continue;
    const uint64_t d = Uniform(rng, d_low, d_high);
    out.push_back(std::ldexp(static_cast<double>(d * power_of_five), k));
  }
  return out;
}

// Subnormals: random fraction fields, and the smallest few.
inline std::vector<double> Subnormals(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  for (uint64_t bits = 1; bits <= 64 && static_cast<int>(out.size()) < count; ++bits) {
    out.push_back(DoubleFromBits(bits));
  }
  while (static_cast<int>(out.size()) < count) {
    const int length = static_cast<int>(Uniform(rng, 1, 52));
    out.push_back(DoubleFromBits(Uniform(rng, 1, (uint64_t{1} << length) - 1)));
  }
  return out;
}

// The largest and smallest binary exponents of normal doubles.
inline std::vector<double> ExtremeExponents(std::mt19937_64& rng, int count) {
  std::vector<double> out;
  const uint64_t exponents[] = {1, 2, 3, 2044, 2045, 2046};
  while (static_cast<int>(out.size()) < count) {
    const uint64_t exponent = exponents[Uniform(rng, 0, 5)];
    out.push_back(DoubleFromBits((exponent << 52) | (rng() >> 12)));
  }
  return out;
}

}  // namespace cfxtest
