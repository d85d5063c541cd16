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
    // The offsets are computed on the address and applied to the pointer, which keeps it
    // a pointer into the block.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(resized);
    const std::size_t skipped = static_cast<std::size_t>(-start & (kSmallPage - 1));
    const std::size_t whole = (bytes - skipped) & ~(kSmallPage - 1);
    if (bytes > skipped && whole > 0) {
      static_cast<void>(::madvise(static_cast<char*>(resized) + skipped, whole, MADV_HUGEPAGE));
    }
  }
  return resized;
}

}  // namespace cfxstandin
