// `cfx-run check` as an administrator runs it: it passes the bundled plug-ins and a
// sound fixture, and names the rule and the trial that each faulty fixture breaks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace cfxtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The folder lives until the result has been built, so each run gets one of its own and nothing
// left in it carries over to the next run. The arguments follow the program and its check word in
// the order given, which matters because the options go before the plug-in and the tag's
// attributes after it.
ProgramResult RunCheck(const std::vector<std::string>& arguments) {
  const TemporaryFolder folder;
  std::vector<std::string> words = {CFX_RUN_PROGRAM, "check"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProgram(words, folder);
}

// The expected details below rest on this table: four rows, PRICE as column 2 and a sum of 60, so
// a change to the example file changes the texts in the cases.
const std::string kPrices = std::string(CFX_EXAMPLES_FOLDER) + "/prices.csv";
const std::string kPricesDatabase = std::string(CFX_EXAMPLES_FOLDER) + "/prices.db";

// With --debug, the fixture's branch that asks Debug() before it reports an empty cell is run as
// well. The result variable is called stats, which is why the text reports are searched for stats=
// and those of the tests that pass VARIABLE=s for s=.
std::vector<std::string> PriceCall(const std::string& plugin) {
  return {"--csv", kPrices, "--debug", plugin, "VARIABLE=stats", "COLUMN=PRICE"};
}

// The JSON report's line for a rule (each rule is one line of it).
std::string RuleLine(const std::string& json, const std::string& rule) {
  // The match stops at the line's end, so an expectation on it cannot be met by the text of
  // another rule. The rule's name goes into the pattern unescaped: letters and hyphens stand for
  // themselves, but a name with a point or a bracket would need escaping.
  const std::regex line("\\{\"rule\": \"" + rule + "\"[^\n]*");
  std::smatch found;
  // A rule that is missing gives a text that names it, so the expectation that then fails shows
  // what was looked for rather than an empty string.
  return std::regex_search(json, found, line) ? found.str() : "no line for rule " + rule;
}

TEST(PluginCheckTest, PassesTheBundledPluginsAndASoundOne) {
  for (const char* plugin : {CFX_MOMENTS_PLUGIN, CFX_SPREAD_PLUGIN, CFX_FIXTURE_SOUND,
                             CFX_FIXTURE_GUARD_AS_THE_INTERFACE_WRITES_IT}) {
    SCOPED_TRACE(plugin);
    const ProgramResult result = RunCheck(PriceCall(plugin));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The std::string makes this a comparison of the characters; two char pointers would be
    // compared by address. The excepted fixture passes the check but still has a FAIL line, for
    // the cancellation rule.
    if (plugin != std::string(CFX_FIXTURE_GUARD_AS_THE_INTERFACE_WRITES_IT)) {
      EXPECT_THAT(result.out, Not(HasSubstr("FAIL")));
    }
    EXPECT_THAT(result.out, HasSubstr("Summary: PASS"));
    // The status is padded to nine characters: PASS and five blanks, as SKIPPED and two. The
    // blanks are part of the expected text here and in the tests below.
    EXPECT_THAT(result.out, HasSubstr("PASS     No leak"));
    EXPECT_THAT(result.out, HasSubstr("PASS     ProcessTagRequest the only export"));
  }
}

// The cancellation rule is the checker's own, for servers that cancel threads: a guard
// written as the tag interface gives it, with no clause for the unwinding, is shown to
// break it, and fails the check only with --strict.
TEST(PluginCheckTest, TheCancellationRuleFailsTheCheckOnlyWhenStrict) {
  // Built this way, the fixture has no clause for abi::__forced_unwind, so its catch (...) takes
  // the cancellation's unwinding and calls ThrowException where the other builds let it pass on.
  std::vector<std::string> arguments = PriceCall(CFX_FIXTURE_GUARD_AS_THE_INTERFACE_WRITES_IT);
  const ProgramResult lenient = RunCheck(arguments);
  EXPECT_EQ(lenient.status, 0) << lenient.out << lenient.err;
  EXPECT_THAT(lenient.out, HasSubstr("For servers that cancel threads"));
  EXPECT_THAT(lenient.out, HasSubstr("FAIL     Thread cancellation passes through     cancel@1"));
  EXPECT_THAT(lenient.out, HasSubstr("1 failed only for servers that cancel threads"));
  EXPECT_THAT(lenient.out, HasSubstr("Summary: PASS"));
  // Put at the front because the plug-in's path and the attributes end the list.
  arguments.insert(arguments.begin(), "--strict");
  const ProgramResult strict = RunCheck(arguments);
  EXPECT_EQ(strict.status, 8) << strict.out;
  EXPECT_THAT(strict.out, HasSubstr("Summary: FAIL"));
  // The rule that was counted apart in the lenient run is now the one failure in the main count.
  EXPECT_THAT(strict.out, HasSubstr(" passed, 1 failed, "));
}

TEST(PluginCheckTest, TakesTheQueryAsPlainCfxRunDoes) {
  const TemporaryFolder folder;
  // Three data rows below the header. The row whose price is NA still counts as a row, as --null
  // concerns the cell and not the row.
  const std::string file = folder.Write("prices.csv", "ITEM;PRICE\nPen;10\nLamp;NA\nBook;30\n");
  const ProgramResult result = RunCheck({"--csv", file, "--delimiter", ";", "--null", "NA",
                                         CFX_MOMENTS_PLUGIN, "VARIABLE=s", "COLUMN=PRICE"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("3 rows from " + file));
  EXPECT_THAT(result.out, HasSubstr("Reference call: completed, 5 variables"));
}

// Each fixture is checked on its own, and the report's line for the one rule it breaks must give
// the status, the trial that showed it, the detail and, where a trial can be run again, the option
// that does so.
TEST(PluginCheckTest, NamesTheRuleAndTheTrialThatEachFaultBreaks) {
  // The fixture dies at the first empty cell it meets. A query without one lets the reference call
  // succeed, so the crash first shows in the trial on generated data, which is what the case
  // expects.
  const std::vector<std::string> kNoEmptyCell = {
      "--sqlite", kPricesDatabase, "--sql", "SELECT price FROM products WHERE price IS NOT NULL"};
  // Several details follow from the fixture's code. The aligned leak is 5 blocks: one buffer from
  // posix_memalign and four work areas. The off-by-one column is 1 because PRICE is 2. The crash
  // at the 301st call is call 300 of the repeat, as the fixture's counter also takes in the one
  // call made before it.
  const struct {
    const char* plugin;
    std::vector<std::string> options;
    // The rule's key in the JSON report, not its title in the text report. A fixture may stand in
    // two cases when one trial breaks two rules, as the crash on concurrent calls does with
    // threads and crash.
    const char* rule;
    const char* trial;
    // Compared with the raw JSON, so a quote inside a detail is expected with its backslash, as
    // the report escapes it.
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
      {CFX_FIXTURE_CRASH_ON_EMPTY_CELL, kNoEmptyCell, "crash", "again:generated",
       "killed by SIGSEGV"},
      {CFX_FIXTURE_NEVER_RETURNS, {"--timeout", "0.3"}, "hang", "reference", "timed out"},
      {CFX_FIXTURE_ENDS_THE_PROCESS, {}, "crash", "reference", "exited with status 0"},
      {CFX_FIXTURE_FP_MODE_LEFT,
       {},
       "floating-point",
       "server-exception@1",
       "the rounding toward zero where it was to nearest"},
      // Under ThreadSanitizer its own thread starts with the first other one.
      {CFX_FIXTURE_THREAD_LEFT, {}, "thread-left", "reference", "more than before ("},
      {CFX_FIXTURE_ALARM_LEFT, {}, "timers", "server-exception@1", "the alarm (ITIMER_REAL) armed"},
      {CFX_FIXTURE_WRITES_LOG, {}, "files", "reference", "wrote cfx_fixture.log in the working"},
      {CFX_FIXTURE_KEEPS_FILE_OPEN, {}, "files", "reference", "(/dev/urandom) left open"},
      {CFX_FIXTURE_READS_ENVIRONMENT,
       {},
       "environment",
       "reference",
       "read the environment variable CFX_FIXTURE_TRACE"},
      {CFX_FIXTURE_ROW_FROM_ZERO,
       {},
       "contract",
       "reference",
       "GetData(0, 2): row 0 is outside 1 to GetRowCount() = 4"},
      {CFX_FIXTURE_COLUMN_OFF_BY_ONE,
       {},
       "contract",
       "reference",
       "GetData(1, 1): column 1 is not the one GetIndexForString gave (2)"},
      {CFX_FIXTURE_ATTRIBUTE_UNASKED,
       {},
       "contract",
       "reference",
       "GetAttribute(\\\"COLUMN\\\") before AttributeExists said it is there"},
      {CFX_FIXTURE_KEEPS_REQUEST_POINTER,
       {},
       "contract",
       "again",
       "Debug on the server objects of a call that had ended"},
      {CFX_FIXTURE_KEEPS_QUERY_POINTER,
       {},
       "state",
       "same-objects",
       "the second call: s=68261427.768 where the reference call gives s=60.000"},
      {CFX_FIXTURE_SECOND_EXPORT,
       {},
       "exports",
       "the library's file",
       "it also exports FixtureTagVersion"},
      {CFX_FIXTURE_SHARED_BUFFER_FOR_LONG_CELLS,
       {},
       "threads",
       "threads:generated",
       "where the call alone gives"},
      {CFX_FIXTURE_LEAK_ABOVE_1000_ROWS, {}, "leak", "again:generated", "2 blocks still allocated"},
      {CFX_FIXTURE_LEAK_EVERY_100TH_CALL, {}, "leak", "repeat", "10 blocks still allocated"},
      {CFX_FIXTURE_CRASH_AT_301ST_CALL,
       {},
       "crash",
       "repeat",
       "killed by SIGSEGV in call 300 of the repeat"},
      {CFX_FIXTURE_MALLOC_LEAK_ON_ERROR_PATH,
       {},
       "leak",
       "server-exception@1",
       "1 block from malloc, calloc or realloc still allocated"},
      {CFX_FIXTURE_ALIGNED_LEAK_ON_ERROR_PATH,
       {},
       "leak",
       "server-exception@1",
       "5 blocks from aligned_alloc, posix_memalign, memalign, valloc or pvalloc still allocated"},
      {CFX_FIXTURE_SIGNAL_RESTORED_BY_SIGNAL,
       {},
       "timers",
       "reference",
       "the flags of SIGPIPE's disposition changed (SA_RESTART where they were none)"},
      {CFX_FIXTURE_READS_ENVIRON_DIRECTLY,
       {},
       "environment",
       "environment",
       "under a changed environment, s=60"},
      {CFX_FIXTURE_CRASH_ON_CONCURRENT_CALLS, {}, "threads", "threads", "the trial crashed"},
      {CFX_FIXTURE_CRASH_ON_CONCURRENT_CALLS, {}, "crash", "threads", "killed by SIGSEGV"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.plugin);
    std::vector<std::string> arguments = test.options;
    // These cases bring no query of their own and get the price table; kNoEmptyCell starts with
    // --sqlite and must not get a second source. Only the first option is looked at, so a new case
    // that starts with some other option and has no query must be added to this condition. The
    // test for empty comes first because it guards options[0].
    if (test.options.empty() || test.options[0] == "--timeout") {
      arguments.insert(arguments.end(), {"--csv", kPrices, "--debug"});
    }
    arguments.insert(arguments.end(),
                     {"--format", "json", test.plugin, "VARIABLE=s", "COLUMN=PRICE"});
    const ProgramResult result = RunCheck(arguments);
    // In such a build the report says that it does not count these blocks, so the two fixtures
    // that leak only through the C runtime cannot be caught. Leaks from new are still expected to
    // be found.
    if (result.out.find("blocks from malloc, calloc and realloc are not counted") !=
            std::string::npos &&
        (test.plugin == std::string(CFX_FIXTURE_MALLOC_LEAK_ON_ERROR_PATH) ||
         test.plugin == std::string(CFX_FIXTURE_ALIGNED_LEAK_ON_ERROR_PATH))) {
      continue;  // a sanitizer's build, whose allocator is the sanitizer's
    }
    EXPECT_EQ(result.status, 8) << result.out << result.err;
    const std::string line = RuleLine(result.out, test.rule);
    EXPECT_THAT(line, HasSubstr("\"status\": \"FAIL\""));
    // The closing quote is part of the match: without it, again would also be met by
    // again:generated, and threads by threads:generated.
    EXPECT_THAT(line, HasSubstr(std::string("\"trial\": \"") + test.trial + "\""));
    // ThreadSanitizer ends a racing trial itself, which the threads rule names.
    const bool race_seen = test.rule == std::string("threads") &&
                           line.find("ThreadSanitizer: reported") != std::string::npos;
    // A trial ended by ThreadSanitizer never gets as far as comparing results, so the detail
    // cannot be there. The rule, its status and its trial have been checked all the same.
    if (!race_seen) {
      EXPECT_THAT(line, HasSubstr(test.detail));
    }
    // For exports the trial field reads "the library's file", which is no trial that could be run
    // again, so no --trial option is expected.
    if (test.rule != std::string("exports")) {
      EXPECT_THAT(line, HasSubstr(std::string("--trial ") + test.trial));
    }
  }
}

// The repeat trial stops at its time budget, and the report says how far it came.
TEST(PluginCheckTest, TheRepeatTrialKeepsToItsBudgetAndSaysSo) {
  std::vector<std::string> arguments = PriceCall(CFX_FIXTURE_SOUND);
  // A million calls are far more than 0.2 seconds allow, so it is the budget that ends the trial
  // and not the count. Being cut short is no failure: the status stays 0.
  arguments.insert(arguments.begin(), {"--repeat", "1000000", "--repeat-seconds", "0.2"});
  const ProgramResult result = RunCheck(arguments);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The number of calls reached depends on the machine, so any number is accepted; the requested
  // count and the budget must appear as given.
  EXPECT_TRUE(std::regex_search(
      result.out, std::regex("repeat: [0-9]+ calls in one process, of 1000000: the 0\\.2 s budget "
                             "was spent \\(--repeat-seconds\\)")))
      << result.out;
}

// Under a comma-decimal LC_NUMERIC set before the call, a plug-in must give what it
// gives in the C locale; the tests bring a locale of their own, found through LOCPATH.
TEST(PluginCheckTest, TheLocaleTrialRunsUnderACommaDecimalLocale) {
  ASSERT_EQ(::setenv("LOCPATH", CFX_TEST_LOCALES, 1), 0);
  // Both runs are made before LOCPATH is removed, with no assertion in between, so a failing
  // expectation cannot leave the variable set for later tests.
  const ProgramResult sound = RunCheck(PriceCall(CFX_FIXTURE_SOUND));
  const ProgramResult faulty = RunCheck(PriceCall(CFX_FIXTURE_LOCALE_DECIMAL));
  ::unsetenv("LOCPATH");
  // The sound fixture's report tells whether a locale was found. Without one the trial never ran,
  // and the faulty fixture's result would say nothing.
  if (sound.out.find("SKIPPED  Same result in a comma-decimal locale") != std::string::npos) {
    EXPECT_THAT(sound.out, HasSubstr("no comma-decimal locale is installed"));
    GTEST_SKIP() << "no comma-decimal locale on this machine, and none built for the tests";
  }
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_THAT(sound.out, HasSubstr("PASS     Same result in a comma-decimal locale"));
  EXPECT_EQ(faulty.status, 8) << faulty.out;
  EXPECT_THAT(faulty.out, HasSubstr("locale: under LC_NUMERIC="));
  // This is sixty with three decimals, not sixty thousand: WriteNumber turns 60 into 60000
  // thousandths and puts the point before the last three digits. The faulty fixture takes that
  // point from localeconv().
  EXPECT_THAT(faulty.out, HasSubstr("stats=60,000 where the reference call gives stats=60.000"));
}

// The environment trial changes what the environment names, whichever it names: a
// plug-in that reads the locale's variables from environ itself gives another result.
// (The tests' own de_DE.UTF-8, through LOCPATH, is the comma-decimal locale found.)
TEST(PluginCheckTest, TheEnvironmentTrialMovesAPluginThatReadsItPastGetenv) {
  ASSERT_EQ(::setenv("LOCPATH", CFX_TEST_LOCALES, 1), 0);
  const char* const before = std::getenv("LC_ALL");
  // Copied at once, since a later setenv may invalidate what getenv returned. The pointer itself
  // is used afterwards only to tell whether the variable was set.
  const std::string kept = before != nullptr ? before : "";
  // The two cases are mirror images. The fixture looks at LC_ALL first and takes a comma for a
  // value starting with "de", so under C the reference call writes a point and the trial a comma,
  // and under de_DE.UTF-8 the reverse.
  const struct {
    const char* lc_all;
    const char* detail;
  } kCases[] = {
      {"C", "under a changed environment, s=60,000 where the reference call gives s=60.000"},
      {"de_DE.UTF-8",
       "under a changed environment, s=60.000 where the reference call gives s=60,000"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.lc_all);
    ASSERT_EQ(::setenv("LC_ALL", test.lc_all, 1), 0);
    const ProgramResult faulty =
        RunCheck({"--csv", kPrices, "--format", "json", CFX_FIXTURE_READS_ENVIRON_DIRECTLY,
                  "VARIABLE=s", "COLUMN=PRICE"});
    // The sound fixture has a fixed point, so it must pass under the same LC_ALL: the changed
    // environment alone must not fail a plug-in.
    const ProgramResult sound = RunCheck(PriceCall(CFX_FIXTURE_SOUND));
    EXPECT_EQ(faulty.status, 8) << faulty.out << faulty.err;
    const std::string line = RuleLine(faulty.out, "environment");
    EXPECT_THAT(line, HasSubstr("\"trial\": \"environment\""));
    EXPECT_THAT(line, HasSubstr(test.detail));
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
  }
  // A variable that was not set is removed again, as setting it to an empty string would not be
  // the same state.
  if (before != nullptr) {
    ::setenv("LC_ALL", kept.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  ::unsetenv("LOCPATH");
}

TEST(PluginCheckTest, TheReproducingCommandRunsTheFailingTrialAlone) {
  const ProgramResult full = RunCheck(PriceCall(CFX_FIXTURE_LEAK_ON_ERROR_PATH));
  const std::smatch::value_type* command = nullptr;
  std::smatch found;
  // Only the words after "check" are captured, because RunCheck puts the program and that word in
  // front itself. The match refers into full.out, which has to outlive it.
  ASSERT_TRUE(std::regex_search(full.out, found, std::regex("reproduce: cfx-run check ([^\n]*)")))
      << full.out;
  command = &found[1];
  // The command's words hold no quotes here: split at blanks.
  std::vector<std::string> words;
  const std::string text = command->str();
  // The last word has no blank after it: find gives npos, which min cuts to the text's size, and
  // the next start lies past the end. For "--trial x", of size 9, the words end at 7 and 9, and
  // the loop stops at 10.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const ProgramResult alone = RunCheck(words);
  EXPECT_EQ(alone.status, 8) << alone.out;
  EXPECT_THAT(alone.out, HasSubstr("FAIL     No leak"));
  EXPECT_THAT(alone.out, HasSubstr("2 trials"));  // the reference call and the trial
}

// The statuses tell the stages apart: 2 for the command line, 3 for the query's data, 6 for a
// library that does not load and 7 for one without the entry. A check that ran and found a broken
// rule gives 8. These messages are expected on the error stream, not in the report.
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

// The check's output with what depends on the machine and the paths made alike: the
// threads (the cores), the time, and the paths as the documents give them.
std::string Comparable(std::string text, const std::string& plugin, const std::string& csv) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{plugin,
                                                                     "/usr/lib/cfx-statistics/"
                                                                     "CFX_Moments.so"},
                                 std::pair<std::string, std::string>{csv, "prices.csv"}}) {
    // Each search starts again from the beginning, so the loop ends only if the replacement does
    // not contain the text it replaces. That holds for the price file, whose path has a folder in
    // front of "prices.csv"; the bare file name passed as csv would loop for ever.
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) {
      text.replace(at, from.size(), to);
    }
  }
  // A report with "8 threads x" and one with "16 threads x" both become "T threads x". The
  // readme's text goes through the same replacements as the output, so either may hold real
  // numbers.
  text = std::regex_replace(text, std::regex("[0-9]+ threads x"), "T threads x");
  return std::regex_replace(text, std::regex("in [0-9.]+ s"), "in S s");
}

// The README's example of the check's report, and the manual page's count of rules
// passed, are what this build prints for them.
TEST(PluginCheckTest, TheDocumentsShowWhatTheCheckPrints) {
  if (CFX_SANITIZED_BUILD) GTEST_SKIP() << "the documents show a build without a sanitizer";
  ASSERT_EQ(::setenv("LOCPATH", CFX_TEST_LOCALES, 1), 0);
  const ProgramResult result = RunCheck(PriceCall(CFX_MOMENTS_PLUGIN));
  ::unsetenv("LOCPATH");
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // Without the locale the report has a skipped rule where the readme shows a passed one, and the
  // count of rules passed would differ too.
  if (result.out.find("SKIPPED  Same result in a comma-decimal locale") != std::string::npos) {
    GTEST_SKIP() << "the documents show a machine with a comma-decimal locale";
  }
  const std::string readme = ReadFile(CFX_README);
  // This sentence picks out the example among the readme's code blocks, so rewording it there
  // means changing it here.
  const std::size_t lead = readme.find("prints (the counts of trials and threads depend");
  ASSERT_NE(lead, std::string::npos);
  const std::size_t open = readme.find("```\n", lead);
  const std::size_t close = readme.find("```\n", open + 4);
  ASSERT_NE(close, std::string::npos);
  // The 4 is the length of the opening fence, three backquotes and the line's end. With the fences
  // at 100 and 250 the text starts at 104 and has 146 characters, its last line end included, as
  // the program's output has.
  const std::string shown = readme.substr(open + 4, close - open - 4);
  EXPECT_EQ(Comparable(shown, CFX_MOMENTS_PLUGIN, kPrices),
            Comparable(result.out, CFX_MOMENTS_PLUGIN, kPrices));

  std::smatch passed;
  ASSERT_TRUE(std::regex_search(result.out, passed, std::regex("Summary: PASS, ([0-9]+) passed")));
  // The count is taken from this run, so adding or removing a rule fails here until the manual
  // page is brought up to date.
  EXPECT_THAT(ReadFile(CFX_MANUAL_PAGE), HasSubstr(passed[1].str() + " rules passed"));
}

}  // namespace
}  // namespace cfxtest
