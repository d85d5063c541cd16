// The whole tag call: CFX_Moments and CFX_Spread, loaded from their built libraries
// as the server loads them, called through the stand-in server on a column of
// prices; against a baseline that makes the same two passes over the same in-memory
// cells with fast_float. Per-stage runs show where the time of a call goes: the
// stand-in's reads alone, and the baseline with ParseCellValue instead of fast_float.
//
// Each run is named after its row count; rows per second and row_time (time per
// row) are reported. "allocations" is the number of allocations one tag call makes,
// the stand-in's copies of the published names and texts included (a text longer than
// the string's inline buffer costs the stand-in one more); "plugin_allocations" is the
// plug-in's own share, the call's less what the stand-in makes when the same variables
// are set on it directly.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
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

using Variables = std::vector<std::pair<std::string, std::string>>;

// One column of prices per row count, built on first use and kept for the run: the
// stand-in's table for the tag calls, and the same texts as strings, with their
// lengths, for the baselines.
struct PriceColumn {
  StandinTable table{std::vector<std::string>{kColumn}};
  std::vector<std::string> texts;
};

const PriceColumn& Prices(int rows) {
  static std::map<int, std::unique_ptr<PriceColumn>> columns;
  auto& column = columns[rows];
  if (!column) {
    column = std::make_unique<PriceColumn>();
    column->texts = MakePriceTexts(static_cast<std::size_t>(rows));
    for (const std::string& text : column->texts) {
      column->table.AddCell(text);
      column->table.EndRow();
    }
  }
  return *column;
}

const StandinTable& PriceTable(int rows) {
  return Prices(rows).table;
}

// Each plug-in is loaded once for the run, as a server keeps it loaded.
const cfxstandin::PluginLibrary& Plugin(const std::string& path) {
  static std::map<std::string, std::unique_ptr<cfxstandin::PluginLibrary>> plugins;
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

// The two passes of the column scan over the table's own cells, without the server
// in between: count and sum, then the squared deviations from the mean.
template <typename Parse>
Statistics TwoPasses(const std::vector<std::string>& cells, Parse parse) {
  Statistics statistics;
  for (const std::string& cell : cells) {
    if (cell.empty()) continue;
    ++statistics.count;
    statistics.sum += parse(cell);
  }
  if (statistics.count == 0) return statistics;
  statistics.mean = statistics.sum / statistics.count;
  double squares = 0;
  for (const std::string& cell : cells) {
    if (cell.empty()) continue;
    double deviation = statistics.mean - parse(cell);
    squares += deviation * deviation;
  }
  statistics.variance = squares / statistics.count;
  statistics.standard_deviation = std::sqrt(statistics.variance);
  return statistics;
}

double FastFloatValue(const std::string& text) {
  double value = 0;
  fast_float::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double CellValue(const std::string& text) {
  return cfxstats::ParseCellValue(text.c_str());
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

// The variables that a plug-in must have set for statistics.
Variables ExpectedVariables(bool moments, const Statistics& statistics) {
  if (!moments) return {{kVariable, Text(statistics.standard_deviation)}};
  const std::string base = kVariable;
  return {{base + ".StandardDeviation", Text(statistics.standard_deviation)},
          {base + ".Variance", Text(statistics.variance)},
          {base + ".Mean", Text(statistics.mean)},
          {base + ".Sum", Text(statistics.sum)},
          {base + ".Count", Text(statistics.count)}};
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

void BenchmarkTagCall(benchmark::State& state, const std::string& plugin_path, bool moments) {
  const int rows = static_cast<int>(state.range(0));
  const StandinTable& table = PriceTable(rows);
  ProcessTagRequestFunction entry;
  try {
    entry = Plugin(plugin_path).entry();
  } catch (const cfxstandin::PluginLoadError& error) {
    FailCheck(state, error.what());
    return;
  }
  // Prices are parsed exactly by both parsers (see parse_bench.cpp), so the plug-in
  // must publish the texts of the baseline's statistics.
  const auto expected = ExpectedVariables(moments, TwoPasses(Prices(rows).texts, FastFloatValue));

  std::uint64_t allocations = 0;
  for (auto _ : state) {
    StandinRequest request;
    PrepareCall(request, table);
    const std::uint64_t before = AllocationCount();
    cfxstandin::TagCallOutcome outcome = request.Call(entry);
    allocations += AllocationCount() - before;
    if (outcome.kind != cfxstandin::TagCallOutcome::Kind::kCompleted) {
      FailCheck(state,
                plugin_path + " did not complete: " + outcome.title + ": " + outcome.diagnostic);
      return;
    }
    if (request.variables() != expected) {
      FailCheck(state, plugin_path + " published other texts than the baseline's statistics");
      return;
    }
  }
  ReportRows(state, rows);
  const double per_call =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["allocations"] = per_call;
  state.counters["plugin_allocations"] =
      per_call - static_cast<double>(StandinAllocations(table, expected));
}

template <typename Parse>
void BenchmarkBaseline(benchmark::State& state, Parse parse) {
  const int rows = static_cast<int>(state.range(0));
  const std::vector<std::string>& cells = Prices(rows).texts;
  for (auto _ : state) {
    Statistics statistics = TwoPasses(cells, parse);
    benchmark::DoNotOptimize(statistics);
  }
  ReportRows(state, rows);
}

// The server's share of a call: both passes through the stand-in's query interface,
// asking the row count before every row and reading every cell, parsing nothing.
void BenchmarkStandinReads(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const StandinTable& table = PriceTable(rows);
  for (auto _ : state) {
    StandinRequest request;
    request.SetQuery(&table);
    CCFXQuery* query = request.GetQuery();
    int non_empty = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int row = 1; row <= query->GetRowCount(); ++row) {
        non_empty += query->GetData(row, 1)[0] != '\0';
      }
    }
    benchmark::DoNotOptimize(non_empty);
  }
  ReportRows(state, rows);
}

void WithRowCounts(benchmark::internal::Benchmark* benchmark) {
  for (int rows : kRowCounts) benchmark->Arg(rows);
  WithMinimum(benchmark)->Unit(benchmark::kMillisecond);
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
      [](benchmark::State& state) { BenchmarkBaseline(state, FastFloatValue); }));
  WithRowCounts(benchmark::RegisterBenchmark(
      "Tag/ParseCellValue_baseline",
      [](benchmark::State& state) { BenchmarkBaseline(state, CellValue); }));
  WithRowCounts(benchmark::RegisterBenchmark("Tag/standin_reads", BenchmarkStandinReads));
}

}  // namespace cfxtest
