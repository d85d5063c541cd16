/*
 * Turns a check command line into trial runs and a printed report. RunCheckCommand reads the
 * options; RunCheck loads the query and fills one CheckCall that the trials share; CheckSession
 * runs the reference call first, since its result decides which other trials make sense and how
 * many there are. Each trial runs in a child process whose messages the parent assembles into a
 * TrialRun. The runs, with the reference at index 0, then go to JudgeRules, and the verdicts are
 * printed as text or JSON.
 */
#include "plugin_check.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "allocation_probe.h"
#include "child_process.h"
#include "command_errors.h"
#include "command_line.h"
#include "exit_status.h"
#include "export_table.h"
#include "plugin_check_report.h"
#include "plugin_check_trials.h"
#include "query_options.h"
#include "scratch_folder.h"
#include "text_encoding.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define CFX_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
// Nested inside the #elif, since a preprocessor without __has_feature could not parse the call in
// the same condition.
#define CFX_SANITIZER 1
#endif
#endif

namespace cfxstandin {
namespace {

// The defaults told here stand again in CheckOptions and, for the number of threads, in RunCheck;
// a change in one place needs the other.
constexpr char kCheckUsage[] =
    "usage: cfx-run check [--csv FILE | --sqlite FILE --sql QUERY] [--debug] [OPTIONS] PLUGIN\n"
    "                     [NAME=VALUE ...]\n"
    "\n"
    "Runs the tag plug-in PLUGIN through trials, each in a child process of its own, on the\n"
    "call given as for plain cfx-run (the query with --csv, --delimiter, --tsv, --null,\n"
    "--sqlite and --sql; --debug; the attributes), and reports rule by rule whether it\n"
    "keeps the rules of the tag interface: the same call again, after reloading, many\n"
    "times over, on server objects at new addresses, under a comma-decimal locale and\n"
    "under a changed environment; a fault at each server call (the server's exception,\n"
    "std::bad_alloc, an exception of unknown type, the thread cancelled); each allocation\n"
    "of the call refused; many threads at once; a large table of the checker's own;\n"
    "hostile cells; missing and empty attributes. Each call is watched for server calls\n"
    "outside the contract and for what it leaves behind (floating-point modes, threads,\n"
    "timers, signal dispositions, descriptors, files, environment reads); the library's\n"
    "exports are read from its file.\n"
    "\n"
    "  --timeout SECONDS   longest time a call of a trial may take (default 10); after a\n"
    "                      hang the other trials of its kind are not run\n"
    "  --threads T         threads of the many-threads trial (default: the cores, at least 8)\n"
    "  --calls R           calls each of those threads makes (default 4)\n"
    "  --max-trials N      at most N trials of each kind; beyond, spread evenly (default 500)\n"
    "  --repeat N          calls of the repeat trial, in one process (default 1000) ...\n"
    "  --repeat-seconds S  ... or as many as fit in S seconds (default 10)\n"
    "  --jobs J            trials run side by side (default: the cores)\n"
    "  --strict            the rules for servers that cancel threads fail the check too\n"
    "  --trial NAME        run only the reference call and trial NAME, as a failure names it\n"
    "  --format text|json  the report as text (default) or as JSON\n"
    "\n"
    "Exit status: 0 no rule failed, 8 a rule failed; 2 usage error, 3 unreadable file,\n"
    "4 malformed CSV, 5 SQL error, 6 plug-in cannot be loaded, 7 library without the\n"
    "ProcessTagRequest export, 9 out of memory while loading the query. Linux only.\n";

// The command line with the defaults filled in: a member keeps its initial value when its option
// was not given.
struct CheckOptions {
  CommandLine line;
  std::chrono::milliseconds timeout{10000};
  int threads = 0;  // 0: the default
  int calls = 4;
  long long max_trials = 500;
  int repeat_calls = 1000;
  std::chrono::milliseconds repeat_budget{10000};
  int jobs = 0;  // 0: the cores
  bool strict = false;
  std::optional<TrialPlan> only;
};

// Throws UsageError for an unknown trial name, so a mistyped --trial ends the run before the query
// is loaded.
CheckOptions ReadCheckLine(int argc, const char* const* argv) {
  CheckOptions options;
  options.line = ReadCommandLine(Command::kCheck, argc, argv);
  const CommandLine& line = options.line;
  if (line.timeout) options.timeout = *line.timeout;
  if (line.threads) options.threads = static_cast<int>(*line.threads);
  if (line.calls) options.calls = static_cast<int>(*line.calls);
  if (line.max_trials) options.max_trials = *line.max_trials;
  if (line.repeat_calls) options.repeat_calls = static_cast<int>(*line.repeat_calls);
  if (line.repeat_budget) options.repeat_budget = *line.repeat_budget;
  if (line.jobs) options.jobs = static_cast<int>(*line.jobs);
  options.strict = line.strict;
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
    // For count 10 and limit 4 this is 1 + i * 9 / 3, so 1, 4, 7, 10. Multiplying before dividing
    // puts the last one exactly on count, and a limit of 1 is handled apart because limit - 1
    // would divide by zero.
    const long long k = limit == 1 ? 1 : 1 + i * (count - 1) / (limit - 1);
    if (positions.empty() || positions.back() != k) positions.push_back(k);
  }
  return positions;
}

// How long a trial is likely to take, in calls of the plug-in, so that the longest
// start first when trials run side by side.
long long ExpectedCalls(const TrialPlan& plan, const CheckCall& call) {
  switch (plan.kind) {
    case TrialKind::kRepeat:
      return call.repeat_calls;
    case TrialKind::kThreads:
      // Widened before multiplying, so the product is not formed in int. With 8 threads and 4
      // calls this gives 8 * 5 = 40, and 800 on the checker's own table, which then starts after a
      // repeat trial of 1000 calls.
      return static_cast<long long>(call.threads) * (call.calls_per_thread + 1) *
             (plan.variant == 1 ? 20 : 1);
    case TrialKind::kAgain:
    case TrialKind::kSameObjects:
      // The trials that use the checker's own large table are rated as 40 calls, the plain ones as
      // 3.
      return plan.variant == 1 || plan.kind == TrialKind::kSameObjects ? 40 : 3;
    default:
      return 2;
  }
}

// Keeps references to the options and the call, so both must outlive the session. RunAll comes
// first: ReferenceUsable reads the front of runs_, which is empty until the reference call has
// run.
class CheckSession {
 public:
  CheckSession(const CheckOptions& options, const CheckCall& call)
      : options_(options), call_(call) {
    child_options_.timeout = options.timeout;
    // The judging quotes this text and also searches it, to tell a swallowed cancellation from an
    // ordinary abort.
    child_options_.capture_error_output = true;
    // A trial may make many calls (the threads trial most): the limit is on each.
    child_options_.timeout_from_last_message = true;
  }

  // Runs every trial; runs_[0] is the reference call.
  void RunAll() {
    // Runs alone, before anything else is planned: its server calls and allocations are the ranges
    // that the numbered trials are drawn from.
    runs_.push_back(RunOne({TrialKind::kReference, 0, 0, false}));
    const bool usable = ReferenceUsable();
    std::vector<TrialPlan> plans;
    if (usable) {
      // Copied out: the runs grow as trials are added.
      const TrialRecord& record = runs_.front().record;
      const auto calls = static_cast<long long>(record.calls[0].operations.size());
      const long long allocations = record.allocations;
      // Without a count, or with no allocation by the plug-in itself, refusing allocations would
      // show nothing about it; the allocation trials are then left out and RunCheck gives the
      // reason.
      binds_ = record.allocation_probe && record.plugin_allocations > 0;
      if (options_.only) {
        TrialPlan plan = *options_.only;
        // Leaks are judged only in runs with warm_up, so a trial run by name sets it.
        plan.warm_up = true;
        // Naming the reference adds nothing, as it has just run, and the locale trial cannot run
        // when no comma-decimal locale was found.
        const bool runnable = plan.kind != TrialKind::kLocale || !call_.comma_locale.empty();
        if (plan.kind != TrialKind::kReference && runnable) runs_.push_back(RunOne(plan));
        return;
      }
      // The values are kind, at, variant and warm_up; at is 0 where a trial has no position.
      // Variant 1 of kAgain and kThreads works on the checker's own table.
      plans.push_back({TrialKind::kAgain, 0, 0, true});
      plans.push_back({TrialKind::kAgain, 0, 1, true});
      plans.push_back({TrialKind::kReload, 0, 0, true});
      plans.push_back({TrialKind::kRepeat, 0, 0, true});
      plans.push_back({TrialKind::kSameObjects, 0, 0, true});
      if (!call_.comma_locale.empty()) plans.push_back({TrialKind::kLocale, 0, 0, false});
      plans.push_back({TrialKind::kEnvironment, 0, 0, false});
      for (const TrialKind kind : {TrialKind::kServerException, TrialKind::kBadAlloc,
                                   TrialKind::kUnknownException, TrialKind::kCancel}) {
        Numbered(kind, calls, "server calls", plans);
      }
      // The range covers the call's whole allocation count, not the plug-in's share alone. The
      // judging passes over a run in which no allocation was refused.
      if (binds_) Numbered(TrialKind::kAllocation, allocations, "allocations", plans);
      plans.push_back({TrialKind::kThreads, 0, 0, true});
      plans.push_back({TrialKind::kThreads, 0, 1, true});
    } else if (options_.only) {
      // With no usable reference there is nothing to compare results with. These two kinds are
      // judged by their own outcome, so they can still be run.
      if (options_.only->kind == TrialKind::kHostileCell ||
          options_.only->kind == TrialKind::kAttributes) {
        runs_.push_back(RunOne(*options_.only));
      }
      return;
    }
    for (int v = 0; v < HostileCellCount(); ++v) {
      plans.push_back({TrialKind::kHostileCell, 0, v, usable});
    }
    for (int v = 0; v < AttributeChangeCount(); ++v) {
      plans.push_back({TrialKind::kAttributes, 0, v, usable});
    }
    RunSideBySide(plans);
  }

  const std::vector<TrialRun>& runs() const { return runs_; }
  const std::vector<std::string>& notes() const { return notes_; }
  bool binds() const { return binds_; }

  // A report is as good as a completed call here, because later calls can be compared with either.
  // The size is tested before calls[0] is read. Judge::Run makes the same test for reference_ok_,
  // so the two must change together.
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
  // Plans one trial for each chosen position and adds a note when some were left out: for 1200
  // server calls and a limit of 500 it says that 500 of the call's 1200 server calls were tried.
  void Numbered(TrialKind kind, long long count, const char* what, std::vector<TrialPlan>& plans) {
    const std::vector<long long> positions = Positions(count, options_.max_trials);
    for (const long long k : positions) plans.push_back({kind, k, 0, true});
    if (static_cast<long long>(positions.size()) < count && !positions.empty()) {
      const std::string name = TrialName({kind, 1, 0, true});
      // Cut at the '@' so that the note names the kind and not position 1; a name without '@'
      // stays whole, since substr takes npos as the rest.
      notes_.push_back(name.substr(0, name.find('@')) + ": " + std::to_string(positions.size()) +
                       " of the call's " + std::to_string(count) + " " + what +
                       " tried, spread evenly (--max-trials)");
    }
  }

  // Runs the trials on as many children at once as --jobs allows, the longest first;
  // the runs keep the order of plans. After a hang, the trials of its kind not yet
  // started are not run.
  void RunSideBySide(const std::vector<TrialPlan>& plans) {
    std::vector<std::size_t> order(plans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices and leaves plans alone, so that each result can go to its plan's place in done
    // whatever order the children end in. Being stable, it keeps the order of plans among equal
    // estimates.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return ExpectedCalls(plans[a], call_) > ExpectedCalls(plans[b], call_);
    });
    std::vector<TrialRun> done(plans.size());
    // Guards hung_kinds, hung_trials and not_run, which share one index per kind. The slots of
    // done need no lock of their own: next gives an index to one worker only, and they are read
    // after the workers have joined.
    std::mutex mutex;
    std::vector<TrialKind> hung_kinds;
    std::vector<std::string> hung_trials;
    std::vector<int> not_run;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t taken; (taken = next++) < order.size();) {
        const std::size_t index = order[taken];
        const TrialPlan& plan = plans[index];
        {
          const std::lock_guard<std::mutex> lock(mutex);
          const auto hung = std::find(hung_kinds.begin(), hung_kinds.end(), plan.kind);
          if (hung != hung_kinds.end()) {
            // A skipped run still gets its plan, because RunCheck looks at the kind of every run
            // and counts the skipped ones apart.
            done[index].plan = plan;
            done[index].skipped = true;
            ++not_run[static_cast<std::size_t>(hung - hung_kinds.begin())];
            continue;
          }
        }
        // Run without the lock, or the workers would wait for each other's children.
        TrialRun run = RunOne(plan);
        if (run.child.kind == ChildResult::Kind::kTimedOut) {
          const std::lock_guard<std::mutex> lock(mutex);
          // Two trials of one kind can hang at the same time on different workers. Only the first
          // adds an entry, which keeps the three lists in step.
          if (std::find(hung_kinds.begin(), hung_kinds.end(), plan.kind) == hung_kinds.end()) {
            hung_kinds.push_back(plan.kind);
            hung_trials.push_back(TrialName(plan));
            not_run.push_back(0);
          }
        }
        done[index] = std::move(run);
      }
    };
    const int jobs = std::max(1, std::min<int>(Jobs(), static_cast<int>(plans.size())));
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(jobs));
    // This thread is the first worker, so counting starts at 1. With one job no thread is created
    // at all, which the sanitizer case in Jobs relies on.
    for (int j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    for (TrialRun& run : done) runs_.push_back(std::move(run));
    for (std::size_t i = 0; i < hung_kinds.size(); ++i) {
      // Nothing to tell when the kind's other trials had already been started.
      if (not_run[i] == 0) continue;
      notes_.push_back("after the hang in " + hung_trials[i] + ", " + std::to_string(not_run[i]) +
                       " more trials of its kind were not run");
    }
  }

  int Jobs() const {
    if (options_.jobs > 0) return options_.jobs;
#if defined(CFX_SANITIZER)
    // A sanitizer's allocator may be locked by another thread at the fork, which then
    // hangs the child, and ThreadSanitizer cannot start threads in a child forked from
    // a process with threads: one trial at a time, from this thread.
    return 1;
#else
    // hardware_concurrency may return 0 when the number of cores is not known.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
#endif
  }

  // Called by several workers at once, so it only reads the session's members and builds its
  // result in a local.
  TrialRun RunOne(const TrialPlan& plan) {
    TrialRun run;
    run.plan = plan;
    const ScratchFolder folder;
    run.child = RunInChild(
        [&](ChildChannel& channel) {
          // What a plug-in prints goes with its standard error, not into the report.
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          // What it writes by a relative name lands in the trial's own folder.
          if (!folder.path().empty() && ::chdir(folder.path().c_str()) != 0) return 1;
          RunTrial(call_, plan, [&channel](const std::string& message) { channel.Send(message); });
          return 0;
        },
        child_options_);
    run.scratch_entries = folder.Entries();
    for (const std::string& message : run.child.messages) {
      // Adding the comparison counts 1 for each such message. The judging uses the sum to say
      // which call of the repeat trial was running when the process died.
      run.progress += message.size() == 1;  // the progress messages, one letter each
    }
    run.readable = AssembleTrialRecord(run.child.messages, run.record);
    run.child.messages.clear();
    return run;
  }

  const CheckOptions& options_;
  const CheckCall& call_;
  ChildOptions child_options_;
  std::vector<TrialRun> runs_;
  std::vector<std::string> notes_;
  // Also false after an unusable reference; RunCheck asks for it only when the reference was
  // usable.
  bool binds_ = false;
};

// The first comma-decimal locale that setlocale accepts for LC_NUMERIC, from the
// system's or LOCPATH's; empty when there is none. The program's own LC_NUMERIC is
// left as it was.
std::string FindCommaLocale() {
  static const char* const kCandidates[] = {
      "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8",  "fr_FR.utf8", "it_IT.UTF-8", "es_ES.UTF-8",
      "nl_NL.UTF-8", "pt_BR.UTF-8", "ru_RU.UTF-8", "de_DE",      "fr_FR",       "de_DE@euro",
  };
  // Copied at once, because a later setlocale may overwrite the text that the returned pointer
  // leads to.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string found;
  for (const char* name : kCandidates) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
    const bool comma = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    if (comma) {
      found = name;
      break;
    }
  }
  // Needed also when nothing was found, since a candidate without a comma was set as well.
  // setlocale acts on the whole process, so RunCheck calls this function before the session starts
  // any worker.
  std::setlocale(LC_NUMERIC, previous.c_str());
  return found;
}

// The plug-in's path for the trials, which run in folders of their own: absolute.
std::string AbsolutePath(const std::string& path) {
  const std::string named = path.find('/') == std::string::npos ? "./" + path : path;
  char* resolved = ::realpath(named.c_str(), nullptr);
  // A path that cannot be resolved goes on as it was given, and the reference call then meets the
  // failure to load.
  if (resolved == nullptr) return path;
  std::string absolute = resolved;
  std::free(resolved);
  return absolute;
}

// Seconds from milliseconds, with a tenth when it has one: "10", "2.5".
std::string FormatSeconds(long long milliseconds) {
  // Rounds to the nearest tenth: 2540 gives 2590 / 100 = 25, so "2.5", and 9960 gives 100, so
  // "10".
  const long long tenths = (milliseconds + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

// Words the call for the report's heading, for instance "A=1 B=2, 1 row from data.csv". A null
// table stands for a check without a query.
std::string DescribeCallLine(const CheckOptions& options, const StandinTable* table) {
  std::string line;
  for (const auto& attribute : options.line.attributes) {
    line += (line.empty() ? "" : " ") + ShellWord(attribute.name + "=" + attribute.value);
  }
  if (line.empty()) line = "(no attributes)";
  if (table == nullptr) return line + ", no query";
  line += ", " + std::to_string(table->row_count()) + (table->row_count() == 1 ? " row" : " rows") +
          " from ";
  return line + options.line.query.csv_path.value_or(options.line.query.sqlite_path.value_or(""));
}

// The table, the generated table and the call are locals that the trials reach through pointers
// and references, so they are declared before the session. runs and reference point into the
// session, which has to live until the verdicts are made.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<StandinTable> table = LoadQuery(options.line.query);
  // Every column made before the trials, so that none of their allocations is counted
  // as the plug-in's.
  if (table) table->MakeAllColumns();
  CheckCall call;
  call.plugin_path = AbsolutePath(options.line.plugin_path);
  call.attributes = options.line.attributes;
  call.table = table.get();
  call.debug = options.line.debug;
  // 4 cores give 8 threads and 16 cores give 16; an unknown number, 0, also gives 8.
  call.threads = options.threads > 0
                     ? options.threads
                     : std::max(8, static_cast<int>(std::thread::hardware_concurrency()));
  call.calls_per_thread = options.calls;
  // Built once, before the first fork, so that each child finds it ready in its own copy of the
  // memory.
  const StandinTable generated = GeneratedTable(options.line.attributes, table.get());
  call.generated = &generated;
  call.repeat_calls = options.repeat_calls;
  call.repeat_budget_ms = options.repeat_budget.count();
  call.comma_locale = FindCommaLocale();

  CheckSession session(options, call);
  session.RunAll();
  const std::vector<TrialRun>& runs = session.runs();
  const TrialRun& reference = runs.front();
  // A library that does not load, or a child that cannot be started, ends the check with a line on
  // err and no report. The loading error comes out of the child's record, hence the test for
  // readable.
  if (reference.readable && !reference.record.loaded) {
    err << "cfx-run: " << reference.record.load_error << '\n';
    return reference.record.no_entry ? kRunnerNoEntry : kRunnerCannotLoad;
  }
  if (reference.child.kind == ChildResult::Kind::kCannotStart) {
    err << "cfx-run: no trial could be run: " << reference.child.error << '\n';
    return kRunnerTagFault;
  }

  JudgeContext context;
  // The two halves of the command that repeats a failure; Judge puts --trial and the name between
  // them. With no call words, plug.so and A=1 give "cfx-run check --trial NAME plug.so A=1", so
  // the path stays as the user typed it.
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
  context.comma_locale = call.comma_locale;
  // The result is not tested here: on failure the reason is in exports_error, which JudgeExports
  // looks at.
  ReadExportedSymbols(call.plugin_path, context.exports, context.exports_error);

  CheckReport report;
  report.plugin = options.line.plugin_path;
  report.call = DescribeCallLine(options, table.get());
  const bool usable = session.ReferenceUsable();
  // The line tells as much as is known: a usable call with its counts, else a call that was
  // recorded but ended otherwise, else how the child ended.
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
    // The key has to be the rule's id in the judging's table, because JudgeRules matches the two
    // as strings.
    context.skip_reasons.emplace_back(
        "allocation",
        reference.record.allocation_probe
            ? "the plug-in does not allocate through the runner's operator new (it carries its "
              "own C++ runtime, or allocates nothing), so its allocations cannot be refused"
            : "this cfx-run cannot count allocations");
  }
  if (usable && call.comma_locale.empty()) {
    context.skip_reasons.emplace_back(
        "locale",
        "no comma-decimal locale is installed (de_DE.UTF-8, fr_FR.UTF-8 and others tried, "
        "also from LOCPATH)");
  }
  for (const TrialRun& run : runs) {
    if (run.plan.kind == TrialKind::kReload && run.readable && run.child.exited_with(0)) {
      report.notes.push_back(run.record.stays_loaded
                                 ? "the library stays loaded after it is unloaded (as one with a "
                                   "unique global symbol does); this breaks no rule"
                                 : "the library unloads and loads again");
    }
    if (run.plan.kind == TrialKind::kRepeat && run.readable && run.child.exited_with(0)) {
      std::string note =
          "repeat: " + Plural(run.record.repeated, "call", "calls") + " in one process";
      // A repeat trial cut short reads, for example, "repeat: 640 calls in one process, of 1000:
      // the 10 s budget was spent (--repeat-seconds)".
      if (run.record.budget_spent) {
        note += ", of " + std::to_string(call.repeat_calls) + ": the " +
                FormatSeconds(call.repeat_budget_ms) + " s budget was spent (--repeat-seconds)";
      }
      report.notes.push_back(note);
    }
    if (run.plan.kind == TrialKind::kLocale) {
      report.notes.push_back("locale: LC_NUMERIC=" + call.comma_locale);
    }
  }
  if (!allocation_probe::MallocInstalled()) {
    report.notes.push_back(
        "blocks from malloc, calloc and realloc are not counted in this build of cfx-run (it "
        "runs under a sanitizer's allocator); those of operator new are");
  }
  for (const std::string& note : session.notes()) report.notes.push_back(note);
  if (options.only) {
    // With --trial, the other rules go untried by choice, so a reason such as a missing locale
    // would mislead.
    context.skip_reasons.clear();
    report.notes.push_back("only the reference call and trial " + TrialName(*options.only) +
                           " were run");
  }
  report.rules = JudgeRules(runs, context);
  report.strict = options.strict;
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

// The work happens inside RunReportingErrors, so that what it throws, such as the UsageError for
// an unknown trial, is handled in one place. Help is answered before any query is loaded.
int RunCheckCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return RunReportingErrors("cfx-run check", err, [&] {
    const CheckOptions options = ReadCheckLine(argc, argv);
    if (options.line.help) {
      out << kCheckUsage;
      return static_cast<int>(kRunnerOk);
    }
    return RunCheck(options, out, err);
  });
}

}  // namespace cfxstandin
