/*
 * Turns recorded trial runs into one verdict per rule, and words each trial for the reader.
 * JudgeRules hands a Judge the reasons for rules that may go untried, then Run takes each run that
 * was not skipped through JudgeRun, which files it with Bear, for a trial that kept a rule, or
 * Fail. How the child ended is settled first, because the record of a child that died cannot be
 * judged; leftovers, leaks, escapes and the questions of the trial's kind follow, many of them
 * against the reference call in the first run.
 */
#include "plugin_check_judging.h"

#include <signal.h>

#include <iterator>
#include <optional>
#include <utility>

namespace cfxstandin {
namespace {

// The values index both kRuleNames and rules_, so a new rule goes in the same place in the enum
// and the table, before kRuleCount. The assertion below notices a missing name but not two that
// changed places.
enum RuleId {
  kCrash,
  kHang,
  kEscape,
  kLeak,
  kThreads,
  kState,
  kHostile,
  kThreadLeft,
  kHandBack,
  kAfterFault,
  kOtherExceptions,
  kAllocation,
  kTitles,
  kContract,
  kFloatingPoint,
  kTimers,
  kFiles,
  kEnvironment,
  kLocale,
  kExports,
  kCancellation,
  kRuleCount
};

constexpr RuleClass kHard = RuleClass::kHardFault;
constexpr RuleClass kConventionOf = RuleClass::kConvention;

// The rules by RuleId, as the report names them, each with its class.
constexpr struct {
  // Also the key by which JudgeRules finds the rule that a skip reason belongs to.
  const char* id;
  const char* title;
  RuleClass rule_class;
} kRuleNames[] = {
    {"crash", "No crash", kHard},
    {"hang", "No hang", kHard},
    {"escape", "No exception escapes", kHard},
    {"leak", "No leak", kHard},
    {"threads", "Same results on many threads", kHard},
    {"state", "No state kept between calls", kHard},
    {"hostile", "Hostile input answered", kHard},
    {"thread-left", "No thread left running", kHard},
    {"hand-back", "The server's exception handed back", kConventionOf},
    {"after-fault", "No server call after a fault", kConventionOf},
    {"exceptions", "Other exceptions end as a report", kConventionOf},
    {"allocation", "Allocation failures end as a report", kConventionOf},
    {"titles", "One unexpected-error report", kConventionOf},
    {"contract", "Server calls within the contract", kConventionOf},
    {"floating-point", "Floating-point modes left as found", kConventionOf},
    {"timers", "No timer, alarm or signal handler", kConventionOf},
    {"files", "No file opened or written", kConventionOf},
    {"environment", "No environment variable read", kConventionOf},
    {"locale", "Same result in a comma-decimal locale", kConventionOf},
    {"exports", "ProcessTagRequest the only export", kConventionOf},
    {"cancel", "Thread cancellation passes through", RuleClass::kCancellingServers},
};
static_assert(std::size(kRuleNames) == kRuleCount, "a name for every rule");

// One verdict for each rule, in the order of RuleId, which is what lets rules_ be indexed by it.
std::vector<RuleVerdict> FreshRules() {
  std::vector<RuleVerdict> rules(kRuleCount);
  for (int id = 0; id < kRuleCount; ++id) {
    RuleVerdict& rule = rules[static_cast<std::size_t>(id)];
    rule.id = kRuleNames[id].id;
    rule.title = kRuleNames[id].title;
    rule.rule_class = kRuleNames[id].rule_class;
  }
  return rules;
}

// Whether a child that died in a cancellation trial died of the cancellation itself:
// the C runtime ends the process when a handler swallows the unwinding.
bool EndedBySwallowedCancellation(const ChildResult& child) {
  // SIGABRT alone would not do, since std::terminate or a failed assertion ends the same way; the
  // runtime's message tells them apart. This works only with the child's standard error captured.
  return child.kind == ChildResult::Kind::kSignaled && child.signal == SIGABRT &&
         child.error_output.find("exception not rethrown") != std::string::npos;
}

// A fault inside one of these two hits the plug-in while it is already reporting, so the rules on
// faults allow more after it.
bool IsReportCall(char letter) {
  const Operation operation = OperationOfLetter(letter);
  return operation == Operation::kThrowException || operation == Operation::kReThrowException;
}

std::string OperationAt(const std::string& operations, long long at) {
  // Positions count from 1, as plan.at does, so 3 reads index 2. Zero or a position past the end
  // gives an empty name, which DescribeTrial leaves out.
  if (at < 1 || at > static_cast<long long>(operations.size())) return "";
  return OperationName(OperationOfLetter(operations[static_cast<std::size_t>(at - 1)]));
}

// The server calls after a fault that the rules allow: after the server's exception
// from an ordinary call only its hand-back; otherwise one report (ThrowException, a
// second time after a report call that failed: the one retry) and its hand-back.
bool AllowedAfterFault(const std::string& after, bool server_exception_from_ordinary_call) {
  const char throw_letter = OperationLetter(Operation::kThrowException);
  const char rethrow_letter = OperationLetter(Operation::kReThrowException);
  // Steps over at most one report and then at most one hand-back; the calls are allowed when
  // nothing remains. Writing T for ThrowException and R for ReThrowException, "", "T", "R" and
  // "TR" pass while "TT" and "RT" do not. After the server's exception from an ordinary call, only
  // "" and "R" pass.
  std::size_t at = 0;
  if (!server_exception_from_ordinary_call && at < after.size() && after[at] == throw_letter) ++at;
  if (at < after.size() && after[at] == rethrow_letter) ++at;
  return at == after.size();
}

// How a child ended, with the last line it wrote to standard error.
std::string DescribeEnd(const ChildResult& child) {
  std::string text = DescribeChildEnd(child);
  std::string said = child.error_output;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  // The line ends at the back are gone by now, or the last line would be empty: "a\nb\n" has
  // become "a\nb" and leaves "b". Text without a line break is kept whole.
  const std::size_t start = said.find_last_of('\n');
  if (start != std::string::npos) said.erase(0, start + 1);
  if (said.size() > 200) said.replace(200, std::string::npos, "...");
  return said.empty() ? text : text + ", saying \"" + said + "\"";
}

// Made for a single Run: verdicts gather in rules_ and are not reset. It keeps references to the
// runs and the context and a pointer into the runs, so both must outlive it.
class Judge {
 public:
  Judge(const std::vector<TrialRun>& runs, const JudgeContext& context)
      : runs_(runs),
        context_(context),
        prefix_(context.reproduce_prefix),
        suffix_(context.reproduce_suffix),
        threads_(context.threads),
        calls_(context.calls_per_thread),
        rules_(FreshRules()) {}

  std::vector<RuleVerdict> Run() {
    const TrialRun& reference = runs_.front();
    // The same test as CheckSession::ReferenceUsable, which decided what was run; if they
    // differed, trials would be planned on a reference that the judging does not accept.
    reference_ok_ = reference.readable && reference.child.exited_with(0) &&
                    reference.record.calls.size() == 1 &&
                    (reference.record.calls[0].outcome.kind == TagCallOutcome::Kind::kCompleted ||
                     reference.record.calls[0].outcome.kind == TagCallOutcome::Kind::kReport);
    // Stays null otherwise, and the comparisons with the reference are then left out.
    if (reference_ok_) reference_call_ = &reference.record.calls[0];
    for (const TrialRun& run : runs_) {
      if (!run.skipped) JudgeRun(run);
    }
    JudgeExports();
    for (RuleVerdict& rule : rules_) {
      if (rule.status == RuleStatus::kFail) continue;
      // A rule with a failure keeps it whatever the other trials showed. One without trials does
      // not pass; it only gets a reason, and one set through SkipReason goes before the general
      // text.
      if (rule.trials > 0) {
        rule.status = RuleStatus::kPass;
      } else if (rule.detail.empty()) {
        rule.detail = reference_ok_ ? "no trial bore on it"
                                    : "the reference call did not end as a result or a report";
      }
    }
    return rules_;
  }

  // JudgeRules calls this before Run, so the reason stands as the detail until a trial fails the
  // rule.
  void SkipReason(RuleId id, std::string reason) {
    if (rules_[id].trials == 0 && rules_[id].status != RuleStatus::kFail) {
      rules_[id].detail = std::move(reason);
    }
  }

 private:
  // For a trial that could have broken the rule and did not. Run passes a rule only if it has at
  // least one trial, so leaving this out makes a kept rule look untried.
  void Bear(RuleId id) { ++rules_[id].trials; }

  // Counts the trial itself, so one judgement calls either Bear or Fail. As the runs come in the
  // order of the plans, the trial named does not depend on which child ended first.
  void Fail(RuleId id, const TrialRun& run, const std::string& detail) {
    RuleVerdict& rule = rules_[id];
    ++rule.trials;
    if (rule.status == RuleStatus::kFail) return;  // the first failing trial names it
    rule.status = RuleStatus::kFail;
    rule.trial = TrialName(run.plan);
    rule.detail = detail + " (" + Describe(run.plan) + ")";
    rule.reproduce = prefix_ + "--trial " + rule.trial + suffix_;
  }

  // The exports read from the library's file: ProcessTagRequest, and nothing else.
  void JudgeExports() {
    RuleVerdict& rule = rules_[kExports];
    if (!context_.exports_error.empty()) {
      // With trials left at 0, Run does not turn this into a pass, and the detail tells why.
      rule.detail = "the export table could not be read: " + context_.exports_error;
      return;
    }
    std::string others;
    int count = 0;
    for (const std::string& name : context_.exports) {
      if (name == "ProcessTagRequest") continue;
      // Counts them all but names three: five other exports read "a, b, c and 2 more".
      if (++count <= 3) others += (others.empty() ? "" : ", ") + name;
    }
    // Set here, without Bear or Fail, because there is no run to name and no trial that would
    // repeat the finding.
    rule.trials = 1;
    if (count == 0) {
      rule.detail = "read from the file";
      return;
    }
    rule.status = RuleStatus::kFail;
    rule.trial = "the library's file";
    rule.detail = "it also exports " + others +
                  (count > 3 ? " and " + std::to_string(count - 3) + " more" : "");
  }

  // What any call of any trial left behind in its process.
  void JudgeLeftovers(const TrialRun& run) {
    // Each row ties a rule to the text a call's record holds when it left something behind; an
    // empty text means that nothing was found. A further kind of leftover needs a row here and no
    // new loop.
    const struct {
      RuleId id;
      std::string CallRecord::*field;
      const char* lead;
    } kLeftovers[] = {
        {kFloatingPoint, &CallRecord::floating_point, "after the call "},
        {kThreadLeft, &CallRecord::threads, "after the call "},
        {kTimers, &CallRecord::timers, "after the call "},
        {kFiles, &CallRecord::descriptors, "after the call "},
        {kEnvironment, &CallRecord::environment, "the call read the environment variable "},
    };
    const auto& calls = run.record.calls;
    for (const auto& leftover : kLeftovers) {
      bool failed = false;
      // Stops at the first call with a finding, so a long trial fails a rule once for the same
      // kind of leftover.
      for (std::size_t i = 0; i < calls.size() && !failed; ++i) {
        const std::string& text = calls[i].*leftover.field;
        if (text.empty()) continue;
        std::string detail =
            calls.size() == 1 ? "" : "call " + std::to_string(i + 1) + " of the trial: ";
        detail += leftover.lead;
        detail += text;
        Fail(leftover.id, run, detail);
        failed = true;
      }
      // A run that recorded no call says nothing about these rules and is not counted for them.
      if (!failed && !calls.empty()) Bear(leftover.id);
    }
    if (!run.record.after_unload.empty()) {
      Fail(kThreadLeft, run, "after the library was unloaded, " + run.record.after_unload);
    }
    // A file that was written and closed again leaves no descriptor behind, so the trial's own
    // folder is looked at as well. Five entries read "wrote a, b, c and 2 more in the working
    // folder".
    if (!run.scratch_entries.empty()) {
      std::string names;
      for (std::size_t i = 0; i < run.scratch_entries.size() && i < 3; ++i) {
        names += (names.empty() ? "" : ", ") + run.scratch_entries[i];
      }
      if (run.scratch_entries.size() > 3) {
        names += " and " + std::to_string(run.scratch_entries.size() - 3) + " more";
      }
      Fail(kFiles, run, "wrote " + names + " in the working folder");
    }
    if (!run.record.contract.empty()) {
      Fail(kContract, run, run.record.contract);
    } else if (!calls.empty()) {
      Bear(kContract);
    }
  }

  std::string Describe(const TrialPlan& plan) const {
    // Without a usable reference the list of operations is empty, and the text gives the position
    // without the name of the server call.
    return DescribeTrial(plan, reference_call_ ? reference_call_->operations : std::string(),
                         threads_, calls_);
  }

  // Goes through one run in stages, any of which may end it: how the child ended, whether its
  // record can be read, whether the library was loaded, the rules that hold for every trial, and
  // last those of its kind. The later stages rely on what the earlier ones have ruled out.
  void JudgeRun(const TrialRun& run) {
    const TrialKind kind = run.plan.kind;
    const bool cancel = kind == TrialKind::kCancel;
    const bool hostile = kind == TrialKind::kHostileCell || kind == TrialKind::kAttributes;
    std::string end = DescribeEnd(run.child);
    if (kind == TrialKind::kRepeat && run.child.kind != ChildResult::Kind::kExited) {
      // progress counts the calls that were finished, so the one that broke is the next: after 41
      // messages it is call 42.
      end += " in call " + std::to_string(run.progress + 1) + " of the repeat";
    }
    switch (run.child.kind) {
      case ChildResult::Kind::kSignaled:
        // Comes before the crash rule: in a cancellation trial this abort is the runtime's answer
        // to unwinding that was held up. It belongs to the cancellation rule, which fails the
        // check only with --strict.
        if (cancel && EndedBySwallowedCancellation(run.child)) {
          Fail(kCancellation, run, "the plug-in held the unwinding: " + end);
          return;
        }
        Fail(kCrash, run, end);
        // Also filed under the threads rule, which would otherwise show no trace of this trial.
        if (kind == TrialKind::kThreads) Fail(kThreads, run, "the trial crashed: " + end);
        return;
      case ChildResult::Kind::kTimedOut:
        Fail(kHang, run, "a call did not end within the time limit: " + end);
        if (hostile) Fail(kHostile, run, end);
        return;
      case ChildResult::Kind::kCannotStart:
      case ChildResult::Kind::kStopped:  // the trials give no stop_fd
        // A child that did not run shows nothing about the plug-in, so no rule counts it.
        return;
      case ChildResult::Kind::kExited:
        break;
    }
    // A plug-in that calls exit ends its process without a signal; the sign of it is a status
    // other than 0 or a record that cannot be put together. Both count as a crash.
    if (!run.child.exited_with(0) || !run.readable) {
      Fail(kCrash, run, "the process ended during the call: " + end);
      if (kind == TrialKind::kThreads) Fail(kThreads, run, "the trial ended the process: " + end);
      return;
    }
    Bear(kCrash);
    Bear(kHang);
    // Without a loaded library there was no call to judge, so only the crash and hang rules count
    // this run.
    if (!run.record.loaded) return;

    const TrialRecord& record = run.record;
    JudgeLeftovers(run);
    // Counted only after a first call: what a library sets up once, on its first call,
    // is no leak.
    if (run.plan.warm_up && record.leaked_blocks > 0) {
      Fail(kLeak, run,
           Plural(record.leaked_blocks, "block", "blocks") + " still allocated after the trial");
    } else if (run.plan.warm_up && record.leaked_malloc_blocks > 0) {
      // Looked at only when leaked_blocks shows nothing, so a trial that leaks both ways names the
      // first kind alone.
      Fail(kLeak, run, MallocLeakText(record) + " still allocated after the trial");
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
    // A run counts for this rule once, however many calls it made, and an exception that
    // EscapeAllowed lets through does not spoil it.
    if (!escaped) Bear(kEscape);

    // The kinds below that judge a single call take the last one recorded; null means that the
    // trial recorded none.
    const CallRecord* call = record.calls.empty() ? nullptr : &record.calls.back();
    switch (kind) {
      case TrialKind::kReference:
        break;
      case TrialKind::kAgain:
      case TrialKind::kReload:
      case TrialKind::kRepeat:
      case TrialKind::kSameObjects:
        JudgeRepeat(run);
        break;
      case TrialKind::kLocale:
        if (call != nullptr && reference_call_ != nullptr) {
          if (SameCall(*call, *reference_call_)) {
            Bear(kLocale);
          } else {
            Fail(kLocale, run,
                 "under LC_NUMERIC=" + context_.comma_locale + ", " +
                     DescribeDifference(*call, *reference_call_, "the reference call"));
          }
        }
        break;
      case TrialKind::kEnvironment:
        // A plug-in that reads the environment by its own means, not through getenv.
        if (call != nullptr && reference_call_ != nullptr && !SameCall(*call, *reference_call_)) {
          Fail(kEnvironment, run,
               "under a changed environment, " +
                   DescribeDifference(*call, *reference_call_, "the reference call"));
        }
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
        // Without a refusal the call was an ordinary one and shows nothing about the rule.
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
          // Either a result or a report is an answer: which of the two suits the input is not
          // judged, only that the call ended in order.
          Bear(kHostile);
          JudgeTitle(run, *call, false);
        } else {
          Fail(kHostile, run, DescribeCall(*call));
        }
        break;
    }
  }

  // The blocks of the C runtime left: "2 blocks from malloc, calloc or realloc", "1 block
  // from aligned_alloc, posix_memalign, memalign, valloc or pvalloc", or both.
  static std::string MallocLeakText(const TrialRecord& record) {
    // leaked_malloc_blocks includes the aligned blocks, so the plain ones are the difference: 5
    // with 2 aligned reads "3 blocks from malloc, calloc or realloc and 2 from aligned_alloc,
    // ...".
    const std::int64_t aligned = record.leaked_aligned;
    const std::int64_t plain = record.leaked_malloc_blocks - aligned;
    const char* const plain_kind = " from malloc, calloc or realloc";
    const char* const aligned_kind =
        " from aligned_alloc, posix_memalign, memalign, valloc or pvalloc";
    if (aligned <= 0) return Plural(plain, "block", "blocks") + plain_kind;
    if (plain <= 0) return Plural(aligned, "block", "blocks") + aligned_kind;
    return Plural(plain, "block", "blocks") + plain_kind + " and " + std::to_string(aligned) +
           aligned_kind;
  }

  std::string EscapedText(const CallRecord& call) const {
    std::string text = call.escaped_type.empty() ? "an exception" : call.escaped_type;
    // The diagnostic is added only when it says more than the type, as in: std::runtime_error
    // ("bad column") left the entry.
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
    const long long at = run.plan.at;
    // This call may have made fewer server calls than the reference that the position was taken
    // from, so the index is tested before use.
    if (at < 1 || at > static_cast<long long>(call.operations.size())) return false;
    // Both must hold: the faulted call was itself a report call, and what came out has the type
    // that was injected. The type is compared by its written name, so renaming UnknownServerFault
    // or moving it to another namespace needs a change here.
    return IsReportCall(call.operations[static_cast<std::size_t>(at - 1)]) &&
           call.escaped_type == (run.plan.kind == TrialKind::kBadAlloc
                                     ? "std::bad_alloc"
                                     : "cfxstandin::(anonymous namespace)::"
                                       "UnknownServerFault");
  }

  // The calls of a trial that repeats the call: each must give what the reference
  // call gave; on the generated table, the second what the first gave. The same-objects
  // trial's first call is on another table and is not compared.
  void JudgeRepeat(const TrialRun& run) {
    if (reference_call_ == nullptr) return;
    const auto& calls = run.record.calls;
    const bool generated = run.plan.kind == TrialKind::kAgain && run.plan.variant == 1;
    const std::size_t first = run.plan.kind == TrialKind::kSameObjects ? 1 : 0;
    for (std::size_t i = first; i < calls.size(); ++i) {
      // On the generated table the reference is no measure, as it was made on other data; the
      // first call then serves as the measure for the second.
      const CallRecord& expected = generated ? calls[0] : *reference_call_;
      if (SameCall(calls[i], expected)) continue;
      std::string which;
      if (run.plan.kind == TrialKind::kRepeat) {
        // After the first, the repeat sends only the call that differed, its last.
        which = "call " + std::to_string(i == 0 ? 1 : run.record.repeated) + " of " +
                std::to_string(run.record.repeated);
      } else {
        which = i == 0 ? "the first call" : "the second call";
      }
      Fail(kState, run,
           which + ": " +
               DescribeDifference(calls[i], expected,
                                  generated ? "the first call" : "the reference call"));
      return;
    }
    // Counts only if something was compared: the same-objects trial needs two recorded calls for
    // that, the others one.
    if (calls.size() >= 1 + first) Bear(kState);
  }

  // Answers two separate questions, each with its own rule: what the plug-in still called after
  // the fault, and how the call ended.
  void JudgeFault(const TrialRun& run, const CallRecord& call) {
    const long long at = run.plan.at;
    if (at > static_cast<long long>(call.operations.size())) return;  // not reached
    const bool report_call = IsReportCall(call.operations[static_cast<std::size_t>(at - 1)]);
    // The list includes the call that failed. For position 3 of 5 the fault is at index 2, and the
    // last two letters are what came after.
    const std::string after = call.operations.substr(static_cast<std::size_t>(at));
    const bool server_exception = run.plan.kind == TrialKind::kServerException;
    // When the server's exception came out of a report call, the wider allowance holds, so that
    // the one retry is not taken for a breach.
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
      // Has to match the injected exception's text character for character, since that is how the
      // server's own exception is told from a report put in its place.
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
        // The right exception arrived, but not by way of ReThrowException. After a fault in a
        // report call this is let pass.
        Fail(kHandBack, run,
             "the server's exception left the entry without ReThrowException (rethrown, not "
             "handed back)");
      } else if (outcome.kind == TagCallOutcome::Kind::kReport) {
        Bear(kHandBack);
      }
      // An escaped or foreign exception is not counted for the hand-back here, because JudgeRun
      // has already failed a rule for it.
      return;
    }
    if (outcome.kind == TagCallOutcome::Kind::kReport) {
      Bear(kOtherExceptions);
      // A report whose own server call was hit is not compared with the common one.
      if (!report_call) JudgeTitle(run, call, true);
    } else if (outcome.kind == TagCallOutcome::Kind::kCompleted) {
      Fail(kOtherExceptions, run, "the call returned as if nothing had failed");
    } else if (outcome.kind == TagCallOutcome::Kind::kEscapedException && report_call &&
               EscapeAllowed(run, call)) {
      // The plug-in was already reporting when the fault came, so letting it go on to the server
      // keeps the rule.
      Bear(kOtherExceptions);
    }
  }

  // An escaped exception counts neither way here; JudgeRun has filed it under the escape rule.
  void JudgeAllocation(const TrialRun& run, const CallRecord& call) {
    if (reference_call_ == nullptr) return;
    const TagCallOutcome::Kind kind = call.outcome.kind;
    if (kind == TagCallOutcome::Kind::kReport) {
      Bear(kAllocation);
      // If the reference itself ended as a report, this one may be that same ordinary report, so
      // it is not held to the common unexpected-error report.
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
    // Reports on hostile input may differ from one another, so for them the test for empty texts
    // is enough.
    if (!unexpected) return;
    const auto report = std::make_pair(call.outcome.title, call.outcome.diagnostic);
    // The first such report, in the order of the runs, becomes the pattern for the rest, and its
    // trial is remembered so that a later mismatch can name both.
    if (!unexpected_report_) {
      unexpected_report_ = report;
      first_unexpected_ = TrialName(run.plan);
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
  const JudgeContext& context_;
  std::string prefix_;
  std::string suffix_;
  int threads_;
  int calls_;
  std::vector<RuleVerdict> rules_;
  bool reference_ok_ = false;
  const CallRecord* reference_call_ = nullptr;
  std::optional<std::pair<std::string, std::string>> unexpected_report_;
  std::string first_unexpected_;
};

}  // namespace

std::string Plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::vector<RuleVerdict> JudgeRules(const std::vector<TrialRun>& runs,
                                    const JudgeContext& context) {
  Judge judge(runs, context);
  // Has to come before Run, which puts a general text wherever no reason was given. A reason whose
  // id belongs to no rule is dropped without a word.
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
  // The position counts server calls only for the fault and cancellation kinds. For kAllocation it
  // counts allocations, so that case prints the number alone and leaves the operation's name
  // unused.
  const std::string operation = OperationAt(reference_operations, plan.at);
  const std::string call =
      "call " + std::to_string(plan.at) + (operation.empty() ? "" : ", " + operation);
  switch (plan.kind) {
    case TrialKind::kReference:
      return "the call as given";
    case TrialKind::kAgain:
      return plan.variant == 1
                 ? "a call on the checker's own table made twice in one process"
                 : "the call made twice in one process, on server objects at new addresses";
    case TrialKind::kReload:
      return "the call, the library unloaded and loaded again, the call";
    case TrialKind::kRepeat:
      return "the call made again and again in one process";
    case TrialKind::kSameObjects:
      return "a call on the checker's own table, then the call on server objects at the same "
             "addresses";
    case TrialKind::kLocale:
      return "the call with a comma-decimal LC_NUMERIC set before it";
    case TrialKind::kEnvironment:
      return "the call with LC_ALL, LC_NUMERIC, LANG, TZ, HOME and TMPDIR changed and one "
             "variable more, before the library is loaded";
    case TrialKind::kServerException:
      return "the server's exception raised by server " + call;
    case TrialKind::kBadAlloc:
      return "std::bad_alloc raised by server " + call;
    case TrialKind::kUnknownException:
      return "an exception of unknown type raised by server " + call;
    case TrialKind::kCancel:
      return "the thread cancelled inside server " + call;
    case TrialKind::kAllocation:
      return "allocation " + std::to_string(plan.at) + " of the call refused";
    case TrialKind::kThreads:
      return std::to_string(threads) + " threads x " + std::to_string(calls_per_thread) +
             " calls at once, each thread with its own column" +
             (plan.variant == 1 ? " of the checker's own table" : "");
    case TrialKind::kHostileCell:
      return HostileCell(plan.variant).description;
    case TrialKind::kAttributes:
      return AttributeChange(plan.variant).description;
  }
  // Reached only by a kind that the switch does not list, as each of its cases returns.
  return TrialName(plan);
}

}  // namespace cfxstandin
