/*
 * Turns argv into a CommandLine. OptionReader splits the words into options and positional words,
 * FindOption looks each option up in kOptions for the command at hand, and the row's reader checks
 * the value and stores it. Rules that involve several options are checked only after the last word
 * is read, so the order of options does not matter to them; the positional words become the
 * plug-in and its attributes at the end. A broken rule leaves as a UsageError, thrown from
 * wherever it is found.
 */
#include "command_line.h"

#include <cmath>

#include "cell_value.h"
#include "standin_table.h"

namespace cfxstandin {
namespace {

// Reads the words of a command line one by one: the options, each as --name=value or
// as --name with its value in the next word, and the positional words.
class OptionReader {
 public:
  // Only the pointer to argv is kept, so the array must outlive the reader.
  OptionReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // Moves to the next option (argv[0] is passed over); false when none is left.
  bool Next() {
    while (next_ < argc_) {
      std::string word = argv_[next_++];
      // The length test makes "-" alone and an empty word positional. After "--" every word lands
      // here, even one such as "--csv" or a second "--".
      if (options_ended_ || word.size() < 2 || word[0] != '-') {
        positional_.push_back(std::move(word));
        continue;
      }
      if (word == "--") {
        options_ended_ = true;
        continue;
      }
      // Only a word that begins with "--" is split at '='. "--csv=a=b.csv" gives the name "--csv"
      // and the value "a=b.csv", since the first '=' counts, while "-h=1" stays whole and so
      // matches no option.
      const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
      // Cleared for each option, or Value() would hand out the text attached to an earlier one.
      attached_.reset();
      if (equals != std::string::npos) {
        attached_ = word.substr(equals + 1);
        word.resize(equals);
      }
      name_ = std::move(word);
      return true;
    }
    return false;
  }

  // The option's name, without what follows '='.
  const std::string& name() const { return name_; }
  // True for "--null=" as well: an attached empty value is still a value.
  bool attached() const { return attached_.has_value(); }
  // The option's value: the one after '=', else the next word, which it uses up.
  std::string Value() {
    // The next word is taken whatever it looks like, so "--null --debug" makes "--debug" the null
    // text. Without an attached value each call uses up a word, so call this at most once per
    // option.
    if (attached_) return *attached_;
    if (next_ >= argc_) throw UsageError{name_ + " needs a value"};
    return argv_[next_++];
  }
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  int argc_;
  const char* const* argv_;
  int next_ = 1;
  bool options_ended_ = false;
  std::string name_;
  std::optional<std::string> attached_;
  std::vector<std::string> positional_;
};

void SetOnce(std::optional<std::string>& target, const char* option, const std::string& value) {
  // A second value is refused even when it equals the first.
  if (target) throw UsageError{std::string(option) + " given twice"};
  target = value;
}

std::string ShownDelimiter(char delimiter) {
  return delimiter == '\t' ? std::string("'\\t'") : "'" + std::string(1, delimiter) + "'";
}

void SetDelimiter(CommandLine& line, char delimiter) {
  // Naming the same delimiter again is accepted, so --tsv with "--delimiter \t" passes, while
  // --tsv with "--delimiter ;" is an error that shows both.
  if (line.query.delimiter && *line.query.delimiter != delimiter) {
    throw UsageError{"give one delimiter, not both " + ShownDelimiter(*line.query.delimiter) +
                     " and " + ShownDelimiter(delimiter)};
  }
  line.query.delimiter = delimiter;
}

// A file name or a statement, which cannot be empty.
std::string NonEmpty(const char* option, const char* what, const std::string& value) {
  if (value.empty()) throw UsageError{std::string(option) + " needs " + what};
  return value;
}

OutputFormat FormatOf(const std::string& text) {
  if (text == "text") return OutputFormat::kText;
  if (text == "json") return OutputFormat::kJson;
  throw UsageError{"--format is text or json, not '" + text + "'"};
}

// One bit per command, taken from the enumerator's value: kRun is 1 << 0 = 1, kCheck is 1 << 1 = 2
// and kBoth is 3. FindOption builds its bit the same way.
constexpr unsigned kRun = 1u << static_cast<unsigned>(Command::kRun);
constexpr unsigned kCheck = 1u << static_cast<unsigned>(Command::kCheck);
constexpr unsigned kBoth = kRun | kCheck;

// One row of the option table. The readers are lambdas without captures, which convert to plain
// function pointers and let the table be constexpr; all they can change is the CommandLine passed
// in.
struct OptionSpec {
  const char* name;
  const char* alias;  // another name, or null
  unsigned commands;  // kRun, kCheck or both
  bool takes_value;
  bool makes_call;  // one of CommandLine::call_words
  // Stores the value (empty for an option without one); throws UsageError.
  void (*read)(CommandLine& line, const std::string& value);
};

// Every option of both commands: name, alias, commands, whether it takes a value,
// whether it makes the call, and its reader.
constexpr OptionSpec kOptions[] = {
    {"--csv", nullptr, kBoth, true, true,
     [](CommandLine& line, const std::string& value) {
       SetOnce(line.query.csv_path, "--csv", NonEmpty("--csv", "a file name", value));
     }},
    {"--sqlite", nullptr, kBoth, true, true,
     [](CommandLine& line, const std::string& value) {
       SetOnce(line.query.sqlite_path, "--sqlite", NonEmpty("--sqlite", "a file name", value));
     }},
    {"--sql", nullptr, kBoth, true, true,
     [](CommandLine& line, const std::string& value) {
       SetOnce(line.query.sql, "--sql", NonEmpty("--sql", "a statement", value));
     }},
    {"--delimiter", nullptr, kBoth, true, true,
     [](CommandLine& line, const std::string& value) { SetDelimiter(line, DelimiterOf(value)); }},
    {"--tsv", nullptr, kBoth, false, true,
     [](CommandLine& line, const std::string&) { SetDelimiter(line, '\t'); }},
    {"--no-header", nullptr, kBoth, false, true,
     [](CommandLine& line, const std::string&) { line.query.no_header = true; }},
    {"--skip-lines", nullptr, kBoth, true, true,
     [](CommandLine& line, const std::string& value) {
       line.query.skip_lines = WholeNumberOf("--skip-lines", value, 0, 1000000000);
     }},
    {"--null", nullptr, kBoth, true, true,
     [](CommandLine& line, const std::string& value) { line.query.null_texts.push_back(value); }},
    {"--debug", nullptr, kBoth, false, true,
     [](CommandLine& line, const std::string&) { line.debug = true; }},
    {"--format", nullptr, kBoth, true, false,
     [](CommandLine& line, const std::string& value) { line.format = FormatOf(value); }},
    {"--timeout", nullptr, kBoth, true, true,
     [](CommandLine& line, const std::string& value) { line.timeout = TimeoutOf(value); }},
    {"--quiet", nullptr, kRun, false, false,
     [](CommandLine& line, const std::string&) { line.quiet = true; }},
    {"--isolate", nullptr, kRun, false, false,
     [](CommandLine& line, const std::string&) { line.isolate = true; }},
    {"--column-number", nullptr, kRun, true, false,
     [](CommandLine& line, const std::string& value) {
       // Numbers count from 1, and repeated options add up in the order given, duplicates
       // included.
       line.column_numbers.push_back(WholeNumberOf("--column-number", value, 1, 1000000000));
     }},
    {"--columns", nullptr, kRun, false, false,
     [](CommandLine& line, const std::string&) { line.list_columns = true; }},
    {"--threads", nullptr, kCheck, true, true,
     [](CommandLine& line, const std::string& value) {
       line.threads = WholeNumberOf("--threads", value, 1, 1024);
     }},
    {"--calls", nullptr, kCheck, true, true,
     [](CommandLine& line, const std::string& value) {
       line.calls = WholeNumberOf("--calls", value, 1, 100000);
     }},
    {"--max-trials", nullptr, kCheck, true, false,
     [](CommandLine& line, const std::string& value) {
       line.max_trials = WholeNumberOf("--max-trials", value, 1, 1000000000);
     }},
    {"--repeat", nullptr, kCheck, true, true,
     [](CommandLine& line, const std::string& value) {
       line.repeat_calls = WholeNumberOf("--repeat", value, 1, 1000000);
     }},
    {"--repeat-seconds", nullptr, kCheck, true, true,
     [](CommandLine& line, const std::string& value) {
       line.repeat_budget = SecondsOf("--repeat-seconds", value);
     }},
    {"--jobs", nullptr, kCheck, true, false,
     [](CommandLine& line, const std::string& value) {
       line.jobs = WholeNumberOf("--jobs", value, 1, 1024);
     }},
    {"--strict", nullptr, kCheck, false, false,
     [](CommandLine& line, const std::string&) { line.strict = true; }},
    {"--trial", nullptr, kCheck, true, false,
     [](CommandLine& line, const std::string& value) { line.trial = value; }},
    {"--help", "-h", kBoth, false, false,
     [](CommandLine& line, const std::string&) { line.help = true; }},
    {"--version", nullptr, kRun, false, false,
     [](CommandLine& line, const std::string&) { line.version = true; }},
};

const OptionSpec* FindOption(Command command, const std::string& name) {
  const unsigned bit = 1u << static_cast<unsigned>(command);
  for (const OptionSpec& option : kOptions) {
    const bool named = name == option.name || (option.alias != nullptr && name == option.alias);
    // An option of the other command is treated like one that does not exist: --quiet is found for
    // kRun but gives null for kCheck, which the caller reports as unknown.
    if (named && (option.commands & bit) != 0) return &option;
  }
  return nullptr;
}

void CheckQueryOptions(const QueryOptions& query) {
  // Tested before the pairing rule below, so --csv with --sqlite alone is told about the conflict
  // and not about a missing --sql.
  if (query.csv_path && (query.sqlite_path || query.sql)) {
    throw UsageError{"give the query either as --csv or as --sqlite with --sql, not both"};
  }
  // Unequal means exactly one of the two is given. Past this point sqlite_path alone stands for
  // both, which the later tests here and the --columns test in ReadCommandLine rely on.
  if (query.sqlite_path.has_value() != query.sql.has_value()) {
    throw UsageError{"--sqlite and --sql go together"};
  }
  if (query.delimiter && !query.csv_path) {
    throw UsageError{"--delimiter and --tsv go with --csv"};
  }
  if ((query.no_header || query.skip_lines != 0) && !query.csv_path) {
    throw UsageError{"--no-header and --skip-lines go with --csv"};
  }
  if (!query.null_texts.empty() && !query.csv_path && !query.sqlite_path) {
    throw UsageError{"--null goes with --csv or --sqlite"};
  }
}

// The plug-in, the first of the positional words, and the attributes NAME=VALUE after
// it; an attribute name may be given once, in any ASCII case, but for COLUMN in plain
// cfx-run, which makes one call per COLUMN.
void ReadPluginAndAttributes(Command command, const std::vector<std::string>& positional,
                             CommandLine& line) {
  if (positional.empty()) throw UsageError{"no plug-in given"};
  line.plugin_path = positional.front();
  for (std::size_t i = 1; i < positional.size(); ++i) {
    const std::string& item = positional[i];
    const std::size_t equals = item.find('=');
    // The split is at the first '=': "A=b=c" is A with the value "b=c", and "A=" has an empty
    // value. "=x" is refused because its name would be empty.
    if (equals == std::string::npos || equals == 0) {
      throw UsageError{"attribute '" + item + "' is not of the form NAME=VALUE"};
    }
    TagAttribute attribute{item.substr(0, equals), item.substr(equals + 1)};
    const bool several_allowed =
        command == Command::kRun && EqualIgnoringAsciiCase(attribute.name.c_str(), "COLUMN");
    // Compares with all earlier attributes, so "Size=1 SIZE=2" fails in both commands, while
    // "COLUMN=a column=b" is kept, in that order, for kRun only.
    for (const TagAttribute& earlier : line.attributes) {
      if (!several_allowed &&
          EqualIgnoringAsciiCase(earlier.name.c_str(), attribute.name.c_str())) {
        throw UsageError{"attribute " + attribute.name + " given twice"};
      }
    }
    line.attributes.push_back(std::move(attribute));
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the text is a decimal number as TimeoutOf takes it.
bool IsDecimalNumber(const std::string& text) {
  std::size_t at = 0;
  // Moves at past a run of digits and returns its length, which may be 0.
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at - start;
  };
  // Digits on both sides of the point are counted together, so "5." (1 + 0) and ".5" (0 + 1) pass
  // and "." (0 + 0) does not.
  std::size_t mantissa_digits = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return false;
  // An exponent mark must be followed by a digit: "1.5e3" and "2E-1" pass, "1e" and "1e+" do not.
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  // Anything left over, such as the "s" of "5s" or a trailing blank, makes the text no number.
  return at == text.size();
}

}  // namespace

CommandLine ReadCommandLine(Command command, int argc, const char* const* argv) {
  CommandLine line;
  OptionReader reader(argc, argv);
  while (reader.Next()) {
    const OptionSpec* option = FindOption(command, reader.name());
    if (option == nullptr) throw UsageError{"unknown option " + reader.name()};
    // Must come before the value is settled: a flag's reader ignores its value, so "--debug=1"
    // would otherwise pass as --debug.
    if (!option->takes_value && reader.attached()) {
      throw UsageError{reader.name() + " takes no value"};
    }
    const std::string value = option->takes_value ? reader.Value() : std::string();
    option->read(line, value);
    // Returns ahead of the checks below, so --help works without a plug-in and with an incomplete
    // query; an error in an earlier word has already been thrown.
    if (line.help || line.version) return line;
    // Name and value go in as two words, so "--csv=a.csv" is kept as "--csv" "a.csv". Reading them
    // again gives the same value even if it begins with '-', because Value() takes the next word
    // as it is.
    if (option->makes_call) {
      line.call_words.push_back(reader.name());
      if (option->takes_value) line.call_words.push_back(value);
    }
  }
  CheckQueryOptions(line.query);
  if (line.list_columns) {
    if (!line.query.csv_path && !line.query.sqlite_path) {
      throw UsageError{"--columns needs a query: --csv, or --sqlite with --sql"};
    }
    // The columns are listed without a call, so the plug-in may be left out.
    if (reader.positional().empty()) return line;
  }
  // With --columns this runs only when positional words were given, and these must then be well
  // formed too.
  ReadPluginAndAttributes(command, reader.positional(), line);
  // Numbers and names both choose the columns, so they exclude each other; the name is compared in
  // any ASCII case, as for duplicates.
  if (!line.column_numbers.empty()) {
    for (const TagAttribute& attribute : line.attributes) {
      if (EqualIgnoringAsciiCase(attribute.name.c_str(), "COLUMN")) {
        throw UsageError{"give the columns either as COLUMN= or as --column-number, not both"};
      }
    }
  }
  return line;
}

std::chrono::milliseconds TimeoutOf(const std::string& text) {
  return SecondsOf("--timeout", text);
}

std::chrono::milliseconds SecondsOf(const std::string& option, const std::string& text) {
  // The value is read by the cell rule, which takes every text of this form and reads
  // it as the tags read a cell; the form leaves out its blanks, signs and d exponents.
  const double seconds = IsDecimalNumber(text) ? cfxstats::ParseCellValue(text.c_str()) : 0;
  // A text of the wrong form was turned into 0 above, so it fails here with the same message as a
  // real 0. Writing the test as !(seconds > 0) also refuses a NaN, for which seconds <= 0 would be
  // false.
  if (!(seconds > 0) || seconds > kMaxTimeoutSeconds) {
    throw UsageError{option + " takes a number of seconds above 0 and at most 1000000, not '" +
                     text + "'"};
  }
  // Rounding up keeps a tiny value from becoming 0: 0.0001 s is 0.1 ms and gives 1 ms, while 1.5 s
  // gives 1500. The upper limit of 1000000 s is 1000000000 ms, well within long long.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

long long WholeNumberOf(const std::string& option, const std::string& text, long long low,
                        long long high) {
  // Twelve digits keep the value far from overflowing.
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError{option + " needs a whole number, not '" + text + "'"};
  }
  long long value = 0;
  // Builds the value digit by digit: "42" goes 0, 4, 4 * 10 + 2 = 42. Leading zeros are accepted,
  // so "007" is 7, but they count towards the twelve digits.
  for (const char c : text) value = value * 10 + (c - '0');
  if (value < low || value > high) {
    throw UsageError{option + " must be from " + std::to_string(low) + " to " +
                     std::to_string(high)};
  }
  return value;
}

char DelimiterOf(const std::string& text) {
  // Compared before the length test because the escape is two bytes, a backslash and a 't'. A real
  // tab byte passes below as a single byte.
  if (text == "\\t") return '\t';
  if (text.size() != 1) throw UsageError{"--delimiter takes one byte, not '" + text + "'"};
  const char c = text[0];
  // These bytes already have a meaning in CSV, where they quote a field or end a record, so they
  // cannot also separate fields.
  if (c == '"' || c == '\n' || c == '\r') {
    throw UsageError{"--delimiter cannot be a quote or a line break"};
  }
  return c;
}

}  // namespace cfxstandin
