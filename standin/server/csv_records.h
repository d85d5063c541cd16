// The records of a CSV text: where each begins, found by one quote-aware scan that
// checks every field's quoting and every record's width on the way, and stores nothing
// of the fields themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace cfxstandin {

// The offsets at which records begin, in order: 4 bytes a record, in segments of up to
// 2^20 offsets from a base of their own, so that the index grows by whole segments and
// never moves.
class RecordIndex {
 public:
  struct FreeWithCRuntime {
    void operator()(std::uint32_t* offsets) const { std::free(offsets); }
  };
  struct Segment {
    std::size_t base = 0;
    std::uint32_t count = 0;
    std::unique_ptr<std::uint32_t[], FreeWithCRuntime> offsets;
  };

  void Add(std::size_t start) {
    if (segments_.empty() || segments_.back().count == kSegmentSize ||
        start - segments_.back().base > UINT32_MAX) {
      NewSegment(start);
    }
    Segment& last = segments_.back();
    last.offsets[last.count++] = static_cast<std::uint32_t>(start - last.base);
    ++count_;
  }
  // Appends the other index's records after this one's.
  void Append(RecordIndex&& other);

  long long count() const { return count_; }
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  static constexpr std::uint32_t kSegmentSize = std::uint32_t{1} << 20;
  void NewSegment(std::size_t base);

  std::vector<Segment> segments_;
  long long count_ = 0;
};

enum class CsvFault {
  kNone,
  kQuoteOutOfPlace,  // a quote inside an unquoted field, or anything but the end after a closing
                     // one
  kUnterminated,     // the input ends inside a quoted field
  kNulByte,          // the text stops at a NUL byte
  kRagged,           // a record's number of fields differs from the width asked for
};

// What ScanRecords looks at: text[begin, end), begin being where a record may start.
struct RecordScan {
  const char* text = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
  // The scan stops at the first record start at or after stop (end: none).
  std::size_t stop = 0;
  // Whether text[end] is a NUL of the input, which is then refused where it stands.
  bool ends_at_nul = false;
  char delimiter = ',';
  long long width = 0;         // the fields every record must have; 0: any number
  long long record_limit = 0;  // stop after this many records; 0: no limit
};

struct RecordScanResult {
  CsvFault fault = CsvFault::kNone;
  std::size_t fault_at = 0;    // the offending byte, or the end of a ragged record
  long long fault_field = 0;   // from 1; for kRagged, the fields the record has
  long long records = 0;       // records completed (blank lines are none)
  long long last_fields = 0;   // fields of the last record completed
  std::size_t stopped_at = 0;  // where the next record would begin
};

// Scans the records of the range, adding the start of each to index (blank lines
// skipped). Lines end with LF, CR LF or a lone CR.
RecordScanResult ScanRecords(const RecordScan& scan, RecordIndex& index);

// As ScanRecords over the whole range (stop and record_limit unused), on up to threads
// threads for a long range: it is cut at record starts found from the parity of the
// quotes before each cut, and each piece scanned on its own thread. Should a piece end
// anywhere but at the next one's start, or any piece find a fault, the range is scanned
// again on one thread, so that the outcome is always the one-thread scan's.
RecordScanResult ScanRecordsInParallel(const RecordScan& scan, int threads, RecordIndex& index);

}  // namespace cfxstandin
