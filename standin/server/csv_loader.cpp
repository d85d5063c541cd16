#include "csv_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "csv_bytes.h"
#include "csv_columns.h"
#include "csv_records.h"
#include "worker_threads.h"

namespace cfxstandin {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Input of unknown size is read into a buffer of this size at first, doubled as it fills
// (in place where the C runtime can remap it).
constexpr std::size_t kFirstBufferSize = std::size_t{1} << 20;

// A regular file is read on several threads in pieces of at least this size.
constexpr std::size_t kMinimumReadPiece = std::size_t{4} << 20;
constexpr std::size_t kMaximumReaders = 8;

std::string FieldCount(long long count) {
  return std::to_string(count) + (count == 1 ? " field" : " fields");
}

// rows: the rows read when memory ran out.
LoadError OutOfMemory(const std::string& source, long long rows) {
  return LoadError(LoadError::Kind::kOutOfMemory,
                   source + ": not enough memory to hold the query (after " + std::to_string(rows) +
                       (rows == 1 ? " row)" : " rows)"));
}

[[noreturn]] void Unreadable(const std::string& what, const std::string& path, int error) {
  throw LoadError(LoadError::Kind::kUnreadableFile,
                  "cannot " + what + " " + path + ": " + std::strerror(error));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// Builds CsvText a piece at a time; the text ends at the first NUL byte.
class TextBuilder {
 public:
  explicit TextBuilder(std::size_t expected) { Reserve(expected); }

  // Room for at least one more byte; where the next bytes go.
  char* Room(std::size_t* room) {
    if (text_.size == capacity_)
      Reserve(capacity_ < kFirstBufferSize ? kFirstBufferSize : capacity_ * 2);
    *room = capacity_ - text_.size;
    return text_.bytes.get() + text_.size;
  }
  // The bytes just put in Room; false once a NUL came (nothing more is taken).
  bool Took(std::size_t count) {
    char* const added = text_.bytes.get() + text_.size;
    const void* nul = std::memchr(added, '\0', count);
    if (nul != nullptr) {
      text_.size = static_cast<std::size_t>(static_cast<const char*>(nul) - text_.bytes.get());
      text_.ends_at_nul = true;
      return false;
    }
    text_.size += count;
    return true;
  }
  // The bytes put in Room, already searched: the text ends at count, and at a NUL there
  // if ends_at_nul.
  void TookSearched(std::size_t count, bool ends_at_nul) {
    text_.size += count;
    text_.ends_at_nul = ends_at_nul;
  }
  CsvText Finish() {
    std::memset(text_.bytes.get() + text_.size, 0, kScanPadding);
    return std::move(text_);
  }

 private:
  // The padding lies past the capacity.
  void Reserve(std::size_t capacity) {
    // Small pages, as the columns' (csv_columns.cpp says why).
    void* grown = std::realloc(text_.bytes.get(), capacity + kScanPadding);
    if (grown == nullptr) throw std::bad_alloc();
    // The old block is the one the system resized: its pointer is handed over, not freed.
    char* const resized = text_.bytes.release();
    static_cast<void>(resized);
    text_.bytes.reset(static_cast<char*>(grown));
    capacity_ = capacity;
  }

  CsvText text_;
  std::size_t capacity_ = 0;
};

// Where the records of the text begin: after the byte order mark and the lines passed over.
std::size_t FirstRecordStart(const CsvText& text, long long skip_lines) {
  const char* const bytes = text.bytes.get();
  std::size_t at = std::string_view(bytes, text.size).substr(0, 3) == kUtf8ByteOrderMark ? 3 : 0;
  for (long long line = 0; line < skip_lines && at < text.size; ++line) {
    while (at < text.size && bytes[at] != '\n' && bytes[at] != '\r') ++at;
    if (at == text.size) break;
    at += bytes[at] == '\r' && at + 1 < text.size && bytes[at + 1] == '\n' ? 2 : 1;
  }
  return at;
}

// The line of the byte at offset: 1 and a line for each break before it.
long long LineAt(const CsvText& text, std::size_t offset) {
  const char* const bytes = text.bytes.get();
  long long line = 1;
  for (std::size_t at = 0; at < offset; ++at) {
    // A CR ends a line unless an LF follows it, which then does.
    const bool lone_cr = bytes[at] == '\r' && !(at + 1 < text.size && bytes[at + 1] == '\n');
    if (bytes[at] == '\n' || lone_cr) ++line;
  }
  return line;
}

class CsvLoad {
 public:
  CsvLoad(CsvText text, const std::string& source, const CsvDialect& dialect)
      : text_(std::move(text)), source_(source), dialect_(dialect) {}

  StandinTable Table() {
    RecordScan scan;
    scan.text = text_.bytes.get();
    scan.begin = FirstRecordStart(text_, dialect_.skip_lines);
    scan.end = text_.size;
    scan.stop = text_.size;
    scan.ends_at_nul = text_.ends_at_nul;
    scan.delimiter = dialect_.delimiter;

    // The first record gives the width, and with a header the names.
    RecordScan first = scan;
    first.record_limit = 1;
    RecordIndex first_index;
    const RecordScanResult header = ScanRecords(first, first_index);
    Check(header, 0, 0);
    if (header.records == 0) {
      Malformed(dialect_.header ? "no header line with the column names"
                                : "no record in the input");
    }
    const std::size_t first_start = first_index.anchors().front().start;
    std::vector<std::string> names = Names(first_start, header.last_fields);

    scan.width = header.last_fields;
    long long records_before = 0;
    if (dialect_.header) {
      scan.begin = header.stopped_at;
      records_before = 1;
    } else {
      scan.begin = first_start;
    }
    RecordIndex records;
    const RecordScanResult result = ScanRecordsInParallel(scan, AvailableThreads(), records);
    Check(result, records_before, header.last_fields);
    if (records.count() > INT_MAX) throw std::length_error("a query holds at most INT_MAX rows");
    const int rows = static_cast<int>(records.count());
    return StandinTable(
        std::move(names), rows,
        std::make_unique<CsvColumns>(std::move(text_), std::move(records), header.last_fields,
                                     dialect_.delimiter, dialect_.null_texts));
  }

 private:
  std::vector<std::string> Names(std::size_t start, long long width) const {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(width));
    const char* at = text_.bytes.get() + start;
    for (long long field = 1; field <= width; ++field) {
      if (!dialect_.header) {
        names.push_back(std::to_string(field));
        continue;
      }
      const char* next = nullptr;
      names.push_back(FieldString(at, dialect_.delimiter, &next));
      at = next + 1;
    }
    return names;
  }

  // Raises the scan's fault; records_before counts the records before its range.
  void Check(const RecordScanResult& result, long long records_before, long long width) const {
    const long long record = records_before + result.records + 1;
    const long long line_number = LineAt(text_, result.fault_at);
    const std::string line = std::to_string(line_number);
    const LoadErrorPlace place{line_number, record, result.fault_field};
    const std::string where = "field " + std::to_string(result.fault_field) + " of record " +
                              std::to_string(record) + " (line " + line + ")";
    switch (result.fault) {
      case CsvFault::kNone:
        return;
      case CsvFault::kQuoteOutOfPlace:
        Malformed("a quote out of place in " + where, place);
      case CsvFault::kUnterminated:
        Malformed("unterminated quoted field at the end of the input, in " + where, place);
      case CsvFault::kNulByte:
        Malformed("a NUL byte in " + where, place);
      case CsvFault::kRagged:
        Malformed("record " + std::to_string(record) + " (line " + line + ") has " +
                      FieldCount(result.fault_field) +
                      (dialect_.header ? ", the header has " : ", the first record has ") +
                      FieldCount(width),
                  LoadErrorPlace{line_number, record, 0});
    }
  }

  [[noreturn]] void Malformed(const std::string& what,
                              const LoadErrorPlace& place = LoadErrorPlace()) const {
    throw LoadError(LoadError::Kind::kMalformedCsv, source_ + ": malformed CSV: " + what, place);
  }

  CsvText text_;
  const std::string& source_;
  const CsvDialect& dialect_;
};

// Reads the whole input; the size of a regular file sizes the buffer at once.
CsvText ReadText(int fd, std::size_t expected, const std::string& source) {
  TextBuilder builder(expected + 1);
  for (;;) {
    std::size_t room = 0;
    char* const into = builder.Room(&room);
    const ssize_t got = ::read(fd, into, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      Unreadable("read", source, errno);
    }
    if (got == 0 || !builder.Took(static_cast<std::size_t>(got))) break;
  }
  return builder.Finish();
}

// Fills [into, into + size) from the file's bytes at offset; false when the file ends first.
bool ReadAt(int fd, char* into, std::size_t size, std::size_t offset, const std::string& source) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      Unreadable("read", source, errno);
    }
    if (got == 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::size_t>(got);
  }
  return true;
}

// A regular file of some megabytes is read in pieces on several threads, which share
// out the copying and the page faults of the buffer. Empty when the file's size
// changed meanwhile: it is then read again from the start, in one piece.
std::optional<CsvText> ReadInParallel(int fd, std::size_t size, const std::string& source) {
  const std::size_t pieces = std::min<std::size_t>(
      {static_cast<std::size_t>(AvailableThreads()), kMaximumReaders, size / kMinimumReadPiece});
  if (pieces < 2) return std::nullopt;
  TextBuilder builder(size + 1);
  std::size_t room = 0;
  char* const bytes = builder.Room(&room);
  std::vector<char> complete(pieces);
  std::vector<const char*> nul(pieces);
  OnThreads(static_cast<int>(pieces), [&](int k) {
    const std::size_t begin = size / pieces * static_cast<std::size_t>(k);
    const std::size_t end = k + 1 == static_cast<int>(pieces) ? size : begin + size / pieces;
    complete[static_cast<std::size_t>(k)] =
        ReadAt(fd, bytes + begin, end - begin, begin, source) ? 1 : 0;
    nul[static_cast<std::size_t>(k)] =
        static_cast<const char*>(std::memchr(bytes + begin, '\0', end - begin));
  });
  char probe = 0;
  if (std::find(complete.begin(), complete.end(), 0) != complete.end() ||
      ReadAt(fd, &probe, 1, size, source)) {
    return std::nullopt;
  }
  const auto first_nul = std::find_if(nul.begin(), nul.end(), [](const char* p) { return p; });
  if (first_nul == nul.end()) {
    builder.TookSearched(size, false);
  } else {
    builder.TookSearched(static_cast<std::size_t>(*first_nul - bytes), true);
  }
  return builder.Finish();
}

}  // namespace

StandinTable ParseCsv(std::string_view text, const std::string& source, const CsvDialect& dialect) {
  try {
    TextBuilder builder(text.size());
    if (!text.empty()) {
      std::size_t room = 0;
      std::memcpy(builder.Room(&room), text.data(), text.size());
      builder.Took(text.size());
    }
    return CsvLoad(builder.Finish(), source, dialect).Table();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source, 0);
  }
}

StandinTable LoadCsvFile(const std::string& path, const CsvDialect& dialect) {
  const bool standard_input = path == kStandardInputName;
  const std::string source = standard_input ? std::string("standard input") : path;
  FileDescriptor file(standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                      !standard_input);
  if (file.get() < 0) Unreadable("open", path, errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) Unreadable("read", source, errno);
  if (S_ISDIR(status.st_mode)) Unreadable("read", source, EISDIR);
  const std::size_t expected =
      S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) : 0;
  try {
    std::optional<CsvText> text;
    if (S_ISREG(status.st_mode)) text = ReadInParallel(file.get(), expected, source);
    if (!text) text = ReadText(file.get(), expected, source);
    return CsvLoad(std::move(*text), source, dialect).Table();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source, 0);
  }
}

}  // namespace cfxstandin
