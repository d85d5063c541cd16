// The command lines of plain cfx-run and `cfx-run check`, read by one table of options
// (command_line.cpp): each option with the commands that take it and the one reader
// of its value, so that a value means the same to both.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "query_options.h"

namespace cfxstandin {

// A command line that cannot be run; the message says why.
struct UsageError {
  std::string message;
};

enum class Command { kRun, kCheck };

enum class OutputFormat { kText, kJson };

// What a command line says; an option not given keeps its default here, and an
// optional one its command's.
struct CommandLine {
  QueryOptions query;
  bool debug = false;
  OutputFormat format = OutputFormat::kText;
  bool quiet = false;
  bool isolate = false;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<long long> threads;
  std::optional<long long> calls;
  std::optional<long long> max_trials;
  std::optional<std::string> trial;
  bool help = false;
  bool version = false;
  std::string plugin_path;
  std::vector<TagAttribute> attributes;
  // The options that make the call (the query, --debug, --timeout, --threads, --calls)
  // as they were given, for a command that makes the same call again.
  std::vector<std::string> call_words;
};

// Reads a command line of the command (argv[0] is passed over). Each option is given
// as --name=value or as --name with its value in the next word; "--" ends the options,
// and every word that is not an option (one that does not begin with '-', or "-" alone)
// is the plug-in or an attribute NAME=VALUE. After --help or --version nothing more is
// read. Throws UsageError.
CommandLine ReadCommandLine(Command command, int argc, const char* const* argv);

// The longest --timeout, in seconds.
inline constexpr double kMaxTimeoutSeconds = 1e6;

// --timeout's value: a decimal number of seconds (digits with at most one point, at
// least one digit, and an optional exponent: e or E, a sign, digits) and nothing else,
// above 0 and at most kMaxTimeoutSeconds; rounded up to whole milliseconds.
std::chrono::milliseconds TimeoutOf(const std::string& text);

// A whole number from low to high, in decimal digits and nothing else.
long long WholeNumberOf(const std::string& option, const std::string& text, long long low,
                        long long high);

// A delimiter as --delimiter takes it: one byte, or \t for a tab.
char DelimiterOf(const std::string& text);

}  // namespace cfxstandin
