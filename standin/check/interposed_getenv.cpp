// getenv and secure_getenv in the program itself, where the dynamic linker finds them
// before the C library's, so that a plug-in's reads of the environment are seen by the
// allocation probe's counting window (allocation_probe::NoteEnvironmentRead). They read
// the environment as the C library's do, and allocate nothing.
#include <sys/auxv.h>

#include <cstring>

#include "allocation_probe.h"

extern char** environ;

namespace {

char* Lookup(const char* name) {
  cfxstandin::allocation_probe::NoteEnvironmentRead(name);
  if (name == nullptr || environ == nullptr) return nullptr;
  const std::size_t length = std::strlen(name);
  if (length == 0 || std::strchr(name, '=') != nullptr) return nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
      return *entry + length + 1;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" char* getenv(const char* name) noexcept {
  return Lookup(name);
}

// As the C library's: nothing for a program that runs with raised privileges.
extern "C" char* secure_getenv(const char* name) noexcept {
  if (::getauxval(AT_SECURE) != 0) return nullptr;
  return Lookup(name);
}
