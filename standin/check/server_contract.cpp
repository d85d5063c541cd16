/*
 * Tests each operation on a request against what earlier operations of the same call established,
 * and keeps the first breach in a log shared between calls. Enter does the testing and then
 * updates the state: names confirmed, column given, report raised or handed back. A breach is only
 * noted, except that an operation on an ended call is also stopped by an exception. ServerObjects
 * builds the request objects in a ring of slots, where those of an ended call stay constructed
 * until their slot is reused.
 */
#include "server_contract.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "allocation_probe.h"

namespace cfxstandin {
namespace {

// A server error that no plug-in can know, for an operation on the objects of an
// ended call: the server that ended the call is gone, and it must not go on there.
struct EndedCallOperation {};

// The limit counts the opening quote, so at most 59 characters of the text are kept and a long
// name cannot crowd the rest out of the log.
std::string Quoted(const char* text) {
  if (text == nullptr) return "null";
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0' && quoted.size() < 60; ++c) quoted += *c;
  return quoted + "\"";
}

}  // namespace

void ContractLog::Note(const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A non-empty text means a breach is already held, and later ones are dropped. Text beyond 319
  // characters is cut to leave room for the null.
  if (text_[0] != '\0') return;
  const std::size_t length = std::min(text.size(), sizeof text_ - 1);
  std::memcpy(text_, text.data(), length);
  text_[length] = '\0';
}

std::string ContractLog::first() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

// --- The request ---

bool ContractRequest::AttributeGiven(const char* name) const {
  if (name == nullptr || call_.attributes == nullptr) return false;
  for (const TagAttribute& attribute : *call_.attributes) {
    if (EqualIgnoringAsciiCase(attribute.name.c_str(), name)) return true;
  }
  return false;
}

bool ContractRequest::Confirmed(const char* name) const {
  if (name == nullptr) return false;
  for (int i = 0; i < confirmed_count_; ++i) {
    // Stored names are cut to 39 characters, so the comparison of that many lets a longer name
    // match its stored start. The second test accepts a different case, as AttributeGiven does.
    if (std::strncmp(confirmed_[i], name, kNameBytes - 1) == 0 ||
        EqualIgnoringAsciiCase(confirmed_[i], name)) {
      return true;
    }
  }
  return false;
}

void ContractRequest::CheckData(int row, int column) {
  // Without a table there are no rows, so any row number is noted.
  const int rows = call_.table == nullptr ? 0 : call_.table->row_count();
  const std::string call = "GetData(" + std::to_string(row) + ", " + std::to_string(column) + "): ";
  if (row < 1 || row > rows) {
    log_.Note(call + "row " + std::to_string(row) +
              " is outside 1 to GetRowCount() = " + std::to_string(rows));
  } else if (column_given_ == 0) {
    log_.Note(call + "before GetIndexForString gave a column");
  } else if (column != column_given_) {
    log_.Note(call + "column " + std::to_string(column) +
              " is not the one GetIndexForString gave (" + std::to_string(column_given_) + ")");
  }
}

void ContractRequest::Enter(const OperationCall& call) {
  // Its texts are the checker's, neither the plug-in's nor counted as the server's.
  const allocation_probe::QuietScope quiet;
  const Operation operation = call.operation;
  const std::string name = operation == Operation::kReservedSlot
                               ? std::string("the reserved ") + (call.text ? call.text : "slot")
                               : std::string(OperationName(operation));
  // This comes first because the call's state no longer matters once it has ended; the throw
  // leaves before any of it is changed.
  if (ended_) {
    log_.Note(name + " on the server objects of a call that had ended");
    throw EndedCallOperation{};
  }
  // These tests run before the switch sets the flags, so the first ThrowException or
  // ReThrowException is not held against itself. After a report, raising or handing back is still
  // accepted; after a hand-back, nothing is.
  if (handed_back_) {
    log_.Note(name + " after ReThrowException");
  } else if (reported_ && operation != Operation::kThrowException &&
             operation != Operation::kReThrowException) {
    log_.Note(name + " after ThrowException");
  }
  switch (operation) {
    case Operation::kReservedSlot:
      log_.Note(name + " called");
      break;
    case Operation::kAttributeExists:
      // Said yes: the server's answer is whether the call carries the attribute.
      if (AttributeGiven(call.text) && !Confirmed(call.text) && confirmed_count_ < kNamesKept) {
        std::strncpy(confirmed_[confirmed_count_++], call.text, kNameBytes - 1);
      }
      break;
    case Operation::kGetAttribute:
      if (!Confirmed(call.text)) {
        log_.Note("GetAttribute(" + Quoted(call.text) +
                  ") before AttributeExists said it is there");
      }
      break;
    case Operation::kGetIndexForString:
      if (call_.table != nullptr && call.text != nullptr) {
        const int found = call_.table->FindColumn(call.text);
        // A failed lookup keeps the earlier column. After a lookup that found 3, GetData(1, 3)
        // passes the column test and GetData(1, 2) is noted.
        if (found > 0) column_given_ = found;
      }
      break;
    case Operation::kGetData:
      CheckData(call.row, call.column);
      break;
    case Operation::kThrowException:
      reported_ = true;
      break;
    case Operation::kReThrowException:
      handed_back_ = true;
      break;
    default:
      break;
  }
}

// --- The objects of a trial's calls ---

ServerObjects::ServerObjects(ContractLog& log, int slots)
    : log_(log),
      slots_(slots < 2 ? 2 : slots),
      // A little more than an object's size between slots, so that no two calls'
      // objects share an address even in their parts.
      stride_((sizeof(Served) + 64 + alignof(Served) - 1) / alignof(Served) * alignof(Served)),
      storage_(new unsigned char[stride_ * static_cast<std::size_t>(slots_)]),
      used_(new std::atomic<bool>[static_cast<std::size_t>(slots_)]) {
  // The flags record which slots hold a constructed Served; the rest is raw storage that must not
  // be destroyed as one.
  for (int i = 0; i < slots_; ++i) used_[static_cast<std::size_t>(i)] = false;
}

ServerObjects::~ServerObjects() {
  for (int i = 0; i < slots_; ++i) {
    if (!used_[static_cast<std::size_t>(i)]) continue;
    void* place = storage_.get() + stride_ * static_cast<std::size_t>(i);
    std::launder(static_cast<Served*>(place))->~Served();
  }
}

ServerObjects::Served& ServerObjects::Next(CCFXRequest& inner, const ContractCall& call,
                                           bool same) {
  long long slot = same ? last_.load() : -1;
  // Reached for a new call, or when same is asked before any call was made. With 4 slots, new
  // calls take 0, 1, 2, 3 and then 0 again; the atomic increment gives calls starting together
  // different turns.
  if (slot < 0) slot = next_++ % slots_;
  last_ = slot;
  const auto index = static_cast<std::size_t>(slot);
  void* place = storage_.get() + stride_ * index;
  // The slot's former objects are destroyed before new ones are built there, also when same reuses
  // the last slot. A pointer kept from the former call then reaches the new call's objects.
  if (used_[index]) std::launder(static_cast<Served*>(place))->~Served();
  used_[index] = true;
  return *new (place) Served(inner, call, log_);
}

}  // namespace cfxstandin
