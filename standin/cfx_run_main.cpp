// cfx-run: the stand-in server's command line. `cfx-run check ...` runs the checker
// (check/plugin_check.h), anything else the runner (run/runner.h); see `cfx-run --help`.
#include <cstring>
#include <iostream>

#include "plugin_check.h"
#include "runner.h"

int main(int argc, char** argv) {
  // A plug-in file named check is given as ./check.
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) {
    return cfxstandin::RunCheckCommand(argc - 1, argv + 1, std::cout, std::cerr);
  }
  return cfxstandin::RunCfxCommand(argc, argv, std::cout, std::cerr);
}
