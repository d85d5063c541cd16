// How both commands end on an error that leaves their work: a message on standard error
// and the exit status of its kind (exit_status.h).
#pragma once

#include <functional>
#include <ostream>

namespace cfxstandin {

// Gives body's status, or, when an error leaves it, writes the error to err and gives
// its status: a usage error after "name: " and with usage after it, any other after
// "cfx-run: ".
int RunReportingErrors(const char* name, const char* usage, std::ostream& err,
                       const std::function<int()>& body);

}  // namespace cfxstandin
