// A plug-in's entry called as the server calls it: with a request, catching whatever
// leaves it, except a cancellation of the calling thread, which ends the thread.
#pragma once

#include <exception>
#include <string>

#include "plugin_entry.h"

namespace cfxstandin {

// How a call of an entry ended.
struct EntryEnd {
  enum class Kind {
    kReturned,         // the entry returned
    kServerException,  // a CCFXException pointer left it
    kOtherException,   // anything else left it
  };
  Kind kind = Kind::kReturned;
  CCFXException* exception = nullptr;  // for kServerException: the pointer
  std::exception_ptr other;            // for kOtherException: what left, to look at again
  std::string what;  // for kOtherException: its what(), or "an exception of unknown type"
};

EntryEnd CallEntry(ProcessTagRequestFunction entry, CCFXRequest& request);

}  // namespace cfxstandin
