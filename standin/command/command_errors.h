// How both commands end on an error that leaves their work: its exit status (from
// exit_status.h), its message and, for a file that cannot be loaded, where in it the
// fault stands; written as a line on standard error, or by the caller in its own form.
#pragma once

#include <exception>
#include <functional>
#include <ostream>
#include <string>

#include "load_error.h"

namespace cfxstandin {

struct CommandFailure {
  int status = 0;
  std::string message;
  bool usage = false;    // a usage error
  LoadErrorPlace place;  // for a load error
};

// What the error that left a command means; the current exception when none is given.
CommandFailure FailureOf(const std::exception_ptr& error = std::current_exception());

// Gives body's status, or, when an error leaves it, writes the error to err and gives
// its status: a usage error after "name: ", with a line that points to "name --help",
// any other after "cfx-run: ".
int RunReportingErrors(const char* name, std::ostream& err, const std::function<int()>& body);

}  // namespace cfxstandin
