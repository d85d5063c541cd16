// The two plug-ins as the server meets them, loaded from their files, and the pieces
// that the reliability tests share: the reports of the stand-in's exceptions, and the
// typical call (the PRICE column 10, 20, empty, 30). An entry is called as the server
// calls it by cfxstandin::CallEntry (entry_call.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "plugin_entry.h"
#include "standin_request.h"
#include "standin_table.h"

namespace cfxtest {

struct PluginUnderTest {
  const char* name;  // the tag name, also the library's file name without its suffix
  const char* validation_title;
  const char* unexpected_title;
  const char* path;
  // The entry of the library, loaded on first use and never unloaded: the leak checker
  // then still knows the library's code when it reports at exit, and no unloading can
  // run between the calls of a test.
  ProcessTagRequestFunction entry() const;
};

const PluginUnderTest& MomentsPlugin();
const PluginUnderTest& SpreadPlugin();

enum class Tag { kMoments, kSpread };
const PluginUnderTest& PluginFor(Tag tag);
// For the names of parameterised tests.
std::ostream& operator<<(std::ostream& out, Tag tag);

// The report behind a server exception of the stand-in; every server exception that
// the stand-in raises is one.
const cfxstandin::StandinException& AsReport(const CCFXException* exception);

// The query of the typical call: the columns ID and PRICE, PRICE holding 10, 20, a null
// cell and 30.
cfxstandin::StandinTable PriceTable();

// Makes request the typical call over table: VARIABLE stats (or the name given), COLUMN
// PRICE, debug on.
void SetUpPriceCall(cfxstandin::StandinRequest& request, const cfxstandin::StandinTable& table,
                    const char* variable = "stats");

// What the typical call sends to the page, in order.
std::vector<cfxstandin::PageOutput> PriceCallOutput(Tag tag);

// The page output as readable, comparable lines: SetVariable("name", "text") and
// WriteDebug("line").
std::vector<std::string> Describe(const std::vector<cfxstandin::PageOutput>& output);

}  // namespace cfxtest
