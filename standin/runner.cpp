/*
 * Turns a command line into one tag call and an exit status. ParseCommandLine checks the arguments
 * and fills a RunnerOptions; Run then loads the query table, opens the plug-in, hands attributes,
 * query and debug flag to a StandinRequest, makes the call and prints what was recorded before it
 * maps the outcome to a status. Failures on the way travel as exceptions, which RunCfxCommand
 * turns into a message on err and a status. A first argument of check leaves this path at once for
 * RunCheckCommand.
 */
#include "runner.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv_loader.h"
#include "plugin_check.h"
#include "plugin_library.h"
#include "sqlite_loader.h"
#include "standin_request.h"

namespace cfxstandin {
namespace {

// The statuses are spelled out here as text, not built from the kRunner constants, so a change to
// either has to be made in both.
constexpr char kUsage[] =
    "usage: cfx-run [--csv FILE | --sqlite FILE --sql QUERY] [--debug] PLUGIN [NAME=VALUE ...]\n"
    "       cfx-run check [OPTIONS] PLUGIN [NAME=VALUE ...]   (cfx-run check --help)\n"
    "\n"
    "Loads the tag plug-in PLUGIN (a .so file) and calls its ProcessTagRequest once, as the\n"
    "server does, with the tag attributes NAME=VALUE and the query from:\n"
    "  --csv FILE        a CSV file (RFC 4180); its first line names the columns\n"
    "  --sqlite FILE     an SQLite database, opened read-only, and\n"
    "  --sql QUERY       the SQL query to run on it (SQL NULL is an empty cell)\n"
    "Without either, the tag call has no query.\n"
    "  --debug           the page asks for debug output\n"
    "\n"
    "Prints each variable the tag sets as NAME=VALUE and each debug line as\n"
    "'debug: LINE', in the order the tag produced them. Attribute and column names match\n"
    "without regard to ASCII case.\n"
    "\n"
    "Exit status: 0 done, 1 the tag reported an error (title and diagnostic on standard\n"
    "error), 2 usage error, 3 unreadable file, 4 malformed CSV, 5 SQL error, 6 plug-in\n"
    "cannot be loaded, 7 library without the ProcessTagRequest export, 8 plug-in broke\n"
    "the tag interface's rules.\n";

struct Attribute {
  std::string name;
  std::string value;
};

struct RunnerOptions {
  std::optional<std::string> csv_path;
  std::optional<std::string> sqlite_path;
  std::optional<std::string> sql;
  bool debug = false;
  bool help = false;
  std::string plugin_path;
  std::vector<Attribute> attributes;
};

struct UsageError {
  std::string message;
};

// The qualified call is needed: unqualified, the name would find this function first, convert both
// pointers back to strings and recurse without end.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return cfxstandin::EqualIgnoringAsciiCase(a.c_str(), b.c_str());
}

// Options may stand before or after the plug-in, since everything else is gathered in positional
// and sorted out after the loop: its first item is the plug-in, the rest are attributes. After a
// bare -- even items that start with -- are positional.
RunnerOptions ParseCommandLine(int argc, const char* const* argv) {
  RunnerOptions options;
  std::vector<std::string> positional;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_ended || argument.rfind("--", 0) != 0) {
      positional.push_back(argument);
      continue;
    }
    // Moves the loop's own i on to the value, which is taken whatever it looks like: --csv --debug
    // names a file called --debug.
    auto value = [&](std::optional<std::string>& target) {
      if (i + 1 >= argc) throw UsageError{argument + " needs a value"};
      if (target) throw UsageError{argument + " given twice"};
      target = argv[++i];
    };
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--csv") {
      value(options.csv_path);
    } else if (argument == "--sqlite") {
      value(options.sqlite_path);
    } else if (argument == "--sql") {
      value(options.sql);
    } else if (argument == "--debug") {
      options.debug = true;
    } else if (argument == "--help") {
      // Returns before the checks below, so --help works without a plug-in; an unknown option to
      // its left has already thrown.
      options.help = true;
      return options;
    } else {
      throw UsageError{"unknown option " + argument};
    }
  }

  if (options.csv_path && (options.sqlite_path || options.sql)) {
    throw UsageError{"give the query either as --csv or as --sqlite with --sql, not both"};
  }
  // Unequal means just one of the two was given. Run relies on this when it dereferences sql after
  // testing only sqlite_path.
  if (options.sqlite_path.has_value() != options.sql.has_value()) {
    throw UsageError{"--sqlite and --sql go together"};
  }
  if (positional.empty()) throw UsageError{"no plug-in given"};
  options.plugin_path = positional.front();
  for (std::size_t i = 1; i < positional.size(); ++i) {
    const std::string& item = positional[i];
    // Splits at the first equals sign: A=b=c gives the name A and the value b=c, A= gives an empty
    // value, and =b is refused.
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw UsageError{"attribute '" + item + "' is not of the form NAME=VALUE"};
    }
    Attribute attribute{item.substr(0, equals), item.substr(equals + 1)};
    for (const Attribute& earlier : options.attributes) {
      if (EqualIgnoringAsciiCase(earlier.name, attribute.name)) {
        throw UsageError{"attribute " + attribute.name + " given twice"};
      }
    }
    options.attributes.push_back(std::move(attribute));
  }
  return options;
}

int StatusOf(LoadError::Kind kind) {
  switch (kind) {
    case LoadError::Kind::kUnreadableFile:
      return kRunnerUnreadableFile;
    case LoadError::Kind::kMalformedCsv:
      return kRunnerMalformedCsv;
    case LoadError::Kind::kSqlError:
      return kRunnerSqlError;
    case LoadError::Kind::kOutOfMemory:
      return kRunnerOutOfMemory;
  }
  return kRunnerUnreadableFile;
}

void PrintOutput(const StandinRequest& request, std::ostream& out) {
  for (const PageOutput& item : request.output()) {
    if (item.kind == PageOutput::Kind::kVariable) {
      out << item.name << '=' << item.text << '\n';
    } else {
      out << "debug: " << item.text << '\n';
    }
  }
  out.flush();
}

// The request is given a plain pointer to the table, so table is declared before it and outlives
// it; plugin too is destroyed only after the request.
int Run(const RunnerOptions& options, std::ostream& out, std::ostream& err) {
  std::unique_ptr<StandinTable> table;
  if (options.csv_path) {
    table = std::make_unique<StandinTable>(LoadCsvFile(*options.csv_path));
  } else if (options.sqlite_path) {
    table = std::make_unique<StandinTable>(LoadSqliteQuery(*options.sqlite_path, *options.sql));
  }

  PluginLibrary plugin(options.plugin_path);

  StandinRequest request;
  for (const Attribute& attribute : options.attributes) {
    request.SetAttribute(attribute.name, attribute.value);
  }
  request.SetQuery(table.get());
  request.SetDebug(options.debug);

  const TagCallOutcome outcome = request.Call(plugin.entry());
  // Printed and flushed before the outcome is examined, so what the tag set before it failed is
  // shown too, ahead of the error text.
  PrintOutput(request, out);
  switch (outcome.kind) {
    case TagCallOutcome::Kind::kCompleted:
      return kRunnerOk;
    case TagCallOutcome::Kind::kReport:
      err << outcome.title << '\n' << outcome.diagnostic << '\n';
      return kRunnerTagReport;
    case TagCallOutcome::Kind::kForeignServerException:
      err << "cfx-run: " << outcome.diagnostic << '\n';
      return kRunnerTagFault;
    case TagCallOutcome::Kind::kEscapedException:
      err << "cfx-run: the plug-in let an exception other than the server's leave its entry ("
          << outcome.diagnostic << ")\n";
      return kRunnerTagFault;
  }
  return kRunnerTagFault;
}

}  // namespace

int RunCfxCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A plug-in file named check is given as ./check.
  if (argc >= 2 && std::string(argv[1]) == "check") {
    // Drops the program name, so check takes the place of argv[0] and its own arguments start at
    // index 1.
    return RunCheckCommand(argc - 1, argv + 1, out, err);
  }
  try {
    const RunnerOptions options = ParseCommandLine(argc, argv);
    if (options.help) {
      out << kUsage;
      return kRunnerOk;
    }
    return Run(options, out, err);
  } catch (const UsageError& error) {
    err << "cfx-run: " << error.message << "\n\n" << kUsage;
    return kRunnerUsage;
  } catch (const LoadError& error) {
    err << "cfx-run: " << error.what() << '\n';
    return StatusOf(error.kind());
  } catch (const PluginLoadError& error) {
    err << "cfx-run: " << error.what() << '\n';
    return error.kind() == PluginLoadError::Kind::kNoEntry ? kRunnerNoEntry : kRunnerCannotLoad;
  } catch (const std::exception& error) {
    err << "cfx-run: " << error.what() << '\n';
    return kRunnerTagFault;
  }
}

}  // namespace cfxstandin
