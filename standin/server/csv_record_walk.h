// The records of a checked CSV text, walked from one record's start on, 64 bytes at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "csv_bytes.h"

namespace cfxstandin {

// Gives the start of each record after the one at which the walk begins. A record ends
// at the first line break outside quotes, and the next begins at the first byte after
// it that is no line break (the LF of a CR LF and blank lines are passed over). All the
// record starts of a block come out of a few operations on its bits, so that a record
// costs a few instructions and no record's search waits for the one before it.
//
// The text is checked, so nothing is looked for but quotes and line breaks. A NUL outside
// quotes is taken for a line break and one inside for the closing quote: so it stands
// where a cell made before ended, unless it stands over a delimiter, which the walk would
// take for the record's end (that text has to be walked a field at a time). A record's
// cell may be ended with a NUL once the walk has passed it (Next gave the start after
// it): the bytes ahead are classified before they are written.
class RecordWalk {
 public:
  // start: where a record begins in text.
  RecordWalk(const char* text, std::size_t start) : text_(text), block_(start) { Classify(); }

  // The start of the next record; there has to be one.
  const char* Next() {
    while (starts_ == 0) {
      block_ += 64;
      Classify();
    }
    const int i = __builtin_ctzll(starts_);
    starts_ &= starts_ - 1;
    return text_ + block_ + static_cast<std::size_t>(i);
  }

 private:
  void Classify() {
    const BreakClasses classes = ClassifyBreaks(text_ + block_);
    const std::uint64_t inside = classes.quotes != 0 || in_quotes_ ? QuotedBytes(classes) : 0;
    const std::uint64_t breaks = classes.breaks & ~inside;
    // A record begins at a byte that is no line break, after one.
    starts_ = ~breaks & ((breaks << 1) | (follows_break_ ? 1 : 0));
    follows_break_ = (breaks >> 63) != 0;
  }
  std::uint64_t QuotedBytes(const BreakClasses& classes);

  const char* const text_;
  std::size_t block_;           // where the block of starts_ begins
  std::uint64_t starts_ = 0;    // the record starts of the block not yet given
  bool follows_break_ = false;  // whether the byte before the block is a line break
  bool in_quotes_ = false;      // at the end of the block classified
};

}  // namespace cfxstandin
