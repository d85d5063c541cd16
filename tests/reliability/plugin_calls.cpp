/*
 * Gives the reliability tests the two loaded plug-ins, a typical query and the page output
 * expected for it. A Tag selects a descriptor, and the address of that descriptor selects the
 * library whose entry is returned. The table, the request set-up and the expected output depend on
 * each other, so a change to the rows, the default variable name or the debug flag must be carried
 * through all three.
 */
#include "plugin_calls.h"

#include "plugin_library.h"

namespace cfxtest {

using cfxstandin::PageOutput;
using cfxstandin::StandinTable;

ProcessTagRequestFunction PluginUnderTest::entry() const {
  // Deliberately never destroyed (see the declaration); a static pointer keeps the
  // library reachable for the leak checker.
  static cfxstandin::PluginLibrary* const moments = new cfxstandin::PluginLibrary(CFX_MOMENTS_PLUGIN);
  static cfxstandin::PluginLibrary* const spread = new cfxstandin::PluginLibrary(CFX_SPREAD_PLUGIN);
  // The match is by address, not by content: a copy of the Moments descriptor would get the Spread
  // entry.
  return this == &MomentsPlugin() ? moments->entry() : spread->entry();
}

const PluginUnderTest& MomentsPlugin() {
  static const PluginUnderTest plugin = {"CFX_Moments", "Error in CFX_Moments Tag",
                                         "Error occurred in tag CFX_Moments", CFX_MOMENTS_PLUGIN};
  return plugin;
}

const PluginUnderTest& SpreadPlugin() {
  static const PluginUnderTest plugin = {"CFX_Spread", "Error in CFX_Spread Tag",
                                         "Error occurred in tag CFX_SPREAD", CFX_SPREAD_PLUGIN};
  return plugin;
}

const PluginUnderTest& PluginFor(Tag tag) {
  return tag == Tag::kMoments ? MomentsPlugin() : SpreadPlugin();
}

std::ostream& operator<<(std::ostream& out, Tag tag) {
  return out << (tag == Tag::kMoments ? "Moments" : "Spread");
}

const cfxstandin::StandinException& AsReport(const CCFXException* exception) {
  // The cast is unchecked, so exception must be non-null and really point to a StandinException.
  return *static_cast<const cfxstandin::StandinException*>(exception);
}

StandinTable PriceTable() {
  StandinTable table({"ID", "PRICE"});
  table.AddRow({"1", "10"});
  table.AddRow({"2", "20"});
  table.AddRow({"3", std::nullopt});
  table.AddRow({"4", "30"});
  return table;
}

void SetUpPriceCall(cfxstandin::StandinRequest& request, const StandinTable& table,
                    const char* variable) {
  request.SetAttribute("VARIABLE", variable);
  request.SetAttribute("COLUMN", "PRICE");
  request.SetQuery(&table);
  request.SetDebug(true);
}

std::vector<PageOutput> PriceCallOutput(Tag tag) {
  const PageOutput debug_line = {PageOutput::Kind::kDebugLine, "",
                                 "Skipping row 3 because value is empty/NULL."};
  const auto variable = [](const char* name, const char* text) {
    return PageOutput{PageOutput::Kind::kVariable, name, text};
  };
  // The empty row is not counted: 10 + 20 + 30 = 60 over 3 values gives the mean 20. The squared
  // deviations 100 + 0 + 100 are divided by 3, not 2, giving 66.66666667, whose root is
  // 8.164965809.
  if (tag == Tag::kSpread) return {debug_line, variable("stats", "8.164965809")};
  return {debug_line,
          variable("stats.StandardDeviation", "8.164965809"),
          variable("stats.Variance", "66.66666667"),
          variable("stats.Mean", "20."),
          variable("stats.Sum", "60."),
          variable("stats.Count", "3.")};
}

std::vector<std::string> Describe(const std::vector<PageOutput>& output) {
  std::vector<std::string> lines;
  for (const PageOutput& item : output) {
    // Names and texts go in unescaped, so quotes and line breaks inside them appear raw.
    lines.push_back(item.kind == PageOutput::Kind::kDebugLine
                        ? "WriteDebug(\"" + item.text + "\")"
                        : "SetVariable(\"" + item.name + "\", \"" + item.text + "\")");
  }
  return lines;
}

}  // namespace cfxtest
