// cfx-run as a user runs it: its output on the example, and the exit status and
// message of every way it can fail.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace cfxtest {
namespace {

// Runs cfx-run with the arguments, its output and errors going to files in folder, its
// input from the file input (none when empty).
ProgramResult RunRunner(const std::vector<std::string>& arguments, const TemporaryFolder& folder,
                        const std::string& input = std::string(),
                        const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> words = launcher;
  // The program's words: under a cross build, its emulator and then cfx-run.
  words.insert(words.end(), {CFX_RUN_PROGRAM});
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProgram(words, folder, input);
}

// Arguments may name these files by {placeholder}.
std::vector<std::string> Expand(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& files) {
  std::vector<std::string> expanded;
  for (std::string argument : arguments) {
    for (const auto& [name, path] : files) {
      const std::string placeholder = "{" + name + "}";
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
    const std::map<std::string, std::string> files = {
        {"moments", CFX_MOMENTS_PLUGIN},
        {"spread", CFX_SPREAD_PLUGIN},
        {"no-entry", CFX_LIBRARY_WITHOUT_ENTRY},
        {"examples", CFX_EXAMPLES_FOLDER},
        {"ragged", folder_.Write("ragged.csv", "A,B\n1,2\n3\n")},
        {"open-quote", folder_.Write("open-quote.csv", "A,B\n1,\"2\n")},
        {"stray-quote", folder_.Write("stray-quote.csv", "A,B\n1,2\"\n")},
        {"missing", folder_.PathOf("missing.csv")},
        {"misbehaving", CFX_MISBEHAVING_PLUGIN},
        {"folder", folder_.PathOf(".")},
        {"nul", folder_.Write("nul.csv", std::string("A\n1\0"
                                                     "9\n",
                                                     6))},
        // What real data sets hold: NA markers, names that differ only by case, a
        // name with a leading blank, semicolons, and a REAL column stored to 17 digits.
        {"na", folder_.Write("na.csv", "id,v_1,V_1\n1,NA,3\n2,5,4\n3,NA,\n4,7,\n5,  ,1\n")},
        {"blank-name", folder_.Write("blank-name.csv", "id, predict\n1,2\n")},
        {"semicolons", folder_.Write("semicolons.csv", "a;b\n1;2\n3;4\n")},
        {"tabs", folder_.Write("tabs.csv", "a\tb\n1,5\t2\n3\t4\n")},
        // As spreadsheets export them: a line naming the delimiter, or no header at all.
        {"sep-line", folder_.Write("sep-line.csv", "sep=;\r\na;b\r\n1;2\r\n3;4\r\n")},
        {"no-header", folder_.Write("no-header.csv", "1,10\n2,20\n3,30\n")},
        {"digits17",
         folder_.Write("digits17.csv", "x\n1\n1.0000000000000002\n1.0000000000000004\n")},
        {"digits17-db", Database("digits17.db",
                                 "CREATE TABLE t (x REAL);"
                                 "INSERT INTO t VALUES (1), (1.0000000000000002),"
                                 " (1.0000000000000004);")},
        {"infinities-db", Database("infinities.db",
                                   "CREATE TABLE t (x REAL);"
                                   "INSERT INTO t VALUES (9e999), (-9e999), (5);")},
    };
    return RunRunner(Expand(arguments, files), folder_, input_);
  }

  // A database made by the statements, in the folder.
  std::string Database(const std::string& name, const char* statements) {
    const std::string path = folder_.PathOf(name);
    std::remove(path.c_str());
    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, statements, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);
    return path;
  }

  TemporaryFolder folder_;
  std::string input_;  // the file that standard input reads, if any
};

TEST_F(RunnerTest, MomentsOnTheCsvExample) {
  const ProgramResult result = Run(
      {"--debug", "--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=stats", "COLUMN=PRICE"});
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
  const ProgramResult result = Run({"--sqlite", "{examples}/prices.db", "--sql",
                                    "SELECT item, price FROM products ORDER BY id", "{spread}",
                                    "variable=sd", "column=price"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "sd=8.164965809\n");
}

TEST_F(RunnerTest, ReportGoesToStandardError) {
  const ProgramResult result =
      Run({"--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=stats"});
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
  EXPECT_EQ(result.out.rfind("usage: cfx-run", 0), 0u) << result.out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CFX_TEST_SANITIZED 1
#endif
#endif

// A query that does not fit in memory is a load error of its own, naming the file,
// before any plug-in is loaded: here a file whose size, 4 GiB of holes after its
// header, is more than the address space that prlimit leaves the runner.
TEST_F(RunnerTest, QueryThatDoesNotFitInMemory) {
#ifdef CFX_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
#endif
  const std::string path = folder_.Write("huge.csv", "A\n1\n");
  std::filesystem::resize_file(path, std::uintmax_t{4} << 30);
  const ProgramResult result = RunRunner({"--csv", path, "no-such-plugin.so", "COLUMN=A"}, folder_,
                                         std::string(), {"/usr/bin/prlimit", "--as=1000000000"});
  EXPECT_EQ(result.status, 9) << result.err;
  EXPECT_EQ(result.err,
            "cfx-run: " + path + ": not enough memory to hold the query (after 0 rows)\n");
}

TEST_F(RunnerTest, HelpAndVersion) {
  EXPECT_EQ(Run({"-h"}).out, Run({"--help"}).out);
  const ProgramResult result = Run({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "cfx-run " CFX_PROJECT_VERSION "\n");
}

// A query read from SQLite hands the tag the same numbers as the CSV file that
// holds them to 17 digits: REAL values lose nothing on the way.
TEST_F(RunnerTest, SqliteRealsReachTheTagAsTheCsvTextsDo) {
  const ProgramResult csv = Run({"--csv", "{digits17}", "{moments}", "VARIABLE=s", "COLUMN=x"});
  const ProgramResult sqlite = Run({"--sqlite", "{digits17-db}", "--sql", "SELECT x FROM t",
                                    "{moments}", "VARIABLE=s", "COLUMN=x"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(sqlite.status, 0);
  EXPECT_EQ(sqlite.out, csv.out);
  EXPECT_NE(csv.out.find("s.Variance=3.286920438e-032\n"), std::string::npos) << csv.out;
}

struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
  bool err_is_part = false;  // err need only appear in standard error
  const char* input = "";    // the file that standard input reads, by placeholder
};

// Shown in test listings by its name instead of its bytes.
void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

class RunnerOutputTest : public RunnerTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(RunnerOutputTest, PrintsWhatItShould) {
  const OutputCase& c = GetParam();
  if (*c.input != '\0') input_ = Expand({c.input}, {{"examples", CFX_EXAMPLES_FOLDER}})[0];
  const ProgramResult result = Run(c.arguments);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.out, c.out);
  if (c.err_is_part) {
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  } else {
    EXPECT_EQ(result.err, c.err);
  }
}

const char kPriceMoments[] =
    "stats.StandardDeviation=8.164965809\n"
    "stats.Variance=66.66666667\n"
    "stats.Mean=20.\n"
    "stats.Sum=60.\n"
    "stats.Count=3.\n";
const std::string kPriceDebugAndMoments =
    std::string("debug: Skipping row 3 because value is empty/NULL.\n") + kPriceMoments;

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerOutputTest,
    ::testing::Values(
        // v_1 is the first match of V_1; its NA markers and a blank cell read as 0.
        OutputCase{"NaMarkersAndNamesDifferingByCase",
                   {"--csv", "{na}", "{moments}", "VARIABLE=s", "COLUMN=V_1"},
                   0,
                   "s.StandardDeviation=3.006659276\ns.Variance=9.04\ns.Mean=2.4\ns.Sum=12.\n"
                   "s.Count=5.\n",
                   "cfx-run: note: COLUMN=V_1 matches several columns without regard to case; "
                   "the first, 'v_1' (column 2), is read; also matching: 'V_1' (column 3)\n"
                   "cfx-run: note: 3 of the 5 non-empty cells of column 'v_1' (column 2) hold "
                   "no number and were read as 0: row 1 'NA', row 3 'NA', row 5 '  '; --null "
                   "TEXT hands such cells to the tag as empty\n"},
        OutputCase{"NullTextsAreEmptyCells",
                   {"--quiet", "--null", "NA", "--null=  ", "--csv", "{na}", "{moments}",
                    "VARIABLE=s", "COLUMN=v_1"},
                   0,
                   "s.StandardDeviation=1.\ns.Variance=1.\ns.Mean=6.\ns.Sum=12.\ns.Count=2.\n",
                   ""},
        OutputCase{"LeadingBlankInAColumnName",
                   {"--csv", "{blank-name}", "{spread}", "VARIABLE=sd", "COLUMN=predict"},
                   1,
                   "",
                   "Error in CFX_Spread Tag\n"
                   "The COLUMN attribute does not match up to a column in the query.\n"
                   "cfx-run: note: COLUMN=predict matches no column; the query's columns are "
                   "'id', ' predict'; ' predict' (column 2) differs from 'predict' only by "
                   "blanks\n"},
        OutputCase{"SemicolonsWithoutTheDelimiter",
                   {"--csv", "{semicolons}", "{spread}", "VARIABLE=sd", "COLUMN=b"},
                   1,
                   "",
                   "cfx-run: note: COLUMN=b matches no column; the query's columns are 'a;b'\n",
                   true},
        OutputCase{
            "SemicolonDelimiter",
            {"--delimiter=;", "--csv", "{semicolons}", "{spread}", "VARIABLE=sd", "COLUMN=b"},
            0,
            "sd=1.\n",
            ""},
        OutputCase{"SkippedSepLine",
                   {"--skip-lines=1", "--delimiter=;", "--csv", "{sep-line}", "{spread}",
                    "VARIABLE=sd", "COLUMN=b"},
                   0,
                   "sd=1.\n",
                   ""},
        OutputCase{"NoHeaderColumnsByNumberName",
                   {"--no-header", "--csv", "{no-header}", "{spread}", "VARIABLE=sd", "COLUMN=2"},
                   0,
                   "sd=8.164965809\n",
                   ""},
        OutputCase{"TabDelimiter",
                   {"--tsv", "--csv", "{tabs}", "{spread}", "VARIABLE=sd", "COLUMN=b"},
                   0,
                   "sd=1.\n",
                   ""},
        OutputCase{"StandardInput",
                   {"--debug", "--csv", "-", "{moments}", "VARIABLE=stats", "COLUMN=PRICE"},
                   0,
                   kPriceDebugAndMoments,
                   "",
                   false,
                   "{examples}/prices.csv"},
        OutputCase{"OptionsEndAtDoubleDash",
                   {"--csv={examples}/prices.csv", "--", "{spread}", "VARIABLE=sd", "COLUMN=PRICE"},
                   0,
                   "sd=8.164965809\n",
                   ""},
        // SQLite's infinities arrive as "Inf" and "-Inf", which hold no number.
        OutputCase{"SqliteInfinities",
                   {"--sqlite", "{infinities-db}", "--sql", "SELECT x FROM t", "{moments}",
                    "VARIABLE=s", "COLUMN=x"},
                   0,
                   "s.StandardDeviation=2.357022604\ns.Variance=5.555555556\ns.Mean=1.666666667\n"
                   "s.Sum=5.\ns.Count=3.\n",
                   "cfx-run: note: 2 of the 3 non-empty cells of column 'x' (column 1) hold no "
                   "number and were read as 0: row 1 'Inf', row 2 '-Inf'; --null TEXT hands "
                   "such cells to the tag as empty\n"},
        // Texts that would make NAME=VALUE ambiguous are quoted; the tag gets them as given.
        OutputCase{
            "QuotedTextOutput",
            {"--csv", "{examples}/prices.csv", "{spread}", "VARIABLE=a\nb=c\\", "COLUMN=PRICE"},
            0,
            "\"a\\nb=c\\\\\"=8.164965809\n",
            ""},
        OutputCase{"Json",
                   {"--format=json", "--debug", "--csv", "{examples}/prices.csv", "{spread}",
                    "VARIABLE=sd\xff\xc3\xa9\"\t", "COLUMN=PRICE"},
                   0,
                   "{\"variables\": [{\"name\": \"sd\\u00ff\xc3\xa9\\\"\\t\", \"value\": "
                   "\"8.164965809\"}], \"debug\": [\"Skipping row 3 because value is "
                   "empty/NULL.\"], \"report\": null}\n",
                   ""},
        OutputCase{
            "JsonReport",
            {"--format", "json", "--csv", "{examples}/prices.csv", "{spread}", "COLUMN=PRICE"},
            1,
            "{\"variables\": [], \"debug\": [], \"report\": {\"title\": \"Error in "
            "CFX_Spread Tag\", \"diagnostic\": \"No VARIABLE attribute specified.\"}}\n",
            ""},
        OutputCase{"NoVariableSet",
                   {"{misbehaving}", "MODE=nothing"},
                   0,
                   "",
                   "cfx-run: note: the plug-in set no variable\n"},
        OutputCase{"QuietSilencesNotes", {"--quiet", "{misbehaving}", "MODE=nothing"}, 0, "", ""},
        OutputCase{"IsolatedCallPrintsTheSame",
                   {"--isolate", "--debug", "--csv", "{examples}/prices.csv", "{moments}",
                    "VARIABLE=stats", "COLUMN=PRICE"},
                   0,
                   kPriceDebugAndMoments,
                   ""},
        OutputCase{"IsolatedReport",
                   {"--isolate", "--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=stats"},
                   1,
                   "",
                   "Error in CFX_Moments Tag\nNo COLUMN attribute specified.\n"},
        // What the plug-in set before it crashed is kept.
        OutputCase{"IsolatedCrash",
                   {"--isolate", "{misbehaving}", "MODE=crash"},
                   10,
                   "before=crash\n",
                   "cfx-run: the plug-in's call did not return: its process killed by SIGSEGV; "
                   "the last server call it made: GetQuery, server call 4 of the call\n"},
        OutputCase{"IsolatedExit",
                   {"--isolate", "{misbehaving}", "MODE=exit"},
                   10,
                   "before=exit\n",
                   "cfx-run: the plug-in's call did not return: its process exited with status "
                   "3; the last server call it made: GetQuery, server call 4 of the call\n"},
        OutputCase{"Timeout",
                   {"--timeout", "0.2", "{misbehaving}", "MODE=hang"},
                   11,
                   "before=hang\n",
                   " and was stopped; the last server call it made: GetQuery, server call 4 of "
                   "the call\n",
                   true}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

struct FailureCase {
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

const char kExampleCsv[] = "{examples}/prices.csv";
const char kExampleDb[] = "{examples}/prices.db";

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
        FailureCase{
            "RaggedCsv", {"--csv", "{ragged}", "{moments}"}, 4, "record 3 (line 3) has 1 field"},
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
        FailureCase{"ShortOption", {"-x", "{moments}"}, 2, "unknown option -x"},
        FailureCase{"FlagWithValue", {"--debug=yes", "{moments}"}, 2, "--debug takes no value"},
        FailureCase{"LongDelimiter",
                    {"--delimiter", "ab", "--csv", kExampleCsv, "{moments}"},
                    2,
                    "one byte"},
        FailureCase{"DelimiterWithoutCsv", {"--tsv", "{moments}"}, 2, "go with --csv"},
        FailureCase{"UnknownFormat", {"--format", "xml", "{moments}"}, 2, "text or json"},
        FailureCase{"ZeroTimeout", {"--timeout=0", "{moments}"}, 2, "above 0"},
        FailureCase{"CsvFolder", {"--csv", "{folder}", "{moments}"}, 3, "Is a directory"},
        FailureCase{"NulByteInCsv",
                    {"--csv", "{nul}", "{moments}"},
                    4,
                    "a NUL byte in field 1 of record 2 (line 2)"},
        // Refused at the first NUL: a device of endless NULs ends at once.
        FailureCase{"EndlessNulBytes",
                    {"--csv", "/dev/zero", "{moments}"},
                    4,
                    "/dev/zero: malformed CSV: a NUL byte in field 1 of record 1 (line 1)"},
        FailureCase{"SkipLinesNotANumber",
                    {"--csv", "{no-header}", "--skip-lines", "one", "{moments}"},
                    2,
                    "--skip-lines needs a whole number, not 'one'"},
        FailureCase{"NoHeaderWithoutCsv", {"--no-header", "{moments}"}, 2, "go with --csv"},
        FailureCase{"InMemoryDatabase",
                    {"--sqlite", ":memory:", "--sql", "SELECT 1", "{moments}"},
                    3,
                    "not an in-memory one"},
        FailureCase{"DatabaseFolder",
                    {"--sqlite", "{folder}", "--sql", "SELECT 1", "{moments}"},
                    3,
                    "Is a directory"},
        FailureCase{
            "VacuumInto",
            {"--sqlite", kExampleDb, "--sql", "VACUUM INTO '{folder}/copy.db'", "{moments}"},
            5,
            "only read-only statements run"},
        FailureCase{"NotALibrary", {"--csv", kExampleCsv, kExampleCsv}, 6, "cannot load plug-in"},
        // A name without a slash is a file in the current folder, never one on the
        // library path.
        FailureCase{"BareNameIsInTheCurrentFolder",
                    {"--csv", kExampleCsv, "CFX_Moments.so"},
                    6,
                    "./CFX_Moments.so"},
        FailureCase{"LibraryWithoutEntry",
                    {"--csv", kExampleCsv, "{no-entry}"},
                    7,
                    "does not export ProcessTagRequest"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cfxtest
