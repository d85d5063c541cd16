// cfx_parse_timing: ParseCellValue over the benchmark corpora, timed with the standard
// clock alone, for targets that have no benchmark library (the Windows builds, run
// under Wine, which runs x86 code natively). Each round parses every corpus once, in
// turn, so that the corpora share whatever the machine does meanwhile; the figure is
// the median over the rounds of the nanoseconds per cell.
//
//   cfx_parse_timing [rounds]      (default 15)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cell_corpus.h"
#include "cell_value.h"
#include "round_timing.h"

namespace {

struct NamedCorpus {
  const char* name;
  cfxtest::CellCorpus corpus;
  std::vector<double> nanoseconds_per_cell;
};

// The sum keeps the compiler from dropping the calls; it is printed at the end.
double ParseAll(const cfxtest::CellCorpus& corpus) {
  double sum = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) sum += cfxstats::ParseCellValue(corpus.text(i));
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: cfx_parse_timing [rounds]\n");
    return 2;
  }
  std::vector<NamedCorpus> corpora;
  corpora.push_back({"prices", cfxtest::MakePriceCorpus(), {}});
  corpora.push_back({"counts", cfxtest::MakeCountCorpus(), {}});
  corpora.push_back({"scientific", cfxtest::MakeScientificCorpus(), {}});
  corpora.push_back({"long", cfxtest::MakeLongCorpus(), {}});
  cfxtest::CellCorpus mixed = cfxtest::LoadNumberStringsCorpus(CFX_NUMBER_STRINGS_DIR);
  if (mixed.size() > 0) corpora.push_back({"mixed", std::move(mixed), {}});

  double checksum = 0;
  for (NamedCorpus& c : corpora) checksum += ParseAll(c.corpus);  // warm-up
  cfxtest::TimeInRounds(
      rounds, corpora, [&checksum](const NamedCorpus& c) { checksum += ParseAll(c.corpus); },
      [](const NamedCorpus& c) { return c.corpus.size(); });
  std::printf("%-12s %10s %14s\n", "corpus", "cells", "ns/cell (median)");
  for (const NamedCorpus& c : corpora) {
    std::printf("%-12s %10zu %14.2f\n", c.name, c.corpus.size(),
                cfxtest::Median(c.nanoseconds_per_cell));
  }
  std::printf("(%d rounds; checksum %g)\n", rounds, checksum);
  return 0;
}
