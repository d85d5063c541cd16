#include "command_errors.h"

#include <new>

#include "command_line.h"
#include "exit_status.h"
#include "plugin_library.h"
#include "query_options.h"

namespace cfxstandin {

CommandFailure FailureOf(const std::exception_ptr& error) {
  CommandFailure failure;
  try {
    std::rethrow_exception(error);
  } catch (const UsageError& usage) {
    failure = CommandFailure{kRunnerUsage, usage.message, true, {}};
  } catch (const LoadError& load) {
    failure = CommandFailure{StatusOfLoadError(load.kind()), load.what(), false, load.place()};
  } catch (const PluginLoadError& plugin) {
    failure.status =
        plugin.kind() == PluginLoadError::Kind::kNoEntry ? kRunnerNoEntry : kRunnerCannotLoad;
    failure.message = plugin.what();
  } catch (const std::bad_alloc&) {
    failure = CommandFailure{kRunnerOutOfMemory, "out of memory", false, {}};
  } catch (const std::exception& other) {
    failure = CommandFailure{kRunnerTagFault, other.what(), false, {}};
  }
  return failure;
}

int RunReportingErrors(const char* name, std::ostream& err, const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    const CommandFailure failure = FailureOf();
    if (failure.usage) {
      err << name << ": " << failure.message << "\nTry '" << name
          << " --help' for more information.\n";
    } else {
      err << "cfx-run: " << failure.message << '\n';
    }
    return failure.status;
  }
}

}  // namespace cfxstandin
