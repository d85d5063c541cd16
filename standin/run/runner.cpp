/*
 * Carries out one cfx-run command, from the argument words to the printed result and the exit
 * status. Run loads the query, plans the calls and makes them in order, each in this process or in
 * a child, and what they give gathers in one RunOutcome that is printed once at the end. Failures
 * arrive as exceptions or as a status with a failure text, and both end up in that outcome. Around
 * each stretch of work the signal handling is switched between ending at once with texts prepared
 * beforehand and merely noting the signal, so each switch must come before the work it covers.
 */
#include "runner.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "call_notes.h"
#include "call_output.h"
#include "call_plan.h"
#include "captured_output.h"
#include "child_process.h"
#include "column_listing.h"
#include "command_errors.h"
#include "command_line.h"
#include "exit_status.h"
#include "isolated_call.h"
#include "plugin_library.h"
#include "query_options.h"
#include "standin_request.h"
#include "standin_table.h"
#include "termination_signals.h"

#ifndef CFX_PROJECT_VERSION
// Stands in when the build defines no version, so that --version still prints a line, "cfx-run
// unknown".
#define CFX_PROJECT_VERSION "unknown"
#endif

namespace cfxstandin {
namespace {

// The exit statuses listed here have to agree with those the functions below return, and the
// option texts with what ReadCommandLine accepts.
constexpr char kUsage[] =
    "usage: cfx-run [OPTIONS] PLUGIN [NAME=VALUE ...]\n"
    "       cfx-run [OPTIONS] --columns\n"
    "       cfx-run check [OPTIONS] PLUGIN [NAME=VALUE ...]   (cfx-run check --help)\n"
    "\n"
    "Loads the tag plug-in PLUGIN (a .so file; a name without a slash is a file in the\n"
    "current folder) and calls its ProcessTagRequest, as the server does, with the tag\n"
    "attributes NAME=VALUE and the query from:\n"
    "  --csv FILE          a CSV file (RFC 4180; '-' for standard input); its first\n"
    "                      record names the columns\n"
    "  --delimiter CHAR    the CSV field delimiter, one byte (default ','; '\\t' is a tab)\n"
    "  --tsv               tab-separated: --delimiter '\\t'\n"
    "  --no-header         the CSV file's first record is a row too; the columns are\n"
    "                      named 1, 2, ...\n"
    "  --skip-lines N      pass over the CSV file's first N lines (such as 'sep=;')\n"
    "  --null TEXT         hand cells equal to TEXT to the tag as empty cells, as a\n"
    "                      database NULL (e.g. --null NA); may be repeated\n"
    "  --sqlite FILE       an SQLite database (or a file: URI), read with nothing written\n"
    "  --sql QUERY         the one read-only SQL statement to run on it (SQL NULL is an\n"
    "                      empty cell; REAL values come as texts that read back exactly)\n"
    "Without either, the tag call has no query.\n"
    "  --columns           list the query's columns with their types instead of a call\n"
    "  --column-number N   call the tag on column N (COLUMN is its name); may be repeated\n"
    "  --debug             the page asks for debug output\n"
    "  --format text|json  how the output is written (default text)\n"
    "  --quiet             no notes on standard error\n"
    "  --isolate           load the plug-in and make the call in a child process: a crash\n"
    "                      is reported\n"
    "  --timeout SECONDS   stop a call that takes longer (implies --isolate)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "  --                  ends the options\n"
    "Options take their value as the next argument or after '=' (--csv=FILE). COLUMN may\n"
    "be given several times: the tag is called once per column, in that order.\n"
    "\n"
    "Prints each variable the tag sets as NAME=VALUE and each debug line as\n"
    "'debug: LINE', in the order the tag produced them, each call's after\n"
    "'column: COLUMN' when there are several; a text that holds a control byte or '=',\n"
    "or begins with '\"', 'debug:' or 'column:', is written in double quotes with\n"
    "backslash escapes. Attribute and column names match without regard to ASCII case.\n"
    "\n"
    "Exit status: 0 done, 1 the tag reported an error, 2 usage error, 3 unreadable file,\n"
    "4 malformed CSV, 5 SQL error or a value that cannot be handed on, 6 plug-in cannot\n"
    "be loaded, 7 library without the ProcessTagRequest function, 8 plug-in broke the tag\n"
    "interface's rules, 9 out of memory while loading the query, 10 the plug-in crashed\n"
    "or ended the process, 11 the isolated call timed out, 12 standard output cannot be\n"
    "written. Interrupted by SIGHUP, SIGINT or SIGTERM, the runner ends what the isolated\n"
    "call started, says so and ends by the signal (a shell reports 129, 130, 143). See\n"
    "cfx-run(1).\n";

// What the plug-in wrote to standard output itself, shown apart, up to this much.
constexpr std::size_t kPluginOutputShown = std::size_t{64} * 1024;

// For the two kinds of outcome in which an exception left the plug-in. A foreign server exception
// brings a diagnostic that serves as the whole message; for the other kind the diagnostic is put
// in parentheses after an explanation.
std::string DescribeEscape(const TagCallOutcome& outcome) {
  if (outcome.kind == TagCallOutcome::Kind::kForeignServerException) return outcome.diagnostic;
  return "the plug-in let an exception other than the server's leave its entry (" +
         outcome.diagnostic + ")";
}

// The status of a call that ended as calls do, with its report, or its failure.
int TakeCallOutcome(const TagCallOutcome& call, CallPart& part, std::string& failure) {
  // The report, if any, is then the stand-in's answer to the broken rule.
  if (!call.broken_rule.empty()) {
    // Tested before the kind, so a call that broke a rule and also has a report ends as a fault:
    // part.report stays empty, and Run then writes no note about a report.
    failure = "the plug-in broke the tag interface's rules: " + call.broken_rule;
    return kRunnerTagFault;
  }
  switch (call.kind) {
    case TagCallOutcome::Kind::kCompleted:
      return kRunnerOk;
    case TagCallOutcome::Kind::kReport:
      // Run looks at this field, not at the status, to decide whether the notes after a report are
      // due.
      part.report = call;
      return kRunnerTagReport;
    case TagCallOutcome::Kind::kForeignServerException:
    case TagCallOutcome::Kind::kEscapedException:
      break;
  }
  failure = DescribeEscape(call);
  return kRunnerTagFault;
}

// Called once for a run, after its last call or from the exit handler, since one capture serves
// all the calls.
void TakePluginOutput(const CapturedOutput& captured, RunOutcome& outcome) {
  outcome.plugin_stdout = captured.Text(kPluginOutputShown);
  const std::size_t size = captured.size();
  // Compares with what Text really returned, not with the limit. With 70000 bytes captured and
  // 65536 returned, the note gives both numbers; with 100 captured and 100 returned there is no
  // note.
  if (size > outcome.plugin_stdout.size()) {
    outcome.notes.push_back("the plug-in wrote " + std::to_string(size) +
                            " bytes to standard output; the first " +
                            std::to_string(outcome.plugin_stdout.size()) + " are shown");
  }
}

// Shared by both ways of calling, so that a library fails with the same status in this process and
// in a child.
int LoadErrorStatus(PluginLoadError::Kind kind) {
  return kind == PluginLoadError::Kind::kNoEntry ? kRunnerNoEntry : kRunnerCannotLoad;
}

std::string Interruption(int signal) {
  return "interrupted by " + SignalName(signal);
}

// Makes the call in a child and turns the way the child ended into a status. When the call
// returned, TakeCallOutcome judges it just as it does a call made in this process; the other
// endings get a failure text put together from how far the child came (loading or calling), how it
// ended and its last server call.
int CallIsolated(const CommandLine& line, StandinRequest& request, const CapturedOutput& captured,
                 const TerminationSignals& signals, CallPart& part, std::string& failure) {
  IsolatedCallResult isolated =
      CallInChild(request, line.plugin_path, line.timeout.value_or(std::chrono::milliseconds(0)),
                  captured.fd(), signals.fd());
  // Taken before the ending is looked at, so that output handed back from a call that crashed or
  // timed out is still printed.
  part.output = std::move(isolated.output);
  const std::string during =
      isolated.loaded ? "; the last server call it made: " + DescribeLastOperation(isolated)
                      : std::string(" while the library was loading");
  const std::string ended =
      isolated.loaded ? "the plug-in's call did not return: " : "the plug-in did not load: ";
  switch (isolated.kind) {
    case IsolatedCallResult::Kind::kReturned:
      return TakeCallOutcome(isolated.outcome, part, failure);
    case IsolatedCallResult::Kind::kNotLoaded:
      failure = isolated.load_error;
      return LoadErrorStatus(isolated.load_error_kind);
    case IsolatedCallResult::Kind::kSignaled:
    case IsolatedCallResult::Kind::kEndedProcess:
      failure = ended + "its process " + isolated.child_end + during;
      return kRunnerCrashed;
    case IsolatedCallResult::Kind::kTimedOut:
      failure = ended + "it " + isolated.child_end + " and was stopped" + during;
      return kRunnerTimedOut;
    case IsolatedCallResult::Kind::kStopped:
      // The status is that of the signal already, by which TakeInterruption later knows to leave
      // this fuller message in place.
      failure = Interruption(signals.caught()) + ": " + ended + "it was " + isolated.child_end +
                (isolated.reached_every_descendant
                     ? ", with every process it started"
                     : ", with its process group (a process that left the group may be left: "
                       "the runner could not become a subreaper)") +
                during;
      return InterruptedStatus(signals.caught());
    case IsolatedCallResult::Kind::kCannotStart:
      break;
  }
  failure = "cannot isolate the call: " + isolated.child_end;
  return kRunnerCrashed;
}

// As JSON the whole outcome goes to out and err is not used; as text it is divided between the two
// streams.
void Print(const CommandLine& line, const RunOutcome& outcome, std::ostream& out,
           std::ostream& err) {
  if (line.format == OutputFormat::kJson) {
    PrintJson(outcome, out);
  } else {
    PrintText(outcome, out, err);
  }
  // EndedDuringTheCall leaves by _exit, which flushes no stream, so text still buffered here would
  // be lost.
  out.flush();
}

// What the run prints if a signal ends it now: the outcome so far, interrupted while
// it did what `during` says.
LastWords InterruptedWords(const CommandLine& line, RunOutcome outcome, const std::string& during) {
  LastWords words;
  // One pair of texts for each termination signal, stored under the signal's index in
  // kTerminationSignals; the bound 3 has to go with that array and with those in LastWords.
  for (int i = 0; i < 3; ++i) {
    // The outcome is a copy, so overwriting its status and failure in each pass leaves the
    // caller's untouched.
    outcome.status = InterruptedStatus(kTerminationSignals[i]);
    outcome.failure = Interruption(kTerminationSignals[i]) + during;
    std::ostringstream out;
    std::ostringstream err;
    Print(line, outcome, out, err);
    words.out[i] = out.str();
    words.err[i] = err.str();
  }
  return words;
}

// Begins with a blank because it is appended straight to "interrupted by" and the signal's name.
constexpr char kDuringCallInProcess[] =
    " during the plug-in's call, made in the runner's own process: what the call set is lost "
    "and what it started is left running (--isolate ends it)";

// A plug-in that ends the process during its call (exit() from the call or from a
// destructor it runs) ends the runner too. exit() runs this handler first: it prints
// what the calls produced, as a failure, and ends the process with that status.
struct CallInProgress {
  // All pointers are borrowed from the running CallInProcess and its callers, and are good only
  // until it returns.
  const CommandLine* line;
  const StandinRequest* request;
  CapturedOutput* captured;
  RunOutcome* outcome;
  std::ostream* out;
  std::ostream* err;
};
// Set only while a call runs in this process. It is global because a handler given to atexit
// receives no arguments.
CallInProgress* call_in_progress = nullptr;

void EndedDuringTheCall() {
  // Null at an ordinary exit, when no call is running, and the handler then does nothing. Clearing
  // it first keeps the report from being made twice.
  CallInProgress* call = std::exchange(call_in_progress, nullptr);
  if (call == nullptr) return;
  // The capture has to end before Print, or the runner's own text could be taken for the
  // plug-in's.
  call->captured->End();
  RunOutcome& outcome = *call->outcome;
  // Replaces whatever status the plug-in gave to exit(): even after exit(0) the runner ends with
  // the status for a crash.
  outcome.status = kRunnerCrashed;
  // Run adds the call's part before the call starts, so back() is the part of this call.
  // CallInProcess did not get as far as storing the output, so it is fetched from the request
  // here.
  outcome.calls.back().output = call->request->output();
  outcome.failure = "the plug-in's call did not return: it ended the process (--isolate tells how)";
  TakePluginOutput(*call->captured, outcome);
  Print(*call->line, outcome, *call->out, *call->err);
  // Print flushes only out, and _exit below would drop what err still holds.
  call->err->flush();
  ::_exit(kRunnerCrashed);
}

// The plug-in is loaded once, at the first call, and stays for the others.
// A signal during the call ends the process at once, printing what the calls before
// produced.
int CallInProcess(const CommandLine& line, std::optional<PluginLibrary>& plugin,
                  StandinRequest& request, CapturedOutput& captured, RunOutcome& outcome,
                  TerminationSignals& signals, std::ostream& out, std::ostream& err) {
  // A static, so the handler is registered once however many columns are called.
  static const bool handler_set = std::atexit(EndedDuringTheCall) == 0;
  CallInProgress call{&line, &request, &captured, &outcome, &out, &err};
  if (handler_set) call_in_progress = &call;
  // Prepared before the call from the outcome so far, so the texts hold the results of earlier
  // calls but nothing that this one sets.
  signals.EndAtOnceSaying(InterruptedWords(line, outcome, kDuringCallInProcess));
  // Undoes both settings on return and on an exception alike. Without it call_in_progress would
  // point to a local that is gone, and the exit handler would follow it at the end of the process.
  struct Done {
    TerminationSignals& signals;
    ~Done() {
      signals.NoteOnly();
      call_in_progress = nullptr;
    }
  } done{signals};
  // Begins before the library is loaded, because its static constructors may write to standard
  // output too.
  captured.Begin();
  try {
    if (!plugin) plugin.emplace(line.plugin_path);
    const TagCallOutcome result = request.Call(plugin->entry());
    captured.End();
    outcome.calls.back().output = request.output();
    return TakeCallOutcome(result, outcome.calls.back(), outcome.failure);
  } catch (const PluginLoadError& error) {
    captured.End();
    outcome.failure = error.what();
    return LoadErrorStatus(error.kind());
  }
}

// A signal that came while the run went on: the run ends by it, whatever the calls gave.
void TakeInterruption(int signal, std::size_t calls_made, std::size_t calls_planned,
                      RunOutcome& outcome) {
  // CallIsolated has reported this signal already, with more detail.
  if (outcome.status == InterruptedStatus(signal)) return;
  // Overrides an earlier status, such as 1 from a tag's report.
  outcome.status = InterruptedStatus(signal);
  outcome.failure = Interruption(signal) + " after " + std::to_string(calls_made) + " of " +
                    std::to_string(calls_planned) + " calls";
}

// The calls stop at the first that fails for another reason than the tag's report;
// the run's status is the first that is not 0, but for a signal that asks the runner
// to end (termination_signals.h), which stops the calls and gives the status.
RunOutcome Run(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // Made before the query is loaded, so that a signal during a long load is handled as well.
  TerminationSignals signals;
  signals.EndAtOnceSaying(InterruptedWords(line, RunOutcome{}, " while the query was loading"));
  std::vector<std::string> declared_types;
  const std::unique_ptr<StandinTable> table = LoadQuery(line.query, &declared_types);
  // From here a signal is only recorded; the loop below asks for it before each call, and
  // CallInProcess switches to ending at once for the length of its call.
  signals.NoteOnly();
  RunOutcome outcome;
  if (line.list_columns) {
    outcome.columns = ListColumns(*table, declared_types);
    return outcome;
  }
  // A column that cannot be called raises UsageError here, before any plug-in code has run.
  const std::vector<PlannedCall> calls = PlanCalls(line, table.get());
  outcome.several = calls.size() > 1;
  CapturedOutput captured;
  std::optional<PluginLibrary> plugin;
  std::size_t calls_made = 0;
  for (const PlannedCall& planned : calls) {
    if (signals.caught() != 0) break;
    // A new request for each call, so that no variable or attribute of one column carries over to
    // the next.
    StandinRequest request;
    for (const TagAttribute& attribute : planned.attributes) {
      request.SetAttribute(attribute.name, attribute.value);
    }
    request.SetQuery(table.get());
    request.SetDebug(line.debug);

    Notes notes(planned.attributes, table.get(), line.quiet, outcome.notes);
    notes.BeforeCall();
    // Added before the call, since both ways of calling, and the exit handler, write to
    // calls.back().
    outcome.calls.push_back(CallPart{planned.column, {}, std::nullopt});
    // --timeout implies --isolate.
    const int status =
        line.isolate || line.timeout
            ? CallIsolated(line, request, captured, signals, outcome.calls.back(), outcome.failure)
            : CallInProcess(line, plugin, request, captured, outcome, signals, out, err);
    ++calls_made;
    if (outcome.calls.back().report) notes.AfterReport();
    if (status == kRunnerOk) notes.AfterCompletedCall(outcome.calls.back().output);
    // Calls that give 0, 1 and 8 leave the run at 1, though the third stops the loop and leaves
    // its failure text; a signal's status replaces the 1.
    if (outcome.status == kRunnerOk || SignalOfStatus(status) != 0) outcome.status = status;
    if (status != kRunnerOk && status != kRunnerTagReport) break;
  }
  TakePluginOutput(captured, outcome);
  // Also catches a signal that came after the last call; the failure then reads "after 3 of 3
  // calls", for example.
  if (const int signal = signals.caught()) {
    TakeInterruption(signal, calls_made, calls.size(), outcome);
  }
  return outcome;
}

// Whether the command line asks for JSON, for a failure found before it is read whole.
bool AsksForJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Words after "--" are the plug-in and its attributes, even when they look like options.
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
  // Set before the command line is read: if ReadCommandLine throws, line is never assigned, and
  // the failure is still printed in the format asked for.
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
    // A usage error as text is a message with a hint and no outcome; as JSON it goes on to Print,
    // so that a program reading the output gets an object here too.
    if (failure.usage && line.format == OutputFormat::kText) {
      err << "cfx-run: " << failure.message << "\nTry 'cfx-run --help' for more information.\n";
      return kRunnerUsage;
    }
    outcome.status = failure.status;
    outcome.failure = failure.message;
    // Only a failure to load the query is tied to a file: the CSV path if given, else the
    // database, else an empty name.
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
