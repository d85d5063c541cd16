// A tag plug-in whose load-time constructor misbehaves, as CFX_LOAD_MODE asks:
// 1 crashes (SIGSEGV), 2 ends the process with status 0, 3 never returns. Its entry
// sets "loaded", which a runner never gets to print.
#include <signal.h>
#include <unistd.h>

#include "plugin_entry.h"

namespace {

__attribute__((constructor)) void MisbehaveAtLoad() {
  if (CFX_LOAD_MODE == 1) ::raise(SIGSEGV);
  if (CFX_LOAD_MODE == 2) ::_exit(0);
  if (CFX_LOAD_MODE == 3) {
    for (;;) ::pause();
  }
}

}  // namespace

extern "C" CFX_TAG_EXPORT void CFX_TAG_CALL ProcessTagRequest(CCFXRequest* request) {
  request->SetVariable("loaded", "1");
}
