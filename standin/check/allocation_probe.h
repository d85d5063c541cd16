// The accounting behind the counting replacement of the global operator new
// (counting_operator_new.cpp, compiled into cfx-run and into the reliability tests):
// the blocks alive in the process, the allocations of a thread while it counts, split
// into those made inside server calls and the rest, and one chosen allocation that
// fails with std::bad_alloc. A plug-in that takes operator new from the shared C++
// runtime binds to the program's definition, so its allocations are seen here; one
// that carries its own runtime is not seen at all.
//
// Programs without the replacement link this too; Installed() then says false and the
// counts stay zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cfxstandin {
namespace allocation_probe {

// Whether this program's operator new reports here.
bool Installed();

// Blocks from the global operator new not yet given back, over the whole process.
std::int64_t LiveBlocks();

struct Counts {
  std::int64_t by_plugin = 0;     // by the plug-in's code (or the program's, outside a call)
  std::int64_t by_server = 0;     // inside a server call (ServerScope)
  std::int64_t plugin_bytes = 0;  // asked for by the by_plugin allocations
  // Environment variables the plug-in's code read through getenv (interposed_getenv.cpp),
  // and the name of the first, cut short; in place, so that a read allocates nothing.
  std::int64_t environment_reads = 0;
  char first_environment_read[48] = {};
  std::int64_t total() const { return by_plugin + by_server; }
};

// Counts the allocations of the current thread while it lives; when fail_at is not 0,
// the fail_at-th of them (from 1) of the target's kind, either side or the plug-in's
// only, raises std::bad_alloc instead.
class CountingWindow {
 public:
  enum class Target { kAny, kPluginOnly };
  explicit CountingWindow(std::int64_t fail_at = 0, Target target = Target::kAny);
  CountingWindow(const CountingWindow&) = delete;
  CountingWindow& operator=(const CountingWindow&) = delete;
  ~CountingWindow();
  // A copy: the counts go on changing while the window lives.
  // cppcheck-suppress returnByReference
  Counts counts() const;
  bool refused() const;  // the chosen allocation was refused
};

// The current thread enters a server call, and leaves it; calls nest. Allocations in
// between are the server's.
void EnterServer();
void LeaveServer();
// The current thread starts the runner's own bookkeeping, which allocates uncounted and
// never refused, and ends it; bookkeeping nests.
void EnterQuiet();
void LeaveQuiet();

// A scope of Enter and Leave: ServerScope inside a server call, QuietScope the runner's
// bookkeeping.
template <void (*Enter)(), void (*Leave)()>
class ThreadMark {
 public:
  ThreadMark() { Enter(); }
  ThreadMark(const ThreadMark&) = delete;
  ThreadMark& operator=(const ThreadMark&) = delete;
  ~ThreadMark() { Leave(); }
};
using ServerScope = ThreadMark<EnterServer, LeaveServer>;
using QuietScope = ThreadMark<EnterQuiet, LeaveQuiet>;

// Whether this program's malloc family reports here (counting_malloc.cpp), and the
// blocks from it that the plug-in's own code allocated (in a counting window, outside
// server calls, not for operator new) and has not freed, over the whole process; of
// those, the aligned ones (aligned_alloc, posix_memalign, memalign, valloc, pvalloc).
bool MallocInstalled();
std::int64_t LiveMallocBlocks();
std::int64_t LiveAlignedBlocks();

// Marks the current thread as inside the replacement operator new, whose blocks are
// counted as its own, not as malloc's.
class OperatorNewScope {
 public:
  OperatorNewScope();
  OperatorNewScope(const OperatorNewScope&) = delete;
  OperatorNewScope& operator=(const OperatorNewScope&) = delete;
  ~OperatorNewScope();
};

// For the replacement malloc family only: whether a block allocated now on this thread
// is the plug-in's own; and the count of those alive.
void MarkMallocInstalled();
bool MallocByPlugin();
void NoteMallocBlocks(std::int64_t change);
void NoteAlignedBlocks(std::int64_t change);  // beside NoteMallocBlocks, for aligned ones

// For the replacement operator new and delete only.
void MarkInstalled();
// Counts an allocation of size bytes on this thread; false when it is the one to refuse.
bool Admit(std::size_t size);
void NoteAllocated();
void NoteReleased();
// For the interposed getenv only: counts a read of name on this thread while it
// counts, outside server calls.
void NoteEnvironmentRead(const char* name);

}  // namespace allocation_probe
}  // namespace cfxstandin
