// A tag plug-in that misbehaves as the attribute MODE asks, for the runner to report:
// "crash" (SIGSEGV), "hang" (never returns), "exit" (ends the process at once),
// "exit0" (ends it through exit(0), as a successful program does), "print" (writes to
// standard output itself), "fork" (leaves a process of its own behind, which writes
// its id to the file FILE and then waits), "family-hang" (starts a process that waits,
// writes its id to FILE and never returns), "escape" and "escape-hang" (the same with
// processes that leave the call's process group as a daemon does: one by setpgid, one
// by setsid, one by setsid and a second fork whose parent ends at once; then returns
// or never does), "null-name" (sets a variable of no name) or "nothing" (returns
// having set nothing). Before that it sets "before" and asks for the query, so that
// the runner has output and a last server call to show.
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

// How a process that waits leaves the process group it was born in.
enum class Leaving { kStays, kNewGroup, kNewSession, kNewSessionOrphaned };

// Starts a process that sends its id down the pipe and then waits for ever.
void StartWaitingProcess(Leaving leaving, const int pipe_fds[2]) {
  if (::fork() != 0) return;
  ::close(pipe_fds[0]);
  if (leaving == Leaving::kNewGroup) ::setpgid(0, 0);
  if (leaving == Leaving::kNewSession || leaving == Leaving::kNewSessionOrphaned) ::setsid();
  if (leaving == Leaving::kNewSessionOrphaned && ::fork() != 0) ::_exit(0);
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%ld\n", static_cast<long>(::getpid()));
  const ssize_t written = ::write(pipe_fds[1], line, static_cast<std::size_t>(length));
  (void)written;
  for (;;) ::pause();
}

// Starts the processes, and once each has sent its id, writes the ids to file, one a
// line (whole, through a rename).
void StartAFamily(bool escaping, const char* file) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return;
  const Leaving all[] = {Leaving::kStays, Leaving::kNewGroup, Leaving::kNewSession,
                         Leaving::kNewSessionOrphaned};
  const int count = escaping ? 4 : 1;
  for (int i = 0; i < count; ++i) StartWaitingProcess(all[i], pipe_fds);
  ::close(pipe_fds[1]);
  char ids[256];
  std::size_t got = 0;
  for (int lines = 0; lines < count && got < sizeof ids;) {
    const ssize_t read = ::read(pipe_fds[0], ids + got, sizeof ids - got);
    if (read <= 0) break;
    for (ssize_t i = 0; i < read; ++i) lines += ids[got + static_cast<std::size_t>(i)] == '\n';
    got += static_cast<std::size_t>(read);
  }
  ::close(pipe_fds[0]);
  char part[4096];
  std::snprintf(part, sizeof part, "%s.part", file);
  if (std::FILE* out = std::fopen(part, "w")) {
    std::fwrite(ids, 1, got, out);
    std::fclose(out);
    std::rename(part, file);
  }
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
  const bool escaping = std::strncmp(mode, "escape", 6) == 0;
  if (escaping || std::strcmp(mode, "family-hang") == 0) {
    StartAFamily(escaping, request->GetAttribute("FILE"));
  }
  if (std::strcmp(mode, "null-name") == 0) request->SetVariable(nullptr, "1");
  if (std::strcmp(mode, "hang") == 0 || std::strstr(mode, "-hang") != nullptr) {
    for (;;) ::pause();
  }
}
