#include "csv_loader.h"

#include <csv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace cfxstandin {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::string FieldCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " field" : " fields");
}

// Collects fields and records as the parser reports them. The first record becomes
// the header; a record of the wrong width is remembered and ends the load. Nothing
// is thrown through the parser, which is C: a failure is kept and raised after it.
struct CsvBuilder {
  std::exception_ptr failure;
  std::vector<StandinCell> fields;
  std::vector<std::string> header;
  std::unique_ptr<StandinTable> table;
  long long record_number = 0;  // records completed, the header included
  std::string ragged_message;

  void AddField(const char* data, std::size_t length) {
    if (data == nullptr) {
      fields.emplace_back(std::nullopt);  // empty and unquoted
    } else {
      fields.emplace_back(std::string(data, length));
    }
  }

  void EndRecord() {
    ++record_number;
    if (!table) {
      for (StandinCell& field : fields) header.push_back(field ? std::move(*field) : std::string());
      table = std::make_unique<StandinTable>(std::move(header));
    } else if (ragged_message.empty()) {
      if (static_cast<int>(fields.size()) != table->column_count()) {
        ragged_message = "record " + std::to_string(record_number) + " has " +
                         FieldCount(fields.size()) + ", the header has " +
                         FieldCount(static_cast<std::size_t>(table->column_count()));
      } else {
        table->AddRow(std::move(fields));
      }
    }
    fields.clear();
  }
};

extern "C" void OnCsvField(void* data, std::size_t length, void* context) {
  CsvBuilder& builder = *static_cast<CsvBuilder*>(context);
  if (builder.failure) return;
  try {
    builder.AddField(static_cast<const char*>(data), length);
  } catch (...) {
    builder.failure = std::current_exception();
  }
}

extern "C" void OnCsvRecordEnd(int /*terminator*/, void* context) {
  CsvBuilder& builder = *static_cast<CsvBuilder*>(context);
  if (builder.failure) return;
  try {
    builder.EndRecord();
  } catch (...) {
    builder.failure = std::current_exception();
  }
}

// RFC 4180: spaces belong to the field. libcsv would otherwise trim spaces and tabs
// around unquoted fields.
extern "C" int NoSpaceCharacters(unsigned char /*c*/) {
  return 0;
}

// The line on which the byte at offset stands, from 1.
long long LineAt(std::string_view text, std::size_t offset) {
  long long line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
  }
  return line;
}

[[noreturn]] void Malformed(const std::string& source, const std::string& what) {
  throw LoadError(LoadError::Kind::kMalformedCsv, source + ": malformed CSV: " + what);
}

}  // namespace

StandinTable ParseCsv(std::string_view text, const std::string& source) {
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }

  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL) != 0) {
    throw std::bad_alloc();
  }
  // The parser's buffer is freed on every way out.
  std::unique_ptr<csv_parser, void (*)(csv_parser*)> parser_guard(&parser, csv_free);
  csv_set_space_func(&parser, NoSpaceCharacters);

  CsvBuilder builder;
  const std::size_t parsed =
      csv_parse(&parser, text.data(), text.size(), OnCsvField, OnCsvRecordEnd, &builder);
  if (builder.failure) std::rethrow_exception(builder.failure);
  if (parsed != text.size()) {
    if (csv_error(&parser) == CSV_ENOMEM) throw std::bad_alloc();
    Malformed(source, std::string(csv_strerror(csv_error(&parser))) + " on line " +
                          std::to_string(LineAt(text, parsed)));
  }
  if (csv_fini(&parser, OnCsvField, OnCsvRecordEnd, &builder) != 0) {
    Malformed(source, "unterminated quoted field at the end of the file");
  }
  if (builder.failure) std::rethrow_exception(builder.failure);
  if (!builder.ragged_message.empty()) Malformed(source, builder.ragged_message);
  if (!builder.table) Malformed(source, "no header line with the column names");
  return std::move(*builder.table);
}

StandinTable LoadCsvFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    throw LoadError(LoadError::Kind::kUnreadableFile,
                    "cannot open " + path + ": " + std::strerror(errno));
  }
  std::string text;
  char block[1 << 16];
  std::size_t length;
  while ((length = std::fread(block, 1, sizeof block, file.get())) > 0) text.append(block, length);
  if (std::ferror(file.get())) {
    throw LoadError(LoadError::Kind::kUnreadableFile,
                    "cannot read " + path + ": " + std::strerror(errno));
  }
  return ParseCsv(text, path);
}

}  // namespace cfxstandin
