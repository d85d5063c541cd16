// Many tag calls at once: each thread calls both loaded plug-ins with requests of its
// own over one shared table, and every call gives the same results as a call alone.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin_library.h"
#include "standin_request.h"
#include "standin_table.h"

namespace cfxtest {
namespace {

using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using Variables = std::vector<std::pair<std::string, std::string>>;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 50;

// A column with values, empty cells and text, so both passes and debug lines run.
StandinTable SharedTable() {
  StandinTable table({"ITEM", "PRICE"});
  const char* const prices[] = {"10", "20", "", "30", "  2.5e1", "abc", "", "1e-3", "-7"};
  for (int i = 0; i < 40; ++i) {
    for (const char* price : prices) table.AddRow({std::string("item"), std::string(price)});
  }
  return table;
}

struct CallResult {
  Variables variables;
  std::vector<std::string> debug_lines;
  bool completed = false;
  bool operator==(const CallResult& other) const {
    return variables == other.variables && debug_lines == other.debug_lines &&
           completed == other.completed;
  }
};

CallResult CallTag(ProcessTagRequestFunction entry, const StandinTable& table, bool debug) {
  StandinRequest request;
  request.SetAttribute("VARIABLE", "v");
  request.SetAttribute("COLUMN", "PRICE");
  request.SetQuery(&table);
  request.SetDebug(debug);
  CallResult result;
  result.completed = request.Call(entry).kind == cfxstandin::TagCallOutcome::Kind::kCompleted;
  result.variables = request.variables();
  result.debug_lines = request.debug_lines();
  return result;
}

TEST(ConcurrencyTest, SimultaneousCallsDoNotInterfere) {
  const cfxstandin::PluginLibrary moments(CFX_MOMENTS_PLUGIN);
  const cfxstandin::PluginLibrary spread(CFX_SPREAD_PLUGIN);
  const StandinTable table = SharedTable();
  const CallResult moments_alone = CallTag(moments.entry(), table, true);
  const CallResult spread_alone = CallTag(spread.entry(), table, false);
  ASSERT_TRUE(moments_alone.completed && spread_alone.completed);
  ASSERT_EQ(moments_alone.variables.size(), 5u);
  ASSERT_EQ(moments_alone.debug_lines.size(), 80u);

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        if (!(CallTag(moments.entry(), table, true) == moments_alone)) ++mismatches[t];
        if (!(CallTag(spread.entry(), table, false) == spread_alone)) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace cfxtest
