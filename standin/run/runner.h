// cfx-run: runs a tag plug-in as the server would, on a query from a CSV file or an
// SQLite database, and prints what it set.
#pragma once

#include <ostream>

namespace cfxstandin {

// Runs the command line (argv[0] is the program name). Variables and debug lines go to
// out in the order the tag produced them; errors and notes go to err. Gives the exit
// status (exit_status.h).
int RunCfxCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace cfxstandin
