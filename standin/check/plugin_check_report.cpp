/*
 * Prints a finished check report to a stream, as text for a reader or as JSON for a program. Both
 * printers walk the same judged rules and draw on the same two counting methods, so their totals
 * agree. They change nothing in the report and flush the stream at the end. The verdicts must be
 * complete before either is called, since nothing is judged here.
 */
#include "plugin_check_report.h"

#include <cstdio>

#include "text_encoding.h"

namespace cfxstandin {
namespace {

const char* StatusWord(RuleStatus status) {
  return status == RuleStatus::kPass ? "PASS" : status == RuleStatus::kFail ? "FAIL" : "SKIPPED";
}

}  // namespace

int CheckReport::failed() const {
  int count = 0;
  for (const RuleVerdict& rule : rules) count += rule.status == RuleStatus::kFail;
  return count;
}

int CheckReport::passed() const {
  int count = 0;
  for (const RuleVerdict& rule : rules) count += rule.status == RuleStatus::kPass;
  return count;
}

void PrintTextReport(const CheckReport& report, std::ostream& out) {
  out << "Checking " << report.plugin << ' ' << report.call << '\n';
  out << "Reference call: " << report.reference << "\n";
  // Two passes over the same list put the hard faults before the conventions; within each group
  // the rules keep the order they were judged in.
  for (const bool hard : {true, false}) {
    out << '\n' << (hard ? "Hard faults" : "Conventions of the tag interface") << '\n';
    for (const RuleVerdict& rule : report.rules) {
      if (rule.hard_fault != hard) continue;
      char line[64];
      // The padded columns take 2 + 8 + 1 + 38 + 1 = 50 characters. A longer title pushes the rest
      // to the right, and past 51 characters snprintf cuts the line to fit the buffer.
      std::snprintf(line, sizeof line, "  %-8s %-38s ", StatusWord(rule.status), rule.title);
      out << line;
      if (rule.status == RuleStatus::kPass) {
        // A passing rule may carry its own remark in detail, which then replaces the plain trial
        // count.
        out << (rule.detail.empty() ? Plural(rule.trials, "trial", "trials") : rule.detail) << '\n';
      } else if (rule.status == RuleStatus::kSkipped) {
        out << rule.detail << '\n';
      } else {
        out << rule.trial << ": " << rule.detail << '\n'
            << "           reproduce: " << rule.reproduce << '\n';
      }
    }
  }
  if (!report.notes.empty()) {
    out << "\nNotes\n";
    for (const std::string& note : report.notes) out << "  - " << note << '\n';
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f",
                static_cast<double>(report.elapsed.count()) / 1000.0);
  // Skipped is what remains after failures and passes, so the three counts add up to the number of
  // rules: 12 rules with 1 failed and 9 passed give 2.
  const int skipped = static_cast<int>(report.rules.size()) - report.failed() - report.passed();
  // Skipped rules do not spoil the result: one failed rule makes it FAIL, and a report without
  // failures is PASS even if nothing ran.
  out << "\nSummary: " << (report.failed() == 0 ? "PASS" : "FAIL") << ", " << report.passed()
      << " passed, " << report.failed() << " failed, " << skipped << " skipped; "
      << Plural(report.trials_run, "trial", "trials") << " in " << seconds << " s";
  if (report.trials_skipped > 0) out << ", " << report.trials_skipped << " not run";
  out << '\n';
  out.flush();
}

void PrintJsonReport(const CheckReport& report, std::ostream& out) {
  out << "{\n  \"plugin\": " << JsonString(report.plugin)
      << ",\n  \"call\": " << JsonString(report.call)
      << ",\n  \"reference\": " << JsonString(report.reference) << ",\n  \"rules\": [";
  bool first = true;
  for (const RuleVerdict& rule : report.rules) {
    // The status goes out without JsonString because StatusWord returns fixed words with nothing
    // to escape; the texts from the report are escaped.
    out << (first ? "\n" : ",\n") << "    {\"rule\": " << JsonString(rule.id)
        << ", \"title\": " << JsonString(rule.title)
        << ", \"kind\": " << (rule.hard_fault ? "\"hard fault\"" : "\"convention\"")
        << ", \"status\": \"" << StatusWord(rule.status) << "\", \"trials\": " << rule.trials;
    // The keys trial and reproduce appear for failures alone, and detail is left out of other
    // rules when empty, so a consumer must treat these three as optional.
    if (rule.status == RuleStatus::kFail) {
      out << ", \"trial\": " << JsonString(rule.trial)
          << ", \"detail\": " << JsonString(rule.detail)
          << ", \"reproduce\": " << JsonString(rule.reproduce);
    } else if (!rule.detail.empty()) {
      out << ", \"detail\": " << JsonString(rule.detail);
    }
    out << '}';
    first = false;
  }
  out << "\n  ],\n  \"notes\": [";
  first = true;
  for (const std::string& note : report.notes) {
    out << (first ? "" : ", ") << JsonString(note);
    first = false;
  }
  const int skipped = static_cast<int>(report.rules.size()) - report.failed() - report.passed();
  out << "],\n  \"summary\": {\"status\": \"" << (report.failed() == 0 ? "PASS" : "FAIL")
      << "\", \"passed\": " << report.passed() << ", \"failed\": " << report.failed()
      << ", \"skipped\": " << skipped << ", \"trials\": " << report.trials_run
      << ", \"trials_not_run\": " << report.trials_skipped
      << ", \"milliseconds\": " << report.elapsed.count() << "}\n}\n";
  out.flush();
}

}  // namespace cfxstandin
