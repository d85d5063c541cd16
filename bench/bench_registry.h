// The benchmark families of the suite; main registers those that this build has.
#pragma once

#include <string>

namespace cfxtest {

// Cell parsing on the synthetic corpora and on the number strings found in directory.
void RegisterParseBenchmarks(const std::string& number_strings_directory);

// Result text on typical results and on random doubles.
void RegisterFormatBenchmarks();

// The whole tag call through the stand-in server, against a plain two-pass baseline.
void RegisterTagBenchmarks();

}  // namespace cfxtest
