#include "tag_request_frame.h"

// Linux ends a cancelled thread by unwinding its stack with a forced unwind, which a
// catch (...) also meets; it is told apart by its type from the C++ runtime.
#if defined(__linux__)
#include <cxxabi.h>
#if defined(__GLIBCXX__)
#define CFX_HAS_FORCED_UNWIND 1
#endif
#endif

// The forced unwind is a foreign exception with no C++ object: the reference that its
// handler binds is null by design, which the null check of the undefined-behaviour
// sanitizer would report.
#if defined(CFX_HAS_FORCED_UNWIND)
#define CFX_BINDS_FORCED_UNWIND __attribute__((no_sanitize("null")))
#else
#define CFX_BINDS_FORCED_UNWIND
#endif

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// Thrown when the server's ThrowException returns although it must not: the call is
// over either way, and nothing after the failed check may run on inputs that did not
// pass it. The guard ends the call quietly on it, since a report was already made.
struct ReportNotRaised {};

// Thrown when the server hands back a null column set: a fault of the server, not of
// the page, so the guard gives it the unexpected-error report.
struct NoColumnSet {};

[[noreturn]] void RaiseReport(CCFXRequest& request, const char* title, const char* diagnostic) {
  request.ThrowException(title, diagnostic);
  throw ReportNotRaised{};
}

}  // namespace

TagInputs ValidateTagInputs(CCFXRequest& request, const TagIdentity& identity) {
  if (!request.AttributeExists("VARIABLE")) {
    RaiseReport(request, identity.validation_title, kNoVariableDiagnostic);
  }
  const char* variable_name = request.GetAttribute("VARIABLE");

  if (!request.AttributeExists("COLUMN")) {
    RaiseReport(request, identity.validation_title, kNoColumnDiagnostic);
  }
  const char* column_name = request.GetAttribute("COLUMN");

  CCFXQuery* query = request.GetQuery();
  if (query == nullptr) {
    RaiseReport(request, identity.validation_title, kNoQueryDiagnostic);
  }

  CCFXStringSet* columns = query->GetColumns();
  if (columns == nullptr) throw NoColumnSet{};
  const int column = columns->GetIndexForString(column_name);
  if (column == CFX_STRING_NOT_FOUND) {
    RaiseReport(request, identity.validation_title, kUnknownColumnDiagnostic);
  }
  return TagInputs{variable_name, query, column};
}

// Every report call leaves the entry: ThrowException and ReThrowException raise by
// contract, and what they raise instead when they fail (an allocation failure in the
// server, or an exception of the server's own type) is the server's too. So whatever a
// report call raises goes to the server as it is, and no server call follows it; an
// exception raised inside a handler below is never caught by its sibling handlers.
//
// The one report call that is tried again is a failed validation report: it raised
// something other than the server's exception, which reaches the guard like any other
// failure and gets the unexpected-error report. That second report is the last call.
// A failed ReThrowException is never followed by a ThrowException: the server's
// exception must reach it unchanged, not be replaced by a report of ours.
CFX_BINDS_FORCED_UNWIND void RunTagRequest(CCFXRequest& request, const TagIdentity& identity,
                                           TagStep step) {
  try {
    const TagInputs inputs = ValidateTagInputs(request, identity);
    step(request, inputs);
  } catch (CCFXException* server_exception) {
    // The server's own exception, raised by a report above or by any server operation
    // during the tag step: it goes back exactly as it came.
    request.ReThrowException(server_exception);
  } catch (const ReportNotRaised&) {  // NOLINT(bugprone-empty-catch): nothing is left to do
    // A report was made and the server let it return; the call ends here.
#if defined(CFX_HAS_FORCED_UNWIND)
  } catch (abi::__forced_unwind&) {
    // The server cancelled the thread inside one of its calls. That is not a failure
    // of this call but the end of the thread: the unwinding must go on untouched, to
    // end the thread as the server asked (holding it here aborts the process).
    throw;
#endif
  } catch (...) {
    request.ThrowException(identity.unexpected_title, kUnexpectedErrorDiagnostic);
  }
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
