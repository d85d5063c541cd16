#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "csv_records.h"
#include "worker_threads.h"

namespace cfxstandin {
namespace {

// A piece of at least this many bytes per thread: below it, starting a thread costs
// more than the piece's scan.
constexpr std::size_t kMinimumPiece = std::size_t{2} << 20;
constexpr int kMaximumThreads = 16;

// Whether the bytes [begin, end) hold an odd number of quotes. In well-formed CSV, a
// position lies inside a quoted field exactly when an odd number of quotes stand
// before it: an opening and a closing quote, and each doubled one, come in twos.
bool OddQuotes(const char* text, std::size_t begin, std::size_t end) {
  bool odd = false;
  const char* p = text + begin;
  const char* const stop = text + end;
  while ((p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(stop - p))))) {
    odd = !odd;
    ++p;
  }
  return odd;
}

// The first record start after `from`, given whether `from` lies inside quotes: the
// byte after the next line break outside quotes (after the LF of a CR LF); end if none.
std::size_t NextRecordStart(const char* text, std::size_t from, std::size_t end, bool quoted) {
  for (std::size_t at = from; at < end; ++at) {
    const char c = text[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\n' || c == '\r')) {
      return c == '\r' && at + 1 < end && text[at + 1] == '\n' ? at + 2 : at + 1;
    }
  }
  return end;
}

}  // namespace

RecordScanResult ScanRecordsInParallel(const RecordScan& scan, int threads, RecordIndex& index) {
  RecordScan whole = scan;
  whole.stop = scan.end;
  whole.record_limit = 0;
  const std::size_t length = scan.end - scan.begin;
  const int pieces = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(std::min(threads, kMaximumThreads)), length / kMinimumPiece));
  if (pieces < 2) return ScanRecords(whole, index);

  // The cuts: nominal ones at equal distances, each moved on to a record start.
  std::vector<std::size_t> cuts(static_cast<std::size_t>(pieces) + 1);
  for (int k = 0; k <= pieces; ++k) {
    cuts[static_cast<std::size_t>(k)] =
        scan.begin + length / static_cast<std::size_t>(pieces) * static_cast<std::size_t>(k);
  }
  cuts.back() = scan.end;
  std::vector<char> odd(static_cast<std::size_t>(pieces));
  OnThreads(pieces, [&](int k) {
    const std::size_t piece = static_cast<std::size_t>(k);
    odd[piece] = OddQuotes(scan.text, cuts[piece], cuts[piece + 1]) ? 1 : 0;
  });
  std::vector<std::size_t> starts(cuts);
  bool quoted = false;
  for (std::size_t k = 1; k < static_cast<std::size_t>(pieces); ++k) {
    quoted = quoted != static_cast<bool>(odd[k - 1]);
    starts[k] = std::max(starts[k - 1], NextRecordStart(scan.text, cuts[k], scan.end, quoted));
  }

  std::vector<RecordIndex> indexes(static_cast<std::size_t>(pieces));
  std::vector<RecordScanResult> results(static_cast<std::size_t>(pieces));
  OnThreads(pieces, [&](int k) {
    const std::size_t piece = static_cast<std::size_t>(k);
    RecordScan part = whole;
    part.begin = starts[piece];
    part.stop = starts[piece + 1];
    // An empty piece lies inside one long record; the last piece is always scanned,
    // for the end of the input.
    if (part.begin < part.stop || k + 1 == pieces) {
      // Filled on the thread's own, so that no two threads write the same cache line.
      RecordIndex own;
      results[piece] = ScanRecords(part, own);
      indexes[piece] = std::move(own);
    } else {
      results[piece].stopped_at = part.begin;
    }
  });
  RecordScanResult total;
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    const RecordScanResult& part = results[k];
    const bool last = k + 1 == indexes.size();
    if (part.fault != CsvFault::kNone || (!last && part.stopped_at != starts[k + 1])) {
      RecordIndex again;
      const RecordScanResult result = ScanRecords(whole, again);
      index = std::move(again);
      return result;
    }
    total.records += part.records;
    if (part.records != 0) total.last_fields = part.last_fields;
    total.stopped_at = part.stopped_at;
  }
  for (RecordIndex& part : indexes) index.Append(std::move(part));
  return total;
}

}  // namespace cfxstandin
