// Test only, linked into the host-heap builds of the plug-ins: the DLL's global
// operator new and delete send every block to the test program's counting allocator
// (CfxHostAllocate and CfxHostRelease, exported by standin/check/counting_operator_new.cpp),
// which a DLL on Windows would otherwise never reach. The plug-in's code is unchanged;
// only where its blocks come from differs, so the allocation sweeps see and fail them.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

using AllocateFunction = void* (*)(std::size_t size, std::size_t alignment);
using ReleaseFunction = void (*)(void* pointer, std::size_t alignment);

struct Host {
  AllocateFunction allocate;
  ReleaseFunction release;
};

template <typename Function>
Function Export(const char* name) {
  FARPROC symbol = GetProcAddress(GetModuleHandleW(nullptr), name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(symbol));
}

const Host& TheHost() {
  static const Host host = [] {
    const Host found{Export<AllocateFunction>("CfxHostAllocate"),
                     Export<ReleaseFunction>("CfxHostRelease")};
    // Loaded by a program without the exports: nothing sensible can follow.
    if (found.allocate == nullptr || found.release == nullptr) std::abort();
    return found;
  }();
  return host;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  return TheHost().allocate(size, alignment);
}

void* OrThrow(void* pointer) {
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

void Release(void* pointer, std::size_t alignment) noexcept {
  TheHost().release(pointer, alignment);
}

std::size_t Alignment(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

}  // namespace

void* operator new(std::size_t size) {
  return OrThrow(Allocate(size, 0));
}
void* operator new[](std::size_t size) {
  return OrThrow(Allocate(size, 0));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return OrThrow(Allocate(size, Alignment(alignment)));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return OrThrow(Allocate(size, Alignment(alignment)));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, Alignment(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, Alignment(alignment));
}

void operator delete(void* pointer) noexcept {
  Release(pointer, 0);
}
void operator delete[](void* pointer) noexcept {
  Release(pointer, 0);
}
void operator delete(void* pointer, std::size_t) noexcept {
  Release(pointer, 0);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  Release(pointer, 0);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  Release(pointer, 0);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  Release(pointer, 0);
}
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
  Release(pointer, Alignment(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
  Release(pointer, Alignment(alignment));
}
void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  Release(pointer, Alignment(alignment));
}
void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  Release(pointer, Alignment(alignment));
}
void operator delete(void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(pointer, Alignment(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(pointer, Alignment(alignment));
}
