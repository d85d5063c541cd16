// malloc, calloc, realloc, free and the aligned allocations (aligned_alloc,
// posix_memalign, memalign, valloc, pvalloc) in the program itself, where the dynamic
// linker finds them before the C library's, so that a plug-in's blocks from the C
// runtime are counted beside those from operator new. The C library's own functions
// that allocate (strdup, reallocarray) call malloc and realloc by their names and come
// here; its aligned allocations reach its allocator directly, hence each is here too.
// Each block that the plug-in's own code allocates (allocation_probe::MallocByPlugin)
// is kept in a table until it is freed, and the count of those alive goes to the
// allocation probe. The blocks come from the C library's allocator as always. Nothing
// is kept until a counting window opens, and nothing at all in a build with a
// sanitizer, which brings an allocator of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define CFX_OWN_ALLOCATOR 1
#endif
#endif

#if !defined(CFX_OWN_ALLOCATOR)

#include <errno.h>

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
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void* __libc_valloc(std::size_t size) noexcept;
void* __libc_pvalloc(std::size_t size) noexcept;
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

namespace probe = cfxstandin::allocation_probe;

[[maybe_unused]] const bool kMarked = (probe::MarkMallocInstalled(), true);

// The plug-in's live blocks: open addressing with linear probing, deletion by shifting
// back, under a spin lock (no call inside allocates). When it is full, blocks are no
// longer kept: the count then only errs towards fewer. A block is kept as its address,
// its lowest bit set for an aligned one (every block is aligned to at least 8 bytes,
// and Home looks past the bit).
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

constexpr std::uintptr_t kAlignedMark = 1;

void Keep(void* pointer, bool aligned = false) {
  if (pointer == nullptr) return;
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  const Locked locked;
  if (kept.load(std::memory_order_relaxed) >= kSlots / 2) return;
  std::size_t at = Home(key);
  while (slots[at] != 0) at = (at + 1) & (kSlots - 1);
  slots[at] = key | (aligned ? kAlignedMark : 0);
  kept.fetch_add(1, std::memory_order_relaxed);
  probe::NoteMallocBlocks(1);
  if (aligned) probe::NoteAlignedBlocks(1);
}

void Forget(void* pointer) {
  if (pointer == nullptr || kept.load(std::memory_order_relaxed) == 0) return;
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  const Locked locked;
  std::size_t at = Home(key);
  while ((slots[at] & ~kAlignedMark) != key) {
    if (slots[at] == 0) return;
    at = (at + 1) & (kSlots - 1);
  }
  const bool aligned = (slots[at] & kAlignedMark) != 0;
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
  if (aligned) probe::NoteAlignedBlocks(-1);
}

void* KeptAligned(void* pointer) {
  if (probe::MallocByPlugin()) Keep(pointer, true);
  return pointer;
}

bool PowerOfTwo(std::size_t value) {
  return value != 0 && (value & (value - 1)) == 0;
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

// The C library's memalign rounds an alignment up to a power of two; aligned_alloc
// refuses one that is not (as the C library's does from version 2.38), posix_memalign
// also one below the size of a pointer.
extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return KeptAligned(__libc_memalign(alignment, size));
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (!PowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return KeptAligned(__libc_memalign(alignment, size));
}

extern "C" int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) noexcept {
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  // It leaves errno as it was, and *pointer on failure.
  const int saved = errno;
  void* block = __libc_memalign(alignment, size);
  errno = saved;
  if (block == nullptr) return ENOMEM;
  *pointer = KeptAligned(block);
  return 0;
}

extern "C" void* valloc(std::size_t size) noexcept {
  return KeptAligned(__libc_valloc(size));
}

extern "C" void* pvalloc(std::size_t size) noexcept {
  return KeptAligned(__libc_pvalloc(size));
}

extern "C" void free(void* pointer) noexcept {
  Forget(pointer);
  __libc_free(pointer);
}

#endif
