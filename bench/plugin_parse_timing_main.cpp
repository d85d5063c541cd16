// cfx_plugin_parse_timing: a whole tag call of a loaded plug-in over each benchmark corpus
// as one column, timed with the standard clock alone, for the Windows builds run under
// Wine. The plug-in is CFX_Spread's DLL given on the command line, loaded as the server
// loads it (through the server-ABI shim where the program links the bridge); the figure is
// the median over the rounds of the nanoseconds per cell of one call, two passes over the
// column included, so DLLs of different builds compare under the same host.
//
//   cfx_plugin_parse_timing PLUGIN [rounds]      (default 9)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cell_corpus.h"
#include "plugin_library.h"
#include "round_timing.h"
#include "standin_request.h"
#include "standin_table.h"

namespace {

struct NamedColumn {
  const char* name;
  cfxstandin::StandinTable table;
  std::vector<double> nanoseconds_per_cell;
};

cfxstandin::StandinTable AsColumn(const cfxtest::CellCorpus& corpus) {
  cfxstandin::StandinTable table({"X"});
  table.ReserveText(corpus.text_bytes + corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    table.AddCell(std::string(corpus.text(i), corpus.lengths[i]));
    table.EndRow();
  }
  return table;
}

bool CallOnce(ProcessTagRequestFunction entry, const cfxstandin::StandinTable& table) {
  cfxstandin::StandinRequest request;
  request.SetAttribute("VARIABLE", "sd");
  request.SetAttribute("COLUMN", "X");
  request.SetQuery(&table);
  return request.Call(entry).kind == cfxstandin::TagCallOutcome::Kind::kCompleted;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  if (argc < 2 || rounds < 1) {
    std::fprintf(stderr, "usage: cfx_plugin_parse_timing PLUGIN [rounds]\n");
    return 2;
  }
  const cfxstandin::PluginLibrary plugin(argv[1]);
  std::vector<NamedColumn> columns;
  columns.push_back({"prices", AsColumn(cfxtest::MakePriceCorpus()), {}});
  columns.push_back({"counts", AsColumn(cfxtest::MakeCountCorpus()), {}});
  columns.push_back({"scientific", AsColumn(cfxtest::MakeScientificCorpus()), {}});
  columns.push_back({"long", AsColumn(cfxtest::MakeLongCorpus()), {}});
  const cfxtest::CellCorpus mixed = cfxtest::LoadNumberStringsCorpus(CFX_NUMBER_STRINGS_DIR);
  if (mixed.size() > 0) columns.push_back({"mixed", AsColumn(mixed), {}});

  for (const NamedColumn& c : columns) {
    if (!CallOnce(plugin.entry(), c.table)) {  // warm-up, and the call must complete
      std::fprintf(stderr, "cfx_plugin_parse_timing: the call on %s did not complete\n", c.name);
      return 1;
    }
  }
  cfxtest::TimeInRounds(
      rounds, columns, [&plugin](const NamedColumn& c) { CallOnce(plugin.entry(), c.table); },
      [](const NamedColumn& c) { return c.table.row_count(); });
  std::printf("%-12s %10s %14s\n", "corpus", "cells", "ns/cell (median)");
  for (const NamedColumn& c : columns) {
    std::printf("%-12s %10d %14.2f\n", c.name, c.table.row_count(),
                cfxtest::Median(c.nanoseconds_per_cell));
  }
  std::printf("(%d rounds of %s)\n", rounds, argv[1]);
  return 0;
}
