// Blocks of memory for a whole file or a whole column.
#pragma once

#include <cstddef>

namespace cfxstandin {

// As the C runtime's realloc (and free to release), and for a block of some megabytes
// the system is asked to back it with huge pages where it can: the pages of a block
// that is written once from end to end then cost a fault each 2 MiB rather than each
// 4 KiB. Null when the memory cannot be had.
void* ResizeLargeBlock(void* block, std::size_t bytes);

}  // namespace cfxstandin
