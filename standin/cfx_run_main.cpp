// cfx-run: the stand-in server's command-line runner; see runner.h and `cfx-run --help`.
#include <iostream>

#include "runner.h"

int main(int argc, char** argv) {
  return cfxstandin::RunCfxCommand(argc, argv, std::cout, std::cerr);
}
