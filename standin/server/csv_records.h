// The records of a CSV text: where each begins, found by one quote-aware scan that
// checks every field's quoting and every record's width on the way, and stores nothing
// of the fields themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cfxstandin {

// The records of a text: how many, and where every kAnchorSpacing-th begins (counting
// from the first record of each piece of a threaded scan), which is where making a
// column may start walking the records on a thread of its own.
class RecordIndex {
 public:
  struct Anchor {
    std::size_t start;  // of the record in the text
    long long record;   // from 0
  };
  // An anchor costs 16 bytes, an eighth of a byte a record at this spacing: 12.5 MB for
  // 10^8 records, against the 400 MB of a 4-byte offset a record. Making a column walks
  // every record from the first anchor of its piece whatever the spacing, so a wider one
  // saves no time; it only makes the pieces uneven by up to kAnchorSpacing - 1 records,
  // nothing beside the 2^18 a piece has at least, and a narrower one buys nothing for the
  // memory it takes.
  static constexpr long long kAnchorSpacing = 128;

  void Add(std::size_t start) {
    if (count_ % kAnchorSpacing == 0) anchors_.push_back(Anchor{start, count_});
    ++count_;
  }
  // Appends the other index's records after this one's.
  void Append(RecordIndex&& other);

  long long count() const { return count_; }
  // In order of the records; the first is the first record's.
  const std::vector<Anchor>& anchors() const { return anchors_; }

 private:
  std::vector<Anchor> anchors_;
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

// Scans the records of the range, adding each to index (blank lines skipped). Lines
// end with LF, CR LF or a lone CR.
RecordScanResult ScanRecords(const RecordScan& scan, RecordIndex& index);

// As ScanRecords over the whole range (stop and record_limit unused), on up to threads
// threads for a long range: it is cut at record starts found from the parity of the
// quotes before each cut, and each piece scanned on its own thread. Should a piece end
// anywhere but at the next one's start, or any piece find a fault, the range is scanned
// again on one thread, so that the outcome is always the one-thread scan's (but for
// where the anchors fall: every piece's first record has one).
RecordScanResult ScanRecordsInParallel(const RecordScan& scan, int threads, RecordIndex& index);

}  // namespace cfxstandin
