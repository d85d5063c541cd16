// Test only, linked into the MinGW test programs that run the server-ABI DLLs: every entry
// that the stand-in's loader hands out calls the plug-in through the shim
// (server_abi_shim.cpp), and the shim's request is served here, on the host's own objects.
// What the host's operation raises is caught here and handed to the shim as a code; what
// the shim hands back from the entry is raised here again, in the host's ABI, so the
// host's call site sees what it would see from a plug-in of its own ABI.
//
// When the program counts allocations (cfx_counting_operator_new exports CfxHostAllocate),
// each plug-in DLL's malloc and free are pointed at that allocator in its import table:
// the DLL's own operator new goes there, so the allocation sweep sees and fails it, in
// the DLL as shipped.
#include <windows.h>

#include <cstdlib>
#include <exception>
#include <mutex>

#include "plugin_library.h"
#include "server_call.h"

namespace {

CfxShimCallFunction Shim() {
  static const CfxShimCallFunction shim = [] {
    HMODULE module = LoadLibraryA(CFX_SERVER_ABI_SHIM);
    FARPROC symbol = module ? GetProcAddress(module, CFX_SHIM_CALL_NAME) : nullptr;
    if (symbol == nullptr) std::abort();  // no way into the plug-ins: no test can run
    return reinterpret_cast<CfxShimCallFunction>(reinterpret_cast<void*>(symbol));
  }();
  return shim;
}

// Where the call of the entry running on this thread keeps the host's exception that an
// operation raised, while the shim's stands for it. A plain pointer: a thread-local object
// with a destructor would take a block of the counted heap for the thread's exit.
thread_local std::exception_ptr* host_exception = nullptr;

struct PluginRaised {};  // an exception of the plug-in's own left its entry

void Run(CfxServerCall& call) {
  auto* request = static_cast<CCFXRequest*>(call.target);
  auto* query = static_cast<CCFXQuery*>(call.target);
  auto* names = static_cast<CCFXStringSet*>(call.target);
  switch (call.operation) {
    case CfxServerCall::kAttributeExists:
      call.number = request->AttributeExists(call.first_text);
      break;
    case CfxServerCall::kGetAttribute:
      call.text = request->GetAttribute(call.first_text);
      break;
    case CfxServerCall::kGetQuery:
      call.object = request->GetQuery();
      break;
    case CfxServerCall::kSetVariable:
      request->SetVariable(call.first_text, call.second_text);
      break;
    case CfxServerCall::kDebug:
      call.number = request->Debug();
      break;
    case CfxServerCall::kWriteDebug:
      request->WriteDebug(call.first_text);
      break;
    case CfxServerCall::kThrowException:
      request->ThrowException(call.first_text, call.second_text);
      break;
    case CfxServerCall::kReThrowException:
      request->ReThrowException(call.exception);
      break;
    case CfxServerCall::kGetRowCount:
      call.number = query->GetRowCount();
      break;
    case CfxServerCall::kGetColumns:
      call.object = query->GetColumns();
      break;
    case CfxServerCall::kGetData:
      call.text = query->GetData(call.row, call.column);
      break;
    case CfxServerCall::kGetIndexForString:
      call.number = names->GetIndexForString(call.first_text);
      break;
    case CfxServerCall::kReservedRequestSlot: {
      void (CCFXRequest::*const slots[])() = {&CCFXRequest::ReservedRequestSlot0,
                                              nullptr,
                                              nullptr,
                                              &CCFXRequest::ReservedRequestSlot3,
                                              nullptr,
                                              &CCFXRequest::ReservedRequestSlot5,
                                              &CCFXRequest::ReservedRequestSlot6,
                                              nullptr,
                                              &CCFXRequest::ReservedRequestSlot8,
                                              nullptr,
                                              nullptr,
                                              &CCFXRequest::ReservedRequestSlot11};
      (request->*slots[call.row])();
      break;
    }
    case CfxServerCall::kReservedQuerySlot:
      call.row == 0 ? query->ReservedQuerySlot0() : query->ReservedQuerySlot1();
      break;
    case CfxServerCall::kReservedStringSetSlot: {
      void (CCFXStringSet::*const slots[])() = {
          &CCFXStringSet::ReservedStringSetSlot0, &CCFXStringSet::ReservedStringSetSlot1,
          &CCFXStringSet::ReservedStringSetSlot2, &CCFXStringSet::ReservedStringSetSlot3};
      (names->*slots[call.row])();
      break;
    }
  }
}

int Serve(CfxServerCall* call) {
  try {
    Run(*call);
    return kCfxReturned;
  } catch (CCFXException* exception) {
    call->exception = exception;
    return kCfxServerException;
  } catch (...) {
    if (host_exception != nullptr) *host_exception = std::current_exception();
    return kCfxHostException;
  }
}

// --- The allocations of the plug-in DLLs, counted by the program ---

using HostAllocate = void* (*)(size_t size, size_t alignment);
using HostRelease = void (*)(void* block, size_t alignment);
HostAllocate host_allocate = nullptr;
HostRelease host_release = nullptr;

void* __cdecl CountedMalloc(size_t size) {
  return host_allocate(size, 0);
}
void __cdecl CountedFree(void* block) {
  host_release(block, 0);
}

// Points the module's imports of msvcrt.dll's malloc and free at the program's allocator.
void CountAllocationsOf(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + dll->Name), "msvcrt.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      void* target = lstrcmpA(name, "malloc") == 0 ? reinterpret_cast<void*>(&CountedMalloc)
                     : lstrcmpA(name, "free") == 0 ? reinterpret_cast<void*>(&CountedFree)
                                                   : nullptr;
      if (target == nullptr) continue;
      DWORD old_protection;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                     &old_protection);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(target);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old_protection,
                     &old_protection);
    }
  }
}

// --- The entries handed out ---

// One entry of the host's ABI per plug-in entry, each calling its own through the shim.
constexpr int kEntrySlots = 8;
ProcessTagRequestFunction plugin_entries[kEntrySlots];

template <int kSlot>
void CFX_TAG_CALL BridgedEntry(CCFXRequest* request) {
  CCFXException* raised = nullptr;
  std::exception_ptr original;  // freed when the call ends: the plug-in may have caught it
  std::exception_ptr* outer = host_exception;
  host_exception = &original;
  const int outcome = Shim()(plugin_entries[kSlot], request, Serve, &raised);
  host_exception = outer;
  switch (outcome) {
    case kCfxReturned:
      return;
    case kCfxServerException:
      throw raised;
    case kCfxHostException:
      std::rethrow_exception(original);
    default:
      throw PluginRaised{};
  }
}

template <int... kSlots>
constexpr ProcessTagRequestFunction kBridgedEntries[] = {&BridgedEntry<kSlots>...};

ProcessTagRequestFunction Bridge(ProcessTagRequestFunction entry) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  static constexpr const ProcessTagRequestFunction* bridged =
      kBridgedEntries<0, 1, 2, 3, 4, 5, 6, 7>;
  // A library loaded again has its import table afresh, maybe at the same address.
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const char*>(entry), &module);
  if (host_allocate != nullptr && module != nullptr) CountAllocationsOf(module);
  for (int slot = 0; slot < kEntrySlots; ++slot) {
    if (plugin_entries[slot] == nullptr) plugin_entries[slot] = entry;
    if (plugin_entries[slot] == entry) return bridged[slot];
  }
  std::abort();  // more plug-ins than slots: a test program loads a few
}

const bool kInstalled = [] {
  HMODULE program = GetModuleHandleW(nullptr);
  host_allocate = reinterpret_cast<HostAllocate>(
      reinterpret_cast<void*>(GetProcAddress(program, "CfxHostAllocate")));
  host_release = reinterpret_cast<HostRelease>(
      reinterpret_cast<void*>(GetProcAddress(program, "CfxHostRelease")));
  if (host_allocate == nullptr || host_release == nullptr) host_allocate = nullptr;
  cfxstandin::plugin_entry_wrapper = Bridge;
  return true;
}();

}  // namespace
