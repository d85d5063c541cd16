// The trials of `cfx-run check`, as one child process runs them: each loads the
// plug-in afresh, makes the calls of its trial through the stand-in server, and sends
// back what it saw as messages, which the parent puts together into a TrialRecord
// (a child that dies midway leaves the calls it finished). What the trials prove is
// judged by the parent (plugin_check_judging.h); a trial only observes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "query_options.h"
#include "standin_request.h"
#include "standin_table.h"

namespace cfxstandin {

enum class TrialKind {
  kReference,         // the call as given
  kAgain,             // the same call twice in one process (variant 1: on the generated table)
  kReload,            // the call, unload, load again, the call
  kRepeat,            // the call many times in one process, within a time budget
  kSameObjects,       // another query, then the call, on server objects at the same addresses
  kLocale,            // the call under a comma-decimal LC_NUMERIC
  kEnvironment,       // the call under a changed environment, set before loading
  kServerException,   // the server's exception raised by server call k
  kBadAlloc,          // std::bad_alloc raised by server call k
  kUnknownException,  // an exception of a type the plug-in cannot know, by server call k
  kCancel,            // the calling thread cancelled inside server call k
  kAllocation,        // allocation n of the call refused
  kThreads,           // many threads at once, each with its own column (variant 1: generated)
  kHostileCell,       // the column with a hostile cell added (variant)
  kAttributes,        // an attribute or the query missing or empty (variant)
};

// The call that every trial starts from.
struct CheckCall {
  std::string plugin_path;
  std::vector<TagAttribute> attributes;
  const StandinTable* table = nullptr;  // null: the call has no query
  bool debug = false;
  int threads = 8;
  int calls_per_thread = 4;
  // A table of the checker's own with the call's column: thousands of rows, long
  // cells and empty ones (GeneratedTable).
  const StandinTable* generated = nullptr;
  // The repeat trial: at most this many calls, and no more once this long has passed.
  int repeat_calls = 1000;
  long long repeat_budget_ms = 10000;
  // The comma-decimal locale of the locale trial; empty when the machine has none.
  std::string comma_locale;
};

// The checker's own table for the call: the call's columns (or the COLUMN attribute's
// alone), thousands of rows, the call's column with short and long numbers (up to
// kilobytes) and empty cells mixed, the other columns empty.
StandinTable GeneratedTable(const std::vector<TagAttribute>& attributes, const StandinTable* table);

struct TrialPlan {
  TrialKind kind = TrialKind::kReference;
  long long at = 0;  // the server call k or the allocation n, from 1
  int variant = 0;   // which hostile cell or attribute change
  // First make the call once as given, unmeasured, so that what a library sets up
  // lazily on its first call is not taken for a leak.
  bool warm_up = false;
};

// A variant of kHostileCell or kAttributes: its name in the trial's name, and what it
// changes, in words.
struct TrialVariant {
  const char* name;
  const char* description;
};
int HostileCellCount();
const TrialVariant& HostileCell(int variant);
int AttributeChangeCount();
const TrialVariant& AttributeChange(int variant);

// The variables that the environment trial sets, each with its value, in the order
// set. They are what a C runtime reads for itself, so that one of the plug-in's own,
// which reads them past getenv, shows by a result that moves: the locale's (LC_ALL,
// LC_NUMERIC, LANG: its decimal point) to the comma-decimal locale, or de_DE.UTF-8
// without one (C.UTF-8 where the environment names a comma-decimal locale already);
// TZ (its local time) to a zone unlike the machine's; HOME and TMPDIR (where it looks
// for files) to folder, the trial's own; and CFX_CHECK_TRIAL, one variable more, so
// that the environment block differs for a plug-in that reads none of these.
std::vector<std::pair<std::string, std::string>> ChangedEnvironment(const CheckCall& call,
                                                                    const std::string& folder);

// A trial's name, as --trial takes it: "reference", "server-exception@5", "hostile:empty-cell".
std::string TrialName(const TrialPlan& plan);
// Reads a trial's name; false when it names none.
bool ParseTrialName(const std::string& name, TrialPlan& plan);

// One call of the entry as the server saw it.
struct CallRecord {
  TagCallOutcome outcome;
  std::vector<PageOutput> output;
  // The server operations in the order made, one letter each (OperationLetter).
  std::string operations;
  // For an exception other than the server's that left the entry: its type.
  std::string escaped_type;
  // What the call left behind in its process, in words; empty when nothing.
  std::string floating_point;  // the thread's floating-point modes changed
  std::string threads;         // threads still running
  std::string timers;          // timers, alarms or signal handlers
  std::string descriptors;     // descriptors left open
  std::string environment;     // the first environment variable read
};

char OperationLetter(Operation operation);
Operation OperationOfLetter(char letter);

struct TrialRecord {
  std::vector<CallRecord> calls;
  std::string load_error;                 // when not loaded
  std::int64_t leaked_blocks = 0;         // blocks alive after the measured calls less before
  std::int64_t leaked_malloc_blocks = 0;  // the same of the plug-in's malloc blocks
  std::int64_t leaked_aligned = 0;        // of those, the aligned blocks
  std::int64_t allocations = 0;           // of the measured call, on its thread
  std::int64_t plugin_allocations = 0;    // of those, made outside server calls
  std::string after_cancel;               // kCancel: how it went on instead
  std::string thread_mismatch;            // kThreads: the first difference from a lone call
  int thread_count = 0;                   // kThreads
  std::string contract;                   // the first server call outside the contract
  std::string after_unload;               // kReload: threads still running after unloading
  long long repeated = 0;                 // kRepeat: the calls made
  bool budget_spent = false;              // kRepeat: stopped by the time budget
  bool loaded = false;
  bool no_entry = false;          // the library loaded but lacks the entry
  bool allocation_probe = false;  // the program's operator new reports allocations
  bool refused = false;           // kAllocation: the chosen allocation was refused
  bool cancelled = false;         // kCancel: the thread ended cancelled
  bool stays_loaded = false;      // kReload: still mapped after unloading
};

// Runs one trial in the current process, handing each message to send. Call it in a
// child of its own: a faulty plug-in may crash it, hang it or leave it cancelled.
// Every block allocated for a message is freed again before the next is measured.
void RunTrial(const CheckCall& call, const TrialPlan& plan,
              const std::function<void(const std::string&)>& send);

// The record of a trial from the messages its child sent. False when they do not
// read as a trial's messages.
bool AssembleTrialRecord(const std::vector<std::string>& messages, TrialRecord& record);

// The texts of the hostile cells, by variant.
std::string HostileCellText(int variant);

// Whether two calls ended alike and sent the same to the page.
bool SameCall(const CallRecord& a, const CallRecord& b);
// The first difference between two calls: the first variable or debug line that
// differs ("stats.Mean=2 where the reference call gives stats.Mean=20."), else both
// ends. expected_name names the call that gave expected ("the reference call").
std::string DescribeDifference(const CallRecord& got, const CallRecord& expected,
                               const std::string& expected_name);
// A short account of a call's end, for reports: "completed, 5 variables",
// "report \"title\" / \"diagnostic\"".
std::string DescribeCall(const CallRecord& call);

}  // namespace cfxstandin
