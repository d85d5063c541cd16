// PluginLibrary on Windows: LoadLibrary and GetProcAddress in place of dlopen and dlsym.
#include <windows.h>

#include <string>

#include "plugin_library.h"

namespace cfxstandin {
namespace {

// The system's text for the thread's last error, with its number.
std::string LastLoaderError() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = "error " + std::to_string(code);
  if (length > 0) {
    std::string system_text(text, length);
    while (!system_text.empty() && (system_text.back() == '\n' || system_text.back() == '\r')) {
      system_text.pop_back();
    }
    message += ": " + system_text;
  }
  LocalFree(text);
  return message;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
  // LoadLibrary searches the DLL search path for a bare name; the server loads a given
  // file. A name with a folder part is taken as a path.
  const bool has_folder = path.find_first_of("/\\:") != std::string::npos;
  const std::string file = has_folder ? path : ".\\" + path;
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) {
    throw Failure(PluginLoadError::Kind::kCannotLoad, path, LastLoaderError());
  }
  handle_ = module;
  FARPROC symbol = GetProcAddress(module, kEntryName);
  if (symbol == nullptr) {
    const std::string reason = LastLoaderError();
    Close();
    throw Failure(PluginLoadError::Kind::kNoEntry, path, reason);
  }
  // GetProcAddress gives every export as a FARPROC; the entry's own type is the
  // server's convention for it.
  entry_ = reinterpret_cast<ProcessTagRequestFunction>(reinterpret_cast<void*>(symbol));
}

void PluginLibrary::Close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
  entry_ = nullptr;
}

}  // namespace cfxstandin
