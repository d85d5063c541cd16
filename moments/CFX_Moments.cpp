// CFX_Moments: descriptive statistics of one query column as five page variables.
//
// A page calls the tag with a QUERY, the COLUMN to read and a VARIABLE base name; the
// tag reads every non-empty cell of the column as a decimal number and sets, in this
// order, <base>.StandardDeviation, <base>.Variance, <base>.Mean, <base>.Sum and
// <base>.Count (population variance and standard deviation). The server loads the
// library (CFX_Moments.so, CFX_Moments.dll on Windows) and calls its one export,
// ProcessTagRequest, once per tag use; the stand-in runner does the same:
//   cfx-run --csv examples/prices.csv CFX_Moments.so VARIABLE=stats COLUMN=PRICE
#include <cstddef>
#include <cstring>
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

// Variable names of up to this many characters with their terminator are built on the
// stack; only a longer base name takes the heap, so that a call allocates nothing.
constexpr std::size_t kNameBufferSize = 512;

// A base name and its length, taken once for the five results.
struct BaseName {
  const char* text;
  std::size_t length;
};

// Sets <base><suffix> to the text of value. The name lives only around its one call.
template <std::size_t kSuffixSize>
void PublishResult(CCFXRequest& request, const BaseName& base, const char (&suffix)[kSuffixSize],
                   double value) {
  char text[cfxstats::kResultTextBufferSize];
  cfxstats::FormatResultNumber(value, text);
  // kSuffixSize counts the suffix's terminator; the base's length is that of a text in
  // memory, so the subtraction is the one that cannot wrap.
  if (base.length <= kNameBufferSize - kSuffixSize) {
    char name[kNameBufferSize];
    std::memcpy(name, base.text, base.length);
    std::memcpy(name + base.length, suffix, kSuffixSize);
    request.SetVariable(name, text);
  } else {
    const std::string name = std::string(base.text, base.length) + suffix;
    request.SetVariable(name.c_str(), text);
  }
}

void PublishMoments(CCFXRequest& request, const cfxstats::TagInputs& inputs) {
  const cfxstats::ColumnStatistics statistics = cfxstats::ScanColumn(request, inputs);
  const BaseName base{inputs.variable_name, std::strlen(inputs.variable_name)};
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
