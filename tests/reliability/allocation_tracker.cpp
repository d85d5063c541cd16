/*
 * Replaces the global operator new and delete with versions that count, and that can refuse one
 * chosen allocation. Each allocating operator goes through Admit, which consults the calling
 * thread's state, and then takes its block from the C library; each delete form ends in Release.
 * An AllocationWindow switches counting on for its own thread, and a ServerSideScope decides which
 * side an allocation is booked to. The live block count stands apart from this: it is shared by
 * all threads and kept up outside windows too.
 */
#include "allocation_tracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace cfxtest {
namespace {

struct ThreadState {
  bool counting = false;
  int server_depth = 0;
  AllocationCounts counts;
  std::int64_t fail_at = 0;  // 0: refuse nothing
  AllocationWindow::Target target = AllocationWindow::Target::kAny;
  std::int64_t targeted = 0;  // counted allocations of the target's kind
  bool failed = false;
};

// Trivially constructible and destructible, so it is usable from the first allocation
// of a thread to its last, also during the thread's own teardown.
thread_local ThreadState state;

// Atomic and not per thread, because a block may be freed by another thread than the one that
// allocated it.
std::atomic<std::int64_t> live_blocks{0};

// Counts an allocation of size bytes; false when it is the one to refuse.
bool Admit(std::size_t size) {
  ThreadState& s = state;
  if (!s.counting) return true;
  const bool by_server = s.server_depth > 0;
  if (by_server) {
    ++s.counts.by_server;
  } else {
    ++s.counts.by_plugin;
    s.counts.plugin_bytes += static_cast<std::int64_t>(size);
  }
  // After the one refusal everything is admitted again, so code that handles the failure can
  // allocate. Counting goes on either way.
  if (s.fail_at == 0 || s.failed) return true;
  if (s.target == AllocationWindow::Target::kPluginOnly && by_server) return true;
  // With fail_at 2 and kPluginOnly, the sequence plug-in, server, plug-in refuses the third
  // allocation: the server's one returned above without raising targeted.
  if (++s.targeted != s.fail_at) return true;
  s.failed = true;
  return false;
}

void* Allocate(std::size_t size) {
  if (!Admit(size)) return nullptr;
  // malloc(0) may give null; operator new must give a unique pointer.
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer != nullptr) live_blocks.fetch_add(1, std::memory_order_relaxed);
  return pointer;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (!Admit(size)) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a whole multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  // For 20 bytes aligned to 16, rounded is 35 / 16 * 16 = 32. Size 0 rounds to 0 and so takes one
  // full alignment unit.
  void* pointer = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (pointer != nullptr) live_blocks.fetch_add(1, std::memory_order_relaxed);
  return pointer;
}

void* OrThrow(void* pointer) {
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

// One function serves plain and aligned blocks, since free accepts what malloc and aligned_alloc
// return. Null must leave before the count drops, as deleting null is legal and no block was
// counted for it.
void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(pointer);
}

}  // namespace

// Starts from zero counts each time, so windows on one thread must not overlap. server_depth is
// left alone: a scope already open still marks the server's side.
AllocationWindow::AllocationWindow(std::int64_t fail_at, Target target) {
  ThreadState& s = state;
  s.counting = true;
  s.counts = AllocationCounts();
  s.fail_at = fail_at;
  s.target = target;
  s.targeted = 0;
  s.failed = false;
}

AllocationWindow::~AllocationWindow() {
  state.counting = false;
  state.fail_at = 0;
}

AllocationCounts AllocationWindow::counts() const {
  return state.counts;
}

bool AllocationWindow::failed() const {
  return state.failed;
}

ServerSideScope::ServerSideScope() {
  ++state.server_depth;
}

ServerSideScope::~ServerSideScope() {
  --state.server_depth;
}

std::int64_t LiveAllocationBlocks() {
  return live_blocks.load(std::memory_order_relaxed);
}

}  // namespace cfxtest

using cfxtest::Allocate;
using cfxtest::AllocateAligned;
using cfxtest::OrThrow;
using cfxtest::Release;

void* operator new(std::size_t size) {
  return OrThrow(Allocate(size));
}
void* operator new[](std::size_t size) {
  return OrThrow(Allocate(size));
}
// The nothrow forms report a refusal as null, where the plain forms raise std::bad_alloc through
// OrThrow.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return OrThrow(AllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return OrThrow(AllocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void* pointer) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer) noexcept {
  Release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  Release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  Release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  Release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  Release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(pointer);
}
