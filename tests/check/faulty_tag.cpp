// A small tag plug-in for the checker's tests: it sets VARIABLE to the sum of the
// COLUMN's cells and keeps every rule of the tag interface, unless built with one
// FAULT_* macro, each of which breaks exactly one rule.
#include <cxxabi.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "plugin_entry.h"

namespace {

constexpr char kTitle[] = "Error in the fixture tag";
constexpr std::size_t kTextSize = 64;

double SumOfColumn(CCFXRequest* request, CCFXQuery* query, int column) {
  double sum = 0;
  const int rows = query->GetRowCount();
  for (int row = 1; row <= rows; ++row) {
    const char* cell = query->GetData(row, column);
#if defined(FAULT_CRASH_ON_EMPTY_CELL)
    if (*cell == '\0') std::raise(SIGSEGV);
#endif
    if (*cell == '\0') {
      if (request->Debug()) request->WriteDebug("an empty cell");
      continue;
    }
    sum += std::strtod(cell, nullptr);
  }
  return sum;
}

// text is the call's buffer for the result's text.
void Publish(CCFXRequest* request, const std::string& name, double sum, char* text) {
#if defined(FAULT_STATIC_RESULT_BUFFER)
  static char shared[kTextSize];  // one buffer for every thread
  text = shared;
#endif
  std::snprintf(text, kTextSize, "%.17g", sum);
  request->SetVariable(name.c_str(), text);
}

// Set up on the first call and kept: what a library sets up once is no leak.
const std::string& TitleOfErrors() {
  static const std::string title = std::string(kTitle) + ", set up once on the first call";
  return title;
}

void Run(CCFXRequest* request, char* text) {
  const char* const title = TitleOfErrors().c_str();
#if defined(FAULT_NEVER_RETURNS)
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#elif defined(FAULT_ENDS_THE_PROCESS)
  std::puts("giving up");
  std::exit(0);
#endif
  if (!request->AttributeExists("VARIABLE")) request->ThrowException(title, "No VARIABLE.");
  const std::string name = request->GetAttribute("VARIABLE");
  if (!request->AttributeExists("COLUMN")) request->ThrowException(title, "No COLUMN.");
  const std::string column_name = request->GetAttribute("COLUMN");
  CCFXQuery* query = request->GetQuery();
  if (query == nullptr) request->ThrowException(title, "No QUERY.");
  const int column = query->GetColumns()->GetIndexForString(column_name.c_str());
  if (column == CFX_STRING_NOT_FOUND) request->ThrowException(title, "No such COLUMN.");
  Publish(request, name, SumOfColumn(request, query, column), text);
}

}  // namespace

// The forced unwind's handler binds a reference to no object by design: the
// sanitizer's null check is kept off it.
extern "C" CFX_TAG_EXPORT __attribute__((no_sanitize("null"))) void CFX_TAG_CALL
ProcessTagRequest(CCFXRequest* request) {
#if defined(FAULT_LEAK_ON_ERROR_PATH)
  char* text = nullptr;
#else
  std::unique_ptr<char[]> text;
#endif
  try {
#if defined(FAULT_LEAK_ON_ERROR_PATH)
    text = new char[kTextSize];
    Run(request, text);
    delete[] text;  // only here: a fault on the way leaves it allocated
#else
    text.reset(new char[kTextSize]);
    Run(request, text.get());
#endif
  } catch (CCFXException* exception) {
#if defined(FAULT_SWALLOW_SERVER_EXCEPTION)
    (void)exception;
    return;
#elif defined(FAULT_RETHROW_SERVER_EXCEPTION)
    (void)exception;
    throw;
#elif defined(FAULT_CALL_AFTER_FAULT)
    request->WriteDebug("cleaning up after the fault");
    request->ReThrowException(exception);
#else
    request->ReThrowException(exception);
#endif
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being cancelled
#if defined(FAULT_RUNTIME_ERROR_ESCAPES)
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("out of memory");
#endif
  } catch (...) {
    request->ThrowException(kTitle, "Unexpected error.");
  }
}
