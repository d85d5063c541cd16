// The built plug-in libraries as files: exactly one export, the version record, and
// a library that really unloads when closed. This executable loads the plug-ins only
// here, so nothing else holds them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "elf_file.h"
#include "standin_request.h"
#include "standin_table.h"

namespace cfxtest {
namespace {

struct PluginFile {
  const char* name;
  const char* path;
};

// Shown in test listings by its name instead of its bytes.
void PrintTo(const PluginFile& c, std::ostream* out) {
  *out << c.name;
}

class PluginBinaryTest : public ::testing::TestWithParam<PluginFile> {};

TEST_P(PluginBinaryTest, ExportsOnlyProcessTagRequest) {
  const ElfFile library(GetParam().path);
  EXPECT_EQ(library.ExportedSymbols(), std::vector<std::string>{"ProcessTagRequest"});
}

TEST_P(PluginBinaryTest, RecordsItsVersion) {
  const ElfFile library(GetParam().path);
  const std::optional<std::string> record = library.SectionContents(".cfx_version");
  ASSERT_TRUE(record.has_value());
  const std::string expected =
      std::string(GetParam().name) + " file version 1.0.0.1, product version 1.0.0.1";
  EXPECT_EQ(record->substr(0, record->find('\0')), expected);
}

// After one tag call the library still unloads: nothing of it (a unique runtime
// symbol, a thread-local destructor) pins it in the process.
TEST_P(PluginBinaryTest, UnloadsWhenClosed) {
  const char* path = GetParam().path;
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<ProcessTagRequestFunction>(dlsym(handle, "ProcessTagRequest"));
  ASSERT_NE(entry, nullptr);

  cfxstandin::StandinTable table({"X"});
  table.AddRow({std::string("2")});
  cfxstandin::StandinRequest request;
  request.SetAttribute("VARIABLE", "v");
  request.SetAttribute("COLUMN", "X");
  request.SetQuery(&table);
  ASSERT_EQ(request.Call(entry).kind, cfxstandin::TagCallOutcome::Kind::kCompleted);

  ASSERT_EQ(dlclose(handle), 0);
  void* still_loaded = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still_loaded, nullptr) << path << " stayed loaded after dlclose";
  if (still_loaded != nullptr) dlclose(still_loaded);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginBinaryTest,
                         ::testing::Values(PluginFile{"CFX_Moments", CFX_MOMENTS_PLUGIN},
                                           PluginFile{"CFX_Spread", CFX_SPREAD_PLUGIN}),
                         [](const ::testing::TestParamInfo<PluginFile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cfxtest
