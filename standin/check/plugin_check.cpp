#include "plugin_check.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "command_errors.h"
#include "command_line.h"
#include "exit_status.h"
#include "plugin_check_report.h"
#include "plugin_check_trials.h"
#include "query_options.h"
#include "text_encoding.h"

namespace cfxstandin {
namespace {

constexpr char kCheckUsage[] =
    "usage: cfx-run check [--csv FILE | --sqlite FILE --sql QUERY] [--debug] [OPTIONS] PLUGIN\n"
    "                     [NAME=VALUE ...]\n"
    "\n"
    "Runs the tag plug-in PLUGIN through trials, each in a child process of its own, on the\n"
    "call given as for plain cfx-run (the query with --csv, --delimiter, --tsv, --null,\n"
    "--sqlite and --sql; --debug; the attributes), and reports rule by rule whether it\n"
    "keeps the rules of the tag interface: the same call again and\n"
    "after reloading; a fault at each server call (the server's exception, std::bad_alloc,\n"
    "an exception of unknown type, the thread cancelled); each allocation of the call\n"
    "refused; many threads at once; hostile cells; missing and empty attributes.\n"
    "\n"
    "  --timeout SECONDS   longest time a call of a trial may take (default 10); after a\n"
    "                      hang the other trials of its kind are not run\n"
    "  --threads T         threads of the many-threads trial (default: the cores, at least 8)\n"
    "  --calls R           calls each of those threads makes (default 4)\n"
    "  --max-trials N      at most N trials of each kind; beyond, spread evenly (default 500)\n"
    "  --trial NAME        run only the reference call and trial NAME, as a failure names it\n"
    "  --format text|json  the report as text (default) or as JSON\n"
    "\n"
    "Exit status: 0 no rule failed, 8 a rule failed; 2 usage error, 3 unreadable file,\n"
    "4 malformed CSV, 5 SQL error, 6 plug-in cannot be loaded, 7 library without the\n"
    "ProcessTagRequest export, 9 out of memory while loading the query. Linux only.\n";

struct CheckOptions {
  CommandLine line;
  std::chrono::milliseconds timeout{10000};
  int threads = 0;  // 0: the default
  int calls = 4;
  long long max_trials = 500;
  std::optional<TrialPlan> only;
};

CheckOptions ReadCheckLine(int argc, const char* const* argv) {
  CheckOptions options;
  options.line = ReadCommandLine(Command::kCheck, argc, argv);
  const CommandLine& line = options.line;
  if (line.timeout) options.timeout = *line.timeout;
  if (line.threads) options.threads = static_cast<int>(*line.threads);
  if (line.calls) options.calls = static_cast<int>(*line.calls);
  if (line.max_trials) options.max_trials = *line.max_trials;
  if (line.trial) {
    TrialPlan plan;
    if (!ParseTrialName(*line.trial, plan)) {
      throw UsageError{"no trial is called '" + *line.trial + "'"};
    }
    options.only = plan;
  }
  return options;
}

// Up to limit numbers from 1 to count: all of them when they fit, else spread evenly
// with the first and the last among them.
std::vector<long long> Positions(long long count, long long limit) {
  std::vector<long long> positions;
  if (count <= limit) {
    for (long long k = 1; k <= count; ++k) positions.push_back(k);
    return positions;
  }
  for (long long i = 0; i < limit; ++i) {
    const long long k = limit == 1 ? 1 : 1 + i * (count - 1) / (limit - 1);
    if (positions.empty() || positions.back() != k) positions.push_back(k);
  }
  return positions;
}

class CheckSession {
 public:
  CheckSession(const CheckOptions& options, const CheckCall& call)
      : options_(options), call_(call) {
    child_options_.timeout = options.timeout;
    child_options_.capture_error_output = true;
    // A trial may make many calls (the threads trial most): the limit is on each.
    child_options_.timeout_from_last_message = true;
  }

  // Runs every trial; runs_[0] is the reference call.
  void RunAll() {
    runs_.push_back(RunOne({TrialKind::kReference, 0, 0, false}));
    const bool usable = ReferenceUsable();
    if (usable) {
      // Copied out: the runs grow as trials are added.
      const TrialRecord& record = runs_.front().record;
      const auto calls = static_cast<long long>(record.calls[0].operations.size());
      const long long allocations = record.allocations;
      binds_ = record.allocation_probe && record.plugin_allocations > 0;
      if (options_.only) {
        TrialPlan plan = *options_.only;
        plan.warm_up = true;
        if (plan.kind != TrialKind::kReference) runs_.push_back(RunOne(plan));
        return;
      }
      RunGroup({TrialPlan{TrialKind::kAgain, 0, 0, true}});
      RunGroup({TrialPlan{TrialKind::kReload, 0, 0, true}});
      for (const TrialKind kind : {TrialKind::kServerException, TrialKind::kBadAlloc,
                                   TrialKind::kUnknownException, TrialKind::kCancel}) {
        RunGroup(Numbered(kind, calls, "server calls"));
      }
      if (binds_) RunGroup(Numbered(TrialKind::kAllocation, allocations, "allocations"));
      RunGroup({TrialPlan{TrialKind::kThreads, 0, 0, true}});
    } else if (options_.only) {
      if (options_.only->kind == TrialKind::kHostileCell ||
          options_.only->kind == TrialKind::kAttributes) {
        runs_.push_back(RunOne(*options_.only));
      }
      return;
    }
    std::vector<TrialPlan> hostile;
    hostile.reserve(static_cast<std::size_t>(HostileCellCount()));
    for (int v = 0; v < HostileCellCount(); ++v) {
      hostile.push_back({TrialKind::kHostileCell, 0, v, usable});
    }
    RunGroup(hostile);
    std::vector<TrialPlan> attributes;
    attributes.reserve(static_cast<std::size_t>(AttributeChangeCount()));
    for (int v = 0; v < AttributeChangeCount(); ++v) {
      attributes.push_back({TrialKind::kAttributes, 0, v, usable});
    }
    RunGroup(attributes);
  }

  const std::vector<TrialRun>& runs() const { return runs_; }
  const std::vector<std::string>& notes() const { return notes_; }
  bool binds() const { return binds_; }

  bool ReferenceUsable() const {
    const TrialRun& reference = runs_.front();
    if (!reference.readable || !reference.child.exited_with(0) ||
        reference.record.calls.size() != 1) {
      return false;
    }
    const TagCallOutcome::Kind kind = reference.record.calls[0].outcome.kind;
    return kind == TagCallOutcome::Kind::kCompleted || kind == TagCallOutcome::Kind::kReport;
  }

 private:
  std::vector<TrialPlan> Numbered(TrialKind kind, long long count, const char* what) {
    std::vector<TrialPlan> plans;
    const std::vector<long long> positions = Positions(count, options_.max_trials);
    plans.reserve(positions.size());
    for (const long long k : positions) plans.push_back({kind, k, 0, true});
    if (static_cast<long long>(positions.size()) < count && !plans.empty()) {
      notes_.push_back(TrialName(plans.front()).substr(0, TrialName(plans.front()).find('@')) +
                       ": " + std::to_string(positions.size()) + " of the call's " +
                       std::to_string(count) + " " + what + " tried, spread evenly (--max-trials)");
    }
    return plans;
  }

  // Runs the trials of one kind in turn; after a hang, the others of the kind are not run.
  void RunGroup(const std::vector<TrialPlan>& plans) {
    bool hung = false;
    int not_run = 0;
    std::string hung_trial;
    for (const TrialPlan& plan : plans) {
      if (hung) {
        TrialRun run;
        run.plan = plan;
        run.skipped = true;
        runs_.push_back(run);
        ++not_run;
        continue;
      }
      runs_.push_back(RunOne(plan));
      if (runs_.back().child.kind == ChildResult::Kind::kTimedOut) {
        hung = true;
        hung_trial = TrialName(plan);
      }
    }
    if (not_run > 0) {
      notes_.push_back("after the hang in " + hung_trial + ", " + std::to_string(not_run) +
                       " more trials of its kind were not run");
    }
  }

  TrialRun RunOne(const TrialPlan& plan) {
    TrialRun run;
    run.plan = plan;
    run.child = RunInChild(
        [&](ChildChannel& channel) {
          // What a plug-in prints goes with its standard error, not into the report.
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          RunTrial(call_, plan, [&channel](const std::string& message) { channel.Send(message); });
          return 0;
        },
        child_options_);
    run.readable = AssembleTrialRecord(run.child.messages, run.record);
    run.child.messages.clear();
    return run;
  }

  const CheckOptions& options_;
  const CheckCall& call_;
  ChildOptions child_options_;
  std::vector<TrialRun> runs_;
  std::vector<std::string> notes_;
  bool binds_ = false;
};

std::string DescribeCallLine(const CheckOptions& options, const StandinTable* table) {
  std::string line;
  for (const auto& attribute : options.line.attributes) {
    line += (line.empty() ? "" : " ") + ShellWord(attribute.name + "=" + attribute.value);
  }
  if (line.empty()) line = "(no attributes)";
  if (table == nullptr) return line + ", no query";
  line += ", " + std::to_string(table->row_count()) + (table->row_count() == 1 ? " row" : " rows") +
          " from ";
  return line + (options.line.query.csv_path ? *options.line.query.csv_path
                                             : *options.line.query.sqlite_path);
}

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<StandinTable> table = LoadQuery(options.line.query);
  // Every column made before the trials, so that none of their allocations is counted
  // as the plug-in's.
  if (table) table->MakeAllColumns();
  CheckCall call;
  call.plugin_path = options.line.plugin_path;
  call.attributes = options.line.attributes;
  call.table = table.get();
  call.debug = options.line.debug;
  call.threads = options.threads > 0
                     ? options.threads
                     : std::max(8, static_cast<int>(std::thread::hardware_concurrency()));
  call.calls_per_thread = options.calls;

  CheckSession session(options, call);
  session.RunAll();
  const std::vector<TrialRun>& runs = session.runs();
  const TrialRun& reference = runs.front();
  if (reference.readable && !reference.record.loaded) {
    err << "cfx-run: " << reference.record.load_error << '\n';
    return reference.record.no_entry ? kRunnerNoEntry : kRunnerCannotLoad;
  }
  if (reference.child.kind == ChildResult::Kind::kCannotStart) {
    err << "cfx-run: no trial could be run: " << reference.child.error << '\n';
    return kRunnerTagFault;
  }

  JudgeContext context;
  std::string prefix = "cfx-run check";
  for (const std::string& word : options.line.call_words) prefix += " " + ShellWord(word);
  context.reproduce_prefix = prefix + " ";
  std::string suffix = " " + ShellWord(options.line.plugin_path);
  for (const auto& attribute : options.line.attributes) {
    suffix += " " + ShellWord(attribute.name + "=" + attribute.value);
  }
  context.reproduce_suffix = suffix;
  context.threads = call.threads;
  context.calls_per_thread = call.calls_per_thread;

  CheckReport report;
  report.plugin = options.line.plugin_path;
  report.call = DescribeCallLine(options, table.get());
  const bool usable = session.ReferenceUsable();
  if (usable) {
    const CallRecord& first = reference.record.calls[0];
    report.reference =
        DescribeCall(first) + "; " + std::to_string(first.operations.size()) + " server calls";
    if (reference.record.allocation_probe) {
      report.reference += ", " + std::to_string(reference.record.allocations) + " allocations (" +
                          std::to_string(reference.record.plugin_allocations) + " by the plug-in)";
    }
  } else if (reference.readable && !reference.record.calls.empty()) {
    report.reference = DescribeCall(reference.record.calls[0]);
  } else if (reference.child.kind == ChildResult::Kind::kExited) {
    report.reference = "the process ended during the call: " + DescribeChildEnd(reference.child);
  } else {
    report.reference = DescribeChildEnd(reference.child);
  }
  if (!usable) {
    report.notes.push_back(
        "the reference call did not end as a result or a report: only the hostile-input and "
        "attribute trials were run");
  } else if (!session.binds()) {
    context.skip_reasons.emplace_back(
        "allocation",
        reference.record.allocation_probe
            ? "the plug-in does not allocate through the runner's operator new (it carries its "
              "own C++ runtime, or allocates nothing), so its allocations cannot be refused"
            : "this cfx-run cannot count allocations");
  }
  for (const TrialRun& run : runs) {
    if (run.plan.kind == TrialKind::kReload && run.readable && run.child.exited_with(0)) {
      report.notes.push_back(run.record.stays_loaded
                                 ? "the library stays loaded after it is unloaded (as one with a "
                                   "unique global symbol does); this breaks no rule"
                                 : "the library unloads and loads again");
    }
  }
  for (const std::string& note : session.notes()) report.notes.push_back(note);
  if (options.only) {
    context.skip_reasons.clear();
    report.notes.push_back("only the reference call and trial " + TrialName(*options.only) +
                           " were run");
  }
  report.rules = JudgeRules(runs, context);
  for (const TrialRun& run : runs) {
    if (run.skipped) {
      ++report.trials_skipped;
    } else {
      ++report.trials_run;
    }
  }
  report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (options.line.format == OutputFormat::kJson) {
    PrintJsonReport(report, out);
  } else {
    PrintTextReport(report, out);
  }
  return report.failed() == 0 ? kRunnerOk : kRunnerTagFault;
}

}  // namespace

int RunCheckCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return RunReportingErrors("cfx-run check", kCheckUsage, err, [&] {
    const CheckOptions options = ReadCheckLine(argc, argv);
    if (options.line.help) {
      out << kCheckUsage;
      return static_cast<int>(kRunnerOk);
    }
    return RunCheck(options, out, err);
  });
}

}  // namespace cfxstandin
