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
};

enum class RuleStatus { kPass, kFail, kSkipped };

struct RuleVerdict {
  const char* id = "";
  const char* title = "";
  bool hard_fault = true;  // a hard fault, or a convention of the tag interface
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
};

// Judges the rules over the runs; runs[0] is the reference call.
std::vector<RuleVerdict> JudgeRules(const std::vector<TrialRun>& runs, const JudgeContext& context);

// A trial in words: "the server's exception raised by call 7 (GetData)".
std::string DescribeTrial(const TrialPlan& plan, const std::string& reference_operations,
                          int threads, int calls_per_thread);

// A count with its noun: "1 trial", "3 trials".
std::string Plural(long long count, const char* one, const char* many);

}  // namespace cfxstandin
