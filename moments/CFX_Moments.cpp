// CFX_Moments: descriptive statistics of one query column as five page variables.
//
// A page calls the tag with a QUERY, the COLUMN to read and a VARIABLE base name; the
// tag reads every non-empty cell of the column as a decimal number and sets, in this
// order, <base>.StandardDeviation, <base>.Variance, <base>.Mean, <base>.Sum and
// <base>.Count (population variance and standard deviation). The server loads the
// library (CFX_Moments.so, CFX_Moments.dll on Windows) and calls its one export,
// ProcessTagRequest, once per tag use; the stand-in runner does the same:
//   cfx-run --csv examples/prices.csv CFX_Moments.so VARIABLE=stats COLUMN=PRICE
#include <string>

#include "column_statistics.h"
#include "plugin_entry.h"
#include "result_number_text.h"
#include "tag_request_frame.h"

namespace {

constexpr cfxstats::TagIdentity kIdentity = {
    "Error in CFX_Moments Tag",
    "Error occurred in tag CFX_Moments",
};

// Sets <base><suffix> to the text of value. The name lives only around its one call.
void PublishResult(CCFXRequest& request, const char* base_name, const char* suffix, double value) {
  char text[cfxstats::kResultTextBufferSize];
  const std::string name = std::string(base_name) + suffix;
  request.SetVariable(name.c_str(), cfxstats::FormatResultNumber(value, text));
}

void PublishMoments(CCFXRequest& request, const cfxstats::TagInputs& inputs) {
  const cfxstats::ColumnStatistics statistics = cfxstats::ScanColumn(request, inputs);
  const char* base = inputs.variable_name;
  PublishResult(request, base, ".StandardDeviation", statistics.standard_deviation);
  PublishResult(request, base, ".Variance", statistics.variance);
  PublishResult(request, base, ".Mean", statistics.mean);
  PublishResult(request, base, ".Sum", statistics.sum);
  // The count goes through the same text rule as the other results, as a double.
  PublishResult(request, base, ".Count", static_cast<double>(statistics.count));
}

}  // namespace

extern "C" CFX_TAG_EXPORT void CFX_TAG_CALL ProcessTagRequest(CCFXRequest* request) {
  cfxstats::RunTagRequest(*request, kIdentity, PublishMoments);
}
