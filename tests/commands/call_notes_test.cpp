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

}  // namespace
}  // namespace cfxtest
