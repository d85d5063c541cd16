// Double to result text: the one rule by which both tags publish a number.
#pragma once

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Size of the buffer callers hand to FormatResultNumber; the longest text with its
// terminator takes 18 characters.
constexpr int kResultTextBufferSize = 20;

// Writes the ten-significant-digit text of value into buffer (kResultTextBufferSize
// characters) and returns buffer. Pure, reentrant, never fails, allocates nothing.
char* FormatResultNumber(double value, char* buffer);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
