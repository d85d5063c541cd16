#include "plugin_check_trials.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <typeinfo>

#include "allocation_probe.h"
#include "faulty_request.h"
#include "plugin_library.h"
#include "process_state.h"
#include "server_contract.h"
#include "server_side_marking.h"
#include "thread_cancellation.h"

namespace cfxstandin {
namespace {

namespace probe = allocation_probe;

// --- Variants ---

constexpr TrialVariant kHostileCells[] = {
    {"million-digits", "the column as one cell of a million digits"},
    {"all-bytes", "the column as one cell of every byte from 1 to 255"},
    {"empty-cell", "the column as one empty cell"}};
// The order is part of the meaning: ChangedAttributes and TrialRunner::Run act on the index, with
// 0 and 1 for VARIABLE, 2 and 3 for COLUMN and 4 for the query. Moving an entry without changing
// them would run a different trial under its name.
constexpr TrialVariant kAttributeChanges[] = {{"no-variable", "no VARIABLE attribute"},
                                              {"empty-variable", "an empty VARIABLE attribute"},
                                              {"no-column", "no COLUMN attribute"},
                                              {"empty-column", "an empty COLUMN attribute"},
                                              {"no-query", "no query"}};

// A numbered kind is written with the position it acts on, as in "cancel@7"; the others stand
// alone.
struct KindName {
  const char* name;
  TrialKind kind;
  bool numbered;
};

constexpr KindName kKindNames[] = {
    {"reference", TrialKind::kReference, false},
    {"again", TrialKind::kAgain, false},
    {"reload", TrialKind::kReload, false},
    {"repeat", TrialKind::kRepeat, false},
    {"same-objects", TrialKind::kSameObjects, false},
    {"locale", TrialKind::kLocale, false},
    {"environment", TrialKind::kEnvironment, false},
    {"server-exception", TrialKind::kServerException, true},
    {"bad-alloc", TrialKind::kBadAlloc, true},
    {"unknown-exception", TrialKind::kUnknownException, true},
    {"cancel", TrialKind::kCancel, true},
    {"allocation", TrialKind::kAllocation, true},
    {"threads", TrialKind::kThreads, false},
};

// --- Messages ---

// A message is a letter for its kind, then fields, each as its length in decimal, a
// colon and its bytes.
class FieldWriter {
 public:
  explicit FieldWriter(char kind) : text_(1, kind) {}
  // The length in front lets a field hold any bytes, colons included: "a:b" is written as "3:a:b",
  // and an empty field as "0:".
  FieldWriter& Add(const std::string& field) {
    text_ += std::to_string(field.size());
    text_ += ':';
    text_ += field;
    return *this;
  }
  FieldWriter& Add(long long number) { return Add(std::to_string(number)); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads the fields back in the order they were written. It keeps a reference to the text, which
// must outlive it, and starts at index 1 to pass over the kind letter.
class FieldReader {
 public:
  explicit FieldReader(const std::string& text) : text_(text), at_(1) {}
  // For "C3:a:b" the first colon is at 2, the length is 3, the field is "a:b" and the position
  // moves to 6, the end. On false both the field and the position stay as they were.
  bool Next(std::string& field) {
    const std::size_t colon = text_.find(':', at_);
    if (colon == std::string::npos || colon == at_) return false;
    std::size_t length = 0;
    for (std::size_t i = at_; i < colon; ++i) {
      if (text_[i] < '0' || text_[i] > '9') return false;
      length = length * 10 + static_cast<std::size_t>(text_[i] - '0');
    }
    // Compares with the bytes left after the colon, so a message that was cut short is refused
    // instead of giving a shortened field.
    if (text_.size() - colon - 1 < length) return false;
    field.assign(text_, colon + 1, length);
    at_ = colon + 1 + length;
    return true;
  }
  // The number is itself a field, so a negative one such as "2:-5" works: the digit check applies
  // to the length alone. Text that is no number, or one too large for long long, gives false.
  bool Next(long long& number) {
    std::string field;
    if (!Next(field)) return false;
    try {
      number = std::stoll(field);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  // True when no bytes are left over, which lets a reader refuse a message with more fields than
  // it expects.
  bool done() const { return at_ == text_.size(); }

 private:
  const std::string& text_;
  std::size_t at_;
};

constexpr char kCallMessage = 'C';
constexpr char kSummaryMessage = 'S';
constexpr char kLoadFailureMessage = 'L';
// A call of the trial ended; the parent's time limit starts again.
constexpr char kProgressMessage = 'P';

std::string CallMessage(const CallRecord& call) {
  FieldWriter writer(kCallMessage);
  writer.Add(static_cast<long long>(call.outcome.kind))
      .Add(call.outcome.title)
      .Add(call.outcome.diagnostic)
      .Add(call.outcome.handed_back ? 1 : 0)
      .Add(call.operations)
      .Add(call.escaped_type)
      .Add(call.floating_point)
      .Add(call.threads)
      .Add(call.timers)
      .Add(call.descriptors)
      .Add(call.environment)
      .Add(static_cast<long long>(call.output.size()));
  for (const PageOutput& item : call.output) {
    writer.Add(item.kind == PageOutput::Kind::kVariable ? 1 : 0).Add(item.name).Add(item.text);
  }
  return writer.text();
}

bool ReadCallMessage(const std::string& text, CallRecord& call) {
  FieldReader reader(text);
  long long kind = 0;
  long long handed_back = 0;
  long long count = 0;
  if (!reader.Next(kind) || !reader.Next(call.outcome.title) ||
      !reader.Next(call.outcome.diagnostic) || !reader.Next(handed_back) ||
      !reader.Next(call.operations) || !reader.Next(call.escaped_type) ||
      !reader.Next(call.floating_point) || !reader.Next(call.threads) ||
      !reader.Next(call.timers) || !reader.Next(call.descriptors) ||
      !reader.Next(call.environment) || !reader.Next(count)) {
    return false;
  }
  if (kind < 0 || kind > static_cast<long long>(TagCallOutcome::Kind::kEscapedException)) {
    return false;
  }
  call.outcome.kind = static_cast<TagCallOutcome::Kind>(kind);
  call.outcome.handed_back = handed_back != 0;
  for (long long i = 0; i < count; ++i) {
    long long is_variable = 0;
    PageOutput item{PageOutput::Kind::kVariable, {}, {}};
    if (!reader.Next(is_variable) || !reader.Next(item.name) || !reader.Next(item.text)) {
      return false;
    }
    if (is_variable == 0) item.kind = PageOutput::Kind::kDebugLine;
    call.output.push_back(std::move(item));
  }
  return reader.done();
}

// An exception of a type that no plug-in can know.
struct UnknownServerFault {
  // The number of the operation at which it was thrown.
  int code;
};

// Holds the threads of one round until each has reached its first SetVariable or
// ended its call without one, so that every call of the round is inside the server
// at the same moment. Each thread arrives once a round.
class RoundBarrier {
 public:
  // The count must equal the number of threads that arrive in the round: with fewer arrivals the
  // waiting threads would block for good.
  explicit RoundBarrier(int parties) {
    ::pthread_barrier_init(&barrier_, nullptr, static_cast<unsigned>(parties));
  }
  RoundBarrier(const RoundBarrier&) = delete;
  RoundBarrier& operator=(const RoundBarrier&) = delete;
  ~RoundBarrier() { ::pthread_barrier_destroy(&barrier_); }
  void Arrive() { ::pthread_barrier_wait(&barrier_); }

 private:
  pthread_barrier_t barrier_;
};

// One call under watch: the server's operations are recorded, and the fault of the
// trial is raised at its call.
struct CallSetup {
  TrialKind fault = TrialKind::kReference;  // a fault kind, or none
  long long fault_at = 0;
  long long refuse_allocation = 0;
  RoundBarrier* barrier = nullptr;
  const StandinTable* table = nullptr;
  const std::vector<TagAttribute>* attributes = nullptr;
  bool debug = false;
  ServerObjects* objects = nullptr;
  bool same_objects = false;  // the last call's server objects again, at their addresses
  // Look at the whole process before and after the call (threads, timers, descriptors):
  // only where no other call runs at the same time.
  bool watch_process = true;
};

// The record is filled by MakeCall and the trampoline together; the counts and the refused flag
// are copied from the counting window as the plug-in's entry is left.
struct CallResult {
  CallRecord record;
  probe::Counts counts;
  bool refused = false;
};

// The entry of the call on this thread, for the trampoline that the stand-in calls in
// place of the entry.
thread_local ProcessTagRequestFunction current_entry = nullptr;
thread_local long long current_refusal = 0;
// Points at a local of MakeCall and is set back to null after the call, so it is valid just while
// that call runs.
thread_local CallResult* current_result = nullptr;

// Works inside a catch handler, where there is a current exception. The runtime gives no type for
// a foreign one, such as a thread's forced unwinding, hence the fallback text.
std::string CurrentExceptionType() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "an exception of unknown type";
  int status = 0;
  // The demangled name is allocated with malloc and must be freed after it is copied. If
  // demangling fails, the raw type name is used and free gets a null pointer, which it accepts.
  char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : type->name();
  std::free(readable);
  return name;
}

// Opens the counting window right around the plug-in's entry, so the building of the request stays
// outside the counts. It reads the thread-local variables, which MakeCall must have set before.
void CFX_TAG_CALL CountedEntry(CCFXRequest* request) {
  probe::CountingWindow window(current_refusal);
  struct Keep {
    probe::CountingWindow& window;
    CallResult& result;
    // A destructor does the copying so that the counts are kept whether the entry returns or
    // throws. It is declared after the window and so is destroyed first, while the window still
    // exists.
    ~Keep() {
      result.counts = window.counts();
      result.refused = window.refused();
    }
  } keep{window, *current_result};
  try {
    // The server's own exception passes through without a note of its type; any other has its type
    // recorded first. Both are rethrown so that the caller of this entry can tell how the call
    // ended.
    current_entry(request);
  } catch (CCFXException*) {
    throw;
  } catch (...) {
    // Rethrown whatever it is, a thread's forced unwinding too; only its type is noted.
    probe::QuietScope quiet;
    current_result->record.escaped_type = CurrentExceptionType();
    throw;
  }
}

// The hook holds references to the request, the setup, the letters and the flag, so they must live
// as long as the faulty request can call it. For each operation it records the letter, waits if
// needed, then raises the fault; the faulted operation is therefore in the record too.
void InstallHook(FaultyRequest& faulty, StandinRequest& request, const CallSetup& setup,
                 std::string& operations, bool& barrier_passed) {
  faulty.SetOperationHook(
      [&request, &setup, &operations, &barrier_passed](Operation operation, long long number) {
        {
          // Appending can allocate, and that is the trial's own doing, not the plug-in's. The
          // inner block ends the quiet scope before any fault is raised.
          probe::QuietScope quiet;
          operations.push_back(OperationLetter(operation));
        }
        // The flag limits a call to one arrival, at its first SetVariable. A second arrival would
        // wait for parties that have already gone on.
        if (setup.barrier != nullptr && !barrier_passed && operation == Operation::kSetVariable) {
          barrier_passed = true;
          setup.barrier->Arrive();
        }
        if (number != setup.fault_at) return;
        switch (setup.fault) {
          case TrialKind::kServerException:
            // There is no break here, so this relies on RaiseServerException leaving by an
            // exception.
            request.RaiseServerException(
                kStandinReportTitle, std::string("Injected fault in ") + OperationName(operation) +
                                         ", operation " + std::to_string(number) + ".");
          case TrialKind::kBadAlloc:
            throw std::bad_alloc();
          case TrialKind::kUnknownException:
            throw UnknownServerFault{static_cast<int>(number)};
          case TrialKind::kCancel:
            CancelCallingThread();
            return;
          default:
            return;
        }
      });
}

// Shared by the normal call and the cancelled one, so both see the same request. The attributes
// pointer must be set; the table may be null.
void SetUpRequest(StandinRequest& request, const CallSetup& setup) {
  for (const auto& attribute : *setup.attributes) {
    request.SetAttribute(attribute.name, attribute.value);
  }
  request.SetQuery(setup.table);
  request.SetDebug(setup.debug);
}

// Makes one call as the server does and records it, with what it left behind.
CallResult MakeCall(ProcessTagRequestFunction entry, const CallSetup& setup) {
  CallResult result;
  bool barrier_passed = false;
  const bool watch = setup.watch_process && setup.barrier == nullptr;
  const ProcessResources before = watch ? TakeProcessResources() : ProcessResources();
  {
    StandinRequest request;
    SetUpRequest(request, setup);
    FaultyRequest faulty(request);
    InstallHook(faulty, request, setup, result.record.operations, barrier_passed);
    ServerObjects::Served& served = setup.objects->Next(
        faulty, ContractCall{setup.table, setup.attributes}, setup.same_objects);
    current_entry = entry;
    current_refusal = setup.refuse_allocation;
    current_result = &result;
    const FloatingPointModes modes = TakeFloatingPointModes();
    result.record.outcome = request.Call(CountedEntry, served.marked);
    const FloatingPointModes modes_after = TakeFloatingPointModes();
    ServerObjects::End(served);
    current_result = nullptr;
    result.record.output = request.output();
    result.record.floating_point = FloatingPointChange(modes, modes_after);
    if (!result.record.floating_point.empty()) RestoreFloatingPointModes(modes);
  }
  if (result.counts.environment_reads > 0) {
    result.record.environment = result.counts.first_environment_read;
  }
  if (watch) {
    const ProcessResources after = TakeProcessResources();
    result.record.threads = ThreadChange(before, after);
    result.record.timers = TimerChange(before, after);
    result.record.descriptors = DescriptorChange(before, after);
    if (!result.record.timers.empty()) RestoreTimersAndHandlers(before);
  }
  if (setup.barrier != nullptr && !barrier_passed) setup.barrier->Arrive();
  return result;
}

// --- Cancellation ---

struct CancelRun {
  // Lives on the stack of RunCancelled, which joins the thread before it returns. The text behind
  // after stays empty if the thread is cancelled in the call.
  ProcessTagRequestFunction entry;
  const CallSetup* setup;
  std::string* after;
};

// The handler below binds the forced unwind's reference, which has no object, by
// design; the sanitizer's null check is kept off it.
__attribute__((no_sanitize("null"))) void* RunToBeCancelled(void* argument) {
  // The plug-in's entry is called directly, without the counting trampoline. The request and its
  // wrappers are locals of this thread, so forced unwinding destroys them on its way out.
  CancelRun& run = *static_cast<CancelRun*>(argument);
  std::string operations;
  bool barrier_passed = false;
  StandinRequest request;
  SetUpRequest(request, *run.setup);
  FaultyRequest faulty(request);
  InstallHook(faulty, request, *run.setup, operations, barrier_passed);
  MarkedRequest marked(faulty);
  try {
    run.entry(&marked);
    *run.after = "the call returned";
  } catch (abi::__forced_unwind&) {
    // Forced unwinding must go on to the end of the thread: if a handler swallows it, the C
    // library ends the process.
    throw;
  } catch (CCFXException*) {
    *run.after = "the call ended as the server's exception";
  } catch (...) {
    *run.after = "an exception left the call";
  }
  // A null result tells RunCancelled that the thread ended in the ordinary way, not by
  // cancellation.
  return nullptr;
}

// --- Tables ---

// Adds the cell at row and column of from to the current row of to, null or text.
void CopyCell(const StandinTable& from, int row, int column, StandinTable& to) {
  // The null test comes first so that a null cell does not turn into an empty text, which is a
  // different value to a tag.
  if (from.IsNull(row, column)) {
    to.AddNullCell();
  } else {
    to.AddCell(from.CellText(row, column));
  }
}

// Position of the COLUMN attribute's column in table, or 0.
int ColumnOf(const std::vector<TagAttribute>& attributes, const StandinTable* table) {
  if (table == nullptr) return 0;
  for (const auto& attribute : attributes) {
    if (EqualIgnoringAsciiCase(attribute.name.c_str(), "COLUMN")) {
      const int found = table->FindColumn(attribute.value.c_str());
      return found > 0 ? found : 0;
    }
  }
  return 0;
}

int ColumnOfCall(const CheckCall& call, const StandinTable* table) {
  return ColumnOf(call.attributes, table);
}

// The COLUMN attribute's value, or VALUE without one.
std::string ColumnName(const std::vector<TagAttribute>& attributes) {
  for (const auto& attribute : attributes) {
    if (EqualIgnoringAsciiCase(attribute.name.c_str(), "COLUMN")) return attribute.value;
  }
  return "VALUE";
}

// Thread t's table: the call's column with its cells rotated by t places and cut to
// its first rows - t mod rows cells (at least one), so that the threads' results
// differ, not only their order; the other columns as they are.
StandinTable ThreadTable(const StandinTable& table, int column, int thread) {
  const int rows = table.row_count();
  StandinTable result(table.column_names());
  if (rows == 0) return result;
  const int kept = std::max(1, rows - thread % rows);
  for (int row = 1; row <= kept; ++row) {
    const int source = (row - 1 + thread) % rows + 1;
    for (int c = 1; c <= table.column_count(); ++c) {
      CopyCell(table, c == column ? source : row, c, result);
    }
    result.EndRow();
  }
  return result;
}

// A table of one row: the hostile cell in the call's column, the other columns empty;
// without a table or a matching column, a table of that column (named as COLUMN asks)
// alone. One row, so that what the trial shows is the cell's doing.
StandinTable HostileTable(const CheckCall& call, int variant) {
  const int column = ColumnOfCall(call, call.table);
  if (column == 0) {
    StandinTable table({ColumnName(call.attributes)});
    table.AddCell(HostileCellText(variant));
    table.EndRow();
    return table;
  }
  StandinTable table(call.table->column_names());
  const std::string hostile = HostileCellText(variant);
  for (int c = 1; c <= call.table->column_count(); ++c) table.AddCell(c == column ? hostile : "");
  table.EndRow();
  return table;
}

// Variants 0 and 2 drop the attribute, 1 and 3 set it to an empty value in its place. Variant 4
// copies the attributes as they are, since Run takes the table away instead.
std::vector<TagAttribute> ChangedAttributes(const CheckCall& call, int variant) {
  const char* const name = variant < 2 ? "VARIABLE" : variant < 4 ? "COLUMN" : "";
  const bool remove = variant == 0 || variant == 2;
  std::vector<TagAttribute> attributes;
  bool present = false;
  for (const auto& attribute : call.attributes) {
    if (*name != '\0' && EqualIgnoringAsciiCase(attribute.name.c_str(), name)) {
      present = true;
      if (!remove) attributes.push_back({attribute.name, ""});
    } else {
      attributes.push_back(attribute);
    }
  }
  // An empty-value variant needs the attribute to be there, so it is added when the call did not
  // give one.
  if (!present && !remove && *name != '\0') attributes.push_back({name, ""});
  return attributes;
}

// The cell of the generated table at row (from 1): one in ten empty, one in forty
// a number with a fraction of a thousand digits or more, the rest short numbers of
// every form, all from a fixed sequence.
std::string GeneratedCell(int row) {
  std::uint32_t state = static_cast<std::uint32_t>(row) * 2654435761U + 12345U;
  auto next = [&state] {
    state = state * 1664525U + 1013904223U;
    return state >> 8;
  };
  const std::uint32_t kind = next() % 40;
  if (kind < 4) return std::string();
  std::string cell;
  if (next() % 4 == 0) cell += '-';
  cell += std::to_string(next() % 100000);
  if (kind == 4) {
    cell += '.';
    const std::uint32_t digits = 1000 + next() % 3000;
    for (std::uint32_t i = 0; i < digits; ++i) cell += static_cast<char>('0' + next() % 10);
  } else if (kind < 20) {
    cell += '.' + std::to_string(next() % 1000);
  } else if (kind < 23) {
    cell += "e" + std::to_string(static_cast<int>(next() % 20) - 10);
  }
  return cell;
}

constexpr int kGeneratedRows = 3000;

// --- Running trials ---

// Server objects at addresses of their own for every call of a trial, up to a bound:
// beyond it the oldest slots are used again.
int ObjectSlots(const CheckCall& call) {
  const long long calls = static_cast<long long>(call.repeat_calls) +
                          static_cast<long long>(call.threads) * (call.calls_per_thread + 1) + 8;
  return static_cast<int>(std::min<long long>(std::max<long long>(64, calls), 4096));
}

class TrialRunner {
 public:
  TrialRunner(const CheckCall& call, const std::function<void(const std::string&)>& send)
      : call_(call), send_(send), objects_(contract_, ObjectSlots(call)) {}

  void Run(const TrialPlan& plan) {
    const int threads_at_start = ThreadCount();
    // Before loading: a C runtime of the plug-in's own may read the environment as the
    // library is loaded, and keep what it read.
    if (plan.kind == TrialKind::kEnvironment) ChangeEnvironment();
    std::optional<PluginLibrary> library;
    if (!Load(library) || !library) return;
    if (plan.kind == TrialKind::kLocale) {
      // Set before the first call, as a server or another library of its process may
      // have set it long before.
      std::setlocale(LC_NUMERIC, call_.comma_locale.c_str());
    }
    if (plan.warm_up) {
      MakeCall(library->entry(), PlainSetup());
      send_(std::string(1, kProgressMessage));
    }

    const std::int64_t before = probe::LiveBlocks();
    const std::int64_t malloc_before = probe::LiveMallocBlocks();
    const std::int64_t aligned_before = probe::LiveAlignedBlocks();
    bool stays_loaded = false;
    bool cancelled = false;
    bool budget_spent = false;
    long long repeated = 0;
    std::string after_cancel;
    std::string mismatch;
    std::string after_unload;
    Measured measured;
    switch (plan.kind) {
      case TrialKind::kReference:
      case TrialKind::kLocale:
      case TrialKind::kEnvironment:
        measured = SendCall(MakeCall(library->entry(), PlainSetup()));
        break;
      case TrialKind::kAgain: {
        CallSetup setup = PlainSetup();
        if (plan.variant == 1) setup.table = call_.generated;
        SendCall(MakeCall(library->entry(), setup));
        measured = SendCall(MakeCall(library->entry(), setup));
        break;
      }
      case TrialKind::kSameObjects: {
        CallSetup other = PlainSetup();
        other.table = call_.generated;
        SendCall(MakeCall(library->entry(), other));
        CallSetup setup = PlainSetup();
        setup.same_objects = true;
        measured = SendCall(MakeCall(library->entry(), setup));
        break;
      }
      case TrialKind::kRepeat:
        repeated = RunRepeat(library->entry(), budget_spent);
        break;
      case TrialKind::kReload: {
        SendCall(MakeCall(library->entry(), PlainSetup()));
        library.reset();
        // RTLD_NOLOAD finds the library only when it is still mapped; a bare name is a
        // file in the current folder, as PluginLibrary loads it.
        const std::string file = Path().find('/') == std::string::npos ? "./" + Path() : Path();
        if (void* still = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
          stays_loaded = true;
          ::dlclose(still);
        }
        ProcessResources start;
        start.threads = threads_at_start;
        after_unload = ThreadChange(start, TakeProcessResources());
        if (!Load(library) || !library) return;
        measured = SendCall(MakeCall(library->entry(), PlainSetup()));
        break;
      }
      case TrialKind::kServerException:
      case TrialKind::kBadAlloc:
      case TrialKind::kUnknownException: {
        CallSetup setup = PlainSetup();
        setup.fault = plan.kind;
        setup.fault_at = plan.at;
        measured = SendCall(MakeCall(library->entry(), setup));
        break;
      }
      case TrialKind::kAllocation: {
        CallSetup setup = PlainSetup();
        setup.refuse_allocation = plan.at;
        measured = SendCall(MakeCall(library->entry(), setup));
        break;
      }
      case TrialKind::kCancel:
        cancelled = RunCancelled(library->entry(), plan.at, after_cancel);
        break;
      case TrialKind::kThreads:
        mismatch = RunThreads(library->entry(), plan.variant == 1 ? call_.generated : call_.table);
        break;
      case TrialKind::kHostileCell: {
        const StandinTable table = HostileTable(call_, plan.variant);
        CallSetup setup = PlainSetup();
        setup.table = &table;
        SendCall(MakeCall(library->entry(), setup));
        break;
      }
      case TrialKind::kAttributes: {
        const auto attributes = ChangedAttributes(call_, plan.variant);
        CallSetup setup = PlainSetup();
        setup.attributes = &attributes;
        if (plan.variant == 4) setup.table = nullptr;
        SendCall(MakeCall(library->entry(), setup));
        break;
      }
    }
    const std::string contract = contract_.first();
    // The texts kept for the summary hold a block each when too long to live inside.
    auto blocks_of = [](const std::string& text) {
      return text.capacity() > std::string().capacity() ? 1 : 0;
    };
    const std::int64_t leaked = probe::LiveBlocks() - before - blocks_of(after_cancel) -
                                blocks_of(mismatch) - blocks_of(after_unload) - blocks_of(contract);
    const std::int64_t malloc_leaked = probe::LiveMallocBlocks() - malloc_before;
    const std::int64_t aligned_leaked = probe::LiveAlignedBlocks() - aligned_before;
    FieldWriter summary(kSummaryMessage);
    summary.Add(leaked)
        .Add(malloc_leaked)
        .Add(aligned_leaked)
        .Add(probe::Installed() ? 1 : 0)
        .Add(measured.counts.total())
        .Add(measured.counts.by_plugin)
        .Add(measured.refused ? 1 : 0)
        .Add(cancelled ? 1 : 0)
        .Add(after_cancel)
        .Add(stays_loaded ? 1 : 0)
        .Add(mismatch)
        .Add(call_.threads)
        .Add(contract)
        .Add(after_unload)
        .Add(repeated)
        .Add(budget_spent ? 1 : 0);
    send_(summary.text());
  }

 private:
  const std::string& Path() const { return call_.plugin_path; }

  // On failure the library is left empty and the closing message is sent, so callers just return.
  // The first field tells a library without the entry from other load failures.
  bool Load(std::optional<PluginLibrary>& library) {
    try {
      library.emplace(Path());
      return true;
    } catch (const PluginLoadError& error) {
      send_(FieldWriter(kLoadFailureMessage)
                .Add(error.kind() == PluginLoadError::Kind::kNoEntry ? 1 : 0)
                .Add(error.what())
                .text());
      return false;
    }
  }

  void ChangeEnvironment() {
    char folder[4096];
    const std::string here = ::getcwd(folder, sizeof folder) != nullptr ? folder : ".";
    for (const auto& [name, value] : ChangedEnvironment(call_, here)) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }

  CallSetup PlainSetup() {
    CallSetup setup;
    setup.table = call_.table;
    setup.attributes = &call_.attributes;
    setup.debug = call_.debug;
    setup.objects = &objects_;
    return setup;
  }

  // What is kept of a measured call once its record is sent: nothing allocated.
  struct Measured {
    probe::Counts counts;
    bool refused = false;
  };

  // Sends the call's record; the message's blocks are freed before it returns, and
  // the record's own with the temporary it came in.
  Measured SendCall(const CallResult& result) {
    send_(CallMessage(result.record));
    return Measured{result.counts, result.refused};
  }

  // The call again and again, until repeat_calls calls or the budget is spent; the
  // first call's record is sent, and after it only a call that differs from it or left
  // something behind (then the trial stops). Gives the number of calls made.
  long long RunRepeat(ProcessTagRequestFunction entry, bool& budget_spent) {
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::milliseconds(call_.repeat_budget_ms);
    std::optional<CallRecord> first;
    long long made = 0;
    while (made < call_.repeat_calls) {
      if (made > 0 && std::chrono::steady_clock::now() - start >= budget) {
        budget_spent = true;
        break;
      }
      CallResult result = MakeCall(entry, PlainSetup());
      ++made;
      if (!first) {
        SendCall(result);
        first = std::move(result.record);
        continue;
      }
      const CallRecord& record = result.record;
      if (!SameCall(record, *first) || !record.floating_point.empty() || !record.threads.empty() ||
          !record.timers.empty() || !record.descriptors.empty() || !record.environment.empty()) {
        SendCall(result);
        break;
      }
      send_(std::string(1, kProgressMessage));
    }
    return made;
  }

  // True just when the thread ended by cancellation. Otherwise the text tells how it ended
  // instead, or that it could not be started.
  bool RunCancelled(ProcessTagRequestFunction entry, long long at, std::string& after) {
    CallSetup setup = PlainSetup();
    setup.fault = TrialKind::kCancel;
    setup.fault_at = at;
    CancelRun run{entry, &setup, &after};
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, RunToBeCancelled, &run) != 0) {
      after = "no thread could be started";
      return false;
    }
    void* ended = nullptr;
    ::pthread_join(thread, &ended);
    // The thread's own function returns null, so this value can come from a cancellation alone.
    return ended == PTHREAD_CANCELED;
  }

  // Every thread's call made alone, then all of them at once, round after round; the
  // first difference found, or empty.
  std::string RunThreads(ProcessTagRequestFunction entry, const StandinTable* table) {
    const int count = std::max(1, call_.threads);
    const int column = ColumnOfCall(call_, table);
    std::vector<StandinTable> tables;
    tables.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) {
      if (table == nullptr) {
        tables.emplace_back(std::vector<std::string>{});
      } else {
        // A column of the call's has a table of its own for each thread (ColumnOfCall
        // finds none without a table).
        tables.push_back(column > 0 ? ThreadTable(*table, column, t) : *table);
      }
    }
    std::vector<CallRecord> alone;
    alone.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) {
      CallSetup setup = PlainSetup();
      setup.table = table ? &tables[static_cast<std::size_t>(t)] : nullptr;
      alone.push_back(MakeCall(entry, setup).record);
      send_(std::string(1, kProgressMessage));
    }
    std::mutex mutex;
    std::string mismatch;
    const int rounds = std::max(1, call_.calls_per_thread);
    std::vector<std::unique_ptr<RoundBarrier>> barriers;
    barriers.reserve(static_cast<std::size_t>(rounds));
    for (int r = 0; r < rounds; ++r) barriers.push_back(std::make_unique<RoundBarrier>(count));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) {
      threads.emplace_back([&, t] {
        for (int r = 0; r < rounds; ++r) {
          CallSetup setup = PlainSetup();
          setup.table = table ? &tables[static_cast<std::size_t>(t)] : nullptr;
          setup.barrier = barriers[static_cast<std::size_t>(r)].get();
          const CallRecord record = MakeCall(entry, setup).record;
          send_(std::string(1, kProgressMessage));
          const CallRecord& expected = alone[static_cast<std::size_t>(t)];
          const std::lock_guard<std::mutex> lock(mutex);
          if (!mismatch.empty()) continue;
          if (!SameCall(record, expected)) {
            mismatch = "thread " + std::to_string(t + 1) + ", call " + std::to_string(r + 1) +
                       ": " + DescribeDifference(record, expected, "the call alone");
          } else if (!record.floating_point.empty()) {
            mismatch = "thread " + std::to_string(t + 1) + ", call " + std::to_string(r + 1) +
                       ": the floating-point modes left changed: " + record.floating_point;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    return mismatch;
  }

  const CheckCall& call_;
  const std::function<void(const std::string&)>& send_;
  ContractLog contract_;
  ServerObjects objects_;
};

}  // namespace

int HostileCellCount() {
  return static_cast<int>(std::size(kHostileCells));
}
const TrialVariant& HostileCell(int variant) {
  // The index is not checked; it must lie from 0 to HostileCellCount() - 1.
  return kHostileCells[variant];
}
int AttributeChangeCount() {
  return static_cast<int>(std::size(kAttributeChanges));
}
const TrialVariant& AttributeChange(int variant) {
  return kAttributeChanges[variant];
}

// The locale that the environment names for numbers, as the C library reads it:
// LC_ALL, else LC_NUMERIC, else LANG; empty when none of them is set.
std::string NumericLocaleOfEnvironment() {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

// Whether the locale that the environment names writes a decimal comma, by its name
// or, where it is installed, by its own decimal point.
bool EnvironmentWritesDecimalComma(const std::string& comma) {
  const std::string named = NumericLocaleOfEnvironment();
  if (named.empty()) return false;
  if (named == comma) return true;
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const bool found = std::setlocale(LC_NUMERIC, named.c_str()) != nullptr &&
                     std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  std::setlocale(LC_NUMERIC, previous.c_str());
  return found;
}

std::vector<std::pair<std::string, std::string>> ChangedEnvironment(const CheckCall& call,
                                                                    const std::string& folder) {
  const std::string comma = call.comma_locale.empty() ? "de_DE.UTF-8" : call.comma_locale;
  // Where the process runs in a comma-decimal locale already, the C locale is the change.
  const std::string locale = EnvironmentWritesDecimalComma(comma) ? "C.UTF-8" : comma;
  // TZ as a rule of its own, which needs no zone database: 13 h 45 min ahead of
  // universal time, off the whole hours, and so unlike the machine's own zone.
  return {{"LC_ALL", locale},
          {"LC_NUMERIC", locale},
          {"LANG", locale},
          {"TZ", "CFX-13:45"},
          {"HOME", folder},
          {"TMPDIR", folder},
          {"CFX_CHECK_TRIAL", "environment"}};
}

StandinTable GeneratedTable(const std::vector<TagAttribute>& attributes,
                            const StandinTable* table) {
  const int column = ColumnOf(attributes, table);
  StandinTable generated(column > 0 ? table->column_names()
                                    : std::vector<std::string>{ColumnName(attributes)});
  const int columns = column > 0 ? table->column_count() : 1;
  for (int row = 1; row <= kGeneratedRows; ++row) {
    for (int c = 1; c <= columns; ++c) {
      generated.AddCell(c == column || column == 0 ? GeneratedCell(row) : std::string());
    }
    generated.EndRow();
  }
  return generated;
}

std::string HostileCellText(int variant) {
  switch (variant) {
    case 0: {
      std::string digits(std::size_t{1} << 20, '0');
      // The digits run from 1 to 9 and start over, so index 8 gives '9' and index 9 gives '1'
      // again. The text has 1,048,576 of them, with no zero.
      for (std::size_t i = 0; i < digits.size(); ++i) digits[i] = static_cast<char>('1' + i % 9);
      return digits;
    }
    case 1: {
      std::string bytes;
      // Starts at 1, so no null byte ends the text early for code that reads it as a C string. The
      // counter is an int because a byte could not get past 255 to end the loop.
      for (int b = 1; b <= 255; ++b) bytes.push_back(static_cast<char>(b));
      return bytes;
    }
    default:
      return std::string();
  }
}

std::string TrialName(const TrialPlan& plan) {
  if ((plan.kind == TrialKind::kAgain || plan.kind == TrialKind::kThreads) && plan.variant == 1) {
    return std::string(plan.kind == TrialKind::kAgain ? "again" : "threads") + ":generated";
  }
  if (plan.kind == TrialKind::kHostileCell) {
    return std::string("hostile:") + HostileCell(plan.variant).name;
  }
  if (plan.kind == TrialKind::kAttributes) {
    return std::string("attributes:") + AttributeChange(plan.variant).name;
  }
  for (const KindName& entry : kKindNames) {
    if (entry.kind == plan.kind) {
      return entry.numbered ? std::string(entry.name) + "@" + std::to_string(plan.at) : entry.name;
    }
  }
  return "unknown";
}

bool ParseTrialName(const std::string& name, TrialPlan& plan) {
  plan = TrialPlan();
  auto variant_of = [&](const std::string& prefix, int count, const TrialVariant& (*variant)(int),
                        TrialKind kind) {
    if (name.rfind(prefix, 0) != 0) return false;
    for (int v = 0; v < count; ++v) {
      if (name.substr(prefix.size()) == variant(v).name) {
        plan.kind = kind;
        plan.variant = v;
        return true;
      }
    }
    return false;
  };
  if (variant_of("hostile:", HostileCellCount(), HostileCell, TrialKind::kHostileCell) ||
      variant_of("attributes:", AttributeChangeCount(), AttributeChange, TrialKind::kAttributes)) {
    return true;
  }
  for (const TrialKind kind : {TrialKind::kAgain, TrialKind::kThreads}) {
    plan.kind = kind;
    plan.variant = 1;
    if (name == TrialName(plan)) return true;
  }
  plan = TrialPlan();
  const std::size_t at = name.find('@');
  const std::string base = name.substr(0, at);
  for (const KindName& entry : kKindNames) {
    if (base != entry.name || entry.numbered != (at != std::string::npos)) continue;
    plan.kind = entry.kind;
    if (!entry.numbered) return true;
    const std::string number = name.substr(at + 1);
    if (number.empty() || number.size() > 15 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    plan.at = std::stoll(number);
    return plan.at > 0;
  }
  return false;
}

char OperationLetter(Operation operation) {
  // The value 0 becomes 'a', 3 becomes 'd', so a call's operations make a string with one letter
  // each, in order. Reordering the enumerators changes the letters.
  return static_cast<char>('a' + static_cast<int>(operation));
}

// Undoes OperationLetter and does no check, so the letter must come from there.
Operation OperationOfLetter(char letter) {
  return static_cast<Operation>(letter - 'a');
}

void RunTrial(const CheckCall& call, const TrialPlan& plan,
              const std::function<void(const std::string&)>& send) {
  TrialRunner(call, send).Run(plan);
}

bool AssembleTrialRecord(const std::vector<std::string>& messages, TrialRecord& record) {
  record = TrialRecord();
  record.loaded = true;
  // A trial ends with its summary, or with the library's load failure; without either
  // the child ended before the trial did.
  bool ended = false;
  for (const std::string& message : messages) {
    if (ended) return false;
    if (message.empty()) return false;
    if (message[0] == kProgressMessage) continue;
    if (message[0] == kCallMessage) {
      CallRecord call;
      if (!ReadCallMessage(message, call)) return false;
      record.calls.push_back(std::move(call));
    } else if (message[0] == kLoadFailureMessage) {
      FieldReader reader(message);
      long long no_entry = 0;
      if (!reader.Next(no_entry) || !reader.Next(record.load_error)) return false;
      record.loaded = false;
      record.no_entry = no_entry != 0;
      ended = true;
    } else if (message[0] == kSummaryMessage) {
      FieldReader reader(message);
      long long probe_installed = 0, total = 0, outside = 0, refused = 0, cancelled = 0, stays = 0,
                threads = 0, spent = 0;
      long long leaked = 0;
      long long malloc_leaked = 0;
      long long aligned_leaked = 0;
      if (!reader.Next(leaked) || !reader.Next(malloc_leaked) || !reader.Next(aligned_leaked) ||
          !reader.Next(probe_installed) || !reader.Next(total) || !reader.Next(outside) ||
          !reader.Next(refused) || !reader.Next(cancelled) || !reader.Next(record.after_cancel) ||
          !reader.Next(stays) || !reader.Next(record.thread_mismatch) || !reader.Next(threads) ||
          !reader.Next(record.contract) || !reader.Next(record.after_unload) ||
          !reader.Next(record.repeated) || !reader.Next(spent)) {
        return false;
      }
      record.budget_spent = spent != 0;
      record.leaked_blocks = leaked;
      record.leaked_malloc_blocks = malloc_leaked;
      record.leaked_aligned = aligned_leaked;
      record.allocation_probe = probe_installed != 0;
      record.allocations = total;
      record.plugin_allocations = outside;
      record.refused = refused != 0;
      record.cancelled = cancelled != 0;
      record.stays_loaded = stays != 0;
      record.thread_count = static_cast<int>(threads);
      ended = true;
    } else {
      return false;
    }
  }
  return ended;
}

// Compares what the page would see, that is, outcome and output in order. The sequence of server
// operations and the escaped type are left out, so two calls may differ in those and still be the
// same.
bool SameCall(const CallRecord& a, const CallRecord& b) {
  if (a.outcome.kind != b.outcome.kind || a.outcome.title != b.outcome.title ||
      a.outcome.diagnostic != b.outcome.diagnostic ||
      a.outcome.handed_back != b.outcome.handed_back || a.output.size() != b.output.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.output.size(); ++i) {
    if (a.output[i].kind != b.output[i].kind || a.output[i].name != b.output[i].name ||
        a.output[i].text != b.output[i].text) {
      return false;
    }
  }
  return true;
}

std::string DescribeDifference(const CallRecord& got, const CallRecord& expected,
                               const std::string& expected_name) {
  if (SameCall(got, expected)) return "the same result as " + expected_name;
  if (got.outcome.kind != expected.outcome.kind || got.outcome.title != expected.outcome.title ||
      got.outcome.diagnostic != expected.outcome.diagnostic) {
    return DescribeCall(got) + " where " + expected_name + " gives " + DescribeCall(expected);
  }
  // The variables first, then the debug lines, each in the order they came.
  for (const PageOutput::Kind kind : {PageOutput::Kind::kVariable, PageOutput::Kind::kDebugLine}) {
    auto text_of = [kind](const CallRecord& call, std::size_t n) {
      std::size_t seen = 0;
      for (const PageOutput& item : call.output) {
        if (item.kind != kind) continue;
        if (seen++ != n) continue;
        std::string text = kind == PageOutput::Kind::kVariable ? item.name + "=" : "debug: ";
        text += item.text;
        return text;
      }
      return std::string(kind == PageOutput::Kind::kVariable ? "no variable" : "no debug line");
    };
    const std::size_t most = std::max(got.output.size(), expected.output.size());
    for (std::size_t n = 0; n < most; ++n) {
      std::string a = text_of(got, n);
      const std::string b = text_of(expected, n);
      if (a == b) continue;
      a.append(" where ").append(expected_name).append(" gives ").append(b);
      return a;
    }
  }
  return DescribeCall(got) + " where " + expected_name + " gives " + DescribeCall(expected) +
         ", in another order";
}

// One completed call that set a single variable gives "completed, 1 variable". Debug lines are not
// counted.
std::string DescribeCall(const CallRecord& call) {
  std::size_t variables = 0;
  for (const PageOutput& item : call.output) {
    if (item.kind == PageOutput::Kind::kVariable) ++variables;
  }
  const std::string set = std::to_string(variables) + (variables == 1 ? " variable" : " variables");
  switch (call.outcome.kind) {
    case TagCallOutcome::Kind::kCompleted:
      return "completed, " + set;
    case TagCallOutcome::Kind::kReport:
      return "report \"" + call.outcome.title + "\" / \"" + call.outcome.diagnostic + "\"" +
             (call.outcome.handed_back ? " handed back" : "") + ", " + set;
    case TagCallOutcome::Kind::kForeignServerException:
      return "a server exception the server never raised";
    case TagCallOutcome::Kind::kEscapedException:
      return "escaped exception (" + call.outcome.diagnostic + ")";
  }
  return "ended";
}

}  // namespace cfxstandin
