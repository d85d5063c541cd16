#include "large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace cfxstandin {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = std::size_t{4} << 10;

}  // namespace

void* ResizeLargeBlock(void* block, std::size_t bytes) {
  void* const resized = std::realloc(block, bytes);
  if (resized != nullptr && bytes >= 2 * kHugePage) {
    // The advice covers the whole small pages inside the block; only an advice, so its
    // failure (a system without huge pages) changes nothing.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(resized);
    const std::uintptr_t first = (start + kSmallPage - 1) & ~(kSmallPage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kSmallPage - 1);
    if (last > first) {
      static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
    }
  }
  return resized;
}

}  // namespace cfxstandin
