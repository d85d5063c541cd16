#include "csv_records.h"

#include "csv_bytes.h"

namespace cfxstandin {

void RecordIndex::Append(RecordIndex&& other) {
  for (const Anchor& anchor : other.anchors_) {
    anchors_.push_back(Anchor{anchor.start, count_ + anchor.record});
  }
  count_ += other.count_;
  other.anchors_.clear();
  other.count_ = 0;
}

namespace {

// The scan's state between the special bytes it visits. Each visit is one bit of a
// 64-byte block's classes; a quote or line break that takes the byte after it too
// (a doubled quote, CR LF) clears that byte's bit.
class RecordScanner {
 public:
  RecordScanner(const RecordScan& scan, RecordIndex& index)
      : scan_(scan),
        text_(scan.text),
        index_(index),
        record_start_(scan.begin),
        field_start_(scan.begin) {}

  RecordScanResult Run() {
    std::uint64_t carried = 0;  // bits of the next block already taken
    for (std::size_t block = scan_.begin; block < scan_.end && !done_; block += 64) {
      const ByteClasses classes = ClassifyBlock(text_ + block, scan_.delimiter);
      const std::uint64_t valid = scan_.end - block < 64
                                      ? (std::uint64_t{1} << (scan_.end - block)) - 1
                                      : ~std::uint64_t{0};
      if (!in_quotes_ && (classes.quotes & valid) == 0) {
        carried = UnquotedBlock(block, classes, valid, carried);
        continue;
      }
      std::uint64_t bits =
          (classes.quotes | classes.delimiters | classes.crs | classes.lfs) & valid & ~carried;
      carried = 0;
      // Within a quoted field only quotes matter.
      while (bits != 0 && !done_) {
        const int i = __builtin_ctzll(bits);
        bits &= bits - 1;
        const std::size_t at = block + static_cast<std::size_t>(i);
        bool takes_next = false;
        if (in_quotes_) {
          if (text_[at] == '"') takes_next = CloseOrDoubleQuote(at);
        } else {
          takes_next = Unquoted(at);
        }
        if (takes_next) {
          if (i < 63) {
            bits &= ~(std::uint64_t{1} << (i + 1));
          } else {
            carried = 1;
          }
        }
      }
    }
    if (!done_) Finish();
    result_.stopped_at = record_start_;
    return result_;
  }

 private:
  // A block without quotes, outside quotes: its delimiters are counted a record at a
  // time, only its line breaks visited. carried: the block's first byte is the LF of a
  // CR LF already taken. Gives the same for the next block.
  std::uint64_t UnquotedBlock(std::size_t block, const ByteClasses& classes, std::uint64_t valid,
                              std::uint64_t carried) {
    const std::uint64_t crs = classes.crs & valid;
    const std::uint64_t lfs = classes.lfs & valid & ~carried;
    const std::uint64_t lfs_after_cr = lfs & (crs << 1);
    const bool last_cr_takes_lf =
        (crs >> 63) != 0 && block + 64 < scan_.end && text_[block + 64] == '\n';
    std::uint64_t breaks = crs | (lfs & ~lfs_after_cr);
    std::uint64_t delimiters = classes.delimiters & valid;
    while (breaks != 0) {
      const int i = __builtin_ctzll(breaks);
      breaks &= breaks - 1;
      const std::uint64_t before = (std::uint64_t{1} << i) - 1;
      // A loop rather than a population count, which the baseline instruction set lacks.
      for (std::uint64_t counted = delimiters & before; counted != 0; counted &= counted - 1) {
        ++fields_;
      }
      delimiters &= ~before;
      const std::size_t at = block + static_cast<std::size_t>(i);
      const bool crlf = i < 63 ? ((lfs_after_cr >> (i + 1)) & 1) != 0 : last_cr_takes_lf;
      EndLine(at, at + (crlf ? 2 : 1));
      if (done_) return 0;
    }
    if (delimiters != 0) {
      field_start_ = block + static_cast<std::size_t>(64 - __builtin_clzll(delimiters));
      for (; delimiters != 0; delimiters &= delimiters - 1) ++fields_;
    }
    return last_cr_takes_lf ? 1 : 0;
  }

  // A quote within a quoted field: the first of a doubled quote, or the closing one,
  // which only the delimiter, a line break or the end may follow.
  bool CloseOrDoubleQuote(std::size_t at) {
    if (at + 1 < scan_.end && text_[at + 1] == '"') return true;
    in_quotes_ = false;
    if (at + 1 < scan_.end) {
      const char next = text_[at + 1];
      if (next != scan_.delimiter && next != '\r' && next != '\n') {
        Fail(CsvFault::kQuoteOutOfPlace, at + 1, fields_ + 1);
      }
    }
    return false;
  }

  bool Unquoted(std::size_t at) {
    const char c = text_[at];
    if (c == scan_.delimiter) {
      ++fields_;
      field_start_ = at + 1;
      return false;
    }
    if (c == '"') {
      if (at != field_start_) {
        Fail(CsvFault::kQuoteOutOfPlace, at, fields_ + 1);
      } else {
        in_quotes_ = true;
      }
      return false;
    }
    const bool crlf = c == '\r' && at + 1 < scan_.end && text_[at + 1] == '\n';
    EndLine(at, at + (crlf ? 2 : 1));
    return crlf;
  }

  // A line break at `at`; the next line begins at next.
  void EndLine(std::size_t at, std::size_t next) {
    if (fields_ != 0 || at != record_start_) {
      EndRecord(at);
      if (done_) return;
    }
    record_start_ = next;
    field_start_ = next;
    // A stop at the end is no stop: the end itself is still to be looked at.
    if ((scan_.stop < scan_.end && record_start_ >= scan_.stop) ||
        (scan_.record_limit != 0 && result_.records == scan_.record_limit)) {
      done_ = true;
    }
  }

  void EndRecord(std::size_t at) {
    const long long fields = fields_ + 1;
    fields_ = 0;
    if (scan_.width != 0 && fields != scan_.width) {
      Fail(CsvFault::kRagged, at, fields);
      return;
    }
    index_.Add(record_start_);
    ++result_.records;
    result_.last_fields = fields;
  }

  // The end of the range.
  void Finish() {
    if (scan_.ends_at_nul) {
      Fail(CsvFault::kNulByte, scan_.end, fields_ + 1);
    } else if (in_quotes_) {
      Fail(CsvFault::kUnterminated, scan_.end, fields_ + 1);
    } else if (fields_ != 0 || record_start_ < scan_.end) {
      EndRecord(scan_.end);
      if (!done_) record_start_ = scan_.end;
    }
  }

  void Fail(CsvFault fault, std::size_t at, long long field) {
    result_.fault = fault;
    result_.fault_at = at;
    result_.fault_field = field;
    done_ = true;
  }

  const RecordScan& scan_;
  const char* const text_;
  RecordIndex& index_;
  RecordScanResult result_;
  std::size_t record_start_;
  std::size_t field_start_;
  long long fields_ = 0;  // fields completed in the current record
  bool in_quotes_ = false;
  bool done_ = false;
};

}  // namespace

RecordScanResult ScanRecords(const RecordScan& scan, RecordIndex& index) {
  return RecordScanner(scan, index).Run();
}

}  // namespace cfxstandin
