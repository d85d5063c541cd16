// Cell text to double: the one rule by which both tags read a query cell.
#pragma once

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Reads the longest leading decimal number of a NUL-terminated cell text (after
// leading blanks) and gives its double. Text without a number gives +0. Pure,
// reentrant, never fails, never reads past the terminating NUL.
double ParseCellValue(const char* text);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
