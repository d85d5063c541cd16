/*
 * Keeps failures in one atomic flag that nothing resets, so a single failed check marks the whole
 * run.
 */
#include "bench_checks.h"

#include <atomic>
#include <cstdio>

namespace cfxtest {
namespace {

std::atomic<bool> check_failed{false};

}  // namespace

void FailCheck(benchmark::State& state, const std::string& message) {
  std::fprintf(stderr, "check failed: %s\n", message.c_str());
  check_failed = true;
  // This does not leave the benchmark function; the caller has to return by itself.
  state.SkipWithError(message.c_str());
}

bool AnyCheckFailed() {
  return check_failed;
}

}  // namespace cfxtest
