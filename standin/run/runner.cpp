#include "runner.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call_notes.h"
#include "call_output.h"
#include "captured_output.h"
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

// What the plug-in wrote to standard output itself, shown apart, up to this much.
constexpr std::size_t kPluginOutputShown = std::size_t{64} * 1024;

std::string DescribeEscape(const TagCallOutcome& outcome) {
  if (outcome.kind == TagCallOutcome::Kind::kForeignServerException) return outcome.diagnostic;
  return "the plug-in let an exception other than the server's leave its entry (" +
         outcome.diagnostic + ")";
}

// The status and message of a call that ended as calls do.
void TakeCallOutcome(const TagCallOutcome& call, RunOutcome& outcome) {
  switch (call.kind) {
    case TagCallOutcome::Kind::kCompleted:
      outcome.status = kRunnerOk;
      break;
    case TagCallOutcome::Kind::kReport:
      outcome.status = kRunnerTagReport;
      outcome.report = call;
      break;
    case TagCallOutcome::Kind::kForeignServerException:
    case TagCallOutcome::Kind::kEscapedException:
      outcome.status = kRunnerTagFault;
      outcome.failure = DescribeEscape(call);
      break;
  }
  // The report, if any, is then the stand-in's answer to the broken rule.
  if (!call.broken_rule.empty()) {
    outcome.report.reset();
    outcome.status = kRunnerTagFault;
    outcome.failure = "the plug-in broke the tag interface's rules: " + call.broken_rule;
  }
}

void TakePluginOutput(const CapturedOutput& captured, RunOutcome& outcome) {
  outcome.plugin_stdout = captured.Text(kPluginOutputShown);
  const std::size_t size = captured.size();
  if (size > outcome.plugin_stdout.size()) {
    outcome.notes.push_back("the plug-in wrote " + std::to_string(size) +
                            " bytes to standard output; the first " +
                            std::to_string(outcome.plugin_stdout.size()) + " are shown");
  }
}

int LoadErrorStatus(PluginLoadError::Kind kind) {
  return kind == PluginLoadError::Kind::kNoEntry ? kRunnerNoEntry : kRunnerCannotLoad;
}

void CallIsolated(const CommandLine& line, StandinRequest& request, const CapturedOutput& captured,
                  RunOutcome& outcome) {
  IsolatedCallResult isolated =
      CallInChild(request, line.plugin_path, line.timeout.value_or(std::chrono::milliseconds(0)),
                  captured.fd());
  outcome.output = std::move(isolated.output);
  const std::string during =
      isolated.loaded ? "; the last server call it made: " + DescribeLastOperation(isolated)
                      : std::string(" while the library was loading");
  const std::string ended =
      isolated.loaded ? "the plug-in's call did not return: " : "the plug-in did not load: ";
  switch (isolated.kind) {
    case IsolatedCallResult::Kind::kReturned:
      TakeCallOutcome(isolated.outcome, outcome);
      return;
    case IsolatedCallResult::Kind::kNotLoaded:
      outcome.status = LoadErrorStatus(isolated.load_error_kind);
      outcome.failure = isolated.load_error;
      return;
    case IsolatedCallResult::Kind::kSignaled:
    case IsolatedCallResult::Kind::kEndedProcess:
      outcome.status = kRunnerCrashed;
      outcome.failure = ended + "its process " + isolated.child_end + during;
      return;
    case IsolatedCallResult::Kind::kTimedOut:
      outcome.status = kRunnerTimedOut;
      outcome.failure = ended + "it " + isolated.child_end + " and was stopped" + during;
      return;
    case IsolatedCallResult::Kind::kCannotStart:
      outcome.status = kRunnerCrashed;
      outcome.failure = "cannot isolate the call: " + isolated.child_end;
      return;
  }
}

void Print(const CommandLine& line, const RunOutcome& outcome, std::ostream& out,
           std::ostream& err) {
  if (line.format == OutputFormat::kJson) {
    PrintJson(outcome, out);
  } else {
    PrintText(outcome, out, err);
  }
  out.flush();
}

// A plug-in that ends the process during its call (exit() from the call or from a
// destructor it runs) ends the runner too. exit() runs this handler first: it prints
// what the call produced, as a failure, and ends the process with that status.
struct CallInProgress {
  const CommandLine* line;
  const StandinRequest* request;
  CapturedOutput* captured;
  std::ostream* out;
  std::ostream* err;
};
CallInProgress* call_in_progress = nullptr;

void EndedDuringTheCall() {
  CallInProgress* call = std::exchange(call_in_progress, nullptr);
  if (call == nullptr) return;
  call->captured->End();
  RunOutcome outcome;
  outcome.status = kRunnerCrashed;
  outcome.output = call->request->output();
  outcome.failure = "the plug-in's call did not return: it ended the process (--isolate tells how)";
  TakePluginOutput(*call->captured, outcome);
  Print(*call->line, outcome, *call->out, *call->err);
  call->err->flush();
  ::_exit(kRunnerCrashed);
}

void CallInProcess(const CommandLine& line, StandinRequest& request, CapturedOutput& captured,
                   RunOutcome& outcome, std::ostream& out, std::ostream& err) {
  static const bool handler_set = std::atexit(EndedDuringTheCall) == 0;
  CallInProgress call{&line, &request, &captured, &out, &err};
  if (handler_set) call_in_progress = &call;
  struct Done {
    ~Done() { call_in_progress = nullptr; }
  } done;
  captured.Begin();
  try {
    const PluginLibrary plugin(line.plugin_path);
    const TagCallOutcome result = request.Call(plugin.entry());
    captured.End();
    outcome.output = request.output();
    TakeCallOutcome(result, outcome);
  } catch (const PluginLoadError& error) {
    captured.End();
    outcome.status = LoadErrorStatus(error.kind());
    outcome.failure = error.what();
  }
}

RunOutcome Run(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<StandinTable> table = LoadQuery(line.query);

  StandinRequest request;
  for (const TagAttribute& attribute : line.attributes) {
    request.SetAttribute(attribute.name, attribute.value);
  }
  request.SetQuery(table.get());
  request.SetDebug(line.debug);

  RunOutcome outcome;
  Notes notes(line.attributes, table.get(), line.quiet, outcome.notes);
  notes.BeforeCall();
  CapturedOutput captured;
  // --timeout implies --isolate.
  if (line.isolate || line.timeout) {
    CallIsolated(line, request, captured, outcome);
  } else {
    CallInProcess(line, request, captured, outcome, out, err);
  }
  TakePluginOutput(captured, outcome);
  if (outcome.report) notes.AfterReport();
  if (outcome.status == kRunnerOk) notes.AfterCompletedCall(outcome.output);
  return outcome;
}

// Whether the command line asks for JSON, for a failure found before it is read whole.
bool AsksForJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word == "--format=json" ||
        (word == "--format" && i + 1 < argc && std::string(argv[i + 1]) == "json")) {
      return true;
    }
  }
  return false;
}

}  // namespace

int RunCfxCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CommandLine line;
  line.format = AsksForJson(argc, argv) ? OutputFormat::kJson : OutputFormat::kText;
  RunOutcome outcome;
  try {
    line = ReadCommandLine(Command::kRun, argc, argv);
    if (line.help) {
      out << kUsage;
      return kRunnerOk;
    }
    if (line.version) {
      out << "cfx-run " << CFX_PROJECT_VERSION << '\n';
      return kRunnerOk;
    }
    outcome = Run(line, out, err);
  } catch (...) {
    const CommandFailure failure = FailureOf();
    if (failure.usage && line.format == OutputFormat::kText) {
      err << "cfx-run: " << failure.message << "\nTry 'cfx-run --help' for more information.\n";
      return kRunnerUsage;
    }
    outcome.status = failure.status;
    outcome.failure = failure.message;
    if (failure.status == kRunnerUnreadableFile || failure.status == kRunnerMalformedCsv ||
        failure.status == kRunnerSqlError || failure.status == kRunnerOutOfMemory) {
      outcome.place.file = line.query.csv_path.value_or(line.query.sqlite_path.value_or(""));
    }
    outcome.place.line = failure.place.line;
    outcome.place.record = failure.place.record;
    outcome.place.field = failure.place.field;
  }
  Print(line, outcome, out, err);
  return outcome.status;
}

}  // namespace cfxstandin
