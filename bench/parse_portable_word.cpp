// ParseCellValue of the core built on the portable 128-bit word (cfx_core_portable_word),
// for the benchmark's comparison of the two forms. This file alone is compiled with
// CFX_PORTABLE_UINT128, so the call below names the portable form's function.
#include "parse_portable_word.h"

#include "cell_value.h"

#if !defined(CFX_PORTABLE_UINT128)
#error "parse_portable_word.cpp must be compiled with CFX_PORTABLE_UINT128"
#endif

namespace cfxtest {

double ParseCellValuePortableWord(const char* text) {
  return cfxstats::ParseCellValue(text);
}

}  // namespace cfxtest
