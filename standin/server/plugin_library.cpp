#include "plugin_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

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

// The machine an ELF file is for (its e_machine), or EM_NONE when the file cannot be
// read or is no ELF file. e_machine stands at the same place in 32- and 64-bit files.
unsigned MachineOf(const std::string& path) {
  unsigned char header[sizeof(Elf64_Ehdr)] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return EM_NONE;
  const std::size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (got < offsetof(Elf64_Ehdr, e_machine) + 2 || std::memcmp(header, ELFMAG, SELFMAG) != 0) {
    return EM_NONE;
  }
  const unsigned char* machine = header + offsetof(Elf64_Ehdr, e_machine);
  return header[EI_DATA] == ELFDATA2MSB ? machine[0] << 8 | machine[1]
                                        : machine[1] << 8 | machine[0];
}

std::string MachineName(unsigned machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86-64";
    case EM_386:
      return "32-bit x86";
    case EM_AARCH64:
      return "64-bit Arm (aarch64)";
    case EM_ARM:
      return "32-bit Arm";
    case EM_RISCV:
      return "RISC-V";
    case EM_PPC64:
      return "64-bit PowerPC";
    case EM_S390:
      return "s390x";
    default:
      return "machine " + std::to_string(machine);
  }
}

// The loader turns away a library of another machine with the error of a missing
// file, as it goes on looking for one that fits: the file is looked at first.
void CheckMachine(const std::string& path, const std::string& file) {
  const unsigned machine = MachineOf(file);
  const unsigned own = MachineOf("/proc/self/exe");
  if (machine == EM_NONE || own == EM_NONE || machine == own) return;
  throw PluginLoadError(PluginLoadError::Kind::kCannotLoad,
                        "cannot load plug-in " + path + ": " + path + " is a library for " +
                            MachineName(machine) + ", and this cfx-run runs " + MachineName(own) +
                            " ones");
}

// Whether the symbol at address is a function (or one the loader picks at load time).
bool IsFunction(void* address) {
  Dl_info info{};
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return true;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  const unsigned type = ELF64_ST_TYPE(symbol->st_info);
  return type == STT_FUNC || type == STT_GNU_IFUNC;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
  // dlopen searches the library path for a bare name; the server loads a given file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  CheckMachine(path, file);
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
  if (!IsFunction(symbol)) {
    Close();
    throw PluginLoadError(PluginLoadError::Kind::kNoEntry,
                          path + " is not a tag plug-in: it exports " + std::string(kEntryName) +
                              " as data, not as a function");
  }
  entry_ = reinterpret_cast<ProcessTagRequestFunction>(symbol);
}

void PluginLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
}

}  // namespace cfxstandin
