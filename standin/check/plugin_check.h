// `cfx-run check`: runs a tag plug-in through trials that show whether it keeps the
// rules of the tag interface (no crash, hang, escaped exception, leak or race; the
// server's exception handed back; nothing after a fault), each trial in a child
// process of its own, and reports rule by rule. Linux only.
#pragma once

#include <ostream>

namespace cfxstandin {

// Runs `cfx-run check ...`; argv[0] is "check". Gives the exit status: 0 when no rule
// fails, 8 when one does, the runner's statuses for errors before any trial.
int RunCheckCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace cfxstandin
