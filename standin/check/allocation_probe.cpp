/*
 * Does the bookkeeping for the replaced allocation functions: per-thread state decides whether an
 * allocation is counted, which side it is charged to and whether it is refused, while process-wide
 * atomics hold the numbers of live blocks. A CountingWindow resets and opens the thread's counts;
 * Admit and NoteEnvironmentRead then add to them, steered by the depths that the Enter and Leave
 * pairs move. The code calls no allocator, since it runs inside operator new and malloc and would
 * re-enter itself.
 */
#include "allocation_probe.h"

#include <atomic>

namespace cfxstandin {
namespace allocation_probe {
namespace {

struct ThreadState {
  bool counting = false;
  int server_depth = 0;
  int quiet_depth = 0;
  Counts counts;
  std::int64_t fail_at = 0;  // 0: refuse nothing
  CountingWindow::Target target = CountingWindow::Target::kAny;
  std::int64_t targeted = 0;  // counted allocations of the target's kind
  bool refused = false;
  int operator_new_depth = 0;
};

// Trivially constructible and destructible, so it is usable from a thread's first
// allocation to its last, also while the thread is torn down.
thread_local ThreadState state;

// Process-wide, so a block allocated on one thread and released on another still balances. Relaxed
// order is enough because no other data is published through these values.
std::atomic<std::int64_t> live_blocks{0};
std::atomic<bool> installed{false};
std::atomic<std::int64_t> live_malloc_blocks{0};
std::atomic<std::int64_t> live_aligned_blocks{0};
std::atomic<bool> malloc_installed{false};

}  // namespace

bool Installed() {
  return installed.load(std::memory_order_relaxed);
}

std::int64_t LiveBlocks() {
  return live_blocks.load(std::memory_order_relaxed);
}

void MarkInstalled() {
  installed.store(true, std::memory_order_relaxed);
}

bool Admit(std::size_t size) {
  ThreadState& s = state;
  if (!s.counting || s.quiet_depth > 0) return true;
  const bool by_server = s.server_depth > 0;
  if (by_server) {
    ++s.counts.by_server;
  } else {
    ++s.counts.by_plugin;
    s.counts.plugin_bytes += static_cast<std::int64_t>(size);
  }
  // The counts above already include an allocation refused below. After one refusal the rest of
  // the window is admitted.
  if (s.fail_at == 0 || s.refused) return true;
  if (s.target == CountingWindow::Target::kPluginOnly && by_server) return true;
  // With fail_at 2 and kPluginOnly, the sequence plug-in, server, plug-in refuses the third call:
  // the server's returns earlier and leaves targeted at 1.
  if (++s.targeted != s.fail_at) return true;
  s.refused = true;
  return false;
}

bool MallocInstalled() {
  return malloc_installed.load(std::memory_order_relaxed);
}

std::int64_t LiveMallocBlocks() {
  return live_malloc_blocks.load(std::memory_order_relaxed);
}

std::int64_t LiveAlignedBlocks() {
  return live_aligned_blocks.load(std::memory_order_relaxed);
}

void MarkMallocInstalled() {
  malloc_installed.store(true, std::memory_order_relaxed);
}

bool MallocByPlugin() {
  const ThreadState& s = state;
  // The operator_new_depth test keeps the malloc made inside operator new from being counted a
  // second time.
  return s.counting && s.quiet_depth == 0 && s.server_depth == 0 && s.operator_new_depth == 0;
}

void NoteMallocBlocks(std::int64_t change) {
  live_malloc_blocks.fetch_add(change, std::memory_order_relaxed);
}

void NoteAlignedBlocks(std::int64_t change) {
  live_aligned_blocks.fetch_add(change, std::memory_order_relaxed);
}

OperatorNewScope::OperatorNewScope() {
  ++state.operator_new_depth;
}
OperatorNewScope::~OperatorNewScope() {
  --state.operator_new_depth;
}

void NoteEnvironmentRead(const char* name) {
  ThreadState& s = state;
  if (!s.counting || s.quiet_depth > 0 || s.server_depth > 0 || name == nullptr) return;
  if (s.counts.environment_reads++ > 0) return;
  std::size_t i = 0;
  // Stops at 47 characters, leaving the last of the 48 bytes for the terminator.
  for (; i + 1 < sizeof s.counts.first_environment_read && name[i] != '\0'; ++i) {
    s.counts.first_environment_read[i] = name[i];
  }
  s.counts.first_environment_read[i] = '\0';
}

void NoteAllocated() {
  live_blocks.fetch_add(1, std::memory_order_relaxed);
}

void NoteReleased() {
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
}

CountingWindow::CountingWindow(std::int64_t fail_at, Target target) {
  ThreadState& s = state;
  // One window at a time per thread: a nested one would clear these counts, and its end would stop
  // the outer one's counting. The depths are left alone, as open scopes still have to undo them.
  s.counting = true;
  s.counts = Counts();
  s.fail_at = fail_at;
  s.target = target;
  s.targeted = 0;
  s.refused = false;
}

CountingWindow::~CountingWindow() {
  state.counting = false;
  state.fail_at = 0;
}

Counts CountingWindow::counts() const {
  return state.counts;
}

bool CountingWindow::refused() const {
  return state.refused;
}

void EnterServer() {
  ++state.server_depth;
}

void LeaveServer() {
  --state.server_depth;
}

void EnterQuiet() {
  ++state.quiet_depth;
}

void LeaveQuiet() {
  --state.quiet_depth;
}

}  // namespace allocation_probe
}  // namespace cfxstandin
