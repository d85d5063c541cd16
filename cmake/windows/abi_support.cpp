// What the plug-ins' objects take from the C++ support library and the C runtime's startup
// code in the server compiler's Windows ABI, which the DLLs do without (cmake/Windows.cmake):
// each piece as small as the plug-ins need it. msvcrt.dll provides memory, copying and the
// exception machinery that throws and unwinds (_CxxThrowException, __CxxFrameHandler3);
// kernel32.dll the few values that seed the stack guard.
#include <intrin.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

// The kernel32.dll functions used here, declared by hand: the system's headers would bring
// far more than four declarations.
extern "C" {
__declspec(dllimport) int __stdcall QueryPerformanceCounter(int64_t* counter);
__declspec(dllimport) void __stdcall GetSystemTimeAsFileTime(uint64_t* time);
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();
}

#if defined(__clang__)
#define CFX_NO_STACK_GUARD __attribute__((no_stack_protector))
#else
#define CFX_NO_STACK_GUARD __declspec(safebuffers)
#endif

namespace {

// What operator new raises when the C runtime has no memory left: any exception that
// is not the server's reaches the guard's catch-all and ends the call with the
// unexpected-error report, as an allocation failure does on Linux.
struct OutOfMemory {};

void* Allocate(size_t size) {
  // malloc(0) may give null; operator new must give a unique pointer.
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw OutOfMemory{};
  return block;
}

}  // namespace

// The global operator new and delete, otherwise in the C++ library, over the C runtime's
// heap. The plug-ins use the plain, array and sized forms only.
void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void operator delete(void* block) noexcept {
  free(block);
}
void operator delete[](void* block) noexcept {
  free(block);
}
void operator delete(void* block, size_t) noexcept {
  free(block);
}
void operator delete[](void* block, size_t) noexcept {
  free(block);
}

extern "C" {

// The compiler marks every object that uses floating point with a reference to this
// symbol, which the C runtime's startup library would define.
int _fltused = 0;

// Every type descriptor of a thrown or caught type points at type_info's table of
// virtual functions. Matching an exception compares the descriptors' names, never calls
// through the table, and the plug-ins use no typeid: the symbol only has to exist.
extern const void* const cfx_type_info_table[1] __asm__("??_7type_info@@6B@") = {nullptr};

// Called where an exception would leave a function that must not throw (a destructor,
// a noexcept function): the end of the process, as the C++ library's terminate is.
[[noreturn]] void __std_terminate() {
  abort();
}

// The entry that the table of an abstract class holds for a pure virtual function, run
// only if a call reaches one before the object is complete: the end, as in the library.
int __cdecl _purecall() {
  abort();
}

// The stack guard (/GS): functions with arrays or values whose address is taken on the
// stack store this value beside their return address and check it before returning. It
// gets a value of this process when the DLL is loaded (CfxDllEntry, below); the one here
// is the usual placeholder.
#if defined(_WIN64)
uintptr_t __security_cookie = 0x00002B992DDFA232u;
#else
uintptr_t __security_cookie = 0xBB40E64Eu;
#endif
// A guard found changed: the stack was overwritten, so nothing of this process can be
// trusted any more; it ends at once, without unwinding.
void __fastcall __security_check_cookie(uintptr_t cookie) {
  if (cookie != __security_cookie) __fastfail(2);  // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE
}

// The DLL's entry: seeds the stack guard at load, from the clock, the process and thread
// and the stack's address, as the C runtime's startup code does. It runs before any
// guarded function, and has no guard itself: its own check would find the value changed.
constexpr unsigned long kProcessAttach = 1;  // DLL_PROCESS_ATTACH
CFX_NO_STACK_GUARD int __stdcall CfxDllEntry(void*, unsigned long reason, void*) {
  if (reason == kProcessAttach) {
    int64_t counter = 0;
    QueryPerformanceCounter(&counter);
    uint64_t time = 0;
    GetSystemTimeAsFileTime(&time);
    uint64_t seed = static_cast<uint64_t>(counter) ^ time ^ (time >> 32) ^ GetCurrentProcessId() ^
                    (static_cast<uint64_t>(GetCurrentThreadId()) << 16) ^
                    reinterpret_cast<uintptr_t>(&counter);
#if defined(_WIN64)
    seed &= 0x0000FFFFFFFFFFFFu;  // the top 16 bits stay clear, as the runtime keeps them
#else
    seed ^= seed >> 32;
#endif
    __security_cookie = seed == 0 ? 1 : static_cast<uintptr_t>(seed);
  }
  return 1;
}

#if !defined(_WIN64)
// 32-bit: a 64-bit unsigned division, from one division instruction of 64 by 32 bits.
// The compiler calls a helper for it, which of the system's DLLs only ntdll.dll is sure
// to export; it is here instead. The quotient of high:low by divisor, high < divisor.
static uint32_t DivideBy32(uint32_t high, uint32_t low, uint32_t divisor, uint32_t* remainder) {
  uint32_t quotient, rest;
  __asm {
    mov edx, high
    mov eax, low
    div divisor
    mov quotient, eax
    mov rest, edx
  }
  *remainder = rest;
  return quotient;
}

// dividend / divisor. A divisor of 32 bits takes two steps; a longer one has a quotient of
// 32 bits, estimated from the divisor's top 32 bits and then corrected by at most one.
uint64_t __cdecl CfxUnsignedDivide(uint64_t dividend, uint64_t divisor) {
  const uint32_t divisor_high = static_cast<uint32_t>(divisor >> 32);
  uint32_t rest;
  if (divisor_high == 0) {
    const uint32_t low_divisor = static_cast<uint32_t>(divisor);
    const uint32_t dividend_high = static_cast<uint32_t>(dividend >> 32);
    const uint32_t quotient_high = dividend_high / low_divisor;
    const uint32_t quotient_low = DivideBy32(dividend_high % low_divisor,
                                             static_cast<uint32_t>(dividend), low_divisor, &rest);
    return (static_cast<uint64_t>(quotient_high) << 32) | quotient_low;
  }
  unsigned long top;
  _BitScanReverse(&top, divisor_high);
  const int shift = 31 - static_cast<int>(top);  // leading zeros of the divisor
  const uint32_t top_divisor = static_cast<uint32_t>((divisor << shift) >> 32);
  const uint64_t half = dividend >> 1;  // so the first step cannot overflow
  const uint32_t estimate = DivideBy32(static_cast<uint32_t>(half >> 32),
                                       static_cast<uint32_t>(half), top_divisor, &rest);
  uint64_t quotient = (static_cast<uint64_t>(estimate) << shift) >> 31;
  if (quotient != 0) --quotient;
  if (dividend - quotient * divisor >= divisor) ++quotient;
  return quotient;
}

// The helper's own convention: both operands on the stack, the quotient in EDX:EAX, and
// the helper removes the operands.
__declspec(naked) void _aulldiv() {
  __asm {
    push dword ptr [esp + 16]
    push dword ptr [esp + 16]
    push dword ptr [esp + 16]
    push dword ptr [esp + 16]
    call CfxUnsignedDivide
    add esp, 16
    ret 16
  }
}

// 32-bit: the load configuration record, otherwise the C runtime's, that points the
// loader at the stack guard and at the table of the exception handlers this DLL may
// install (SafeSEH), which the linker fills in. Windows runs no handler of the DLL that
// the table lacks.
struct LoadConfiguration32 {
  uint32_t size;
  uint32_t unused[14];  // time stamp, version, heap and lock settings: all left at 0
  uint32_t security_cookie;
  uint32_t handler_table;
  uint32_t handler_count;
};
static_assert(sizeof(LoadConfiguration32) == 0x48, "the 32-bit record as far as its handler count");
extern const uint32_t __safe_se_handler_table[];
extern const uint8_t __safe_se_handler_count;
extern const LoadConfiguration32 _load_config_used = {
    sizeof(LoadConfiguration32),
    {},
    reinterpret_cast<uint32_t>(&__security_cookie),
    reinterpret_cast<uint32_t>(__safe_se_handler_table),
    reinterpret_cast<uint32_t>(&__safe_se_handler_count),
};
#endif

}  // extern "C"
