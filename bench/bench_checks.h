// Sanity checks made while benchmarking: a benchmark that measures a wrong result
// measures nothing, so a failed check marks the benchmark as failed and makes the
// whole run exit with a non-zero status.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace cfxtest {

// Marks state's benchmark as failed with message (which names what was checked),
// prints it and remembers the failure.
void FailCheck(benchmark::State& state, const std::string& message);

// True once any check of this run has failed.
bool AnyCheckFailed();

}  // namespace cfxtest
