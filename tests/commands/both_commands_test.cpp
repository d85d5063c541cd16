// Plain cfx-run and `cfx-run check` read their command lines through one table of
// options and write texts through one encoder: every option value means the same to
// both, and a text comes out of both JSON outputs byte for byte the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace cfxtest {
namespace {

using ::testing::HasSubstr;

const std::string kPrices = std::string(CFX_EXAMPLES_FOLDER) + "/prices.csv";

enum class Command { kRun, kCheck };

const char* NameOf(Command command) {
  return command == Command::kRun ? "cfx-run" : "cfx-run check";
}

// The call of CFX_Spread on the example with the options, the variable named as given;
// the checker makes its reference call alone, which is enough to read the call.
ProgramResult RunSpread(Command command, const std::vector<std::string>& options,
                        const std::string& variable = "sd") {
  const TemporaryFolder folder;
  std::vector<std::string> words = {CFX_RUN_PROGRAM};
  if (command == Command::kCheck) words.insert(words.end(), {"check", "--trial", "reference"});
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(),
               {"--csv", kPrices, CFX_SPREAD_PLUGIN, "VARIABLE=" + variable, "COLUMN=PRICE"});
  return RunProgram(words, folder);
}

constexpr Command kBothCommands[] = {Command::kRun, Command::kCheck};

const char kTimeoutRefused[] = "--timeout takes a number of seconds above 0 and at most 1000000";

TEST(BothCommandsTest, ReadEveryOptionValueAlike) {
  const struct {
    std::vector<std::string> options;
    std::string refusal;  // empty: both run the call
  } kCases[] = {
      {{"--timeout", "100000"}, ""},
      {{"--timeout=1e6"}, ""},
      {{"--timeout", "2.5E-1"}, ""},
      {{"--timeout", ".5"}, ""},
      {{"--timeout", "5."}, ""},
      {{"--timeout", "0x10"}, std::string(kTimeoutRefused) + ", not '0x10'"},
      {{"--timeout", " 5"}, std::string(kTimeoutRefused) + ", not ' 5'"},
      {{"--timeout", "5 "}, std::string(kTimeoutRefused) + ", not '5 '"},
      {{"--timeout", "+5"}, std::string(kTimeoutRefused) + ", not '+5'"},
      {{"--timeout", "1d3"}, std::string(kTimeoutRefused) + ", not '1d3'"},
      {{"--timeout", "1e"}, std::string(kTimeoutRefused) + ", not '1e'"},
      {{"--timeout", "inf"}, std::string(kTimeoutRefused) + ", not 'inf'"},
      {{"--timeout", "nan"}, std::string(kTimeoutRefused) + ", not 'nan'"},
      {{"--timeout", "0"}, std::string(kTimeoutRefused) + ", not '0'"},
      {{"--timeout", "1e-400"}, std::string(kTimeoutRefused) + ", not '1e-400'"},
      {{"--timeout", "1000000.5"}, std::string(kTimeoutRefused) + ", not '1000000.5'"},
      {{"--debug=yes"}, "--debug takes no value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--tsv=yes"}, "--tsv takes no value"},
      {{"--format", "xml"}, "--format is text or json, not 'xml'"},
      {{"--format=json", "--delimiter", ","}, ""},
      {{"--delimiter", "ab"}, "--delimiter takes one byte, not 'ab'"},
      {{"--tsv", "--delimiter", ","}, "give one delimiter: --delimiter and --tsv disagree"},
      {{"--csv", kPrices}, "--csv given twice"},
      {{"--null", "NA", "--debug"}, ""},
  };
  for (const auto& test : kCases) {
    for (const Command command : kBothCommands) {
      SCOPED_TRACE(std::string(NameOf(command)) + " " + testing::PrintToString(test.options));
      const ProgramResult result = RunSpread(command, test.options);
      EXPECT_EQ(result.status, test.refusal.empty() ? 0 : 2) << result.out << result.err;
      if (!test.refusal.empty()) {
        EXPECT_THAT(result.err, HasSubstr(std::string(NameOf(command)) + ": " + test.refusal));
      }
    }
  }
}

TEST(BothCommandsTest, AnOptionOfOneCommandIsUnknownToTheOther) {
  const struct {
    Command command;
    std::vector<std::string> options;
  } kCases[] = {
      {Command::kCheck, {"--quiet"}},        {Command::kCheck, {"--isolate"}},
      {Command::kCheck, {"--version"}},      {Command::kRun, {"--threads", "2"}},
      {Command::kRun, {"--calls", "2"}},     {Command::kRun, {"--max-trials", "2"}},
      {Command::kRun, {"--trial", "again"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(NameOf(test.command)) + " " + test.options[0]);
    const ProgramResult result = RunSpread(test.command, test.options);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr("unknown option " + test.options[0]));
  }
}

// The variable's name is the text: plain cfx-run writes it as the variable's name, the
// checker as part of the call it describes.
TEST(BothCommandsTest, WriteEveryTextAlikeInJson) {
  const struct {
    std::string text;
    std::string json;
  } kCases[] = {
      {"plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"tab\tline\nreturn\r", "tab\\tline\\nreturn\\r"},
      {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
      {"a\xff\x7f"
       "b",
       "a\\u00ff\\u007fb"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x80", "\\u0080"},                                   // a stray continuation byte
      {"\xc0\x80", "\\u00c0\\u0080"},                        // an overlong form
      {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},             // a surrogate
      {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // above U+10FFFF
      {"\xe2\x82", "\\u00e2\\u0082"},                        // a sequence cut short
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.json);
    const ProgramResult run = RunSpread(Command::kRun, {"--format", "json"}, test.text);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("{\"name\": \"" + test.json + "\", \"value\": "));
    const ProgramResult check = RunSpread(Command::kCheck, {"--format", "json"}, test.text);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_THAT(check.out, HasSubstr("VARIABLE=" + test.json));
  }
}

}  // namespace
}  // namespace cfxtest
