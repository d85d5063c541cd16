// A tag plug-in that misbehaves as the attribute MODE asks, for the runner to report:
// "crash" (SIGSEGV), "hang" (never returns), "exit" (ends the process) or "nothing"
// (returns having set nothing). Before that it sets "before" and asks for the query,
// so that the runner has output and a last server call to show.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "plugin_entry.h"

extern "C" CFX_TAG_EXPORT void CFX_TAG_CALL ProcessTagRequest(CCFXRequest* request) {
  const char* mode = request->AttributeExists("MODE") ? request->GetAttribute("MODE") : "";
  if (std::strcmp(mode, "nothing") == 0) return;
  request->SetVariable("before", mode);
  request->GetQuery();
  if (std::strcmp(mode, "crash") == 0) ::raise(SIGSEGV);
  if (std::strcmp(mode, "exit") == 0) ::_exit(3);
  if (std::strcmp(mode, "hang") == 0) {
    for (;;) ::pause();
  }
}
