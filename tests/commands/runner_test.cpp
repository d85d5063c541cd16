// cfx-run as a user runs it: its output on the example, and the exit status and
// message of every way it can fail.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace cfxtest {
namespace {

// Runs cfx-run with the arguments, its output and errors going to files in folder, its
// input from the file input (none when empty).
ProgramResult RunRunner(const std::vector<std::string>& arguments, const TemporaryFolder& folder,
                        const std::string& input = std::string(),
                        const std::vector<std::string>& launcher = {},
                        StandardOutput output = StandardOutput::kFile,
                        const std::function<void(pid_t)>& meanwhile = {}) {
  std::vector<std::string> words = launcher;
  // The program's words: under a cross build, its emulator and then cfx-run.
  words.insert(words.end(), {CFX_RUN_PROGRAM});
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProgram(words, folder, input, output, meanwhile);
}

// The header of a 64-bit shared library for the machine, and nothing after it: all
// that a loader reads before it turns a library of another machine away.
std::string ElfHeaderFor(std::uint16_t machine) {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = machine;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof header;
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

// A header of count columns of that name.
std::string RepeatedHeader(const std::string& name, int count) {
  std::string header = name;
  for (int i = 2; i <= count; ++i) header += "," + name;
  return header;
}

// A header of columns c1 to cN.
std::string WideHeader(int columns) {
  std::string header;
  for (int i = 1; i <= columns; ++i) header += (i > 1 ? ",c" : "c") + std::to_string(i);
  return header;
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
    files_ = {
        {"moments", CFX_MOMENTS_PLUGIN},
        {"spread", CFX_SPREAD_PLUGIN},
        {"no-entry", CFX_LIBRARY_WITHOUT_ENTRY},
        {"examples", CFX_EXAMPLES_FOLDER},
        {"ragged", folder_.Write("ragged.csv", "A,B\n1,2\n3\n")},
        {"open-quote", folder_.Write("open-quote.csv", "A,B\n1,\"2\n")},
        {"stray-quote", folder_.Write("stray-quote.csv", "A,B\n1,2\"\n")},
        {"missing", folder_.PathOf("missing.csv")},
        {"misbehaving", CFX_MISBEHAVING_PLUGIN},
        {"data-entry", CFX_DATA_NAMED_LIKE_THE_ENTRY},
        {"crash-at-load", CFX_CRASH_AT_LOAD},
        {"exit-at-load", CFX_EXIT_AT_LOAD},
        {"hang-at-load", CFX_HANG_AT_LOAD},
        {"arm64", folder_.Write("arm64.so", ElfHeaderFor(EM_AARCH64))},
        {"folder", folder_.PathOf(".")},
        {"nul", folder_.Write("nul.csv", std::string("A\n1\0"
                                                     "9\n",
                                                     6))},
        // What real data sets hold: NA markers, names that differ only by case, a
        // name with a leading blank, semicolons, and a REAL column stored to 17 digits.
        {"na", folder_.Write("na.csv", "id,v_1,V_1\n1,NA,3\n2,5,4\n3,NA,\n4,7,\n5,  ,1\n")},
        {"blank-name", folder_.Write("blank-name.csv", "id, predict\n1,2\n")},
        {"two", folder_.Write("two.csv", "a,b\n1,10\n2,20\n3,30\n")},
        {"same-names", folder_.Write("same-names.csv", RepeatedHeader("a", 25) + "\n" +
                                                           std::string(24, ',') + "1\n")},
        // Names that look like a name typed but are not: a no-break space, a zero-width
        // space, a second byte-order mark, a Latin-1 byte.
        {"invisible-names", folder_.Write("invisible-names.csv",
                                          "\xc2\xa0price,pri\xe2\x80\x8b"
                                          "ce,\xef\xbb\xbfprice,pr\xe9is\n1,2,3,4\n")},
        {"wide", folder_.Write("wide.csv", WideHeader(30) + "\n" + std::string(29, ',') + "1\n")},
        // Cells whose number ends before the text does: a thousands separator, a unit,
        // a percent sign, letters; trailing blanks are no such end.
        {"partly",
         folder_.Write("partly.csv", "x\n\"1,000\"\n3 kg\n45%\n12abc\n7\n12 \n2e5x\n1-2\n")},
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
        {"blob-db", Database("blob.db",
                             "CREATE TABLE t (x, y);"
                             "INSERT INTO t VALUES (1, 2), (3, x'00ff');")},
        {"infinities-db", Database("infinities.db",
                                   "CREATE TABLE t (x REAL);"
                                   "INSERT INTO t VALUES (9e999), (-9e999), (5);")},
    };
    return RunRunner(Expand(arguments, files_), folder_, input_, {}, output_, meanwhile_);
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
  StandardOutput output_ = StandardOutput::kFile;
  std::function<void(pid_t)> meanwhile_;      // called with the runner's id while it runs
  std::map<std::string, std::string> files_;  // by placeholder, as the last Run made them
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

// Output that cannot be written is a failure of its own, never a silent success: on a
// full device and on a closed descriptor, in every mode that writes to standard output.
TEST_F(RunnerTest, OutputThatCannotBeWrittenFails) {
  const std::vector<std::vector<std::string>> commands = {
      {"--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=s", "COLUMN=PRICE"},
      {"--format=json", "--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=s",
       "COLUMN=PRICE"},
      {"--isolate", "--csv", "{examples}/prices.csv", "{moments}", "VARIABLE=s", "COLUMN=PRICE"},
      {"--help"},
      {"--version"},
  };
  for (const StandardOutput output : {StandardOutput::kFull, StandardOutput::kClosed}) {
    output_ = output;
    const std::string reason =
        output == StandardOutput::kFull ? "No space left on device" : "Bad file descriptor";
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command.front() + (output == StandardOutput::kFull ? " > /dev/full" : " >&-"));
      const ProgramResult result = Run(command);
      EXPECT_EQ(result.status, 12);
      EXPECT_EQ(result.err, "cfx-run: cannot write standard output: " + reason + "\n");
    }
  }
}

// Under --isolate, what the plug-in's process leaves behind ends with it.
TEST_F(RunnerTest, IsolatedPluginLeavesNoProcessBehind) {
  const std::string file = folder_.PathOf("left-behind");
  const ProgramResult result = Run({"--isolate", "{misbehaving}", "MODE=fork", "FILE=" + file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "before=fork\n");
  std::string pid = ReadFile(file);
  ASSERT_FALSE(pid.empty()) << "the plug-in's process wrote nothing";
  pid.pop_back();
  // Gone, or a zombie that whoever adopted it has not reaped yet.
  auto alive = [&] {
    const std::string stat = ReadFile("/proc/" + pid + "/stat");
    const std::size_t state = stat.rfind(')');
    return state != std::string::npos && stat.compare(state, 3, ") Z") != 0;
  };
  for (int wait = 0; wait < 500 && alive(); ++wait) ::usleep(10000);
  EXPECT_FALSE(alive()) << "process " << pid << " outlived the runner";
  if (alive()) ::kill(std::stoi(pid), SIGKILL);
}

// A WAL database is read with nothing written beside it, also in a folder that cannot
// be written: the folder is made read-only for real (a read-only bind mount, where the
// tests may mount, as root may write anywhere else; else its mode), and afterwards
// nothing new stands in it and the database's bytes and time are as they were.
class WalDatabaseTest : public RunnerTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(folder_.PathOf("data"));
    database_ = folder_.PathOf("data/wal.db");
    ASSERT_EQ(sqlite3_open(database_.c_str(), &writer_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer_,
                           "PRAGMA journal_mode=WAL; CREATE TABLE t (x REAL);"
                           "INSERT INTO t VALUES (10), (20), (30);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    std::filesystem::permissions(folder_.PathOf("data"), std::filesystem::perms::owner_all);
    if (writer_ != nullptr) sqlite3_close(writer_);
  }

  // Closing the last connection moves the log into the database and removes the -wal
  // and -shm files; the database stays in WAL mode.
  void CloseWriter() {
    ASSERT_EQ(sqlite3_close(writer_), SQLITE_OK);
    writer_ = nullptr;
  }

  // A row that stays in the log while the writer is open.
  void AddRowInTheLog() {
    ASSERT_EQ(sqlite3_exec(writer_, "PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES (40);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }

  // Runs cfx-run on the database with the folder read-only, and checks that nothing
  // in the folder changed.
  ProgramResult RunOnReadOnlyFolder(const std::string& database) {
    const std::map<std::string, std::string> before = FolderState();
    std::filesystem::permissions(folder_.PathOf("data"), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
    const ProgramResult result = RunRunner({"--sqlite", database, "--sql", "SELECT x FROM t",
                                            CFX_SPREAD_PLUGIN, "VARIABLE=sd", "COLUMN=x"},
                                           folder_, std::string(), ReadOnlyMount());
    EXPECT_EQ(FolderState(), before);
    return result;
  }

  // Each file of the folder with its size, a hash of its bytes and its modification
  // time. An open writer's -shm file is the shared memory of every connection to the
  // database, in which a reader marks what it reads wherever the system lets it write
  // (the fallback for a test that may not mount, as root, does): it is told by its size.
  std::map<std::string, std::string> FolderState() const {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.PathOf("data"))) {
      const std::string name = entry.path().filename().string();
      const std::string bytes = ReadFile(entry.path().string());
      if (name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0) {
        state[name] = std::to_string(bytes.size()) + " bytes";
        continue;
      }
      const auto time = entry.last_write_time().time_since_epoch().count();
      state[name] = std::to_string(bytes.size()) + " bytes, hash " +
                    std::to_string(std::hash<std::string>()(bytes)) + ", time " +
                    std::to_string(time);
    }
    return state;
  }

  // The words that run a program with the folder mounted read-only, when this test
  // may mount; none otherwise.
  std::vector<std::string> ReadOnlyMount() const {
    const std::string data = folder_.PathOf("data");
    const std::vector<std::string> launcher = {
        "/usr/bin/unshare",
        "--mount",
        "--",
        "/bin/sh",
        "-c",
        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
        data};
    if (::access(launcher[0].c_str(), X_OK) != 0) return {};
    std::vector<std::string> probe = launcher;
    probe.push_back("/bin/true");
    if (RunProgram(probe, folder_).status != 0) return {};
    return launcher;
  }

  std::string database_;
  sqlite3* writer_ = nullptr;
};

TEST_F(WalDatabaseTest, ReadOnlyFolder) {
  CloseWriter();
  const ProgramResult result = RunOnReadOnlyFolder(database_);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "sd=8.164965809\n");
}

// The rows still in the log are read too, with the writer's own -wal and -shm files.
TEST_F(WalDatabaseTest, ReadOnlyFolderWithAnOpenWriter) {
  AddRowInTheLog();
  const ProgramResult result = RunOnReadOnlyFolder(database_);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "sd=11.18033989\n");
}

TEST_F(WalDatabaseTest, WritableFolderGetsNoFilesBeside) {
  CloseWriter();
  const std::map<std::string, std::string> before = FolderState();
  const ProgramResult result = Run(
      {"--sqlite", database_, "--sql", "SELECT x FROM t", "{spread}", "VARIABLE=sd", "COLUMN=x"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "sd=8.164965809\n");
  EXPECT_EQ(FolderState(), before);
}

// A file: URI is opened as SQLite reads it, with its parameters.
TEST_F(WalDatabaseTest, UriWithParameters) {
  CloseWriter();
  const ProgramResult result = RunOnReadOnlyFolder("file:" + database_ + "?immutable=1&mode=ro");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "sd=8.164965809\n");
}

struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
  bool err_is_part = false;  // err need only appear in standard error
  const char* input = "";    // the file that standard input reads, by placeholder
  bool out_is_part = false;  // out need only end standard output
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
  const std::string out = Expand({c.out}, files_)[0];
  if (c.out_is_part) {
    EXPECT_GE(result.out.size(), out.size());
    EXPECT_EQ(result.out.substr(result.out.size() - std::min(out.size(), result.out.size())), out);
  } else {
    EXPECT_EQ(result.out, out);
  }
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
        OutputCase{"CellsReadOnlyInPart",
                   {"--csv", "{partly}", "{spread}", "VARIABLE=sd", "COLUMN=x"},
                   0,
                   "sd=66139.95724\n",
                   "cfx-run: note: 6 of the 8 non-empty cells of column 'x' (column 1) were read "
                   "only in part, as far as their number goes: row 1 '1,000' as 1, row 2 '3 kg' "
                   "as 3, row 3 '45%' as 45, row 4 '12abc' as 12, row 7 '2e5x' as 2e5, ...\n"},
        // A name that begins like a debug line is quoted, so no line reads as both.
        OutputCase{
            "VariableNamedLikeADebugLine",
            {"--csv", "{examples}/prices.csv", "{spread}", "VARIABLE=debug: x", "COLUMN=PRICE"},
            0,
            "\"debug: x\"=8.164965809\n",
            ""},
        // Bytes that do not show, or show as something else, are escaped in notes.
        OutputCase{"InvisibleBytesInColumnNames",
                   {"--csv", "{invisible-names}", "{spread}", "VARIABLE=sd", "COLUMN=price"},
                   1,
                   "",
                   "cfx-run: note: COLUMN=price matches no column; the query's columns are "
                   "'\\u{a0}price', 'pri\\u{200b}ce', '\\u{feff}price', 'pr\\xe9is'; "
                   "'\\u{a0}price' (column 1) differs from 'price' only by invisible characters "
                   "or blanks\n",
                   true},
        // Of many columns, the first twenty are named.
        OutputCase{"ManyColumnsNoted",
                   {"--csv", "{wide}", "{spread}", "VARIABLE=sd", "COLUMN=zz"},
                   1,
                   "",
                   "the query's columns are 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9', "
                   "'c10', 'c11', 'c12', 'c13', 'c14', 'c15', 'c16', 'c17', 'c18', 'c19', 'c20' "
                   "and 10 more\n",
                   true},
        OutputCase{"ManyColumnsOfTheSameName",
                   {"--csv", "{same-names}", "{spread}", "VARIABLE=sd", "COLUMN=a"},
                   0,
                   "sd=0.\n",
                   "'a' (column 21) and 4 more\n",
                   true},
        // A usage error is one line and a pointer to the help.
        OutputCase{"UsageErrorInOneLine",
                   {"--verbose", "{moments}"},
                   2,
                   "",
                   "cfx-run: unknown option --verbose\nTry 'cfx-run --help' for more "
                   "information.\n"},
        // A column by its number; several columns, one call each, in the order given.
        OutputCase{
            "ColumnByNumber",
            {"--csv", "{examples}/prices.csv", "--column-number=2", "{spread}", "VARIABLE=sd"},
            0,
            "sd=8.164965809\n",
            ""},
        OutputCase{"SeveralColumns",
                   {"--csv", "{two}", "{spread}", "VARIABLE=sd", "COLUMN=b", "column=a"},
                   0,
                   "column: b\nsd=8.164965809\ncolumn: a\nsd=0.8164965809\n",
                   ""},
        OutputCase{"SeveralColumnsByNumber",
                   {"--csv", "{two}", "--column-number", "1", "--column-number", "2", "--isolate",
                    "{spread}", "VARIABLE=sd"},
                   0,
                   "column: a\nsd=0.8164965809\ncolumn: b\nsd=8.164965809\n",
                   ""},
        // A report ends its call only; the status is the first that is not 0.
        OutputCase{"SeveralColumnsOneReports",
                   {"--quiet", "--csv", "{two}", "{spread}", "VARIABLE=sd", "COLUMN=a", "COLUMN=zz",
                    "COLUMN=b"},
                   1,
                   "column: a\nsd=0.8164965809\ncolumn: zz\ncolumn: b\nsd=8.164965809\n",
                   "Error in CFX_Spread Tag\n"
                   "The COLUMN attribute does not match up to a column in the query.\n"},
        OutputCase{
            "SeveralColumnsJson",
            {"--format=json", "--csv", "{two}", "{spread}", "VARIABLE=sd", "COLUMN=a", "COLUMN=b"},
            0,
            "{\"calls\": [{\"column\": \"a\", \"variables\": [{\"name\": \"sd\", "
            "\"value\": \"0.8164965809\"}], \"debug\": [], \"report\": null}, {\"column\": "
            "\"b\", \"variables\": [{\"name\": \"sd\", \"value\": \"8.164965809\"}], "
            "\"debug\": [], \"report\": null}], \"plugin_stdout\": \"\", \"notes\": [], "
            "\"error\": null, \"status\": 0}\n",
            ""},
        // The columns with their types, without a plug-in.
        OutputCase{"ListColumns",
                   {"--csv", "{examples}/prices.csv", "--columns"},
                   0,
                   "1\tITEM\ttext\n2\tPRICE\tnumber\n",
                   ""},
        OutputCase{"ListColumnsOfADatabase",
                   {"--sqlite", "{examples}/prices.db", "--sql",
                    "SELECT *, price * 2 FROM products", "--columns"},
                   0,
                   "1\tid\tINTEGER\n2\titem\tTEXT\n3\tprice\tNUMERIC\n4\tprice * 2\tnumber\n",
                   ""},
        OutputCase{"ListColumnsJson",
                   {"--format=json", "--csv", "{examples}/prices.csv", "--columns"},
                   0,
                   "{\"columns\": [{\"number\": 1, \"name\": \"ITEM\", \"type\": \"text\"}, "
                   "{\"number\": 2, \"name\": \"PRICE\", \"type\": \"number\"}], \"status\": "
                   "0}\n",
                   ""},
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
                   "{\"variables\": [{\"name\": \"sd\\udcff\xc3\xa9\\\"\\t\", \"value\": "
                   "\"8.164965809\"}], \"debug\": [\"Skipping row 3 because value is "
                   "empty/NULL.\"], \"report\": null, \"plugin_stdout\": \"\", \"notes\": [], "
                   "\"error\": null, \"status\": 0}\n",
                   ""},
        // Every control character is escaped, DEL and the C1 ones too, and a lone byte is
        // told from a character.
        OutputCase{"JsonControlCharacters",
                   {"--format=json", "--csv", "{examples}/prices.csv", "{spread}",
                    "VARIABLE=a\x7f"
                    "b\xc2\x80"
                    "c\xc2\x9f"
                    "d\x80",
                    "COLUMN=PRICE"},
                   0,
                   "{\"variables\": [{\"name\": \"a\\u007fb\\u0080c\\u009fd\\udc80\", "
                   "\"value\": \"8.164965809\"}], \"debug\": [], \"report\": null, "
                   "\"plugin_stdout\": \"\", \"notes\": [], \"error\": null, \"status\": 0}\n",
                   ""},
        // A runner failure is one JSON object too, with the place where it applies.
        OutputCase{"JsonUsageError",
                   {"--format=json", "--verbose", "{moments}"},
                   2,
                   "{\"variables\": [], \"debug\": [], \"report\": null, \"plugin_stdout\": "
                   "\"\", \"notes\": [], \"error\": {\"message\": \"unknown option "
                   "--verbose\"}, \"status\": 2}\n",
                   ""},
        OutputCase{"JsonLoadError",
                   {"--format", "json", "--sqlite", "{blob-db}", "--sql", "SELECT x, y FROM t",
                    "{moments}"},
                   5,
                   "\"error\": {\"message\": \"SQL error in {blob-db}: row 2 of column 'y' holds a "
                   "BLOB; a tag reads cells as text: select it as text (CAST(y AS TEXT)) or leave "
                   "it out\", \"file\": \"{blob-db}\", \"record\": 2, \"field\": 2}, "
                   "\"status\": 5}\n",
                   "",
                   false,
                   "",
                   true},
        OutputCase{"JsonMalformedCsv",
                   {"--format=json", "--csv", "{ragged}", "{moments}"},
                   4,
                   "\"error\": {\"message\": \"{ragged}: malformed CSV: record 3 (line 3) has "
                   "1 field, the header has 2 fields\", \"file\": \"{ragged}\", \"line\": 3, "
                   "\"record\": 3}, \"status\": 4}\n",
                   "",
                   false,
                   "",
                   true},
        OutputCase{"JsonCrash",
                   {"--format=json", "--isolate", "{misbehaving}", "MODE=crash"},
                   10,
                   "{\"variables\": [{\"name\": \"before\", \"value\": \"crash\"}], \"debug\": "
                   "[], \"report\": null, \"plugin_stdout\": \"\", \"notes\": [], \"error\": "
                   "{\"message\": \"the plug-in's call did not return: its process killed by "
                   "SIGSEGV; the last server call it made: GetQuery, server call 4 of the "
                   "call\"}, \"status\": 10}\n",
                   ""},
        OutputCase{"JsonNotesAndPluginOutput",
                   {"--format=json", "{misbehaving}", "MODE=print"},
                   0,
                   "{\"variables\": [{\"name\": \"before\", \"value\": \"print\"}], \"debug\": "
                   "[], \"report\": null, \"plugin_stdout\": \"printed by the plug-in\\nwritten "
                   "by the plug-in\\n\", \"notes\": [], \"error\": null, \"status\": 0}\n",
                   ""},
        OutputCase{"JsonNotes",
                   {"--format=json", "{misbehaving}", "MODE=nothing"},
                   0,
                   "{\"variables\": [], \"debug\": [], \"report\": null, \"plugin_stdout\": "
                   "\"\", \"notes\": [\"the plug-in set no variable\"], \"error\": null, "
                   "\"status\": 0}\n",
                   ""},
        OutputCase{
            "JsonReport",
            {"--format", "json", "--csv", "{examples}/prices.csv", "{spread}", "COLUMN=PRICE"},
            1,
            "{\"variables\": [], \"debug\": [], \"report\": {\"title\": \"Error in "
            "CFX_Spread Tag\", \"diagnostic\": \"No VARIABLE attribute specified.\"}, "
            "\"plugin_stdout\": \"\", \"notes\": [], \"error\": null, \"status\": 1}\n",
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
        // Without --isolate, a plug-in that ends the process through exit() ends the
        // runner with it, but not as a success.
        OutputCase{"ExitWithoutIsolation",
                   {"{misbehaving}", "MODE=exit0"},
                   10,
                   "before=exit0\n",
                   "cfx-run: the plug-in's call did not return: it ended the process (--isolate "
                   "tells how)\n"},
        // Isolation covers the loading of the library too.
        OutputCase{"CrashAtLoad",
                   {"--isolate", "{crash-at-load}"},
                   10,
                   "",
                   "cfx-run: the plug-in did not load: its process killed by SIGSEGV while the "
                   "library was loading\n"},
        OutputCase{"ExitAtLoad",
                   {"--isolate", "{exit-at-load}"},
                   10,
                   "",
                   "cfx-run: the plug-in did not load: its process exited with status 0 while "
                   "the library was loading\n"},
        OutputCase{"HangAtLoad",
                   {"--timeout=0.2", "{hang-at-load}"},
                   11,
                   "",
                   " and was stopped while the library was loading\n",
                   true},
        OutputCase{"LoadErrorInTheChild",
                   {"--isolate", "--csv", "{examples}/prices.csv", "{no-entry}"},
                   7,
                   "",
                   "does not export ProcessTagRequest",
                   true},
        // What the plug-in writes to standard output itself is shown apart.
        OutputCase{"PluginOutputIsolated",
                   {"--isolate", "{misbehaving}", "MODE=print"},
                   0,
                   "before=print\n",
                   "cfx-run: plug-in stdout: printed by the plug-in\n"
                   "cfx-run: plug-in stdout: written by the plug-in\n"},
        OutputCase{"PluginOutput",
                   {"{misbehaving}", "MODE=print"},
                   0,
                   "before=print\n",
                   "cfx-run: plug-in stdout: printed by the plug-in\n"
                   "cfx-run: plug-in stdout: written by the plug-in\n"},
        OutputCase{"NullVariableName",
                   {"{misbehaving}", "MODE=null-name"},
                   8,
                   "before=null-name\n",
                   "cfx-run: the plug-in broke the tag interface's rules: it called SetVariable "
                   "with a null name\n"},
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
        FailureCase{"AttributeTwice", {"{moments}", "VARIABLE=A", "variable=B"}, 2, "given twice"},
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
        FailureCase{"ColumnNumberBeyondTheQuery",
                    {"--csv", kExampleCsv, "--column-number", "3", "{spread}", "VARIABLE=sd"},
                    2,
                    "the query has 2 columns; --column-number 3 names none"},
        FailureCase{"ColumnNumberAndColumn",
                    {"--csv", kExampleCsv, "--column-number", "2", "{spread}", "COLUMN=PRICE"},
                    2,
                    "give the columns either as COLUMN= or as --column-number, not both"},
        // The tag finds a column by its name: a later column of the same name cannot be
        // read so.
        FailureCase{"ColumnNumberOfASecondName",
                    {"--csv", "{na}", "--column-number", "3", "{spread}", "VARIABLE=sd"},
                    2,
                    "column 3's name 'V_1' is the name of column 2 too"},
        FailureCase{"ColumnsWithoutAQuery", {"--columns"}, 2, "--columns needs a query"},
        FailureCase{"TimeoutTooLong", {"--timeout=1000001", "{moments}"}, 2, "at most 1000000"},
        FailureCase{"TwoDelimiters",
                    {"--delimiter", ";", "--delimiter", "|", "--csv", kExampleCsv, "{moments}"},
                    2,
                    "give one delimiter, not both ';' and '|'"},
        FailureCase{"EmptyCsvName", {"--csv=", "{moments}"}, 2, "--csv needs a file name"},
        FailureCase{"EmptyDatabaseName",
                    {"--sqlite=", "--sql", "SELECT 1", "{moments}"},
                    2,
                    "--sqlite needs a file name"},
        FailureCase{"EmptyStatement",
                    {"--sqlite", kExampleDb, "--sql=", "{moments}"},
                    2,
                    "--sql needs a statement"},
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
                    "does not export ProcessTagRequest"},
        FailureCase{"DataNamedLikeTheEntry",
                    {"{data-entry}"},
                    7,
                    "exports ProcessTagRequest as data, not as a function"},
        FailureCase{
            "LibraryForAnotherMachine", {"{arm64}"}, 6, "arm64.so is a library for 64-bit Arm"},
        // A file that is not a database cannot be read, as a missing one cannot.
        FailureCase{"NotADatabase",
                    {"--sqlite", kExampleCsv, "--sql", "SELECT 1", "{moments}"},
                    3,
                    "cannot open database " CFX_EXAMPLES_FOLDER
                    "/prices.csv: file is not a database"},
        // Statements that SQLite counts as read-only but that reach past the one
        // database or run a transaction are refused too.
        FailureCase{"AttachInMemory",
                    {"--sqlite", kExampleDb, "--sql", "ATTACH ':memory:' AS m", "{moments}"},
                    5,
                    "ATTACH is refused"},
        FailureCase{"AttachFile",
                    {"--sqlite", kExampleDb, "--sql",
                     "ATTACH '" CFX_EXAMPLES_FOLDER "/prices.db' AS o", "{moments}"},
                    5,
                    "ATTACH is refused"},
        FailureCase{"Savepoint",
                    {"--sqlite", kExampleDb, "--sql", "SAVEPOINT s", "{moments}"},
                    5,
                    "SAVEPOINT is refused"},
        FailureCase{"Begin",
                    {"--sqlite", kExampleDb, "--sql", "BEGIN", "{moments}"},
                    5,
                    "BEGIN is refused"},
        FailureCase{"Reindex",
                    {"--sqlite", kExampleDb, "--sql", "REINDEX", "{moments}"},
                    5,
                    "REINDEX is refused"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A process by its id and its start time, which no later process of that id shares.
struct ProcessIdentity {
  std::string pid;
  std::string start;  // field 22 of its stat file
};

// The process's stat file; "" when there is no such process, also one that ends as
// it is read.
std::string StatOf(const std::string& pid) {
  char stat[1024];
  const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t got = ::read(fd, stat, sizeof stat);
  ::close(fd);
  return got > 0 ? std::string(stat, static_cast<std::size_t>(got)) : std::string();
}

// The start time of the process, or "" when there is none (a zombie counts as gone
// only once it has been reaped: it has not been waited for).
std::string StartTimeOf(const std::string& pid) {
  const std::string stat = StatOf(pid);
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
  }
  return field;
}

// A process already gone when its id was read remains not.
bool Remains(const ProcessIdentity& process) {
  return !process.start.empty() && StartTimeOf(process.pid) == process.start;
}

// Waits until the plug-in has written the ids of the processes it started to file, as
// long as the runner runs, and gives them; none when the runner ended first or after
// a minute. A loaded machine is slow, never that slow.
std::vector<ProcessIdentity> AwaitProcesses(const std::string& file, pid_t runner) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<ProcessIdentity> processes;
  for (;;) {
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0) break;
    siginfo_t info{};
    const bool ended =
        ::waitid(P_PID, static_cast<id_t>(runner), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == runner;
    if (ended || std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the plug-in wrote no " << file;
      ::kill(runner, SIGKILL);
      return processes;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::istringstream ids(ReadFile(file));
  for (std::string pid; ids >> pid;) processes.push_back(ProcessIdentity{pid, StartTimeOf(pid)});
  return processes;
}

struct InterruptCase {
  const char* name;
  std::vector<std::string> arguments;  // {file} is where the plug-in writes its processes' ids
  int signal;                          // sent to the runner once they have started; 0 for none
  int status;                          // the exit status; -1 when the runner ends by the signal
  std::string out;                     // a part of standard output
  std::string err;                     // a part of standard error
  bool leaves_processes = false;       // what the plug-in started is out of the runner's reach
};

void PrintTo(const InterruptCase& c, std::ostream* out) {
  *out << c.name;
}

class RunnerInterruptTest : public RunnerTest, public ::testing::WithParamInterface<InterruptCase> {
 protected:
  void TearDown() override {
    for (const ProcessIdentity& process : started_) {
      if (Remains(process)) ::kill(std::stoi(process.pid), SIGKILL);
    }
  }
  std::vector<ProcessIdentity> started_;
};

// The runner asked to end during an isolated call ends the plug-in's process and every
// process it started, also those that left its process group, waits for them, says so
// and ends by the signal; after a timeout or a call that returns, none remains either.
// A call in the runner's own process can only be reported.
TEST_P(RunnerInterruptTest, EndsWithWhatThePluginStarted) {
  const InterruptCase& c = GetParam();
  const std::string file = folder_.PathOf("processes");
  meanwhile_ = [&](pid_t runner) {
    started_ = AwaitProcesses(file, runner);
    if (c.signal != 0 && !started_.empty()) ::kill(runner, c.signal);
  };
  const ProgramResult result = Run(Expand(c.arguments, {{"file", file}}));
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.signal, c.status == -1 ? c.signal : 0);
  EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  EXPECT_EQ(started_.size(),
            std::string(c.arguments[2]).find("escape") != std::string::npos ? 4u : 1u);
  if (c.leaves_processes) return;
  for (const ProcessIdentity& process : started_) {
    EXPECT_FALSE(Remains(process))
        << "process " << process.pid << " outlived the runner: " << StatOf(process.pid);
  }
}

const char kStoppedCall[] = "the plug-in's call did not return: it was stopped after ";
const char kStoppedCallEnd[] =
    ", with every process it started; the last server call it made: GetAttribute, server "
    "call 5 of the call\n";

INSTANTIATE_TEST_SUITE_P(
    Interrupts, RunnerInterruptTest,
    ::testing::Values(
        InterruptCase{"IsolatedInterrupted",
                      {"--isolate", "{misbehaving}", "MODE=escape-hang", "FILE={file}"},
                      SIGINT,
                      -1,
                      "before=escape-hang\n",
                      std::string("cfx-run: interrupted by SIGINT: ") + kStoppedCall},
        InterruptCase{"IsolatedTerminated",
                      {"--isolate", "{misbehaving}", "MODE=escape-hang", "FILE={file}"},
                      SIGTERM,
                      -1,
                      "before=escape-hang\n",
                      kStoppedCallEnd},
        InterruptCase{"IsolatedHungUp",
                      {"--timeout=600", "{misbehaving}", "MODE=family-hang", "FILE={file}"},
                      SIGHUP,
                      -1,
                      "before=family-hang\n",
                      "cfx-run: interrupted by SIGHUP: "},
        // The JSON object says it too, with the status a shell reports.
        InterruptCase{
            "IsolatedInterruptedJson",
            {"--isolate", "{misbehaving}", "MODE=escape-hang", "FILE={file}", "--format=json"},
            SIGINT,
            -1,
            "\"error\": {\"message\": \"interrupted by SIGINT: the plug-in's call did "
            "not return: it was stopped after ",
            ""},
        InterruptCase{
            "IsolatedInterruptedJsonStatus",
            {"--isolate", "{misbehaving}", "MODE=family-hang", "FILE={file}", "--format=json"},
            SIGTERM,
            -1,
            "server call 5 of the call\"}, \"status\": 143}\n",
            ""},
        InterruptCase{"TimeoutEndsEveryProcess",
                      {"--timeout=1.5", "{misbehaving}", "MODE=escape-hang", "FILE={file}"},
                      0,
                      11,
                      "before=escape-hang\n",
                      " and was stopped; the last server call it made: GetAttribute"},
        InterruptCase{"IsolatedReturnEndsEveryProcess",
                      {"--isolate", "{misbehaving}", "MODE=escape", "FILE={file}"},
                      0,
                      0,
                      "before=escape\n",
                      ""},
        // In the runner's own process the call cannot be stopped: the runner ends at
        // once, with what it can say.
        InterruptCase{"InProcessInterrupted",
                      {"--quiet", "{misbehaving}", "MODE=family-hang", "FILE={file}"},
                      SIGINT,
                      -1,
                      "",
                      "cfx-run: interrupted by SIGINT during the plug-in's call, made in the "
                      "runner's own process: what the call set is lost and what it started is "
                      "left running (--isolate ends it)\n",
                      true},
        InterruptCase{"InProcessTerminatedJson",
                      {"--format=json", "{misbehaving}", "MODE=family-hang", "FILE={file}"},
                      SIGTERM,
                      -1,
                      "{\"variables\": [], \"debug\": [], \"report\": null, \"plugin_stdout\": "
                      "\"\", \"notes\": [], \"error\": {\"message\": \"interrupted by SIGTERM "
                      "during the plug-in's call, made in the runner's own process: what the "
                      "call set is lost and what it started is left running (--isolate ends "
                      "it)\"}, \"status\": 143}\n",
                      "",
                      true}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) {
      return std::string(info.param.name);
    });

// Loading the query cannot be stopped either: a signal while the runner waits for the
// rows of a pipe ends it at once, saying so.
TEST_F(RunnerTest, InterruptedWhileTheQueryLoads) {
  const std::string pipe = folder_.PathOf("rows");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  meanwhile_ = [&](pid_t runner) {
    // Opening the pipe waits for the runner to open it.
    std::FILE* rows = std::fopen(pipe.c_str(), "w");
    ASSERT_NE(rows, nullptr);
    std::fputs("A\n1\n", rows);
    std::fflush(rows);
    ::kill(runner, SIGTERM);
    std::fclose(rows);
  };
  const ProgramResult result = Run({"--csv", pipe, "{moments}", "VARIABLE=s", "COLUMN=A"});
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "cfx-run: interrupted by SIGTERM while the query was loading\n");
}

}  // namespace
}  // namespace cfxtest
