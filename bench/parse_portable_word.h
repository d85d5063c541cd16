// The portable-word form of ParseCellValue, callable beside the native one.
#pragma once

namespace cfxtest {

// cfxstats::ParseCellValue as the core built with CFX_PORTABLE_UINT128 has it.
double ParseCellValuePortableWord(const char* text);

}  // namespace cfxtest
