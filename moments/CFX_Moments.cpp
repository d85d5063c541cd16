// CFX_Moments: descriptive statistics of one query column as five page variables.
//
// A page calls the tag with a QUERY, the COLUMN to read and a VARIABLE base name; the
// tag reads every non-empty cell of the column as a decimal number and sets, in this
// order, <base>.StandardDeviation, <base>.Variance, <base>.Mean, <base>.Sum and
// <base>.Count (population variance and standard deviation). The server loads the
// library (CFX_Moments.so, CFX_Moments.dll on Windows) and calls its one export,
// ProcessTagRequest, once per tag use; the stand-in runner does the same:
//   cfx-run --csv examples/prices.csv CFX_Moments.so VARIABLE=stats COLUMN=PRICE
#include <stddef.h>
#include <string.h>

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
constexpr size_t kNameBufferSize = 512;
constexpr char kLongestSuffix[] = ".StandardDeviation";

// <base><suffix> on the heap, freed when it goes out of scope, also when the server
// raises in the call that takes it.
struct HeapName {
  HeapName(const char* base, size_t length, const char* suffix, size_t suffix_size)
      : text(new char[length + suffix_size]) {
    memcpy(text, base, length);
    memcpy(text + length, suffix, suffix_size);  // with its terminator
  }
  HeapName(const HeapName&) = delete;
  HeapName& operator=(const HeapName&) = delete;
  ~HeapName() { delete[] text; }

  char* text;
};

// The five names <base><suffix>: the base is copied into the buffer once, and each
// result writes only its suffix after it. A base too long for the buffer builds each
// name on the heap, living only around its one call.
class ResultNames {
 public:
  explicit ResultNames(const char* base)
      : base_(base),
        length_(strlen(base)),
        // The base's length is that of a text in memory, so this subtraction is the one
        // that cannot wrap.
        fits_(length_ <= kNameBufferSize - sizeof kLongestSuffix) {
    if (fits_) memcpy(buffer_, base_, length_);
  }

  // Sets <base><suffix> to the text of value.
  template <size_t kSuffixSize>
  void Publish(CCFXRequest& request, const char (&suffix)[kSuffixSize], double value) {
    static_assert(kSuffixSize <= sizeof kLongestSuffix, "a suffix longer than the room kept");
    char text[cfxstats::kResultTextBufferSize];
    cfxstats::FormatResultNumber(value, text);
    if (fits_) {
      memcpy(buffer_ + length_, suffix, kSuffixSize);  // with its terminator
      request.SetVariable(buffer_, text);
    } else {
      const HeapName name(base_, length_, suffix, kSuffixSize);
      request.SetVariable(name.text, text);
    }
  }

 private:
  const char* base_;
  size_t length_;
  bool fits_;
  char buffer_[kNameBufferSize];
};

void PublishMoments(CCFXRequest& request, const cfxstats::TagInputs& inputs) {
  const cfxstats::ColumnStatistics statistics = cfxstats::ScanColumn(request, inputs);
  ResultNames names(inputs.variable_name);
  names.Publish(request, ".StandardDeviation", statistics.standard_deviation);
  names.Publish(request, ".Variance", statistics.variance);
  names.Publish(request, ".Mean", statistics.mean);
  names.Publish(request, ".Sum", statistics.sum);
  // The count goes through the same text rule as the other results, as a double.
  names.Publish(request, ".Count", static_cast<double>(statistics.count));
}

}  // namespace

extern "C" CFX_TAG_EXPORT void CFX_TAG_CALL ProcessTagRequest(CCFXRequest* request) {
  cfxstats::RunTagRequest(*request, kIdentity, PublishMoments);
}
