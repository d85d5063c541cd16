/*
 * Replaces the global operator new and delete so that each allocation adds one to a per-thread
 * count, which AllocationCount reads. Every form of new goes through Allocate or AllocateAligned,
 * which count the request and may return null; the throwing forms then pass the result through
 * AllocateOrThrow, while the nothrow forms return it as it is. No form of delete touches the
 * count, so the allocations of a stretch of code are the difference between two readings taken on
 * the same thread.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace cfxtest {
namespace {

// One count per thread: a tag call allocates on the thread that makes it, and the
// one-row calls from several threads must not contend for one shared counter.
thread_local std::uint64_t allocations = 0;

void* Allocate(std::size_t size) {
  // Counted before the call, so a request that fails counts too.
  ++allocations;
  // malloc(0) may give null; operator new must give a unique pointer.
  return std::malloc(size == 0 ? 1 : size);
}

// With size 100 and alignment 64 the size becomes 163 / 64 * 64 = 128; an exact multiple stays
// unchanged. Size 0 rounds to 0 and is then raised to one whole alignment.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  ++allocations;
  auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a whole multiple of the alignment.
  std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void* AllocateOrThrow(void* pointer) {
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

std::uint64_t AllocationCount() {
  return allocations;
}

}  // namespace cfxtest

void* operator new(std::size_t size) {
  return cfxtest::AllocateOrThrow(cfxtest::Allocate(size));
}
void* operator new[](std::size_t size) {
  return cfxtest::AllocateOrThrow(cfxtest::Allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return cfxtest::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return cfxtest::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return cfxtest::AllocateOrThrow(cfxtest::AllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return cfxtest::AllocateOrThrow(cfxtest::AllocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return cfxtest::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return cfxtest::AllocateAligned(size, alignment);
}

// Memory from malloc and from aligned_alloc is both released by std::free, so every form of delete
// can share it and ignore its size and alignment arguments. A null pointer does nothing.
void operator delete(void* pointer) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
