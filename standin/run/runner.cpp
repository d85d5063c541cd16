#include "runner.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_notes.h"
#include "call_output.h"
#include "command_errors.h"
#include "command_line.h"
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
    "  --no-header         the CSV file's first record is a row too; the columns are\n"
    "                      named 1, 2, ...\n"
    "  --skip-lines N      pass over the CSV file's first N lines (such as 'sep=;')\n"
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

CallResult CallPlugin(const CommandLine& line, StandinRequest& request,
                      ProcessTagRequestFunction entry) {
  CallResult result;
  // --timeout implies --isolate.
  if (!line.isolate && !line.timeout) {
    result.outcome = request.Call(entry);
    result.output = request.output();
  } else {
    IsolatedCallResult isolated =
        CallInChild(request, entry, line.timeout.value_or(std::chrono::milliseconds(0)));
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

int Run(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<StandinTable> table = LoadQuery(line.query);
  PluginLibrary plugin(line.plugin_path);

  StandinRequest request;
  for (const TagAttribute& attribute : line.attributes) {
    request.SetAttribute(attribute.name, attribute.value);
  }
  request.SetQuery(table.get());
  request.SetDebug(line.debug);

  Notes notes(line.attributes, table.get(), line.quiet, err);
  notes.BeforeCall();
  const CallResult call = CallPlugin(line, request, plugin.entry());

  const bool reported = call.outcome && call.outcome->kind == TagCallOutcome::Kind::kReport;
  const bool json = line.format == OutputFormat::kJson;
  if (json) {
    PrintJson(call.output, reported ? &*call.outcome : nullptr, out);
  } else {
    PrintText(call.output, out);
  }
  out.flush();
  if (reported && !json) {
    err << call.outcome->title << '\n' << call.outcome->diagnostic << '\n';
  }
  if (!call.failure.empty()) err << "cfx-run: " << call.failure << '\n';
  if (reported) notes.AfterReport();
  if (call.status == kRunnerOk) notes.AfterCompletedCall(call.output);
  return call.status;
}

}  // namespace

int RunCfxCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return RunReportingErrors("cfx-run", kUsage, err, [&] {
    const CommandLine line = ReadCommandLine(Command::kRun, argc, argv);
    if (line.help) {
      out << kUsage;
      return static_cast<int>(kRunnerOk);
    }
    if (line.version) {
      out << "cfx-run " << CFX_PROJECT_VERSION << '\n';
      return static_cast<int>(kRunnerOk);
    }
    return Run(line, out, err);
  });
}

}  // namespace cfxstandin
