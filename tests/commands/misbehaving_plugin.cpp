// A tag plug-in that misbehaves as the attribute MODE asks, for the runner to report:
// "crash" (SIGSEGV), "hang" (never returns), "exit" (ends the process at once),
// "exit0" (ends it through exit(0), as a successful program does), "print" (writes to
// standard output itself), "fork" (leaves a process of its own behind, which writes
// its id to the file FILE and then waits), "null-name" (sets a variable of no name)
// or "nothing" (returns having set nothing). Before that it sets "before" and asks for
// the query, so that the runner has output and a last server call to show.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin_entry.h"

namespace {

// Returns once the process left behind has written its id (whole, through a rename).
void LeaveAProcessBehind(const char* file) {
  if (::fork() != 0) {
    for (int wait = 0; wait < 10000 && ::access(file, F_OK) != 0; ++wait) ::usleep(1000);
    return;
  }
  char part[4096];
  std::snprintf(part, sizeof part, "%s.part", file);
  if (std::FILE* out = std::fopen(part, "w")) {
    std::fprintf(out, "%ld\n", static_cast<long>(::getpid()));
    std::fclose(out);
    std::rename(part, file);
  }
  for (;;) ::pause();
}

}  // namespace

extern "C" CFX_TAG_EXPORT void CFX_TAG_CALL ProcessTagRequest(CCFXRequest* request) {
  const char* mode = request->AttributeExists("MODE") ? request->GetAttribute("MODE") : "";
  if (std::strcmp(mode, "nothing") == 0) return;
  request->SetVariable("before", mode);
  request->GetQuery();
  if (std::strcmp(mode, "crash") == 0) ::raise(SIGSEGV);
  if (std::strcmp(mode, "exit") == 0) ::_exit(3);
  if (std::strcmp(mode, "exit0") == 0) std::exit(0);
  if (std::strcmp(mode, "print") == 0) {
    std::printf("printed by the plug-in\n");
    std::fflush(stdout);
    // Straight to the descriptor, past stdio; a short write shows in the test.
    const ssize_t written = ::write(STDOUT_FILENO, "written by the plug-in\n", 23);
    (void)written;
  }
  if (std::strcmp(mode, "fork") == 0) LeaveAProcessBehind(request->GetAttribute("FILE"));
  if (std::strcmp(mode, "null-name") == 0) request->SetVariable(nullptr, "1");
  if (std::strcmp(mode, "hang") == 0) {
    for (;;) ::pause();
  }
}
