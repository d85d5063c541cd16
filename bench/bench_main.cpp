// The benchmark suite: cell parsing, result text and, where the stand-in server is
// built, the whole tag call, each beside its peers in one binary and one run.
//
//   cfx_bench [benchmark flags] [--number_strings=DIR]
//
// DIR holds the number-string corpus files (lines "HALF FLOAT DOUBLE TEXT"); the build
// passes its location as the default. The run exits with status 1 when a benchmark's
// sanity check failed, 2 on a usage error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_checks.h"
#include "bench_registry.h"

namespace {

constexpr const char kNumberStringsFlag[] = "--number_strings=";

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string number_strings = CFX_NUMBER_STRINGS_DIR;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kNumberStringsFlag, std::strlen(kNumberStringsFlag)) == 0) {
      number_strings = argv[i] + std::strlen(kNumberStringsFlag);
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\nusage: %s [benchmark flags] %sDIR\n", argv[0],
                   argv[i], argv[0], kNumberStringsFlag);
      return 2;
    }
  }

  cfxtest::RegisterParseBenchmarks(number_strings);
  cfxtest::RegisterFormatBenchmarks();
#ifdef CFX_BENCH_TAG_CALL
  cfxtest::RegisterTagBenchmarks();
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return cfxtest::AnyCheckFailed() ? 1 : 0;
}
