// `cfx-run check` as an administrator runs it: it passes the bundled plug-ins and a
// sound fixture, and names the rule and the trial that each faulty fixture breaks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace cfxtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The folder lives until RunProgram has returned, and each call gets a new one, so two runs in one
// test share no files there. The arguments follow the word "check", so callers pass neither the
// program nor that word.
ProgramResult RunCheck(const std::vector<std::string>& arguments) {
  const TemporaryFolder folder;
  std::vector<std::string> words = {CFX_RUN_PROGRAM, "check"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProgram(words, folder);
}

const std::string kPrices = std::string(CFX_EXAMPLES_FOLDER) + "/prices.csv";
const std::string kPricesDatabase = std::string(CFX_EXAMPLES_FOLDER) + "/prices.db";

std::vector<std::string> PriceCall(const std::string& plugin) {
  return {"--csv", kPrices, "--debug", plugin, "VARIABLE=stats", "COLUMN=PRICE"};
}

// The JSON report's line for a rule (each rule is one line of it).
std::string RuleLine(const std::string& json, const std::string& rule) {
  // The rule goes into the pattern unescaped, so it must hold no regex metacharacters; the hyphen
  // in "hand-back" is literal here. Stopping at the newline keeps another rule's status or trial
  // out of the result.
  const std::regex line("\\{\"rule\": \"" + rule + "\"[^\n]*");
  std::smatch found;
  // The fallback text holds no status, so the caller's FAIL check fails and its message names the
  // rule that was not found.
  return std::regex_search(json, found, line) ? found.str() : "no line for rule " + rule;
}

TEST(PluginCheckTest, PassesTheBundledPluginsAndASoundOne) {
  for (const char* plugin : {CFX_MOMENTS_PLUGIN, CFX_SPREAD_PLUGIN, CFX_FIXTURE_SOUND}) {
    SCOPED_TRACE(plugin);
    const ProgramResult result = RunCheck(PriceCall(plugin));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr("FAIL")));
    EXPECT_THAT(result.out, HasSubstr("Summary: PASS"));
  }
}

TEST(PluginCheckTest, TakesTheQueryAsPlainCfxRunDoes) {
  const TemporaryFolder folder;
  // The row with NA still counts towards the 3 rows expected below: --null empties its cell but
  // does not drop the row.
  const std::string file = folder.Write("prices.csv", "ITEM;PRICE\nPen;10\nLamp;NA\nBook;30\n");
  const ProgramResult result = RunCheck({"--csv", file, "--delimiter", ";", "--null", "NA",
                                         CFX_MOMENTS_PLUGIN, "VARIABLE=s", "COLUMN=PRICE"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("3 rows from " + file));
  EXPECT_THAT(result.out, HasSubstr("Reference call: completed, 5 variables"));
}

TEST(PluginCheckTest, NamesTheRuleAndTheTrialThatEachFaultBreaks) {
  // The third price in prices.csv is empty, so a call on that file would already meet an empty
  // cell. This query leaves such cells out, and the crash is expected in the hostile:empty-cell
  // trial instead of the reference call.
  const std::vector<std::string> kNoEmptyCell = {
      "--sqlite", kPricesDatabase, "--sql", "SELECT price FROM products WHERE price IS NOT NULL"};
  const struct {
    const char* plugin;
    std::vector<std::string> options;
    const char* rule;
    const char* trial;
    // Matched against the raw JSON, not decoded text, so a quote inside a detail must be written
    // with the backslash that JSON puts before it.
    const char* detail;
  } kCases[] = {
      {CFX_FIXTURE_LEAK_ON_ERROR_PATH, {}, "leak", "server-exception@1", "1 block still allocated"},
      {CFX_FIXTURE_SWALLOW_SERVER_EXCEPTION, {}, "hand-back", "server-exception@1", "swallowed"},
      {CFX_FIXTURE_RETHROW_SERVER_EXCEPTION,
       {},
       "hand-back",
       "server-exception@1",
       "without ReThrowException"},
      {CFX_FIXTURE_CALL_AFTER_FAULT,
       {},
       "after-fault",
       "server-exception@1",
       "called WriteDebug, ReThrowException after the fault"},
      {CFX_FIXTURE_RUNTIME_ERROR_ESCAPES,
       {},
       "escape",
       "bad-alloc@1",
       "std::runtime_error (\\\"out of memory\\\") left the entry"},
      {CFX_FIXTURE_STATIC_RESULT_BUFFER, {}, "threads", "threads", "where the call alone gives"},
      {CFX_FIXTURE_CRASH_ON_EMPTY_CELL, kNoEmptyCell, "crash", "hostile:empty-cell",
       "killed by SIGSEGV"},
      {CFX_FIXTURE_NEVER_RETURNS, {"--timeout", "0.3"}, "hang", "reference", "timed out"},
      {CFX_FIXTURE_ENDS_THE_PROCESS, {}, "crash", "reference", "exited with status 0"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.plugin);
    std::vector<std::string> arguments = test.options;
    // The --sqlite case brings its own query and must not get --csv as well. The empty test comes
    // first because options[0] needs an element. A new case that starts with any other option gets
    // no query from here.
    if (test.options.empty() || test.options[0] == "--timeout") {
      arguments.insert(arguments.end(), {"--csv", kPrices, "--debug"});
    }
    arguments.insert(arguments.end(),
                     {"--format", "json", test.plugin, "VARIABLE=s", "COLUMN=PRICE"});
    const ProgramResult result = RunCheck(arguments);
    EXPECT_EQ(result.status, 8) << result.out << result.err;
    const std::string line = RuleLine(result.out, test.rule);
    EXPECT_THAT(line, HasSubstr("\"status\": \"FAIL\""));
    // The closing quote makes the name exact: server-exception@1 does not match
    // server-exception@10.
    EXPECT_THAT(line, HasSubstr(std::string("\"trial\": \"") + test.trial + "\""));
    EXPECT_THAT(line, HasSubstr(test.detail));
    EXPECT_THAT(line, HasSubstr(std::string("--trial ") + test.trial));
  }
}

TEST(PluginCheckTest, TheReproducingCommandRunsTheFailingTrialAlone) {
  const ProgramResult full = RunCheck(PriceCall(CFX_FIXTURE_LEAK_ON_ERROR_PATH));
  const std::smatch::value_type* command = nullptr;
  std::smatch found;
  // ASSERT_TRUE leaves the test when nothing matches, so found[1] is read only after a match. The
  // group starts after "cfx-run check " because RunCheck adds those words itself.
  ASSERT_TRUE(std::regex_search(full.out, found, std::regex("reproduce: cfx-run check ([^\n]*)")))
      << full.out;
  // The sub-match refers into full.out, so full must stay alive and unchanged until the text is
  // copied.
  command = &found[1];
  // The command's words hold no quotes here: split at blanks.
  std::vector<std::string> words;
  const std::string text = command->str();
  for (std::size_t at = 0; at < text.size();) {
    // For the last word find returns npos, which min cuts to the size. With "--tsv x", the first
    // word ends at 5 and the next starts at 6; its end is 7, so at becomes 8 and the loop stops.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const ProgramResult alone = RunCheck(words);
  EXPECT_EQ(alone.status, 8) << alone.out;
  EXPECT_THAT(alone.out, HasSubstr("FAIL     No leak"));
  EXPECT_THAT(alone.out, HasSubstr("2 trials"));  // the reference call and the trial
}

// These statuses differ from 8, the one for a broken rule, and match those that plain cfx-run
// gives for the same mistakes: 2 for usage, 3 for an unopened file, 6 for a failed load and 7 for
// a missing entry.
TEST(PluginCheckTest, ErrorsBeforeAnyTrialKeepTheRunnersStatuses) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } kCases[] = {
      {{}, 2, "no plug-in given"},
      {{"--timeout", "0", CFX_MOMENTS_PLUGIN}, 2, "--timeout takes a number of seconds"},
      {{"--trial", "nonsense@", CFX_MOMENTS_PLUGIN}, 2, "no trial is called"},
      {{"--tsv", CFX_MOMENTS_PLUGIN}, 2, "--delimiter and --tsv go with --csv"},
      {{"--csv", "/nonexistent.csv", CFX_MOMENTS_PLUGIN}, 3, "/nonexistent.csv"},
      {{"/nonexistent.so"}, 6, "cannot load plug-in /nonexistent.so"},
      {{CFX_LIBRARY_WITHOUT_ENTRY}, 7, "does not export ProcessTagRequest"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.message);
    const ProgramResult result = RunCheck(test.arguments);
    EXPECT_EQ(result.status, test.status) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr(test.message));
  }
}

}  // namespace
}  // namespace cfxtest
