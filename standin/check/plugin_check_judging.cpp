/*
 * Turns the recorded trials into one verdict per rule; it runs no trial itself. JudgeRules stores
 * the skip reasons first, then a Judge takes the first run as the reference call and walks the
 * runs in order, adding to shared verdicts indexed by RuleId. A run is judged first by how its
 * child ended; only one that exited with 0 and left a readable record goes on to the checks of its
 * calls, some of them against the reference. A rule with a failing trial fails, one with only
 * passing trials passes, and one that no trial bore on gets a detail saying why. The order of the
 * runs matters, since the first failure is the one reported.
 */
#include "plugin_check_judging.h"

#include <iterator>
#include <optional>
#include <utility>

namespace cfxstandin {
namespace {

// The values index both kRuleNames and the verdicts, so a new rule needs its name at the same
// position. Its place relative to kHandBack also decides whether it counts as a hard fault.
enum RuleId {
  kCrash,
  kHang,
  kEscape,
  kLeak,
  kThreads,
  kState,
  kHostile,
  kHandBack,
  kAfterFault,
  kOtherExceptions,
  kAllocation,
  kTitles,
  kCancellation,
  kRuleCount
};

// The rules by RuleId, as the report names them: the hard faults, then from kHandBack on
// the conventions of the tag interface.
constexpr struct {
  const char* id;
  const char* title;
} kRuleNames[] = {{"crash", "No crash"},
                  {"hang", "No hang"},
                  {"escape", "No exception escapes"},
                  {"leak", "No leak"},
                  {"threads", "Same results on many threads"},
                  {"state", "No state kept between calls"},
                  {"hostile", "Hostile input answered"},
                  {"hand-back", "The server's exception handed back"},
                  {"after-fault", "No server call after a fault"},
                  {"exceptions", "Other exceptions end as a report"},
                  {"allocation", "Allocation failures end as a report"},
                  {"titles", "One unexpected-error report"},
                  {"cancel", "Thread cancellation passes through"}};
// Checks the number of names only; two names in the wrong order would still compile.
static_assert(std::size(kRuleNames) == kRuleCount, "a name for every rule");

std::vector<RuleVerdict> FreshRules() {
  std::vector<RuleVerdict> rules(kRuleCount);
  for (int id = 0; id < kRuleCount; ++id) {
    RuleVerdict& rule = rules[static_cast<std::size_t>(id)];
    rule.id = kRuleNames[id].id;
    rule.title = kRuleNames[id].title;
    // Depends on the enum order: kCrash to kHostile are hard faults, kHandBack and later are not.
    rule.hard_fault = id < kHandBack;
  }
  return rules;
}

bool IsReportCall(char letter) {
  const Operation operation = OperationOfLetter(letter);
  return operation == Operation::kThrowException || operation == Operation::kReThrowException;
}

// Operations hold one letter per server call, and at counts from 1: with three letters, at 3 reads
// index 2, while 0 and 4 give an empty string.
std::string OperationAt(const std::string& operations, long long at) {
  if (at < 1 || at > static_cast<long long>(operations.size())) return "";
  return OperationName(OperationOfLetter(operations[static_cast<std::size_t>(at - 1)]));
}

// The server calls after a fault that the rules allow: after the server's exception
// from an ordinary call only its hand-back; otherwise one report (ThrowException, a
// second time after a report call that failed: the one retry) and its hand-back.
bool AllowedAfterFault(const std::string& after, bool server_exception_from_ordinary_call) {
  const char throw_letter = OperationLetter(Operation::kThrowException);
  const char rethrow_letter = OperationLetter(Operation::kReThrowException);
  // Each step consumes one optional letter, and the sequence is allowed only if nothing is left
  // over. With T for the throw letter and R for the rethrow letter, the empty string and R pass in
  // both cases, T and TR pass only when the flag is false, and RT or TT fail.
  std::size_t at = 0;
  if (!server_exception_from_ordinary_call && at < after.size() && after[at] == throw_letter) ++at;
  if (at < after.size() && after[at] == rethrow_letter) ++at;
  return at == after.size();
}

// How a child ended, with the last line it wrote to standard error.
std::string DescribeEnd(const ChildResult& child) {
  // The trailing line ends must go first, or the search for the last newline would find the final
  // one and leave an empty line. For "a\nb\n" the text becomes "a\nb", the newline is at 1, and
  // erasing two characters leaves "b".
  std::string text = DescribeChildEnd(child);
  std::string said = child.error_output;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  const std::size_t start = said.find_last_of('\n');
  if (start != std::string::npos) said.erase(0, start + 1);
  // Keeps 200 characters and adds the dots, so a long line ends up 203 characters long.
  if (said.size() > 200) said.replace(200, std::string::npos, "...");
  return said.empty() ? text : text + ", saying \"" + said + "\"";
}

// Gathers the verdicts for one set of runs. It keeps a reference to the runs and a pointer into
// them, so the vector must outlive the judge and stay unchanged. Bear and Fail each count a trial;
// a failure, once set, is not undone by later trials.
class Judge {
 public:
  Judge(const std::vector<TrialRun>& runs, std::string prefix, std::string suffix, int threads,
        int calls)
      : runs_(runs),
        prefix_(std::move(prefix)),
        suffix_(std::move(suffix)),
        threads_(threads),
        calls_(calls),
        rules_(FreshRules()) {}

  // Needs at least one run, with the reference call first. The reference run is also judged like
  // the others, so it bears on rules such as crash and hang.
  std::vector<RuleVerdict> Run() {
    const TrialRun& reference = runs_.front();
    reference_ok_ = reference.readable && reference.child.exited_with(0) &&
                    reference.record.calls.size() == 1 &&
                    (reference.record.calls[0].outcome.kind == TagCallOutcome::Kind::kCompleted ||
                     reference.record.calls[0].outcome.kind == TagCallOutcome::Kind::kReport);
    // Set before the loop, because the descriptions and the comparisons with the reference read
    // it. It stays null after a bad reference, and the repeat and allocation checks then give no
    // verdict.
    if (reference_ok_) reference_call_ = &reference.record.calls[0];
    for (const TrialRun& run : runs_) {
      if (!run.skipped) JudgeRun(run);
    }
    for (RuleVerdict& rule : rules_) {
      if (rule.status == RuleStatus::kFail) continue;
      if (rule.trials > 0) {
        rule.status = RuleStatus::kPass;
      } else if (rule.detail.empty()) {
        // Reached only when no trial counted and no skip reason was stored, so a stored reason is
        // kept over these general ones.
        rule.detail = reference_ok_ ? "no trial bore on it"
                                    : "the reference call did not end as a result or a report";
      }
    }
    return rules_;
  }

  // Has an effect only while the rule has no counted trial and no failure, so it must be called
  // before Run.
  void SkipReason(RuleId id, std::string reason) {
    if (rules_[id].trials == 0 && rules_[id].status != RuleStatus::kFail) {
      rules_[id].detail = std::move(reason);
    }
  }

 private:
  void Bear(RuleId id) { ++rules_[id].trials; }

  // Counts the trial itself, so a caller does not also call Bear for the same finding. Later
  // failures of the rule raise the count but leave the trial, detail and reproduce command of the
  // first.
  void Fail(RuleId id, const TrialRun& run, const std::string& detail) {
    RuleVerdict& rule = rules_[id];
    ++rule.trials;
    if (rule.status == RuleStatus::kFail) return;  // the first failing trial names it
    rule.status = RuleStatus::kFail;
    rule.trial = TrialName(run.plan);
    rule.detail = detail + " (" + Describe(run.plan) + ")";
    // No spaces are added around the prefix and suffix here, so they must bring their own.
    rule.reproduce = prefix_ + "--trial " + rule.trial + suffix_;
  }

  std::string Describe(const TrialPlan& plan) const {
    return DescribeTrial(plan, reference_call_ ? reference_call_->operations : std::string(),
                         threads_, calls_);
  }

  // Works from the outside in: how the child ended, then leaks and escapes over the whole record,
  // then the checks that belong to the kind of trial.
  void JudgeRun(const TrialRun& run) {
    const TrialKind kind = run.plan.kind;
    const bool cancel = kind == TrialKind::kCancel;
    const bool hostile = kind == TrialKind::kHostileCell || kind == TrialKind::kAttributes;
    const std::string end = DescribeEnd(run.child);
    switch (run.child.kind) {
      case ChildResult::Kind::kSignaled:
        // A signal in a cancel trial counts against the cancellation rule instead of the crash
        // rule. A hostile trial fails two rules, since the input was not answered either.
        Fail(cancel ? kCancellation : kCrash, run, end);
        if (hostile) Fail(kHostile, run, end);
        return;
      case ChildResult::Kind::kTimedOut:
        Fail(kHang, run, "a call did not end within the time limit: " + end);
        if (hostile) Fail(kHostile, run, end);
        return;
      case ChildResult::Kind::kCannotStart:
        // The plug-in was not exercised, so the trial counts for no rule.
        return;
      case ChildResult::Kind::kExited:
        break;
    }
    // A call that ends the process itself can show up as an ordinary exit, so a nonzero status or
    // an unreadable record counts as a crash too.
    if (!run.child.exited_with(0) || !run.readable) {
      Fail(kCrash, run, "the process ended during the call: " + end);
      return;
    }
    Bear(kCrash);
    Bear(kHang);
    // Without a loaded library there are no calls to judge; the crash and hang rules have still
    // been counted.
    if (!run.record.loaded) return;

    const TrialRecord& record = run.record;
    // Counted only after a first call: what a library sets up once, on its first call,
    // is no leak.
    if (run.plan.warm_up && record.leaked_blocks > 0) {
      Fail(kLeak, run,
           Plural(record.leaked_blocks, "block", "blocks") + " still allocated after the trial");
    } else if (run.plan.warm_up) {
      Bear(kLeak);
    }
    bool escaped = false;
    for (const CallRecord& call : record.calls) {
      if (call.outcome.kind == TagCallOutcome::Kind::kEscapedException &&
          !EscapeAllowed(run, call)) {
        Fail(kEscape, run, EscapedText(call));
        escaped = true;
      } else if (call.outcome.kind == TagCallOutcome::Kind::kForeignServerException) {
        Fail(kHandBack, run, "a server exception that the server never raised left the entry");
      }
    }
    // Counted once per run, however many calls it made, while each escaping call above adds a
    // failure of its own.
    if (!escaped) Bear(kEscape);

    // The checks that look at a single call use the last one recorded, so any earlier calls in the
    // record are left out. Null means that no call was recorded, and those checks are skipped.
    const CallRecord* call = record.calls.empty() ? nullptr : &record.calls.back();
    switch (kind) {
      case TrialKind::kReference:
        break;
      case TrialKind::kAgain:
      case TrialKind::kReload:
        JudgeRepeat(run);
        break;
      case TrialKind::kServerException:
      case TrialKind::kBadAlloc:
      case TrialKind::kUnknownException:
        if (call != nullptr) JudgeFault(run, *call);
        break;
      case TrialKind::kCancel:
        if (record.cancelled) {
          Bear(kCancellation);
        } else {
          Fail(kCancellation, run, "the thread was not cancelled: " + record.after_cancel);
        }
        break;
      case TrialKind::kAllocation:
        // If no allocation was refused, the trial shows nothing about allocation failures and is
        // not counted.
        if (call != nullptr && record.refused) JudgeAllocation(run, *call);
        break;
      case TrialKind::kThreads:
        if (record.thread_mismatch.empty()) {
          Bear(kThreads);
          rules_[kThreads].detail =
              std::to_string(threads_) + " threads x " + std::to_string(calls_) + " calls at once";
        } else {
          Fail(kThreads, run, record.thread_mismatch);
        }
        break;
      case TrialKind::kHostileCell:
      case TrialKind::kAttributes:
        if (call == nullptr) break;
        if (call->outcome.kind == TagCallOutcome::Kind::kCompleted ||
            call->outcome.kind == TagCallOutcome::Kind::kReport) {
          Bear(kHostile);
          // Passes false because a report on odd input may be specific to that input; it needs a
          // title and a diagnostic but need not match the other reports.
          JudgeTitle(run, *call, false);
        } else {
          Fail(kHostile, run, DescribeCall(*call));
        }
        break;
    }
  }

  // A diagnostic equal to the type name is dropped so that it is not said twice. With type
  // std::runtime_error and diagnostic bad, the text is: std::runtime_error ("bad") left the entry.
  std::string EscapedText(const CallRecord& call) const {
    std::string text = call.escaped_type.empty() ? "an exception" : call.escaped_type;
    if (!call.outcome.diagnostic.empty() && call.outcome.diagnostic != call.escaped_type) {
      text += " (\"" + call.outcome.diagnostic + "\")";
    }
    return text + " left the entry";
  }

  // An exception that a failing report call raised may go on to the server.
  bool EscapeAllowed(const TrialRun& run, const CallRecord& call) const {
    if (run.plan.kind != TrialKind::kBadAlloc && run.plan.kind != TrialKind::kUnknownException) {
      return false;
    }
    // The fault must have hit a report call, and the type must be the very one that the trial
    // raised; another exception escaping from the same call is still a failure. The type is
    // compared as text, so renaming or moving UnknownServerFault means changing the string below.
    const long long at = run.plan.at;
    if (at < 1 || at > static_cast<long long>(call.operations.size())) return false;
    return IsReportCall(call.operations[static_cast<std::size_t>(at - 1)]) &&
           call.escaped_type == (run.plan.kind == TrialKind::kBadAlloc
                                     ? "std::bad_alloc"
                                     : "cfxstandin::(anonymous namespace)::"
                                       "UnknownServerFault");
  }

  // Stops at the first call that differs from the reference, so one run adds at most one failure.
  void JudgeRepeat(const TrialRun& run) {
    if (reference_call_ == nullptr) return;
    const auto& calls = run.record.calls;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!SameCall(calls[i], *reference_call_)) {
        Fail(kState, run,
             std::string(i == 0 ? "the first" : "the second") + " call: " + DescribeCall(calls[i]) +
                 " where the reference call gave " + DescribeCall(*reference_call_));
        return;
      }
    }
    // A record with fewer than two calls cannot show whether state was kept, so it does not count
    // as a pass.
    if (calls.size() == 2) Bear(kState);
  }

  // Judges two things separately: what the plug-in called after the fault, and how the call ended.
  // It needs plan.at to be 1 or more, since at - 1 is used as an index.
  void JudgeFault(const TrialRun& run, const CallRecord& call) {
    const long long at = run.plan.at;
    if (at > static_cast<long long>(call.operations.size())) return;  // not reached
    const bool report_call = IsReportCall(call.operations[static_cast<std::size_t>(at - 1)]);
    // Since at counts from 1, this starts just after the faulted call: with five operations and at
    // 3, it holds the fourth and fifth.
    const std::string after = call.operations.substr(static_cast<std::size_t>(at));
    const bool server_exception = run.plan.kind == TrialKind::kServerException;
    // A failed report call is judged by the wider allowance even for the server's exception,
    // because one retry of the report is permitted there.
    if (AllowedAfterFault(after, server_exception && !report_call)) {
      Bear(kAfterFault);
    } else {
      std::string made;
      for (char letter : after) {
        if (!made.empty()) made += ", ";
        made += OperationName(OperationOfLetter(letter));
      }
      Fail(kAfterFault, run, "called " + made + " after the fault");
    }

    const TagCallOutcome& outcome = call.outcome;
    if (server_exception) {
      // Compared whole with the diagnostic that came out, so this wording must stay identical to
      // the text given to the injected exception.
      const std::string injected = "Injected fault in " + OperationAt(call.operations, at) +
                                   ", operation " + std::to_string(at) + ".";
      if (outcome.kind == TagCallOutcome::Kind::kCompleted) {
        Fail(kHandBack, run, "the server's exception was swallowed: the call returned");
      } else if (outcome.kind == TagCallOutcome::Kind::kReport && outcome.diagnostic != injected) {
        Fail(kHandBack, run,
             "the server's exception was replaced by the report \"" + outcome.title + "\" / \"" +
                 outcome.diagnostic + "\"");
      } else if (outcome.kind == TagCallOutcome::Kind::kReport && !outcome.handed_back &&
                 !report_call) {
        Fail(kHandBack, run,
             "the server's exception left the entry without ReThrowException (rethrown, not "
             "handed back)");
      } else if (outcome.kind == TagCallOutcome::Kind::kReport) {
        Bear(kHandBack);
      }
      return;
    }
    if (outcome.kind == TagCallOutcome::Kind::kReport) {
      Bear(kOtherExceptions);
      // The title check is left out when the report call itself was the one that failed.
      if (!report_call) JudgeTitle(run, call, true);
    } else if (outcome.kind == TagCallOutcome::Kind::kCompleted) {
      Fail(kOtherExceptions, run, "the call returned as if nothing had failed");
    } else if (outcome.kind == TagCallOutcome::Kind::kEscapedException && report_call &&
               EscapeAllowed(run, call)) {
      Bear(kOtherExceptions);
    }
  }

  void JudgeAllocation(const TrialRun& run, const CallRecord& call) {
    if (reference_call_ == nullptr) return;
    const TagCallOutcome::Kind kind = call.outcome.kind;
    if (kind == TagCallOutcome::Kind::kReport) {
      Bear(kAllocation);
      // If the reference call already ends in a report, this report may be that ordinary one and
      // not the answer to the refusal, so it is not held to the single unexpected-error report.
      if (reference_call_->outcome.kind == TagCallOutcome::Kind::kCompleted) {
        JudgeTitle(run, call, true);
      }
    } else if (kind == TagCallOutcome::Kind::kCompleted) {
      if (SameCall(call, *reference_call_)) {
        Bear(kAllocation);  // the plug-in recovered and gave the same result
      } else {
        Fail(kAllocation, run, "the call returned a different result: " + DescribeCall(call));
      }
    }
  }

  // Every report of the plug-in's own has a title and a diagnostic; those that end an
  // unexpected failure are one and the same report.
  void JudgeTitle(const TrialRun& run, const CallRecord& call, bool unexpected) {
    if (call.outcome.kind != TagCallOutcome::Kind::kReport) return;
    if (call.outcome.title == kStandinReportTitle) return;  // the stand-in's own
    if (call.outcome.title.empty() || call.outcome.diagnostic.empty()) {
      Fail(kTitles, run, "a report with an empty title or diagnostic");
      return;
    }
    if (!unexpected) return;
    const auto report = std::make_pair(call.outcome.title, call.outcome.diagnostic);
    if (!unexpected_report_) {
      unexpected_report_ = report;
      first_unexpected_ = TrialName(run.plan);
      // The first report has nothing to be compared with, so having both texts is enough for it to
      // count as a pass.
      Bear(kTitles);
    } else if (*unexpected_report_ != report) {
      Fail(kTitles, run,
           "the report \"" + report.first + "\" / \"" + report.second + "\" where " +
               first_unexpected_ + " gave \"" + unexpected_report_->first + "\" / \"" +
               unexpected_report_->second + "\"");
    } else {
      Bear(kTitles);
    }
  }

  const std::vector<TrialRun>& runs_;
  std::string prefix_;
  std::string suffix_;
  int threads_;
  int calls_;
  // Indexed by RuleId; Run returns a copy of it.
  std::vector<RuleVerdict> rules_;
  bool reference_ok_ = false;
  const CallRecord* reference_call_ = nullptr;
  // Title and diagnostic of the first unexpected-error report, empty until one is seen; a later
  // report must match both.
  std::optional<std::pair<std::string, std::string>> unexpected_report_;
  std::string first_unexpected_;
};

}  // namespace

// Only a count of exactly 1 takes the singular: "1 block", but "0 blocks" and "2 blocks".
std::string Plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Needs at least one run, the reference call being the first.
std::vector<RuleVerdict> JudgeRules(const std::vector<TrialRun>& runs,
                                    const JudgeContext& context) {
  Judge judge(runs, context.reproduce_prefix, context.reproduce_suffix, context.threads,
              context.calls_per_thread);
  // Must come before Run, which fills in a general detail where none is stored. Reasons are
  // matched by the id text of the rule, and one with an unknown id is ignored.
  for (const auto& reason : context.skip_reasons) {
    for (int id = 0; id < kRuleCount; ++id) {
      if (FreshRules()[static_cast<std::size_t>(id)].id == reason.first) {
        judge.SkipReason(static_cast<RuleId>(id), reason.second);
      }
    }
  }
  return judge.Run();
}

std::string DescribeTrial(const TrialPlan& plan, const std::string& reference_operations,
                          int threads, int calls_per_thread) {
  // The name comes from the reference call's operations, not from the trial's own. If they are
  // empty or shorter than plan.at, the name is left out: at 3 then gives just "call 3".
  const std::string operation = OperationAt(reference_operations, plan.at);
  const std::string call =
      "call " + std::to_string(plan.at) + (operation.empty() ? "" : ", " + operation);
  switch (plan.kind) {
    case TrialKind::kReference:
      return "the call as given";
    case TrialKind::kAgain:
      return "the call made twice in one process";
    case TrialKind::kReload:
      return "the call, the library unloaded and loaded again, the call";
    case TrialKind::kServerException:
      return "the server's exception raised by server " + call;
    case TrialKind::kBadAlloc:
      return "std::bad_alloc raised by server " + call;
    case TrialKind::kUnknownException:
      return "an exception of unknown type raised by server " + call;
    case TrialKind::kCancel:
      return "the thread cancelled inside server " + call;
    case TrialKind::kAllocation:
      // Here plan.at numbers an allocation, not a server call, so the operation name worked out
      // above is not used.
      return "allocation " + std::to_string(plan.at) + " of the call refused";
    case TrialKind::kThreads:
      return std::to_string(threads) + " threads x " + std::to_string(calls_per_thread) +
             " calls at once, each thread with its own column";
    case TrialKind::kHostileCell:
      return HostileCell(plan.variant).description;
    case TrialKind::kAttributes:
      return AttributeChange(plan.variant).description;
  }
  // Reached only for a kind outside the cases above; the switch has no default, which lets a
  // compiler warn when a new kind is not handled.
  return TrialName(plan);
}

}  // namespace cfxstandin
