#include "entry_call.h"

#include <cxxabi.h>

namespace cfxstandin {

// The forced unwind of a cancellation is a foreign exception with no C++ object: the
// reference its handler binds is null by design, which the sanitizer's null check
// would report.
__attribute__((no_sanitize("null"))) EntryEnd CallEntry(ProcessTagRequestFunction entry,
                                                        CCFXRequest& request) {
  EntryEnd end;
  try {
    entry(&request);
  } catch (CCFXException* exception) {
    end.kind = EntryEnd::Kind::kServerException;
    end.exception = exception;
  } catch (const std::exception& error) {
    end.kind = EntryEnd::Kind::kOtherException;
    end.other = std::current_exception();
    end.what = error.what();
  } catch (abi::__forced_unwind&) {
    // The thread is being cancelled, by a hook or by whoever runs the call: that ends
    // the thread, it is no end of the call. The unwinding must go on (holding it
    // aborts the process).
    throw;
  } catch (...) {
    end.kind = EntryEnd::Kind::kOtherException;
    end.other = std::current_exception();
    end.what = "an exception of unknown type";
  }
  return end;
}

}  // namespace cfxstandin
