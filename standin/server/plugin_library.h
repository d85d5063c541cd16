// A tag plug-in loaded from its file, as the server loads it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "plugin_entry.h"

namespace cfxstandin {

class PluginLoadError : public std::runtime_error {
 public:
  enum class Kind {
    kCannotLoad,  // not a loadable library (missing file, wrong format, unresolved symbols)
    kNoEntry,     // a library without the ProcessTagRequest export
  };
  PluginLoadError(Kind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Owns the loaded library; unloads it when destroyed. Move-only.
class PluginLibrary {
 public:
  // Loads the library at path and looks up its entry; raises PluginLoadError. A path
  // without a slash names a file in the current folder, not one on the library path.
  explicit PluginLibrary(const std::string& path);
  PluginLibrary(PluginLibrary&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)),
        entry_(std::exchange(other.entry_, nullptr)) {}
  PluginLibrary& operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
      entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
  }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary() { Close(); }

  ProcessTagRequestFunction entry() const { return entry_; }

  // Unloads now; entry() is then null.
  void Close();

  // The name the server looks up.
  static constexpr const char kEntryName[] = "ProcessTagRequest";

 private:
  // The error for the library at path that cannot be loaded, or that lacks the entry,
  // alike on both systems; reason is the system loader's.
  static PluginLoadError Failure(PluginLoadError::Kind kind, const std::string& path,
                                 const std::string& reason) {
    if (kind == PluginLoadError::Kind::kCannotLoad) {
      return PluginLoadError(kind, "cannot load plug-in " + path + ": " + reason);
    }
    return PluginLoadError(kind, path + " is not a tag plug-in: it does not export " +
                                     std::string(kEntryName) + " (" + reason + ")");
  }

  void* handle_ = nullptr;
  ProcessTagRequestFunction entry_ = nullptr;
};

}  // namespace cfxstandin
