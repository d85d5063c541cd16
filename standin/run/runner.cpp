#include "runner.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "isolated_call.h"
#include "plugin_library.h"
#include "query_options.h"
#include "standin_request.h"

#ifndef CFX_PROJECT_VERSION
#define CFX_PROJECT_VERSION "unknown"
#endif

namespace cfxstandin {
namespace {

constexpr char kUsage[] =
    "usage: cfx-run [OPTIONS] PLUGIN [NAME=VALUE ...]\n"
    "       cfx-run check [OPTIONS] PLUGIN [NAME=VALUE ...]   (cfx-run check --help)\n"
    "\n"
    "Loads the tag plug-in PLUGIN (a .so file; a name without a slash is a file in the\n"
    "current folder) and calls its ProcessTagRequest once, as the server does, with the\n"
    "tag attributes NAME=VALUE and the query from:\n"
    "  --csv FILE          a CSV file (RFC 4180; '-' for standard input); its first\n"
    "                      record names the columns\n"
    "  --delimiter CHAR    the CSV field delimiter, one byte (default ','; '\\t' is a tab)\n"
    "  --tsv               tab-separated: --delimiter '\\t'\n"
    "  --null TEXT         hand cells equal to TEXT to the tag as empty cells, as a\n"
    "                      database NULL (e.g. --null NA); may be repeated\n"
    "  --sqlite FILE       an SQLite database, opened read-only, and\n"
    "  --sql QUERY         the one read-only SQL statement to run on it (SQL NULL is an\n"
    "                      empty cell; REAL values come as texts that read back exactly)\n"
    "Without either, the tag call has no query.\n"
    "  --debug             the page asks for debug output\n"
    "  --format text|json  how the output is written (default text)\n"
    "  --quiet             no notes on standard error\n"
    "  --isolate           make the call in a child process: a crash is reported\n"
    "  --timeout SECONDS   stop a call that takes longer (implies --isolate)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "  --                  ends the options\n"
    "Options take their value as the next argument or after '=' (--csv=FILE).\n"
    "\n"
    "Prints each variable the tag sets as NAME=VALUE and each debug line as\n"
    "'debug: LINE', in the order the tag produced them; a text that holds a control\n"
    "byte or '=', or begins with '\"', is written in double quotes with backslash\n"
    "escapes. Attribute and column names match without regard to ASCII case.\n"
    "\n"
    "Exit status: 0 done, 1 the tag reported an error (title and diagnostic on standard\n"
    "error), 2 usage error, 3 unreadable file, 4 malformed CSV, 5 SQL error or a value\n"
    "that cannot be handed on, 6 plug-in cannot be loaded, 7 library without the\n"
    "ProcessTagRequest export, 8 plug-in broke the tag interface's rules, 9 out of memory\n"
    "while loading the query, 10 the isolated call crashed, 11 the isolated call timed\n"
    "out.\n";

// Non-numeric cells shown by row in the note after a call.
constexpr int kNotedCells = 5;
// Cell texts in notes are cut after this many bytes.
constexpr std::size_t kNotedTextBytes = 40;

enum class OutputFormat { kText, kJson };

struct RunnerOptions {
  QueryOptions query;
  bool debug = false;
  OutputFormat format = OutputFormat::kText;
  bool quiet = false;
  bool isolate = false;
  std::chrono::milliseconds timeout{0};
  bool help = false;
  bool version = false;
  std::string plugin_path;
  std::vector<TagAttribute> attributes;
};

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return cfxstandin::EqualIgnoringAsciiCase(a.c_str(), b.c_str());
}

std::chrono::milliseconds TimeoutOf(const std::string& value) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error != std::errc() || end != value.data() + value.size() || !(seconds > 0) ||
      seconds > 1e6) {
    throw UsageError{"--timeout takes a number of seconds above 0, not '" + value + "'"};
  }
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

RunnerOptions ParseCommandLine(int argc, const char* const* argv) {
  RunnerOptions options;
  OptionReader reader(argc, argv);
  while (reader.Next()) {
    const std::string& name = reader.name();
    const bool attached = reader.attached();
    auto value = [&] { return reader.Value(); };
    auto once = [&](std::optional<std::string>& target) {
      if (target) throw UsageError{name + " given twice"};
      target = value();
    };
    auto flag = [&](bool& target) {
      if (attached) throw UsageError{name + " takes no value"};
      target = true;
    };
    if (name == "--csv") {
      once(options.query.csv_path);
    } else if (name == "--sqlite") {
      once(options.query.sqlite_path);
    } else if (name == "--sql") {
      once(options.query.sql);
    } else if (name == "--delimiter" || name == "--tsv") {
      const char delimiter = name == "--tsv" ? '\t' : DelimiterOf(value());
      if (name == "--tsv" && attached) throw UsageError{"--tsv takes no value"};
      if (options.query.delimiter && *options.query.delimiter != delimiter) {
        throw UsageError{"give one delimiter: --delimiter and --tsv disagree"};
      }
      options.query.delimiter = delimiter;
    } else if (name == "--null") {
      options.query.null_texts.push_back(value());
    } else if (name == "--debug") {
      flag(options.debug);
    } else if (name == "--format") {
      const std::string format = value();
      if (format == "text") {
        options.format = OutputFormat::kText;
      } else if (format == "json") {
        options.format = OutputFormat::kJson;
      } else {
        throw UsageError{"--format is text or json, not '" + format + "'"};
      }
    } else if (name == "--quiet") {
      flag(options.quiet);
    } else if (name == "--isolate") {
      flag(options.isolate);
    } else if (name == "--timeout") {
      options.timeout = TimeoutOf(value());
      options.isolate = true;
    } else if (name == "-h" || name == "--help") {
      options.help = true;
      return options;
    } else if (name == "--version") {
      options.version = true;
      return options;
    } else {
      throw UsageError{"unknown option " + name};
    }
  }

  CheckQueryOptions(options.query);
  ParsePluginAndAttributes(reader.positional(), options.plugin_path, options.attributes);
  return options;
}

// --- Output ---

const char kHexDigits[] = "0123456789abcdef";

// A text is written as it stands unless a reader could take it apart wrongly: a
// control byte (a line break splits the line), '=' (it ends a name), or a leading '"'
// (it would read as quoted). Such a text is written in double quotes, with \\, \",
// \n, \r, \t and \xHH for other control bytes; no other text ever begins with '"'.
bool NeedsQuotes(std::string_view text) {
  if (!text.empty() && text[0] == '"') return true;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '=') return true;
  }
  return false;
}

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          quoted += "\\x";
          quoted += kHexDigits[byte >> 4];
          quoted += kHexDigits[byte & 15];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + '"';
}

std::string TextField(std::string_view text) {
  return NeedsQuotes(text) ? QuotedText(text) : std::string(text);
}

void PrintText(const std::vector<PageOutput>& output, std::ostream& out) {
  for (const PageOutput& item : output) {
    if (item.kind == PageOutput::Kind::kVariable) {
      out << TextField(item.name) << '=' << TextField(item.text) << '\n';
    } else {
      out << "debug: " << TextField(item.text) << '\n';
    }
  }
}

// The length of the well-formed UTF-8 sequence at text[i], or 0 for a byte that
// starts none (a stray continuation byte, an overlong form, a surrogate, a code
// point above U+10FFFF, or a sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned lead = byte(0);
  const auto continuation = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xbf) {
    return byte(k) >= low && byte(k) <= high;
  };
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong form
    const unsigned high = lead == 0xed ? 0x9f : 0xbf;  // no surrogate
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned low = lead == 0xf0 ? 0x90 : 0x80;   // no overlong form
    const unsigned high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// A JSON string of the text's bytes. Well-formed UTF-8 is written as it stands; each
// byte that is not part of it is written as \u0080 to \u00ff, the escape of the code
// point with the byte's value. Characters are never written that way (they stand as
// UTF-8), so such an escape always means a lone byte.
std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0 || byte < 0x20) {
      const char* named = byte == '\n'   ? "\\n"
                          : byte == '\r' ? "\\r"
                          : byte == '\t' ? "\\t"
                                         : nullptr;
      if (named != nullptr) {
        json += named;
      } else {
        json += "\\u00";
        json += kHexDigits[byte >> 4];
        json += kHexDigits[byte & 15];
      }
      ++i;
      continue;
    }
    if (byte == '"' || byte == '\\') json += '\\';
    json.append(text.substr(i, length));
    i += length;
  }
  return json + '"';
}

// {"variables": [{"name": N, "value": V}, ...], "debug": [LINE, ...],
//  "report": {"title": T, "diagnostic": D} or null}
void PrintJson(const std::vector<PageOutput>& output, const TagCallOutcome* report,
               std::ostream& out) {
  std::string variables;
  std::string debug;
  for (const PageOutput& item : output) {
    if (item.kind == PageOutput::Kind::kVariable) {
      if (!variables.empty()) variables += ", ";
      variables +=
          "{\"name\": " + JsonString(item.name) + ", \"value\": " + JsonString(item.text) + "}";
    } else {
      if (!debug.empty()) debug += ", ";
      debug += JsonString(item.text);
    }
  }
  out << "{\"variables\": [" << variables << "], \"debug\": [" << debug << "], \"report\": ";
  if (report != nullptr) {
    out << "{\"title\": " << JsonString(report->title)
        << ", \"diagnostic\": " << JsonString(report->diagnostic) << "}";
  } else {
    out << "null";
  }
  out << "}\n";
}

// --- Notes on standard error ---

// A text in a note: in single quotes, so that blanks show; control bytes and "'" as
// escapes; cut after kNotedTextBytes bytes.
std::string NotedText(std::string_view text) {
  std::string noted = "'";
  for (std::size_t i = 0; i < text.size() && i < kNotedTextBytes; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f || byte == '\'' || byte == '\\') {
      noted += "\\x";
      noted += kHexDigits[byte >> 4];
      noted += kHexDigits[byte & 15];
    } else {
      noted += text[i];
    }
  }
  if (text.size() > kNotedTextBytes) noted += "...";
  return noted + "'";
}

// Whether the cell rule finds a number at the start of the text: after blanks (bytes
// 9 to 13 and 32) and one sign, a digit, or a point followed by a digit. Any other
// non-empty text reads as 0.
bool BeginsWithNumber(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+' || *text == '-') ++text;
  if (*text == '.') ++text;
  return *text >= '0' && *text <= '9';
}

class Notes {
 public:
  Notes(bool quiet, std::ostream& err) : quiet_(quiet), err_(err) {}
  bool quiet() const { return quiet_; }
  void Write(const std::string& note) {
    if (!quiet_) err_ << "cfx-run: note: " << note << '\n';
  }

 private:
  bool quiet_;
  std::ostream& err_;
};

const TagAttribute* FindAttribute(const RunnerOptions& options, const char* name) {
  for (const TagAttribute& attribute : options.attributes) {
    if (cfxstandin::EqualIgnoringAsciiCase(attribute.name.c_str(), name)) return &attribute;
  }
  return nullptr;
}

std::string ColumnLabel(const StandinTable& table, int column) {
  return NotedText(table.column_names()[static_cast<std::size_t>(column - 1)]) + " (column " +
         std::to_string(column) + ")";
}

// Before the call: a COLUMN that matches several columns without regard to case.
void NoteCaseCollisions(const RunnerOptions& options, const StandinTable* table, Notes& notes) {
  const TagAttribute* column = FindAttribute(options, "COLUMN");
  if (table == nullptr || column == nullptr) return;
  const int picked = table->FindColumn(column->value.c_str());
  if (picked <= 0) return;
  std::string others;
  for (int i = picked + 1; i <= table->column_count(); ++i) {
    if (EqualIgnoringAsciiCase(table->column_names()[static_cast<std::size_t>(i - 1)],
                               column->value)) {
      others += (others.empty() ? "" : ", ") + ColumnLabel(*table, i);
    }
  }
  if (others.empty()) return;
  notes.Write("COLUMN=" + column->value +
              " matches several columns without regard to case; the first, " +
              ColumnLabel(*table, picked) + ", is read; also matching: " + others);
}

std::string TrimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// After a report, when COLUMN names no column of the query: the columns there are.
void NoteColumnNotFound(const RunnerOptions& options, const StandinTable* table, Notes& notes) {
  const TagAttribute* column = FindAttribute(options, "COLUMN");
  if (table == nullptr || column == nullptr || FindAttribute(options, "VARIABLE") == nullptr) {
    return;
  }
  if (table->FindColumn(column->value.c_str()) > 0) return;
  std::string names;
  std::string near;
  for (int i = 1; i <= table->column_count(); ++i) {
    const std::string& name = table->column_names()[static_cast<std::size_t>(i - 1)];
    names += (i > 1 ? ", " : "") + NotedText(name);
    if (near.empty() && EqualIgnoringAsciiCase(TrimmedBlanks(name), TrimmedBlanks(column->value))) {
      near = "; " + ColumnLabel(*table, i) + " differs from " + NotedText(column->value) +
             " only by blanks";
    }
  }
  notes.Write("COLUMN=" + column->value + " matches no column; the query's columns are " +
              (names.empty() ? std::string("none") : names) + near);
}

// After a completed call: non-empty cells of the column that read as 0 for holding no
// number, and a call that set no variable.
void NoteAfterCall(const RunnerOptions& options, const StandinTable* table,
                   const std::vector<PageOutput>& output, Notes& notes) {
  bool set_variable = false;
  for (const PageOutput& item : output) set_variable |= item.kind == PageOutput::Kind::kVariable;
  if (!set_variable) notes.Write("the plug-in set no variable");

  const TagAttribute* column_attribute = FindAttribute(options, "COLUMN");
  if (table == nullptr || column_attribute == nullptr) return;
  const int column = table->FindColumn(column_attribute->value.c_str());
  if (column <= 0) return;
  long long non_empty = 0;
  long long without_number = 0;
  std::string examples;
  for (int row = 1; row <= table->row_count(); ++row) {
    const char* text = table->CellText(row, column);
    if (*text == '\0') continue;
    ++non_empty;
    if (BeginsWithNumber(text)) continue;
    if (++without_number <= kNotedCells) {
      examples +=
          (without_number > 1 ? ", row " : "row ") + std::to_string(row) + " " + NotedText(text);
    }
  }
  if (without_number == 0) return;
  notes.Write(std::to_string(without_number) + " of the " + std::to_string(non_empty) +
              " non-empty cells of column " + ColumnLabel(*table, column) +
              " hold no number and were read as 0: " + examples +
              (without_number > kNotedCells ? ", ..." : "") +
              "; --null TEXT hands such cells to the tag as empty");
}

// --- The call ---

struct CallResult {
  int status = kRunnerOk;
  std::vector<PageOutput> output;
  std::optional<TagCallOutcome> outcome;  // how the entry ended, when it did
  std::string failure;                    // the runner's message, for statuses 8, 10, 11
};

std::string DescribeEscape(const TagCallOutcome& outcome) {
  if (outcome.kind == TagCallOutcome::Kind::kForeignServerException) return outcome.diagnostic;
  return "the plug-in let an exception other than the server's leave its entry (" +
         outcome.diagnostic + ")";
}

int StatusOf(const TagCallOutcome& outcome) {
  switch (outcome.kind) {
    case TagCallOutcome::Kind::kCompleted:
      return kRunnerOk;
    case TagCallOutcome::Kind::kReport:
      return kRunnerTagReport;
    case TagCallOutcome::Kind::kForeignServerException:
    case TagCallOutcome::Kind::kEscapedException:
      return kRunnerTagFault;
  }
  return kRunnerTagFault;
}

CallResult CallPlugin(const RunnerOptions& options, StandinRequest& request,
                      ProcessTagRequestFunction entry) {
  CallResult result;
  if (!options.isolate) {
    result.outcome = request.Call(entry);
    result.output = request.output();
  } else {
    IsolatedCallResult isolated = CallInChild(request, entry, options.timeout);
    result.output = std::move(isolated.output);
    const std::string last = "; the last server call it made: " + DescribeLastOperation(isolated);
    switch (isolated.kind) {
      case IsolatedCallResult::Kind::kReturned:
        result.outcome = isolated.outcome;
        break;
      case IsolatedCallResult::Kind::kSignaled:
      case IsolatedCallResult::Kind::kEndedProcess:
        result.status = kRunnerCrashed;
        result.failure =
            "the plug-in's call did not return: its process " + isolated.child_end + last;
        return result;
      case IsolatedCallResult::Kind::kTimedOut:
        result.status = kRunnerTimedOut;
        result.failure = "the plug-in's call did not return: it " + isolated.child_end +
                         " and was stopped" + last;
        return result;
      case IsolatedCallResult::Kind::kCannotStart:
        result.status = kRunnerCrashed;
        result.failure = "cannot isolate the call: " + isolated.child_end;
        return result;
    }
  }
  result.status = StatusOf(*result.outcome);
  if (result.status == kRunnerTagFault) result.failure = DescribeEscape(*result.outcome);
  return result;
}

int Run(const RunnerOptions& options, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<StandinTable> table = LoadQuery(options.query);
  PluginLibrary plugin(options.plugin_path);

  StandinRequest request;
  for (const TagAttribute& attribute : options.attributes) {
    request.SetAttribute(attribute.name, attribute.value);
  }
  request.SetQuery(table.get());
  request.SetDebug(options.debug);

  Notes notes(options.quiet, err);
  NoteCaseCollisions(options, table.get(), notes);
  const CallResult call = CallPlugin(options, request, plugin.entry());

  const bool reported = call.outcome && call.outcome->kind == TagCallOutcome::Kind::kReport;
  if (options.format == OutputFormat::kJson) {
    PrintJson(call.output, reported ? &*call.outcome : nullptr, out);
  } else {
    PrintText(call.output, out);
  }
  out.flush();
  if (reported && options.format == OutputFormat::kText) {
    err << call.outcome->title << '\n' << call.outcome->diagnostic << '\n';
  }
  if (!call.failure.empty()) err << "cfx-run: " << call.failure << '\n';
  if (reported) NoteColumnNotFound(options, table.get(), notes);
  if (call.status == kRunnerOk && !notes.quiet()) {
    NoteAfterCall(options, table.get(), call.output, notes);
  }
  return call.status;
}

}  // namespace

int RunCfxCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    const RunnerOptions options = ParseCommandLine(argc, argv);
    if (options.help) {
      out << kUsage;
      return kRunnerOk;
    }
    if (options.version) {
      out << "cfx-run " << CFX_PROJECT_VERSION << '\n';
      return kRunnerOk;
    }
    return Run(options, out, err);
  } catch (const UsageError& error) {
    err << "cfx-run: " << error.message << "\n\n" << kUsage;
    return kRunnerUsage;
  } catch (const LoadError& error) {
    err << "cfx-run: " << error.what() << '\n';
    return StatusOfLoadError(error.kind());
  } catch (const PluginLoadError& error) {
    err << "cfx-run: " << error.what() << '\n';
    return error.kind() == PluginLoadError::Kind::kNoEntry ? kRunnerNoEntry : kRunnerCannotLoad;
  } catch (const std::bad_alloc&) {
    err << "cfx-run: out of memory\n";
    return kRunnerOutOfMemory;
  } catch (const std::exception& error) {
    err << "cfx-run: " << error.what() << '\n';
    return kRunnerTagFault;
  }
}

}  // namespace cfxstandin
