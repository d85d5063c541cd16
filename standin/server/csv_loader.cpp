#include "csv_loader.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace cfxstandin {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Files are read a mebibyte at a time: large enough that reading costs nothing beside
// parsing, small enough that the block never matters beside the table.
constexpr std::size_t kReadBlockSize = std::size_t{1} << 20;

// libcsv keeps the field being read in a buffer that it grows by a fixed block. Before
// each piece of input the block is set to the buffer's size (at least this), so the
// buffer doubles rather than creeps, and a field of any size is read in linear time.
constexpr std::size_t kMinimumFieldBlock = std::size_t{64} << 10;

std::string FieldCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " field" : " fields");
}

// RFC 4180: spaces belong to the field. libcsv would otherwise trim spaces and tabs
// around unquoted fields.
extern "C" int NoSpaceCharacters(unsigned char /*c*/) {
  return 0;
}

// Builds the table while libcsv reads: the first record becomes the header, each later
// one a row, its cells going straight into the table. The input is handed to libcsv a
// line at a time, so the reader always knows the line it is on; a line ends with LF,
// CR LF or a lone CR. Nothing is thrown through libcsv, which is C: a fault found in a
// callback is kept and raised once libcsv returns.
class CsvReader {
 public:
  CsvReader(const std::string& source, const CsvDialect& dialect, std::size_t text_bytes)
      : source_(source), dialect_(dialect), text_bytes_(text_bytes) {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL) != 0) {
      throw std::bad_alloc();
    }
    csv_set_space_func(&parser_, NoSpaceCharacters);
    csv_set_delim(&parser_, static_cast<unsigned char>(dialect.delimiter));
  }
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;
  ~CsvReader() { csv_free(&parser_); }

  // Reads the next bytes of the input; the first call drops a byte order mark.
  void Feed(std::string_view data) {
    if (!started_) {
      started_ = true;
      if (data.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
        data.remove_prefix(kUtf8ByteOrderMark.size());
      }
    }
    if (!saw_nul_) saw_nul_ = std::memchr(data.data(), '\0', data.size()) != nullptr;
    const char* piece = data.data();
    const char* const end = piece + data.size();
    if (pending_cr_ && piece < end) {
      // A CR ended the last input; an LF starting this one belongs to the same break.
      pending_cr_ = false;
      if (*piece == '\n') ParsePiece(piece++, 1);
      ++line_;
    }
    while (piece < end) {
      const char* at = piece;
      while (at < end && *at != '\n' && *at != '\r') ++at;
      if (at == end) {
        ParsePiece(piece, static_cast<std::size_t>(end - piece));
        return;
      }
      if (*at == '\r') {
        if (at + 1 == end) {
          ParsePiece(piece, static_cast<std::size_t>(end - piece));
          pending_cr_ = true;
          return;
        }
        if (at[1] == '\n') ++at;
      }
      ++at;
      ParsePiece(piece, static_cast<std::size_t>(at - piece));
      ++line_;
      piece = at;
    }
  }

  // Ends the input and gives the table.
  StandinTable Finish() {
    // A CR that ended the input is a whole line break: the end lies on the next line.
    if (pending_cr_) {
      pending_cr_ = false;
      ++line_;
    }
    if (csv_fini(&parser_, OnField, OnRecordEnd, this) != 0) {
      Malformed("unterminated quoted field at the end of the input, in " + Position(fields_ + 1));
    }
    RaiseFault();
    if (!table_) Malformed("no header line with the column names");
    return std::move(*table_);
  }

  long long rows() const { return table_ ? table_->row_count() : 0; }

 private:
  static void OnField(void* data, std::size_t length, void* context) {
    CsvReader& reader = *static_cast<CsvReader*>(context);
    if (reader.fault_.empty() && !reader.failure_) {
      try {
        reader.AddField(static_cast<const char*>(data), length);
      } catch (...) {
        reader.failure_ = std::current_exception();
      }
    }
  }

  static void OnRecordEnd(int /*terminator*/, void* context) {
    CsvReader& reader = *static_cast<CsvReader*>(context);
    if (reader.fault_.empty() && !reader.failure_) {
      try {
        reader.EndRecord();
      } catch (...) {
        reader.failure_ = std::current_exception();
      }
    }
  }

  void ParsePiece(const char* data, std::size_t size) {
    const std::size_t buffer = csv_get_buffer_size(&parser_);
    csv_set_blk_size(&parser_, buffer > kMinimumFieldBlock ? buffer : kMinimumFieldBlock);
    const std::size_t parsed = csv_parse(&parser_, data, size, OnField, OnRecordEnd, this);
    RaiseFault();
    if (parsed != size) {
      if (csv_error(&parser_) == CSV_EPARSE)
        Malformed("a quote out of place in " + Position(fields_ + 1));
      throw std::bad_alloc();  // CSV_ENOMEM or CSV_ETOOBIG: the field does not fit
    }
  }

  void AddField(const char* data, std::size_t length) {
    ++fields_;
    if (saw_nul_ && data != nullptr && std::memchr(data, '\0', length) != nullptr) {
      fault_ = "a NUL byte in " + Position(fields_);
      return;
    }
    if (!table_) {
      header_.emplace_back(data != nullptr ? std::string(data, length) : std::string());
      return;
    }
    if (data == nullptr || IsNullText(std::string_view(data, length))) {
      table_->AddNullCell();
    } else {
      table_->AddCell(std::string_view(data, length));
    }
  }

  void EndRecord() {
    ++records_;
    const std::size_t fields = static_cast<std::size_t>(fields_);
    fields_ = 0;
    if (!table_) {
      table_.emplace(std::move(header_));
      if (text_bytes_ > 0) table_->ReserveText(text_bytes_);
    } else if (fields != header_width()) {
      fault_ = "record " + std::to_string(records_) + " (line " + std::to_string(line_) + ") has " +
               FieldCount(fields) + ", the header has " + FieldCount(header_width());
    } else {
      table_->EndRow();
    }
  }

  std::size_t header_width() const { return static_cast<std::size_t>(table_->column_count()); }

  bool IsNullText(std::string_view text) const {
    for (const std::string& null_text : dialect_.null_texts) {
      if (text == null_text) return true;
    }
    return false;
  }

  // Where the reader stands, in that field of the current record.
  std::string Position(int field) const {
    return "field " + std::to_string(field) + " of record " + std::to_string(records_ + 1) +
           " (line " + std::to_string(line_) + ")";
  }

  void RaiseFault() {
    if (failure_) std::rethrow_exception(failure_);
    if (!fault_.empty()) Malformed(fault_);
  }

  [[noreturn]] void Malformed(const std::string& what) const {
    throw LoadError(LoadError::Kind::kMalformedCsv, source_ + ": malformed CSV: " + what);
  }

  csv_parser parser_;
  const std::string& source_;
  const CsvDialect& dialect_;
  std::size_t text_bytes_;  // a bound on the bytes the cells' texts take; 0 if unknown
  bool started_ = false;
  bool saw_nul_ = false;  // whether fields must be searched for a NUL byte
  bool pending_cr_ = false;
  long long line_ = 1;     // of the byte being read
  long long records_ = 0;  // records completed, the header included
  int fields_ = 0;         // fields completed in the current record
  std::vector<std::string> header_;
  std::optional<StandinTable> table_;
  std::string fault_;
  std::exception_ptr failure_;
};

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

// Fills the block as far as the input goes; gives the bytes read, 0 at the end.
std::size_t ReadBlock(int fd, char* block, std::size_t size, const std::string& path) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, block + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      Unreadable("read", path, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

}  // namespace

StandinTable ParseCsv(std::string_view text, const std::string& source, const CsvDialect& dialect) {
  std::optional<CsvReader> reader;
  try {
    reader.emplace(source, dialect, text.size() + 2);
    reader->Feed(text);
    return reader->Finish();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source, reader ? reader->rows() : 0);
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
  // Each cell's text and NUL take at most the bytes of its field and the delimiter or
  // line break after it, and the last field may lack one: the file's size and one byte
  // bound the texts, which then go into one block.
  const std::size_t text_bytes =
      S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) + 2 : 0;

  std::optional<CsvReader> reader;
  try {
    reader.emplace(source, dialect, text_bytes);
    const std::unique_ptr<char[]> block(new char[kReadBlockSize]);
    while (const std::size_t got = ReadBlock(file.get(), block.get(), kReadBlockSize, source)) {
      reader->Feed(std::string_view(block.get(), got));
    }
    return reader->Finish();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source, reader ? reader->rows() : 0);
  }
}

}  // namespace cfxstandin
