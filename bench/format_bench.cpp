// Result text, FormatResultNumber against its peers on the same doubles:
// snprintf("%.16e") and std::to_chars with scientific precision 16 (the 17-digit step
// every one of them has to make), snprintf("%.10g") and snprintf("%.9e") (ten
// significant digits, as the result text has), and std::to_chars' shortest form
// (the fastest exact double-to-text there is). Every benchmark formats the whole set
// once per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_checks.h"
#include "bench_registry.h"
#include "cell_corpus.h"
#include "result_number_text.h"
#include "support/double_bits.h"

namespace cfxtest {
namespace {

constexpr std::size_t kResultSets = 20000;  // five values each, as CFX_Moments publishes
constexpr std::size_t kRandomDoubles = 100000;
constexpr int kPeerBufferSize = 32;  // "%.16e" needs at most 24 with its NUL

// The five results of a column of prices: count, sum, mean, variance, standard
// deviation, with counts from 1 to a million spread evenly over their decades.
std::vector<double> MakeTypicalResults() {
  std::mt19937_64 random(kCorpusSeed);
  std::uniform_real_distribution<double> decades(0.0, 6.0);
  std::uniform_int_distribution<std::int64_t> cents(1, 1000000000);
  std::uniform_real_distribution<double> spread(0.01, 1.0);
  std::vector<double> values;
  for (std::size_t i = 0; i < kResultSets; ++i) {
    double count = std::floor(std::pow(10.0, decades(random)));
    double sum = static_cast<double>(cents(random)) / 100.0;
    double mean = sum / count;
    double variance = (mean * spread(random)) * (mean * spread(random));
    values.insert(values.end(), {std::sqrt(variance), variance, mean, sum, count});
  }
  return values;
}

// Random bit patterns of finite doubles, both signs, every exponent equally likely.
std::vector<double> MakeRandomDoubles() {
  std::mt19937_64 random(kCorpusSeed);
  std::vector<double> values;
  while (values.size() < kRandomDoubles) {
    const double value = DoubleFromBits(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

struct FormatResultNumberPeer {
  std::size_t operator()(double value, char* buffer) const {
    return std::strlen(cfxstats::FormatResultNumber(value, buffer));
  }
};
struct SnprintfPeer {
  std::size_t operator()(double value, char* buffer) const {
    return static_cast<std::size_t>(std::snprintf(buffer, kPeerBufferSize, "%.16e", value));
  }
};
struct Snprintf10gPeer {
  std::size_t operator()(double value, char* buffer) const {
    return static_cast<std::size_t>(std::snprintf(buffer, kPeerBufferSize, "%.10g", value));
  }
};
struct Snprintf9ePeer {
  std::size_t operator()(double value, char* buffer) const {
    return static_cast<std::size_t>(std::snprintf(buffer, kPeerBufferSize, "%.9e", value));
  }
};
struct ToCharsShortestPeer {
  std::size_t operator()(double value, char* buffer) const {
    auto result = std::to_chars(buffer, buffer + kPeerBufferSize, value);
    return static_cast<std::size_t>(result.ptr - buffer);
  }
};
struct ToCharsPeer {
  std::size_t operator()(double value, char* buffer) const {
    auto result =
        std::to_chars(buffer, buffer + kPeerBufferSize, value, std::chars_format::scientific, 16);
    return static_cast<std::size_t>(result.ptr - buffer);
  }
};

template <typename Formatter>
void BenchmarkFormatter(benchmark::State& state, const std::vector<double>& values,
                        Formatter format) {
  char buffer[kPeerBufferSize];
  std::size_t total_length = 0;
  for (auto _ : state) {
    for (double value : values) {
      total_length += format(value, buffer);
      benchmark::DoNotOptimize(buffer);
    }
  }
  benchmark::DoNotOptimize(total_length);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  state.counters["value_time"] = benchmark::Counter(
      static_cast<double>(values.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// FormatResultNumber, with a check of the bounds it promises: 2 to 17 characters,
// nothing written after the 18th character of the buffer.
void BenchmarkFormatResultNumber(benchmark::State& state, const std::vector<double>& values) {
  constexpr char kGuard = '\x5a';
  char buffer[kPeerBufferSize];
  for (double value : values) {
    std::memset(buffer, kGuard, sizeof buffer);
    std::size_t length = std::strlen(cfxstats::FormatResultNumber(value, buffer));
    bool guard_intact = true;
    for (int i = 18; i < kPeerBufferSize; ++i) guard_intact = guard_intact && buffer[i] == kGuard;
    if (length < 2 || length > 17 || !guard_intact) {
      FailCheck(state, "FormatResultNumber wrote an out-of-bounds text: \"" +
                           std::string(buffer, std::min<std::size_t>(length, 17)) + "\"");
      return;
    }
  }
  BenchmarkFormatter(state, values, FormatResultNumberPeer());
}

void RegisterValues(const std::string& name, std::function<std::vector<double>()> make) {
  // Built on first use, so that a filtered run builds only what it measures.
  auto values = std::make_shared<std::vector<double>>();
  auto get = [values, make]() -> const std::vector<double>& {
    if (values->empty()) *values = make();
    return *values;
  };
  WithMinimum(benchmark::RegisterBenchmark(
      ("Format/" + name + "/FormatResultNumber").c_str(),
      [get](benchmark::State& state) { BenchmarkFormatResultNumber(state, get()); }));
  WithMinimum(benchmark::RegisterBenchmark(
      ("Format/" + name + "/snprintf").c_str(),
      [get](benchmark::State& state) { BenchmarkFormatter(state, get(), SnprintfPeer()); }));
  WithMinimum(benchmark::RegisterBenchmark(
      ("Format/" + name + "/snprintf_10g").c_str(),
      [get](benchmark::State& state) { BenchmarkFormatter(state, get(), Snprintf10gPeer()); }));
  WithMinimum(benchmark::RegisterBenchmark(
      ("Format/" + name + "/snprintf_9e").c_str(),
      [get](benchmark::State& state) { BenchmarkFormatter(state, get(), Snprintf9ePeer()); }));
  WithMinimum(benchmark::RegisterBenchmark(
      ("Format/" + name + "/to_chars").c_str(),
      [get](benchmark::State& state) { BenchmarkFormatter(state, get(), ToCharsPeer()); }));
  WithMinimum(benchmark::RegisterBenchmark(
      ("Format/" + name + "/to_chars_shortest").c_str(),
      [get](benchmark::State& state) { BenchmarkFormatter(state, get(), ToCharsShortestPeer()); }));
}

}  // namespace

void RegisterFormatBenchmarks() {
  RegisterValues("typical", MakeTypicalResults);
  RegisterValues("random", MakeRandomDoubles);
}

}  // namespace cfxtest
