// The body that both plug-ins run for every tag call: a guard around the whole call,
// the attribute and query checks in their fixed order, the column lookup, and then the
// plug-in's own tag step under the same guard.
#pragma once

#include "core_namespace.h"
#include "host_interface.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// A plug-in's two error titles.
struct TagIdentity {
  // Title of every validation report (a missing attribute, no query, an unknown column).
  const char* validation_title;
  // Title of the report for any failure other than a server exception.
  const char* unexpected_title;
};

// The validated inputs of one call; alive until the entry returns.
struct TagInputs {
  // The VARIABLE attribute exactly as the server gave it (may be empty). The server
  // keeps the text valid until the call ends, so it is not copied.
  const char* variable_name;
  // The query the server resolved from the tag's QUERY attribute; owned by the server.
  CCFXQuery* query;
  // Position of the COLUMN attribute's value among the query's columns, from 1, as
  // GetIndexForString gave it.
  int column;
};

// A plug-in's work once the call is validated: scan the column and publish.
using TagStep = void (*)(CCFXRequest& request, const TagInputs& inputs);

// Diagnostics of the reports that the frame raises.
inline constexpr const char kNoVariableDiagnostic[] = "No VARIABLE attribute specified.";
inline constexpr const char kNoColumnDiagnostic[] = "No COLUMN attribute specified.";
inline constexpr const char kNoQueryDiagnostic[] = "No QUERY provided.";
inline constexpr const char kUnknownColumnDiagnostic[] =
    "The COLUMN attribute does not match up to a column in the query.";
inline constexpr const char kUnexpectedErrorDiagnostic[] =
    "Unexpected error occurred while processing tag.";

// Checks VARIABLE, COLUMN, the query and the column, in this order, and gives the
// inputs; the first failing check raises the validation report through the server. A
// null column set from the server ends the call with the unexpected-error report.
TagInputs ValidateTagInputs(CCFXRequest& request, const TagIdentity& identity);

// The guarded body of a tag call: validation, then the tag step. A server exception
// goes back to the server unchanged; any other exception becomes the unexpected-error
// report. What a failing report call raises leaves as it is, and no server call
// follows it. A cancellation of the thread passes through untouched. Returns normally
// only when every step succeeded.
void RunTagRequest(CCFXRequest& request, const TagIdentity& identity, TagStep step);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
