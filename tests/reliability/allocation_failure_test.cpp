// Allocation failures in the middle of a call: the n-th allocation of the call raises
// std::bad_alloc, for every n the call reaches, both for any allocation of the call
// (the plug-in's own and the server's while serving it) and for the plug-in's own
// alone. Each time the call must end in the plug-in's unexpected-error report, as its
// last server call, with nothing left allocated.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <new>
#include <string>

#include "allocation_tracker.h"
#include "entry_call.h"
#include "faulty_request.h"
#include "plugin_calls.h"
#include "server_side_marking.h"
#include "standin_request.h"

namespace {

using cfxstandin::CallEntry;
using cfxstandin::EntryEnd;
using cfxstandin::FaultyRequest;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxtest::AllocationWindow;
using cfxtest::Tag;

// Longer than the name buffer of CFX_Moments (512 characters) and than any
// short-string buffer: every variable name built from it must be allocated.
constexpr std::size_t kLongBaseNameLength = 600;
constexpr std::array<char, kLongBaseNameLength + 1> LongBaseName() {
  std::array<char, kLongBaseNameLength + 1> name{};
  for (std::size_t i = 0; i < kLongBaseNameLength; ++i) name[i] = static_cast<char>('a' + i % 26);
  return name;
}
constexpr std::array<char, kLongBaseNameLength + 1> kLongBaseNameText = LongBaseName();
constexpr const char* kLongBaseName = kLongBaseNameText.data();

struct CallShape {
  Tag tag;
  const char* base_name;
};

std::ostream& operator<<(std::ostream& out, const CallShape& shape) {
  return out << shape.tag << (shape.base_name == std::string("stats") ? "_Typical" : "_LongName");
}

// One typical call over the PRICE column with the given base name, through a request
// that marks the server's side, counting its allocations. Fails the fail_at-th of them
// (of the target's kind) when fail_at is not 0.
struct CountedCall {
  EntryEnd result;
  cfxtest::AllocationCounts counts;
  bool refused = false;
  std::vector<std::string> calls;
  std::string report_title;
  std::string report_diagnostic;
};

CountedCall RunCounted(const CallShape& shape, std::int64_t fail_at,
                       AllocationWindow::Target target) {
  const StandinTable table = cfxtest::PriceTable();
  StandinRequest server;
  FaultyRequest request(server);
  cfxtest::SetUpPriceCall(server, table, shape.base_name);
  request.RecordCalls(true);
  cfxstandin::MarkedRequest marked(request);

  // Loading the library on first use is no part of the call.
  const ProcessTagRequestFunction entry = cfxtest::PluginFor(shape.tag).entry();

  CountedCall call;
  {
    const AllocationWindow window(fail_at, target);
    call.result = CallEntry(entry, marked);
    call.counts = window.counts();
    call.refused = window.refused();
  }
  call.calls = request.calls();
  if (call.result.kind == EntryEnd::Kind::kServerException) {
    call.report_title = cfxtest::AsReport(call.result.exception).title();
    call.report_diagnostic = cfxtest::AsReport(call.result.exception).diagnostic();
  }
  return call;
}

class AllocationFailure : public ::testing::TestWithParam<CallShape> {};

// The replaced operator new of this executable is what the loaded plug-ins call: the
// process-wide definition the dynamic linker binds is this executable's, and a call that
// has to build long variable names is seen allocating in plug-in code.
TEST(AllocationTracker, ReachesTheLoadedPlugins) {
#if !defined(_WIN32)
  void* bound = dlsym(RTLD_DEFAULT, "_Znwm");
  using Allocator = void* (*)(std::size_t);
  const Allocator replaced = &::operator new;
  EXPECT_EQ(bound, reinterpret_cast<void*>(replaced));
#endif

  const CountedCall call =
      RunCounted({Tag::kMoments, kLongBaseName}, 0, AllocationWindow::Target::kAny);
  ASSERT_EQ(call.result.kind, EntryEnd::Kind::kReturned);
  EXPECT_GE(call.counts.by_plugin, 5) << "one name per result, built by the plug-in";
  EXPECT_GT(call.counts.by_server, 0);
}

TEST_P(AllocationFailure, EveryAllocationOfTheCallFailingGivesTheUnexpectedErrorReport) {
  const CallShape shape = GetParam();
  const cfxtest::PluginUnderTest& plugin = cfxtest::PluginFor(shape.tag);
  const std::string report_call = "ThrowException(\"" + std::string(plugin.unexpected_title) +
                                  "\", \"Unexpected error occurred while processing tag.\")";

  for (AllocationWindow::Target target :
       {AllocationWindow::Target::kAny, AllocationWindow::Target::kPluginOnly}) {
    const CountedCall normal = RunCounted(shape, 0, target);
    ASSERT_EQ(normal.result.kind, EntryEnd::Kind::kReturned);
    const std::int64_t allocations =
        target == AllocationWindow::Target::kAny ? normal.counts.total() : normal.counts.by_plugin;
    ::testing::Test::RecordProperty(
        target == AllocationWindow::Target::kAny ? "allocations_swept" : "plugin_allocations_swept",
        std::to_string(allocations));
    for (std::int64_t n = 1; n <= allocations; ++n) {
      SCOPED_TRACE(std::string(target == AllocationWindow::Target::kAny ? "allocation "
                                                                        : "plug-in allocation ") +
                   std::to_string(n) + " of " + std::to_string(allocations));
      const std::int64_t live_before = cfxtest::LiveAllocationBlocks();
      {
        const CountedCall call = RunCounted(shape, n, target);
        ASSERT_TRUE(call.refused);
        ASSERT_EQ(call.result.kind, EntryEnd::Kind::kServerException) << call.result.what;
        EXPECT_EQ(call.report_title, plugin.unexpected_title);
        EXPECT_EQ(call.report_diagnostic, "Unexpected error occurred while processing tag.");
        ASSERT_FALSE(call.calls.empty());
        EXPECT_EQ(call.calls.back(), report_call) << "the report is the plug-in's last call";
      }
      EXPECT_EQ(cfxtest::LiveAllocationBlocks(), live_before) << "allocations left behind";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothTags, AllocationFailure,
                         ::testing::Values(CallShape{Tag::kMoments, "stats"},
                                           CallShape{Tag::kMoments, kLongBaseName},
                                           CallShape{Tag::kSpread, "stats"},
                                           CallShape{Tag::kSpread, kLongBaseName}),
                         ::testing::PrintToStringParamName());

}  // namespace
