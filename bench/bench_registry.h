// The benchmark families of the suite; main registers those that this build has.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cfxtest {

// Adds the fastest repetition to a benchmark's aggregates. On a shared machine other
// work only ever slows a run down, so the fastest of several repetitions is the best
// estimate of a loop's own cost; ratios of minima compare like with like.
inline benchmark::internal::Benchmark* WithMinimum(benchmark::internal::Benchmark* benchmark) {
  return benchmark->ComputeStatistics("min", [](const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
  });
}

// Cell parsing on the synthetic corpora and on the number strings found in directory.
void RegisterParseBenchmarks(const std::string& number_strings_directory);

// Result text on typical results and on random doubles.
void RegisterFormatBenchmarks();

// The whole tag call through the stand-in server, against a plain two-pass baseline;
// the plug-ins are this build's, or those in plugin_dir when it is not empty.
void RegisterTagBenchmarks(const std::string& plugin_dir);

}  // namespace cfxtest
