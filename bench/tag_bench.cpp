// The whole tag call: CFX_Moments and CFX_Spread, loaded from their built libraries
// as the server loads them, called through the stand-in server on columns of prices;
// against baselines that are tag entries too, called the same way, asking the same
// host calls (the attributes, the query, the column, the row count before every row,
// GetData for every cell of both passes, SetVariable for every result) and handed the
// same NUL-terminated texts: fast_float_baseline parses them with strlen and
// fast_float, ParseCellValue_baseline with ParseCellValue. standin_reads is the
// stand-in's reads alone, parsing nothing.
//
// A run of R rows calls the tag on a column of R texts that differ from those of the
// calls before it: the run cycles through kDistinctCells / R columns, so that no text
// comes back before a million others have passed and the branch predictor cannot learn
// the column.
//
// Each run is named after its row count; rows per second and row_time (time per
// row) are reported. "allocations" is the number of allocations one tag call makes,
// the stand-in's copies of the published names and texts included (a text longer than
// the string's inline buffer costs the stand-in one more); "plugin_allocations" is the
// plug-in's own share, the call's less what the stand-in makes when the same variables
// are set on it directly.
//
// Call/<tag>/<threads> are calls on one row from 1, 2, 4 and 8 threads at once, each
// with its own request, beside Call/replay_<tag>: a call whose entry only sets the
// variables that the tag sets. The tag's own fixed cost of a call is the difference of
// their CPU times at one thread; calls_per_second counts the calls of all threads
// together, so that 8 threads scale linearly when they make 8 times the calls of one.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "bench_checks.h"
#include "bench_registry.h"
#include "cell_corpus.h"
#include "cell_value.h"
#include "plugin_library.h"
#include "result_number_text.h"
#include "standin_request.h"
#include "standin_table.h"

namespace cfxtest {
namespace {

using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;

constexpr const char kColumn[] = "PRICE";
constexpr const char kVariable[] = "stats";
const std::vector<int> kRowCounts = {1000, 100000, 1000000};
constexpr std::size_t kDistinctCells = 1000000;
const std::vector<int> kThreadCounts = {1, 2, 4, 8};

using Variables = std::vector<std::pair<std::string, std::string>>;

// kDistinctCells prices, made once for the run.
const std::vector<std::string>& DistinctPrices() {
  static const std::vector<std::string> texts = MakePriceTexts(kDistinctCells);
  return texts;
}

// The columns of a run of `rows` rows: consecutive slices of DistinctPrices, as many
// as fit (at least one), built on first use and kept for the run.
const std::vector<std::unique_ptr<StandinTable>>& PriceTables(int rows) {
  static std::map<int, std::vector<std::unique_ptr<StandinTable>>> runs;
  auto& tables = runs[rows];
  if (tables.empty()) {
    const auto& texts = DistinctPrices();
    const std::size_t size = static_cast<std::size_t>(rows);
    const std::size_t count = std::max<std::size_t>(1, kDistinctCells / size);
    for (std::size_t t = 0; t < count; ++t) {
      auto table = std::make_unique<StandinTable>(std::vector<std::string>{kColumn});
      for (std::size_t row = 0; row < size; ++row) {
        table->AddCell(texts[(t * size + row) % texts.size()]);
        table->EndRow();
      }
      tables.push_back(std::move(table));
    }
  }
  return tables;
}

// Each plug-in is loaded once for the run, as a server keeps it loaded; the threads
// of a one-row run ask for it at once.
const cfxstandin::PluginLibrary& Plugin(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<cfxstandin::PluginLibrary>> plugins;
  const std::lock_guard<std::mutex> lock(mutex);
  auto& plugin = plugins[path];
  if (!plugin) plugin = std::make_unique<cfxstandin::PluginLibrary>(path);
  return *plugin;
}

struct Statistics {
  int count = 0;
  double sum = 0;
  double mean = 0;
  double variance = 0;
  double standard_deviation = 0;
};

// The two passes of the column scan through the server's query interface, as the
// plug-ins make them: the row count asked before every row, every cell read by
// GetData in both passes, empty cells left out.
template <typename Parse>
Statistics TwoPasses(CCFXQuery& query, int column, Parse parse) {
  Statistics statistics;
  for (int row = 1; row <= query.GetRowCount(); ++row) {
    const char* text = query.GetData(row, column);
    if (text[0] == '\0') continue;
    ++statistics.count;
    statistics.sum += parse(text);
  }
  if (statistics.count == 0) return statistics;
  statistics.mean = statistics.sum / statistics.count;
  double squares = 0;
  for (int row = 1; row <= query.GetRowCount(); ++row) {
    const char* text = query.GetData(row, column);
    if (text[0] == '\0') continue;
    double deviation = statistics.mean - parse(text);
    squares += deviation * deviation;
  }
  statistics.variance = squares / statistics.count;
  statistics.standard_deviation = std::sqrt(statistics.variance);
  return statistics;
}

double FastFloatValue(const char* text) {
  double value = 0;
  fast_float::from_chars(text, text + std::strlen(text), value);
  return value;
}

double CellValue(const char* text) {
  return cfxstats::ParseCellValue(text);
}

std::string Text(double value) {
  char buffer[cfxstats::kResultTextBufferSize];
  return cfxstats::FormatResultNumber(value, buffer);
}

void ReportRows(benchmark::State& state, int rows) {
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["row_time"] = benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const std::string kMomentsNames[] = {".StandardDeviation", ".Variance", ".Mean", ".Sum", ".Count"};

// The variables that a plug-in must have set for statistics.
Variables ExpectedVariables(bool moments, const Statistics& statistics) {
  if (!moments) return {{kVariable, Text(statistics.standard_deviation)}};
  const std::string base = kVariable;
  return {{base + kMomentsNames[0], Text(statistics.standard_deviation)},
          {base + kMomentsNames[1], Text(statistics.variance)},
          {base + kMomentsNames[2], Text(statistics.mean)},
          {base + kMomentsNames[3], Text(statistics.sum)},
          {base + kMomentsNames[4], Text(statistics.count)}};
}

// A baseline tag entry: the plug-ins' host calls around the two passes, the results
// published in std::to_chars' shortest form under the names CFX_Moments uses.
template <double (*Parse)(const char*)>
void CFX_TAG_CALL BaselineEntry(CCFXRequest* request) {
  if (!request->AttributeExists("VARIABLE") || !request->AttributeExists("COLUMN")) return;
  const std::string base = request->GetAttribute("VARIABLE");
  CCFXQuery* query = request->GetQuery();
  if (query == nullptr) return;
  const int column = query->GetColumns()->GetIndexForString(request->GetAttribute("COLUMN"));
  if (column == CFX_STRING_NOT_FOUND) return;
  const Statistics statistics = TwoPasses(*query, column, Parse);
  const double results[] = {statistics.standard_deviation, statistics.variance, statistics.mean,
                            statistics.sum, static_cast<double>(statistics.count)};
  for (int i = 0; i < 5; ++i) {
    char text[32];
    *std::to_chars(text, text + sizeof text - 1, results[i]).ptr = '\0';
    request->SetVariable((base + kMomentsNames[i]).c_str(), text);
  }
}

// What a replayed call sets; a plain entry function can take nothing else.
thread_local const Variables* replayed_variables = nullptr;

void CFX_TAG_CALL ReplayPublishing(CCFXRequest* request) {
  for (const auto& variable : *replayed_variables) {
    request->SetVariable(variable.first.c_str(), variable.second.c_str());
  }
}

StandinRequest& PrepareCall(StandinRequest& request, const StandinTable& table) {
  request.SetAttribute("VARIABLE", kVariable);
  request.SetAttribute("COLUMN", kColumn);
  request.SetQuery(&table);
  return request;
}

// Allocations that the stand-in itself makes for a call that sets variables: a call
// of an entry that only sets them, as the plug-in does.
std::uint64_t StandinAllocations(const StandinTable& table, const Variables& variables) {
  StandinRequest request;
  PrepareCall(request, table);
  replayed_variables = &variables;
  const std::uint64_t before = AllocationCount();
  request.Call(ReplayPublishing);
  return AllocationCount() - before;
}

// The statistics of a table by the exact parse of prices (see parse_bench.cpp).
Statistics TableStatistics(const StandinTable& table) {
  StandinRequest request;
  request.SetQuery(&table);
  return TwoPasses(*request.GetQuery(), 1, FastFloatValue);
}

bool LoadEntry(benchmark::State& state, const std::string& plugin_path,
               ProcessTagRequestFunction& entry) {
  try {
    entry = Plugin(plugin_path).entry();
    return true;
  } catch (const cfxstandin::PluginLoadError& error) {
    FailCheck(state, error.what());
    return false;
  }
}

void BenchmarkTagCall(benchmark::State& state, const std::string& plugin_path, bool moments) {
  const int rows = static_cast<int>(state.range(0));
  const auto& tables = PriceTables(rows);
  ProcessTagRequestFunction entry;
  if (!LoadEntry(state, plugin_path, entry)) return;
  // Prices are parsed exactly by both parsers, so the plug-in must publish the texts
  // of the baseline's statistics: checked on every column before the timing.
  std::vector<Variables> expected;
  for (const auto& table : tables) {
    expected.push_back(ExpectedVariables(moments, TableStatistics(*table)));
  }

  std::uint64_t allocations = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    StandinRequest request;
    PrepareCall(request, *tables[next]);
    const std::uint64_t before = AllocationCount();
    cfxstandin::TagCallOutcome outcome = request.Call(entry);
    allocations += AllocationCount() - before;
    if (outcome.kind != cfxstandin::TagCallOutcome::Kind::kCompleted) {
      FailCheck(state,
                plugin_path + " did not complete: " + outcome.title + ": " + outcome.diagnostic);
      return;
    }
    if (request.variables() != expected[next]) {
      FailCheck(state, plugin_path + " published other texts than the baseline's statistics");
      return;
    }
    next = next + 1 == tables.size() ? 0 : next + 1;
  }
  ReportRows(state, rows);
  const double per_call =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["allocations"] = per_call;
  state.counters["plugin_allocations"] =
      per_call - static_cast<double>(StandinAllocations(*tables[0], expected[0]));
}

// A baseline entry called as the tags are, on the same columns.
void BenchmarkBaseline(benchmark::State& state, ProcessTagRequestFunction entry) {
  const int rows = static_cast<int>(state.range(0));
  const auto& tables = PriceTables(rows);
  std::size_t next = 0;
  for (auto _ : state) {
    StandinRequest request;
    PrepareCall(request, *tables[next]);
    benchmark::DoNotOptimize(request.Call(entry).kind);
    next = next + 1 == tables.size() ? 0 : next + 1;
  }
  ReportRows(state, rows);
}

// The server's share of a call: both passes through the stand-in's query interface,
// asking the row count before every row and reading every cell, parsing nothing.
void BenchmarkStandinReads(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto& tables = PriceTables(rows);
  std::size_t next = 0;
  for (auto _ : state) {
    StandinRequest request;
    request.SetQuery(tables[next].get());
    CCFXQuery* query = request.GetQuery();
    int non_empty = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int row = 1; row <= query->GetRowCount(); ++row) {
        non_empty += query->GetData(row, 1)[0] != '\0';
      }
    }
    benchmark::DoNotOptimize(non_empty);
    next = next + 1 == tables.size() ? 0 : next + 1;
  }
  ReportRows(state, rows);
}

// One-row calls, from each of the benchmark's threads on a request of its own, on a
// column of one price; replayed is what ReplayPublishing sets.
void BenchmarkOneRowCalls(benchmark::State& state, const StandinTable& table,
                          ProcessTagRequestFunction entry, const Variables& replayed) {
  replayed_variables = &replayed;
  // The threads start their loops together and end them together; each thread's calls
  // over its own loop's real time, summed over the threads, are the calls per second
  // of all of them.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    StandinRequest request;
    PrepareCall(request, table);
    benchmark::DoNotOptimize(request.Call(entry).kind);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["calls_per_second"] = static_cast<double>(state.iterations()) / elapsed.count();
}

void WithRowCounts(benchmark::internal::Benchmark* benchmark) {
  for (int rows : kRowCounts) benchmark->Arg(rows);
  WithMinimum(benchmark)->Unit(benchmark::kMillisecond);
}

void WithThreadCounts(benchmark::internal::Benchmark* benchmark) {
  for (int threads : kThreadCounts) benchmark->Threads(threads);
  WithMinimum(benchmark)->UseRealTime()->Unit(benchmark::kNanosecond);
}

}  // namespace

void RegisterTagBenchmarks(const std::string& plugin_dir) {
  const auto path = [&](const char* built, const char* name) {
    return plugin_dir.empty() ? std::string(built) : plugin_dir + "/" + name + CFX_PLUGIN_SUFFIX;
  };
  const std::string moments = path(CFX_MOMENTS_PLUGIN, "CFX_Moments");
  const std::string spread = path(CFX_SPREAD_PLUGIN, "CFX_Spread");
  WithRowCounts(benchmark::RegisterBenchmark("Tag/CFX_Moments", [moments](benchmark::State& state) {
    BenchmarkTagCall(state, moments, true);
  }));
  WithRowCounts(benchmark::RegisterBenchmark("Tag/CFX_Spread", [spread](benchmark::State& state) {
    BenchmarkTagCall(state, spread, false);
  }));
  WithRowCounts(benchmark::RegisterBenchmark(
      "Tag/fast_float_baseline",
      [](benchmark::State& state) { BenchmarkBaseline(state, BaselineEntry<FastFloatValue>); }));
  WithRowCounts(benchmark::RegisterBenchmark(
      "Tag/ParseCellValue_baseline",
      [](benchmark::State& state) { BenchmarkBaseline(state, BaselineEntry<CellValue>); }));
  WithRowCounts(benchmark::RegisterBenchmark("Tag/standin_reads", BenchmarkStandinReads));

  // One-row calls: the tags, the baseline, and the replays of what each tag sets, all
  // made before any thread starts.
  static StandinTable one_row(std::vector<std::string>{kColumn});
  one_row.AddCell(MakePriceTexts(1)[0]);
  one_row.EndRow();
  static const Variables moments_variables = ExpectedVariables(true, TableStatistics(one_row));
  static const Variables spread_variables = ExpectedVariables(false, TableStatistics(one_row));
  const auto one_row_calls = [](const std::string& name, std::string file,
                                ProcessTagRequestFunction function, const Variables& replayed) {
    WithThreadCounts(benchmark::RegisterBenchmark(
        ("Call/" + name).c_str(), [file, function, &replayed](benchmark::State& state) {
          ProcessTagRequestFunction entry = function;
          if (entry == nullptr && !LoadEntry(state, file, entry)) return;
          BenchmarkOneRowCalls(state, one_row, entry, replayed);
        }));
  };
  one_row_calls("CFX_Moments", moments, nullptr, moments_variables);
  one_row_calls("CFX_Spread", spread, nullptr, spread_variables);
  one_row_calls("replay_CFX_Moments", "", ReplayPublishing, moments_variables);
  one_row_calls("replay_CFX_Spread", "", ReplayPublishing, spread_variables);
  one_row_calls("fast_float_baseline", "", BaselineEntry<FastFloatValue>, moments_variables);
}

}  // namespace cfxtest
