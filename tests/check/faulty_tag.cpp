// A small tag plug-in for the checker's tests: it sets VARIABLE to the sum of the
// COLUMN's cells and keeps every rule of the tag interface, unless built with one
// FAULT_* macro, each of which breaks exactly one rule. Its numbers are read and
// written by its own simple rules (digits, a point, digits; three decimals out), the
// same in every locale.
#include <cxxabi.h>
#include <fcntl.h>
#include <fenv.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "plugin_entry.h"

#if defined(FAULT_ALIGNED_LEAK_ON_ERROR_PATH)
#include <malloc.h>
#endif
#if defined(FAULT_READS_ENVIRON_DIRECTLY)
extern char** environ;
#endif

namespace {

constexpr char kTitle[] = "Error in the fixture tag";
constexpr std::size_t kTextSize = 64;

// The number a cell starts with: an optional sign, digits, a point and digits.
double ReadNumber(const char* cell) {
  bool negative = *cell == '-';
  if (*cell == '-' || *cell == '+') ++cell;
  double value = 0;
  for (; *cell >= '0' && *cell <= '9'; ++cell) value = value * 10 + (*cell - '0');
  if (*cell == '.') {
    double scale = 1;
    for (++cell; *cell >= '0' && *cell <= '9'; ++cell) {
      scale /= 10;
      value += (*cell - '0') * scale;
    }
  }
  return negative ? -value : value;
}

// value with three decimals, point as given; "out of range" past 10^15.
void WriteNumber(double value, char point, char* text) {
  if (!(value > -1e15 && value < 1e15)) {
    std::strcpy(text, "out of range");
    return;
  }
  const bool negative = value < 0;
  long long thousandths = static_cast<long long>((negative ? -value : value) * 1000 + 0.5);
  char digits[32];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + thousandths % 10);
    thousandths /= 10;
  } while (thousandths > 0 || length < 4);
  char* out = text;
  if (negative) *out++ = '-';
  for (int i = length - 1; i >= 0; --i) {
    *out++ = digits[i];
    if (i == 3) *out++ = point;
  }
  *out = '\0';
}

#if defined(FAULT_LEAK_ABOVE_1000_ROWS) || defined(FAULT_LEAK_EVERY_100TH_CALL)
char* volatile work_area = nullptr;  // where a block is kept, until the next overwrites it
#endif

#if defined(FAULT_SHARED_BUFFER_FOR_LONG_CELLS)
char long_cell[8192];  // one buffer for every thread, for the rare long cell
#endif

#if defined(FAULT_READS_ENVIRON_DIRECTLY)
// The decimal point of the locale that the environment names, read as a C runtime of
// the library's own reads it when the library is loaded: from environ itself, never
// through getenv. LC_ALL, then LC_NUMERIC, then LANG; a comma for a language that
// writes one.
char PointOfTheEnvironment() {
  for (const char* name : {"LC_ALL=", "LC_NUMERIC=", "LANG="}) {
    const std::size_t length = std::strlen(name);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, name, length) != 0 || (*entry)[length] == '\0') continue;
      const char* value = *entry + length;
      for (const char* comma : {"de", "fr", "it", "es", "nl", "pt", "ru"}) {
        if (std::strncmp(value, comma, 2) == 0) return ',';
      }
      return '.';
    }
  }
  return '.';
}
const char point_of_the_environment = PointOfTheEnvironment();
#endif

double CellValue(const char* cell) {
#if defined(FAULT_SHARED_BUFFER_FOR_LONG_CELLS)
  const std::size_t length = std::strlen(cell);
  if (length > 32 && length < sizeof long_cell) {
    std::memcpy(long_cell, cell, length + 1);
    // The pause stands for a slower reader's time: it keeps the race from depending
    // on how the threads happen to meet.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return ReadNumber(long_cell);
  }
#endif
  return ReadNumber(cell);
}

double SumOfColumn(CCFXRequest* request, CCFXQuery* query, int column) {
  double sum = 0;
  const int rows = query->GetRowCount();
#if defined(FAULT_LEAK_ABOVE_1000_ROWS)
  // A work area for large tables, given back on the normal path only for small ones.
  if (rows > 1000) work_area = new char[rows];
#endif
#if defined(FAULT_ROW_FROM_ZERO)
  for (int row = 0; row < rows; ++row) {
#else
  for (int row = 1; row <= rows; ++row) {
#endif
#if defined(FAULT_COLUMN_OFF_BY_ONE)
    const char* cell = query->GetData(row, column - 1 > 0 ? column - 1 : column);
#else
    const char* cell = query->GetData(row, column);
#endif
#if defined(FAULT_CRASH_ON_EMPTY_CELL)
    if (*cell == '\0') std::raise(SIGSEGV);
#endif
    if (*cell == '\0') {
      if (request->Debug()) request->WriteDebug("an empty cell");
      continue;
    }
    sum += CellValue(cell);
  }
  return sum;
}

// text is the call's buffer for the result's text.
void Publish(CCFXRequest* request, const std::string& name, double sum, char* text) {
#if defined(FAULT_STATIC_RESULT_BUFFER)
  static char shared[kTextSize];  // one buffer for every thread
  text = shared;
#endif
#if defined(FAULT_LOCALE_DECIMAL)
  const char point = *std::localeconv()->decimal_point;
#elif defined(FAULT_READS_ENVIRON_DIRECTLY)
  const char point = point_of_the_environment;
#else
  const char point = '.';
#endif
  WriteNumber(sum, point, text);
  request->SetVariable(name.c_str(), text);
}

// Set up on the first call and kept: what a library sets up once is no leak.
const std::string& TitleOfErrors() {
  static const std::string title = std::string(kTitle) + ", set up once on the first call";
  return title;
}

#if defined(FAULT_KEEPS_QUERY_POINTER)
// The last result, by the query it came from: wrong once a server hands another call
// an object at the same address.
CCFXQuery* last_query = nullptr;
double last_sum = 0;
#endif

#if defined(FAULT_KEEPS_REQUEST_POINTER)
CCFXRequest* last_request = nullptr;
#endif

#if defined(FAULT_CRASH_ON_CONCURRENT_CALLS)
// Calls inside the library at once: a library that was never meant for two.
std::atomic<int> inside{0};
struct Inside {
  Inside() {
    if (++inside > 1) std::raise(SIGSEGV);
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  ~Inside() { --inside; }
};
#endif

void Run(CCFXRequest* request, char* text) {
  const char* const title = TitleOfErrors().c_str();
#if defined(FAULT_CRASH_ON_CONCURRENT_CALLS)
  const Inside one_at_a_time;
#endif
#if defined(FAULT_NEVER_RETURNS)
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#elif defined(FAULT_ENDS_THE_PROCESS)
  std::puts("giving up");
  std::exit(0);
#elif defined(SLOW_CALL)
  std::this_thread::sleep_for(std::chrono::seconds(2));
#elif defined(FAULT_THREAD_LEFT)
  // A helper thread started once and never stopped.
  static const bool started = [] {
    std::thread([] { std::this_thread::sleep_for(std::chrono::hours(1)); }).detach();
    return true;
  }();
  (void)started;
#elif defined(FAULT_WRITES_LOG)
  if (std::FILE* log = std::fopen("cfx_fixture.log", "a")) {
    std::fputs("called\n", log);
    std::fclose(log);
  }
#elif defined(FAULT_KEEPS_FILE_OPEN)
  static const int random_source = ::open("/dev/urandom", O_RDONLY);
  (void)random_source;
#elif defined(FAULT_SIGNAL_RESTORED_BY_SIGNAL)
  // SIGPIPE ignored for the call and put back with signal(), which gives back the
  // handler but makes up its flags and mask: a server's SA_SIGINFO handler would come
  // back called with one argument where it takes three.
  void (*const previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGPIPE, previous);
#elif defined(FAULT_READS_ENVIRONMENT)
  if (std::getenv("CFX_FIXTURE_TRACE") != nullptr) request->WriteDebug("traced");
#elif defined(FAULT_KEEPS_REQUEST_POINTER)
  // Flushes the debug output of the call before, through its request.
  if (last_request != nullptr) last_request->Debug();
  last_request = request;
#elif defined(FAULT_CRASH_AT_301ST_CALL)
  static int calls = 0;
  if (++calls == 301) std::raise(SIGSEGV);
#elif defined(FAULT_LEAK_EVERY_100TH_CALL)
  static int calls = 0;
  if (++calls % 100 == 0) work_area = new char[16];
#endif
  if (!request->AttributeExists("VARIABLE")) request->ThrowException(title, "No VARIABLE.");
  const std::string name = request->GetAttribute("VARIABLE");
#if !defined(FAULT_ATTRIBUTE_UNASKED)
  if (!request->AttributeExists("COLUMN")) request->ThrowException(title, "No COLUMN.");
#endif
  const char* column_text = request->GetAttribute("COLUMN");
  const std::string column_name = column_text != nullptr ? column_text : "";
  CCFXQuery* query = request->GetQuery();
  if (query == nullptr) request->ThrowException(title, "No QUERY.");
  const int column = query->GetColumns()->GetIndexForString(column_name.c_str());
  if (column == CFX_STRING_NOT_FOUND) request->ThrowException(title, "No such COLUMN.");
#if defined(FAULT_KEEPS_QUERY_POINTER)
  if (query != last_query) {
    last_sum = SumOfColumn(request, query, column);
    last_query = query;
  }
  Publish(request, name, last_sum, text);
#else
  Publish(request, name, SumOfColumn(request, query, column), text);
#endif
}

}  // namespace

#if defined(FAULT_SECOND_EXPORT)
// A version query of the library's own, exported beside the entry.
extern "C" CFX_TAG_EXPORT int FixtureTagVersion() {
  return 1;
}
#endif

// The forced unwind's handler binds a reference to no object by design: the
// sanitizer's null check is kept off it.
extern "C" CFX_TAG_EXPORT __attribute__((no_sanitize("null"))) void CFX_TAG_CALL
ProcessTagRequest(CCFXRequest* request) {
#if defined(FAULT_LEAK_ON_ERROR_PATH)
  char* text = nullptr;
#else
  std::unique_ptr<char[]> text;
#endif
#if defined(FAULT_FP_MODE_LEFT)
  // Rounds toward zero for the scan, and sets the mode back on the normal path only.
  const int rounding = fegetround();
  fesetround(FE_TOWARDZERO);
#endif
#if defined(FAULT_ALARM_LEFT)
  // A watchdog for the scan, disarmed on the normal path only.
  alarm(60);
#endif
  try {
#if defined(FAULT_LEAK_ON_ERROR_PATH)
    text = new char[kTextSize];
    Run(request, text);
    delete[] text;  // only here: a fault on the way leaves it allocated
#elif defined(FAULT_ALIGNED_LEAK_ON_ERROR_PATH)
    // The text's buffer and four work areas aligned for wide loads, one from each of
    // the C runtime's aligned allocations, given back on the normal path only.
    void* buffer = nullptr;
    if (posix_memalign(&buffer, 64, kTextSize) != 0) throw std::bad_alloc();
    void* const areas[] = {std::aligned_alloc(64, 64), memalign(64, 64), valloc(64), pvalloc(64)};
    // Each area's address leaves through a volatile store, so that no compiler drops an
    // allocation whose block is never used (clang does so for the ones it knows).
    static void* volatile last_area = nullptr;
    for (void* area : areas) last_area = area;
    Run(request, static_cast<char*>(buffer));
    for (void* area : areas) std::free(area);
    std::free(buffer);
#elif defined(FAULT_MALLOC_LEAK_ON_ERROR_PATH)
    // The text's buffer from the C runtime, given back on the normal path only.
    char* buffer = static_cast<char*>(std::malloc(kTextSize));
    if (buffer == nullptr) throw std::bad_alloc();
    Run(request, buffer);
    std::free(buffer);
#else
    text.reset(new char[kTextSize]);
    Run(request, text.get());
#endif
#if defined(FAULT_FP_MODE_LEFT)
    fesetround(rounding);
#endif

#if defined(FAULT_ALARM_LEFT)
    alarm(0);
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
#if !defined(GUARD_AS_THE_INTERFACE_WRITES_IT)
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being cancelled
#endif
#if defined(FAULT_RUNTIME_ERROR_ESCAPES)
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("out of memory");
#endif
  } catch (...) {
    request->ThrowException(kTitle, "Unexpected error.");
  }
}
