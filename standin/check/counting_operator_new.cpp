// The counting replacement of the global operator new and delete, reporting to the
// allocation probe. It belongs in the program itself, where the dynamic linker finds
// it before the C++ runtime's; so it is compiled into each program that counts
// (cfx-run, the reliability tests) as the object library cfx_counting_operator_new.
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

#include "allocation_probe.h"

namespace {

namespace probe = cfxstandin::allocation_probe;

[[maybe_unused]] const bool kMarked = (probe::MarkInstalled(), true);

void* Allocate(std::size_t size) {
  if (!probe::Admit(size)) return nullptr;
  const probe::OperatorNewScope counted_here;
  // malloc(0) may give null; operator new must give a unique pointer.
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer != nullptr) probe::NoteAllocated();
  return pointer;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (!probe::Admit(size)) return nullptr;
  const probe::OperatorNewScope counted_here;
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a whole multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
#if defined(_WIN32)
  // Windows has no aligned_alloc; its aligned blocks go back through _aligned_free.
  void* pointer = _aligned_malloc(rounded == 0 ? align : rounded, align);
#else
  void* pointer = std::aligned_alloc(align, rounded == 0 ? align : rounded);
#endif
  if (pointer != nullptr) probe::NoteAllocated();
  return pointer;
}

void* OrThrow(void* pointer) {
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  probe::NoteReleased();
  std::free(pointer);
}

void ReleaseAligned(void* pointer) noexcept {
#if defined(_WIN32)
  if (pointer == nullptr) return;
  probe::NoteReleased();
  _aligned_free(pointer);
#else
  Release(pointer);
#endif
}

}  // namespace

void* operator new(std::size_t size) {
  return OrThrow(Allocate(size));
}
void* operator new[](std::size_t size) {
  return OrThrow(Allocate(size));
}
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
  ReleaseAligned(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  ReleaseAligned(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  ReleaseAligned(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  ReleaseAligned(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(pointer);
}

#if defined(_WIN32)
// Windows binds no symbol across modules: a DLL calls the operator new of its own
// runtime copy, never this one. A test-only build of a plug-in
// (tests/windows/host_operator_new.cpp) sends its allocations here through these exports
// of the program instead. An alignment of 0 means the plain form; a refused allocation
// gives null, and the plug-in's side raises std::bad_alloc.
extern "C" __declspec(dllexport) void* CfxHostAllocate(std::size_t size, std::size_t alignment) {
  return alignment == 0 ? Allocate(size)
                        : AllocateAligned(size, static_cast<std::align_val_t>(alignment));
}
extern "C" __declspec(dllexport) void CfxHostRelease(void* pointer, std::size_t alignment) {
  if (alignment == 0) {
    Release(pointer);
  } else {
    ReleaseAligned(pointer);
  }
}
#endif
