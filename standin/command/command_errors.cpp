/*
 * Runs a command's body and turns an exception that leaves it into a message on err and an exit
 * status; without one, the body's own status is returned.
 */
#include "command_errors.h"

#include <exception>
#include <new>

#include "command_line.h"
#include "exit_status.h"
#include "load_error.h"
#include "plugin_library.h"
#include "query_options.h"

namespace cfxstandin {

int RunReportingErrors(const char* name, const char* usage, std::ostream& err,
                       const std::function<int()>& body) {
  // Handlers are tried in order, so std::exception comes last: ahead of std::bad_alloc it would
  // take that too and report a tag fault instead of out of memory.
  try {
    return body();
  } catch (const UsageError& error) {
    err << name << ": " << error.message << "\n\n" << usage;
    return kRunnerUsage;
  } catch (const LoadError& error) {
    err << "cfx-run: " << error.what() << '\n';
    return StatusOfLoadError(error.kind());
  } catch (const PluginLoadError& error) {
    err << "cfx-run: " << error.what() << '\n';
    return error.kind() == PluginLoadError::Kind::kNoEntry ? kRunnerNoEntry : kRunnerCannotLoad;
  } catch (const std::bad_alloc&) {
    err << "cfx-run: out of memory\n";
    return kRunnerOutOfMemory;
  } catch (const std::exception& error) {
    err << "cfx-run: " << error.what() << '\n';
    return kRunnerTagFault;
  }
}

}  // namespace cfxstandin
