// The runner's note on cells that hold no number asks the cell rule's own scan whether
// a number begins the text: zeros in every form count as numbers, whatever their
// exponent, and so do numbers whose value is lost to the range.
#include "call_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace cfxtest {
namespace {

TEST(CallNotesTest, BeginsWithNumberAsTheCellRuleReads) {
  const struct {
    std::string text;
    bool number;
  } kCases[] = {
      {"5", true},
      {"0", true},
      {"-0", true},
      {"+.0", true},
      {"0.", true},
      {"00000000000000000000000000000000", true},
      {"0e-99999", true},
      {"1e-400", true},  // read as 0, but a number
      {"9e99999", true},
      {"12345678901234567890123456789", true},
      {" \t\n\v\f\r7", true},
      {"0x10", true},  // 0, then bytes the rule never reads
      {"5 apples", true},
      {"-.5e", true},
      {"", false},
      {".", false},
      {"-", false},
      {"+.", false},
      {"e5", false},
      {"NA", false},
      {"Inf", false},
      {"- 5", false},
      {"--5", false},
      {"\xc2\xa0"
       "5",
       false},  // a no-break space is no blank
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(cfxstandin::BeginsWithNumber(test.text.c_str()), test.number) << test.text;
  }
}

// The note on cells read only in part asks where the number ends: what follows it,
// but for blanks, is left unread. The plain decimals (a sign, digits, a point, digits,
// nothing else) are read whole in one pass; the cases from "-12.50" on are at its edges.
TEST(CallNotesTest, ReadsWholeAsNumberWhenOnlyBlanksFollow) {
  const struct {
    std::string text;
    bool whole;
  } kCases[] = {
      {"12", true},      {"12 \t", true},  {" -1.5e+3", true}, {"5.", true},     {".5", true},
      {"1d2", true},     {"1,000", false}, {"3 kg", false},    {"45%", false},   {"12abc", false},
      {"1e", false},     {"1e+", false},   {"1-2", false},     {"2e5x", false},  {"0x10", false},
      {"NA", false},     {"", false},      {"5 5", false},     {"-12.50", true}, {"+7", true},
      {"007", true},     {"1.", true},     {"-0.0", true},     {"-.5", true},    {"1.5e3", true},
      {"12.3.4", false}, {"1..2", false},  {"5-", false},      {"-", false},     {".", false},
      {"+-1", false},    {"1.5 x", false},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(cfxstandin::ReadsWholeAsNumber(test.text.c_str()), test.whole) << test.text;
  }
}

}  // namespace
}  // namespace cfxtest
