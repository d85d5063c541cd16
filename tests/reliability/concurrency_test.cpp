// Both plug-ins called on many threads at once, each thread with requests of its own
// over its own column of one shared table, some calls ending in reports or in injected
// faults: every outcome must equal the one the same call gives on a single thread.
// Run under ThreadSanitizer (label "concurrency"), this also shows that the calls share
// nothing unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "faulty_request.h"
#include "plugin_calls.h"
#include "standin_request.h"
#include "standin_table.h"

namespace {

using cfxstandin::FaultyRequest;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxstandin::TagCallOutcome;
using cfxtest::Tag;

constexpr int kThreads = 32;
constexpr int kCallsPerThread = 128;
constexpr int kRows = 200;

// Cell texts of every shape the rule knows, plus empty cells, in a different order and
// with different digits in every column.
std::string CellText(int row, int column) {
  const int pick = (row * 7 + column * 13) % 16;
  const std::string digits = std::to_string(row * 31 + column);
  switch (pick) {
    case 0:
      return "";
    case 1:
      return digits;
    case 2:
      return "-" + digits + ".25";
    case 3:
      return digits + "e-3";
    case 4:
      return "  " + digits + "abc";
    case 5:
      return "." + digits;
    case 6:
      return digits + "D2";
    case 7:
      return "\t+" + digits + ".5e+1";
    case 8:
      return "x" + digits;  // no number: reads as 0
    case 9:
      return "0.000000000000000000000000" + digits + "e25";
    case 10:
      return digits + digits + digits + digits + digits + digits;  // beyond 25 digits
    case 11:
      // Beyond the double range in a few columns only: their results are infinities and
      // NaNs, the others' are finite. Both kinds meet on the threads.
      return column % 5 == 0 ? "1e999" : digits + "e5";
    case 12:
      return "-" + digits + "e-999";
    case 13:
      return "   ";
    default:
      return digits + "." + digits;
  }
}

StandinTable ManyColumnTable() {
  std::vector<std::string> names;
  for (int column = 1; column <= kThreads; ++column) names.push_back("C" + std::to_string(column));
  StandinTable table(names);
  for (int row = 1; row <= kRows; ++row) {
    std::vector<cfxstandin::StandinCell> cells;
    for (int column = 1; column <= kThreads; ++column) {
      std::string text = CellText(row, column);
      if (text.empty() && row % 2 == 0) {
        cells.emplace_back(std::nullopt);
      } else {
        cells.emplace_back(std::move(text));
      }
    }
    table.AddRow(std::move(cells));
  }
  return table;
}

// What a call gave, comparable across threads.
struct CallRecord {
  TagCallOutcome::Kind kind;
  std::string title;
  std::string diagnostic;
  bool handed_back;
  std::vector<std::string> output;

  bool operator==(const CallRecord& other) const {
    return kind == other.kind && title == other.title && diagnostic == other.diagnostic &&
           handed_back == other.handed_back && output == other.output;
  }
};

// The call number call of thread thread: the tag, the column of the thread, debug output
// now and then, and every eighth call a report, every eighth an injected failure.
CallRecord RunCall(const StandinTable& table, int thread, int call) {
  const Tag tag = call % 2 == 0 ? Tag::kMoments : Tag::kSpread;
  StandinRequest server;
  FaultyRequest request(server);
  server.SetAttribute("VARIABLE", "v" + std::to_string(thread) + "_" + std::to_string(call));
  std::string column = "C" + std::to_string(thread + 1);
  if (call % 8 == 6) column = "NOT_A_COLUMN";
  if (call % 4 == 1) column[0] = 'c';  // the server matches names without regard to case
  server.SetAttribute("COLUMN", column);
  server.SetQuery(&table);
  server.SetDebug(call % 3 == 0);
  if (call % 8 == 7) {
    request.FailAtCall(1 + (call * 5 + thread) % 40, call % 16 == 7
                                                         ? cfxstandin::FaultKind::kBadAlloc
                                                         : cfxstandin::FaultKind::kServerException);
  }
  const TagCallOutcome outcome = request.Call(cfxtest::PluginFor(tag).entry());
  return {outcome.kind, outcome.title, outcome.diagnostic, outcome.handed_back,
          cfxtest::Describe(server.output())};
}

TEST(Concurrency, BothPluginsOnManyThreadsGiveTheSingleThreadedResults) {
  const StandinTable table = ManyColumnTable();
  // Loading happens once, before the threads start, as the server loads a plug-in.
  cfxtest::MomentsPlugin().entry();
  cfxtest::SpreadPlugin().entry();

  std::vector<std::vector<CallRecord>> expected(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    for (int call = 0; call < kCallsPerThread; ++call) {
      expected[thread].push_back(RunCall(table, thread, call));
    }
  }

  std::vector<std::vector<CallRecord>> actual(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      // Start together, so that the calls really overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int call = 0; call < kCallsPerThread; ++call) {
        actual[thread].push_back(RunCall(table, thread, call));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  int completed = 0;
  int reports = 0;
  for (int thread = 0; thread < kThreads; ++thread) {
    for (int call = 0; call < kCallsPerThread; ++call) {
      const CallRecord& record = actual[thread][call];
      EXPECT_TRUE(record == expected[thread][call])
          << "thread " << thread << ", call " << call << " differs from the single-threaded call";
      EXPECT_TRUE(record.kind == TagCallOutcome::Kind::kCompleted ||
                  record.kind == TagCallOutcome::Kind::kReport)
          << "thread " << thread << ", call " << call << ": " << record.diagnostic;
      if (record.kind == TagCallOutcome::Kind::kCompleted) ++completed;
      if (record.kind == TagCallOutcome::Kind::kReport) ++reports;
    }
  }
  // The mix really holds both kinds of ending.
  EXPECT_GT(completed, kThreads * kCallsPerThread / 2);
  EXPECT_GT(reports, kThreads * kCallsPerThread / 8);
  RecordProperty("threads", kThreads);
  RecordProperty("calls", kThreads * kCallsPerThread);
}

}  // namespace
