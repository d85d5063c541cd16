#include "plugin_library.h"

#include <dlfcn.h>

namespace cfxstandin {
namespace {

// Sanitizer builds keep an unloaded plug-in mapped, so that a leak found at exit is
// still reported with the plug-in's own frames; the call does not change.
#if defined(CFX_KEEP_PLUGINS_MAPPED)
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

std::string LastLoaderError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
  // dlopen searches the library path for a bare name; the server loads a given file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
  if (handle_ == nullptr) {
    throw Failure(PluginLoadError::Kind::kCannotLoad, path, LastLoaderError());
  }
  dlerror();
  void* symbol = dlsym(handle_, kEntryName);
  if (symbol == nullptr) {
    const std::string reason = LastLoaderError();
    Close();
    throw Failure(PluginLoadError::Kind::kNoEntry, path, reason);
  }
  entry_ = reinterpret_cast<ProcessTagRequestFunction>(symbol);
}

void PluginLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
}

}  // namespace cfxstandin
