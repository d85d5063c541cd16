// The benchmark suite: cell parsing, result text and, where the stand-in server is
// built, the whole tag call, each beside its peers in one binary and one run.
//
//   cfx_bench [benchmark flags] [--number_strings=DIR] [--plugin_dir=DIR]
//
// --number_strings names the folder of the number-string corpus files (lines "HALF FLOAT
// DOUBLE TEXT"); the build passes its location as the default. --plugin_dir loads the
// tag runs' plug-ins, CFX_Moments and CFX_Spread, from that folder (an installed or
// unpacked package, another build) instead of from this build. The run exits with
// status 1 when a benchmark's sanity check failed, 2 on a usage error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_checks.h"
#include "bench_registry.h"

namespace {

constexpr const char kNumberStringsFlag[] = "--number_strings=";
constexpr const char kPluginDirFlag[] = "--plugin_dir=";

// The value of argument when it is flag=VALUE.
const char* FlagValue(const char* argument, const char* flag) {
  const std::size_t length = std::strlen(flag);
  return std::strncmp(argument, flag, length) == 0 ? argument + length : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string number_strings = CFX_NUMBER_STRINGS_DIR;
  std::string plugin_dir;
  for (int i = 1; i < argc; ++i) {
    if (const char* value = FlagValue(argv[i], kNumberStringsFlag)) {
      number_strings = value;
    } else if (const char* value = FlagValue(argv[i], kPluginDirFlag)) {
      plugin_dir = value;
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\nusage: %s [benchmark flags] [%sDIR] [%sDIR]\n",
                   argv[0], argv[i], argv[0], kNumberStringsFlag, kPluginDirFlag);
      return 2;
    }
  }

  cfxtest::RegisterParseBenchmarks(number_strings);
  cfxtest::RegisterFormatBenchmarks();
#ifdef CFX_BENCH_TAG_CALL
  cfxtest::RegisterTagBenchmarks(plugin_dir);
#else
  if (!plugin_dir.empty()) {
    std::fprintf(stderr, "%s: %s needs a build with the stand-in server\n", argv[0],
                 kPluginDirFlag);
    return 2;
  }
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return cfxtest::AnyCheckFailed() ? 1 : 0;
}
