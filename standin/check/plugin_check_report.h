// The report of `cfx-run check`, in text or JSON: the rules as judged, the notes and
// the summary.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_check_judging.h"

namespace cfxstandin {

struct CheckReport {
  std::string plugin;
  std::string call;       // the attributes and the query, as given
  std::string reference;  // how the reference call ended
  std::vector<RuleVerdict> rules;
  std::vector<std::string> notes;
  int trials_run = 0;
  int trials_skipped = 0;
  std::chrono::milliseconds elapsed{0};
  int failed() const;
  int passed() const;
};

void PrintTextReport(const CheckReport& report, std::ostream& out);
void PrintJsonReport(const CheckReport& report, std::ostream& out);

}  // namespace cfxstandin
