// CFX_Spread: the population standard deviation of one query column as a page variable.
//
// A page calls the tag with a QUERY, the COLUMN to read and a VARIABLE name; the tag
// reads every non-empty cell of the column as a decimal number and sets that variable
// to their population standard deviation. The server loads the library (CFX_Spread.so,
// CFX_Spread.dll on Windows) and calls its one export, ProcessTagRequest, once per tag
// use; the stand-in runner does the same:
//   cfx-run --csv examples/prices.csv CFX_Spread.so VARIABLE=sd COLUMN=PRICE
#include "column_statistics.h"
#include "plugin_entry.h"
#include "result_number_text.h"
#include "tag_request_frame.h"

namespace {

// The unexpected-error title spells the tag name in capitals; the validation title
// does not. Both are the texts page authors already see.
constexpr cfxstats::TagIdentity kIdentity = {
    "Error in CFX_Spread Tag",
    "Error occurred in tag CFX_SPREAD",
};

void PublishSpread(CCFXRequest& request, const cfxstats::TagInputs& inputs) {
  const cfxstats::ColumnStatistics statistics = cfxstats::ScanColumn(request, inputs);
  char text[cfxstats::kResultTextBufferSize];
  request.SetVariable(inputs.variable_name,
                      cfxstats::FormatResultNumber(statistics.standard_deviation, text));
}

}  // namespace

extern "C" CFX_TAG_EXPORT void CFX_TAG_CALL ProcessTagRequest(CCFXRequest* request) {
  cfxstats::RunTagRequest(*request, kIdentity, PublishSpread);
}
