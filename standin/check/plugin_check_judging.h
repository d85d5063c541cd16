// What the trials of `cfx-run check` show: each rule of the tag interface judged over
// every trial that bears on it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "plugin_check_trials.h"

namespace cfxstandin {

// One trial as it ran in its child.
struct TrialRun {
  TrialPlan plan;
  bool skipped = false;  // not run (after a hang of its kind)
  ChildResult child;
  bool readable = false;  // the child's messages made a record
  TrialRecord record;
  long long progress = 0;  // the calls of the trial that ended, as its child said
  // What the trial left in the folder it ran in, by relative names.
  std::vector<std::string> scratch_entries;
};

enum class RuleStatus { kPass, kFail, kSkipped };

enum class RuleClass {
  kHardFault,
  kConvention,  // of the tag interface
  // Ours, for servers that cancel their threads; its failure fails the check only
  // with --strict.
  kCancellingServers,
};

struct RuleVerdict {
  const char* id = "";
  const char* title = "";
  RuleClass rule_class = RuleClass::kHardFault;
  RuleStatus status = RuleStatus::kSkipped;
  int trials = 0;         // trials that bore on the rule
  std::string trial;      // for a failure: the trial that shows it
  std::string detail;     // for a failure: what happened; for a skip: why
  std::string reproduce;  // for a failure: the command that runs that trial alone
};

struct JudgeContext {
  // What goes before and after "--trial NAME" in a command that reproduces a failure.
  std::string reproduce_prefix;
  std::string reproduce_suffix;
  int threads = 0;
  int calls_per_thread = 0;
  // Why a rule had no trial, by rule id, where the runner knows better than "none ran".
  std::vector<std::pair<std::string, std::string>> skip_reasons;
  // The library's exports as read from its file; exports_error when it could not be.
  std::vector<std::string> exports;
  std::string exports_error;
  std::string comma_locale;  // the locale trial's, when it ran
};

// Judges the rules over the runs; runs[0] is the reference call.
std::vector<RuleVerdict> JudgeRules(const std::vector<TrialRun>& runs, const JudgeContext& context);

// A trial in words: "the server's exception raised by call 7 (GetData)".
std::string DescribeTrial(const TrialPlan& plan, const std::string& reference_operations,
                          int threads, int calls_per_thread);

// A count with its noun: "1 trial", "3 trials".
std::string Plural(long long count, const char* one, const char* many);

}  // namespace cfxstandin
