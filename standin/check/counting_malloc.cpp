// malloc, calloc, realloc and free in the program itself, where the dynamic linker
// finds them before the C library's, so that a plug-in's blocks from the C runtime
// are counted beside those from operator new: each block that the plug-in's own code
// allocates (allocation_probe::MallocByPlugin) is kept in a table until it is freed,
// and the count of those alive goes to the allocation probe. The blocks come from the
// C library's allocator as always. Nothing is kept until a counting window opens, and
// nothing at all in a build with a sanitizer, which brings an allocator of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define CFX_OWN_ALLOCATOR 1
#endif
#endif

#if !defined(CFX_OWN_ALLOCATOR)

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "allocation_probe.h"

// The C library's own allocator, under the names it exports it by for a program that
// brings a malloc of its own; the names are the C library's, not ours.
// NOLINTBEGIN(bugprone-reserved-identifier): the C library's names
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* pointer, std::size_t size) noexcept;
void __libc_free(void* pointer) noexcept;
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

namespace probe = cfxstandin::allocation_probe;

[[maybe_unused]] const bool kMarked = (probe::MarkMallocInstalled(), true);

// The plug-in's live blocks: open addressing with linear probing, deletion by shifting
// back, under a spin lock (no call inside allocates). When it is full, blocks are no
// longer kept: the count then only errs towards fewer.
constexpr std::size_t kSlots = std::size_t{1} << 16;
std::uintptr_t slots[kSlots];
std::atomic_flag lock = ATOMIC_FLAG_INIT;
// Whether any block is kept: free looks in the table only then.
std::atomic<std::size_t> kept{0};

class Locked {
 public:
  Locked() {
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { lock.clear(std::memory_order_release); }
};

std::size_t Home(std::uintptr_t key) {
  return static_cast<std::size_t>((key >> 4) * 0x9E3779B97F4A7C15ULL >> 48) & (kSlots - 1);
}

void Keep(void* pointer) {
  if (pointer == nullptr) return;
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  const Locked locked;
  if (kept.load(std::memory_order_relaxed) >= kSlots / 2) return;
  std::size_t at = Home(key);
  while (slots[at] != 0) at = (at + 1) & (kSlots - 1);
  slots[at] = key;
  kept.fetch_add(1, std::memory_order_relaxed);
  probe::NoteMallocBlocks(1);
}

void Forget(void* pointer) {
  if (pointer == nullptr || kept.load(std::memory_order_relaxed) == 0) return;
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  const Locked locked;
  std::size_t at = Home(key);
  while (slots[at] != key) {
    if (slots[at] == 0) return;
    at = (at + 1) & (kSlots - 1);
  }
  // Shift back the entries after it that would no longer be found.
  std::size_t hole = at;
  for (std::size_t next = (hole + 1) & (kSlots - 1); slots[next] != 0;
       next = (next + 1) & (kSlots - 1)) {
    const std::size_t home = Home(slots[next]);
    const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (stays) continue;
    slots[hole] = slots[next];
    hole = next;
  }
  slots[hole] = 0;
  kept.fetch_sub(1, std::memory_order_relaxed);
  probe::NoteMallocBlocks(-1);
}

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  void* pointer = __libc_malloc(size);
  if (probe::MallocByPlugin()) Keep(pointer);
  return pointer;
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  void* pointer = __libc_calloc(count, size);
  if (probe::MallocByPlugin()) Keep(pointer);
  return pointer;
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
  void* moved = __libc_realloc(pointer, size);
  // realloc(p, 0) frees p; a failed realloc leaves it as it was.
  if (moved != nullptr || size == 0) Forget(pointer);
  if (moved != nullptr && probe::MallocByPlugin()) Keep(moved);
  return moved;
}

extern "C" void free(void* pointer) noexcept {
  Forget(pointer);
  __libc_free(pointer);
}

#endif
