// Timing in rounds with the standard clock alone, for the programs that run where there
// is no benchmark library (the Windows builds, run under Wine). Each round times every
// case once, in turn, so that the cases share whatever the machine does meanwhile; a
// case's figure is the median over the rounds of its nanoseconds per cell.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace cfxtest {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// rounds rounds of run(c) for every case c of cases, in their order; each run's time
// divided by cells(c) is appended to c.nanoseconds_per_cell. cells is asked after the
// clock stops.
template <typename Case, typename Run, typename Cells>
void TimeInRounds(int rounds, std::vector<Case>& cases, Run run, Cells cells) {
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      const auto start = std::chrono::steady_clock::now();
      run(c);
      const std::chrono::duration<double, std::nano> elapsed =
          std::chrono::steady_clock::now() - start;
      c.nanoseconds_per_cell.push_back(elapsed.count() / static_cast<double>(cells(c)));
    }
  }
}

}  // namespace cfxtest
