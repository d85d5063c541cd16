// Faults that a sanitizer build must report, one per mode, so that a test can show that
// a report really fails the run under the options the suite runs with:
//   plugin-overread  the loaded CFX_Moments reads past a cell the server handed it
//                    without a terminator (the plug-in itself must be instrumented)
//   leak             a block that is never freed
//   signed-overflow  undefined behaviour
//   race             two threads writing one variable without synchronisation
// Each mode ends normally when no sanitizer stops it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "entry_call.h"
#include "host_interface.h"
#include "plugin_library.h"

namespace {

struct CanaryException : CCFXException {};
CanaryException canary_exception;

// A one-column query whose only cell is eight digits with no terminator after them.
class UnterminatedCellQuery final : public CCFXQuery, public CCFXStringSet {
 public:
  UnterminatedCellQuery() : cell_(static_cast<char*>(std::malloc(8))) {
    std::memcpy(cell_, "12345678", 8);
  }
  ~UnterminatedCellQuery() { std::free(cell_); }
  void ReservedQuerySlot0() override { std::abort(); }
  void ReservedQuerySlot1() override { std::abort(); }
  int GetRowCount() override { return 1; }
  CCFXStringSet* GetColumns() override { return this; }
  const char* GetData(int, int) override { return cell_; }
  void ReservedStringSetSlot0() override { std::abort(); }
  void ReservedStringSetSlot1() override { std::abort(); }
  void ReservedStringSetSlot2() override { std::abort(); }
  void ReservedStringSetSlot3() override { std::abort(); }
  int GetIndexForString(const char*) override { return 1; }

 private:
  char* cell_;
};

class CanaryRequest final : public CCFXRequest {
 public:
  void ReservedRequestSlot0() override { std::abort(); }
  int AttributeExists(const char*) override { return 1; }
  const char* GetAttribute(const char*) override { return "X"; }
  void ReservedRequestSlot3() override { std::abort(); }
  CCFXQuery* GetQuery() override { return &query_; }
  void ReservedRequestSlot5() override { std::abort(); }
  void ReservedRequestSlot6() override { std::abort(); }
  void SetVariable(const char*, const char*) override {}
  void ReservedRequestSlot8() override { std::abort(); }
  int Debug() override { return 0; }
  void WriteDebug(const char*) override {}
  void ReservedRequestSlot11() override { std::abort(); }
  void ThrowException(const char*, const char*) override { throw &canary_exception; }
  void ReThrowException(CCFXException* exception) override { throw exception; }

 private:
  UnterminatedCellQuery query_;
};

int PluginOverread() {
  cfxstandin::PluginLibrary plugin(CFX_MOMENTS_PLUGIN);
  CanaryRequest request;
  cfxstandin::CallEntry(plugin.entry(), request);
  return 0;
}

// Held here and dropped, so no stale copy of the pointer stays where the leak checker
// would find it.
void* volatile leaked_block;

int Leak() {
  leaked_block = std::malloc(64);
  leaked_block = nullptr;
  return 0;
}

int SignedOverflow() {
  volatile int large = 2147483647;
  volatile int sum = large + 1;
  return sum == 0 ? 1 : 0;
}

int Race() {
  static int shared = 0;
  std::thread other([] {
    for (int i = 0; i < 1000; ++i) ++shared;
  });
  for (int i = 0; i < 1000; ++i) ++shared;
  other.join();
  return shared > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "plugin-overread") return PluginOverread();
  if (mode == "leak") return Leak();
  if (mode == "signed-overflow") return SignedOverflow();
  if (mode == "race") return Race();
  std::fprintf(stderr, "usage: %s plugin-overread|leak|signed-overflow|race\n", argv[0]);
  return 2;
}
