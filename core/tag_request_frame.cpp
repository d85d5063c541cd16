#include "tag_request_frame.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {
namespace {

// Thrown when the server's ThrowException returns although it must not: the call is
// over either way, and nothing after the failed check may run on inputs that did not
// pass it. The guard ends the call quietly on it, since a report was already made.
struct ReportNotRaised {};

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

  const int column = query->GetColumns()->GetIndexForString(column_name);
  if (column == CFX_STRING_NOT_FOUND) {
    RaiseReport(request, identity.validation_title, kUnknownColumnDiagnostic);
  }
  return TagInputs{variable_name, query, column};
}

void RunTagRequest(CCFXRequest& request, const TagIdentity& identity, TagStep step) {
  try {
    const TagInputs inputs = ValidateTagInputs(request, identity);
    step(request, inputs);
  } catch (CCFXException* server_exception) {
    // The server's own exception, raised by a report above or by any server operation
    // during the tag step: it goes back exactly as it came.
    request.ReThrowException(server_exception);
  } catch (const ReportNotRaised&) {
    // A report was made and the server let it return; the call ends here.
  } catch (...) {
    request.ThrowException(identity.unexpected_title, kUnexpectedErrorDiagnostic);
  }
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
