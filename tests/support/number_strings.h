// The number-string corpus (tests/data/number-strings): files of lines
// "HALF FLOAT DOUBLE TEXT", read by the differential test, the benchmarks, the fuzz
// seeds and the output digest.
//
//   std::vector<cfxtest::NumberString> cfxtest::ReadNumberStrings(folder);
//
// gives every well-formed line of every .txt file, the files in name order; a missing
// folder gives none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace cfxtest {

struct NumberString {
  std::uint64_t double_bits;  // the correctly rounded double of text (DOUBLE)
  std::string text;           // TEXT
  int line;                   // the line's number in its file, from 0
};

inline std::vector<NumberString> ReadNumberStrings(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<NumberString> lines;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string raw;
    for (int number = 0; std::getline(in, raw); ++number) {
      std::istringstream fields(raw);
      std::string half, single, double_hex, text;
      if (fields >> half >> single >> double_hex >> text) {
        lines.push_back({std::stoull(double_hex, nullptr, 16), text, number});
      }
    }
  }
  return lines;
}

}  // namespace cfxtest
