// cfx-run as a user runs it: its output on the example, and the exit status and
// message of every way it can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "temporary_folder.h"

// Each test here starts cfx-run as a separate process and judges it only by its exit status and
// what it wrote to its two output streams. Arguments are written with placeholders such as
// {moments}. The fixture turns these into real paths, creating the malformed CSV inputs on the
// way, then starts the program, waits for it to end and reads back the captured files. Success and
// tag errors have tests of their own, while the other failures are rows of one parameter table
// checked by a single test body. The temporary folder is shared by the inputs and the captured
// output of a test.
extern char** environ;

namespace cfxtest {
namespace {

struct ProgramResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Binary mode keeps line breaks as the program wrote them. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs cfx-run with the arguments, its output and errors going to files in folder.
ProgramResult RunRunner(const std::vector<std::string>& arguments, const TemporaryFolder& folder) {
  std::vector<std::string> words = {CFX_RUN_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The loop variable must be a reference: argv points into the strings of words, so words must
  // stay alive and unchanged until the program has been started.
  for (std::string& word : words) argv.push_back(word.data());
  // The argument array has to end with a null pointer, which is how the new process finds its end.
  argv.push_back(nullptr);

  const std::string out_path = folder.PathOf("stdout");
  const std::string err_path = folder.PathOf("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as standard input, a read ends at once instead of waiting on the terminal of
  // whoever runs the tests.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Truncating matters when a test runs the program twice in one folder: without it, a shorter
  // second output would keep the tail of the first.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and takes argv[0] as a path, without searching
  // PATH. The child gets the environment of the test process.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  ProgramResult result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  int wait_status = 0;
  // The output files are complete only once the child has ended, so the wait has to come before
  // they are read.
  waitpid(pid, &wait_status, 0);
  // A child killed by a signal leaves status at -1, which equals no expected status, so a crash
  // fails the test.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// Arguments may name these files by {placeholder}.
std::vector<std::string> Expand(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& files) {
  std::vector<std::string> expanded;
  // The argument is copied because the replacements below change it.
  for (std::string argument : arguments) {
    for (const auto& [name, path] : files) {
      const std::string placeholder = "{" + name + "}";
      // Each search starts again at the front, so repeated placeholders are all replaced; a path
      // must therefore not contain its own placeholder, or the loop would not end. A name missing
      // from the map stays in the argument as written.
      for (std::size_t at; (at = argument.find(placeholder)) != std::string::npos;) {
        argument.replace(at, placeholder.size(), path);
      }
    }
    expanded.push_back(argument);
  }
  return expanded;
}

class RunnerTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& arguments) {
    // The three malformed files are written on every run, whether or not the arguments name them.
    // For "missing" only a path is made, and no file is created there.
    const std::map<std::string, std::string> files = {
        {"moments", CFX_MOMENTS_PLUGIN},
        {"spread", CFX_SPREAD_PLUGIN},
        {"no-entry", CFX_LIBRARY_WITHOUT_ENTRY},
        {"examples", CFX_EXAMPLES_FOLDER},
        {"ragged", folder_.Write("ragged.csv", "A,B\n1,2\n3\n")},
        {"open-quote", folder_.Write("open-quote.csv", "A,B\n1,\"2\n")},
        {"stray-quote", folder_.Write("stray-quote.csv", "A,B\n1,2\"\n")},
        {"missing", folder_.PathOf("missing.csv")},
    };
    return RunRunner(Expand(arguments, files), folder_);
  }

  TemporaryFolder folder_;
};

TEST_F(RunnerTest, MomentsOnTheCsvExample) {
  const ProgramResult result = Run(
      {"--debug", "--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=stats", "COLUMN=PRICE"});
  // The whole text is compared, so the order of the lines and the dot after whole numbers count
  // too. The skipped row is left out of the figures: 60 / 3 gives the mean 20, and 8.164965809 is
  // the square root of 66.66666667.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "debug: Skipping row 3 because value is empty/NULL.\n"
            "stats.StandardDeviation=8.164965809\n"
            "stats.Variance=66.66666667\n"
            "stats.Mean=20.\n"
            "stats.Sum=60.\n"
            "stats.Count=3.\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(RunnerTest, SpreadOnTheSqliteExample) {
  // The attribute names are in lower case here and must be accepted like the capitals used above.
  // Without --debug, the result is the only line expected.
  const ProgramResult result = Run({"--sqlite", "{examples}/prices.db", "--sql",
                                    "SELECT item, price FROM products ORDER BY id", "{spread}",
                                    "variable=sd", "column=price"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "sd=8.164965809\n");
}

TEST_F(RunnerTest, ReportGoesToStandardError) {
  const ProgramResult result =
      Run({"--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=stats"});
  // Status 1 means that the tag ran and reported an error itself, unlike the statuses from 2 up in
  // the failure table.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error in CFX_Moments Tag\nNo COLUMN attribute specified.\n");
}

TEST_F(RunnerTest, CallWithoutQuery) {
  const ProgramResult result = Run({"{spread}", "VARIABLE=sd", "COLUMN=PRICE"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error in CFX_Spread Tag\nNo QUERY provided.\n");
}

TEST_F(RunnerTest, Help) {
  const ProgramResult result = Run({"--help"});
  EXPECT_EQ(result.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // output begins with the usage line.
  EXPECT_EQ(result.out.rfind("usage: cfx-run", 0), 0u) << result.out;
}

struct FailureCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* message;  // a part of what goes to standard error
};

// Shown in test listings by its name instead of its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<FailureCase> {};

// Each failure has its own exit status and a message saying what is wrong; none
// crashes, and nothing goes to standard output.
TEST_P(RunnerFailureTest, ExitsWithItsStatusAndMessage) {
  const FailureCase& c = GetParam();
  const ProgramResult result = Run(c.arguments);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

// The parameters are built before any fixture exists, so they hold placeholders that Run expands
// later.
const char kExampleCsv[] = "{examples}/prices.csv";
const char kExampleDb[] = "{examples}/prices.db";

// Statuses run by stage: 2 for the command line, 3 for input that cannot be opened, 4 for
// malformed CSV, 5 for SQL, 6 for a plug-in that does not load and 7 for one without the entry
// point. The input cases give no VARIABLE or COLUMN, yet expect 3, 4 or 5 instead of the tag's own
// 1, so the input must be read before the tag checks its attributes.
INSTANTIATE_TEST_SUITE_P(
    Failures, RunnerFailureTest,
    ::testing::Values(
        FailureCase{"NoArguments", {}, 2, "no plug-in given"},
        FailureCase{"UnknownOption", {"--verbose", "{moments}"}, 2, "unknown option --verbose"},
        FailureCase{"OptionWithoutValue", {"{moments}", "--csv"}, 2, "--csv needs a value"},
        FailureCase{"AttributeWithoutValue", {"{moments}", "VARIABLE"}, 2, "NAME=VALUE"},
        FailureCase{"AttributeTwice", {"{moments}", "COLUMN=A", "column=B"}, 2, "given twice"},
        FailureCase{"SqliteWithoutSql", {"--sqlite", kExampleDb, "{moments}"}, 2, "go together"},
        FailureCase{
            "CsvAndSqlite",
            {"--csv", kExampleCsv, "--sqlite", kExampleDb, "--sql", "SELECT 1", "{moments}"},
            2,
            "not both"},
        FailureCase{"MissingCsvFile", {"--csv", "{missing}", "{moments}"}, 3, "cannot open"},
        FailureCase{"MissingDatabase",
                    {"--sqlite", "{missing}", "--sql", "SELECT 1", "{moments}"},
                    3,
                    "cannot open database"},
        FailureCase{"RaggedCsv", {"--csv", "{ragged}", "{moments}"}, 4, "record 3 (line 3) has 1 field"},
        FailureCase{"UnterminatedQuote", {"--csv", "{open-quote}", "{moments}"}, 4, "unterminated"},
        FailureCase{"StrayQuote", {"--csv", "{stray-quote}", "{moments}"}, 4, "malformed CSV"},
        FailureCase{"SqlError",
                    {"--sqlite", kExampleDb, "--sql", "SELECT cost FROM products", "{moments}"},
                    5,
                    "no such column: cost"},
        FailureCase{"SqlThatWrites",
                    {"--sqlite", kExampleDb, "--sql", "DELETE FROM products", "{moments}"},
                    5,
                    "only read-only statements run"},
        FailureCase{"NotALibrary", {"--csv", kExampleCsv, kExampleCsv}, 6, "cannot load plug-in"},
        FailureCase{"LibraryWithoutEntry",
                    {"--csv", kExampleCsv, "{no-entry}"},
                    7,
                    "does not export ProcessTagRequest"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cfxtest
