#include "server_contract.h"

#include <cstring>
#include <new>

#include "allocation_probe.h"

namespace cfxstandin {
namespace {

// A server error that no plug-in can know, for a report asked of an ended call: the
// server that ended the call is gone, and it must not return.
struct EndedCallReport {};

std::string Quoted(const char* text) {
  if (text == nullptr) return "null";
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0' && quoted.size() < 60; ++c) quoted += *c;
  return quoted + "\"";
}

// Attribute names match without regard to ASCII case, as the stand-in matches them.
bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

void ContractLog::Note(const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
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

void ContractRequest::Violation(const std::string& text) {
  log_.Note(text);
}

bool ContractRequest::Enter(const char* operation, bool is_hand_back, bool is_report) {
  allocation_probe::QuietScope quiet;
  if (ended_) {
    Violation(std::string(operation) + " on the server objects of a call that had ended");
    return false;
  }
  if (handed_back_) {
    Violation(std::string(operation) + " after ReThrowException");
  } else if (reported_ && !is_hand_back && !is_report) {
    Violation(std::string(operation) + " after ThrowException");
  }
  return true;
}

void ContractRequest::NoteColumn(int column) {
  if (ColumnGiven(column) || column_count_ == kKept) return;
  columns_given_[column_count_++] = column;
}

bool ContractRequest::ColumnGiven(int column) const {
  for (int i = 0; i < column_count_; ++i) {
    if (columns_given_[i] == column) return true;
  }
  return false;
}

void ContractRequest::NoteConfirmed(const char* name) {
  if (name == nullptr || Confirmed(name) || confirmed_count_ == kKept) return;
  std::strncpy(confirmed_[confirmed_count_], name, kNameBytes - 1);
  ++confirmed_count_;
}

bool ContractRequest::Confirmed(const char* name) const {
  if (name == nullptr) return false;
  for (int i = 0; i < confirmed_count_; ++i) {
    if (SameName(confirmed_[i], name)) return true;
  }
  return false;
}

void ContractRequest::ReservedRequestSlot0() {
  if (!Enter("reserved slot 0")) return;
  Violation("the reserved slot 0 of the request called");
  inner_->ReservedRequestSlot0();
}

int ContractRequest::AttributeExists(const char* name) {
  if (!Enter("AttributeExists")) return 0;
  const int exists = inner_->AttributeExists(name);
  if (exists != 0) NoteConfirmed(name);
  return exists;
}

const char* ContractRequest::GetAttribute(const char* name) {
  if (!Enter("GetAttribute")) return "";
  if (!Confirmed(name)) {
    allocation_probe::QuietScope quiet;
    Violation("GetAttribute(" + Quoted(name) + ") before AttributeExists said it is there");
  }
  return inner_->GetAttribute(name);
}

void ContractRequest::ReservedRequestSlot3() {
  if (!Enter("reserved slot 3")) return;
  Violation("the reserved slot 3 of the request called");
  inner_->ReservedRequestSlot3();
}

CCFXQuery* ContractRequest::GetQuery() {
  if (!Enter("GetQuery")) return nullptr;
  CCFXQuery* query = inner_->GetQuery();
  if (query == nullptr) return nullptr;
  query_.Wrap(this, query);
  return &query_;
}

void ContractRequest::ReservedRequestSlot5() {
  if (!Enter("reserved slot 5")) return;
  Violation("the reserved slot 5 of the request called");
  inner_->ReservedRequestSlot5();
}

void ContractRequest::ReservedRequestSlot6() {
  if (!Enter("reserved slot 6")) return;
  Violation("the reserved slot 6 of the request called");
  inner_->ReservedRequestSlot6();
}

void ContractRequest::SetVariable(const char* name, const char* value) {
  if (!Enter("SetVariable")) return;
  inner_->SetVariable(name, value);
}

void ContractRequest::ReservedRequestSlot8() {
  if (!Enter("reserved slot 8")) return;
  Violation("the reserved slot 8 of the request called");
  inner_->ReservedRequestSlot8();
}

int ContractRequest::Debug() {
  if (!Enter("Debug")) return 0;
  return inner_->Debug();
}

void ContractRequest::WriteDebug(const char* output) {
  if (!Enter("WriteDebug")) return;
  inner_->WriteDebug(output);
}

void ContractRequest::ReservedRequestSlot11() {
  if (!Enter("reserved slot 11")) return;
  Violation("the reserved slot 11 of the request called");
  inner_->ReservedRequestSlot11();
}

void ContractRequest::ThrowException(const char* title, const char* diagnostic) {
  if (!Enter("ThrowException", false, true)) throw EndedCallReport{};
  reported_ = true;
  inner_->ThrowException(title, diagnostic);
}

void ContractRequest::ReThrowException(CCFXException* exception) {
  if (!Enter("ReThrowException", true)) throw EndedCallReport{};
  handed_back_ = true;
  inner_->ReThrowException(exception);
}

// --- The query and its columns ---

void ContractQuery::ReservedQuerySlot0() {
  if (!owner_->Enter("reserved slot 0 of the query")) return;
  owner_->Violation("the reserved slot 0 of the query called");
  inner_->ReservedQuerySlot0();
}

void ContractQuery::ReservedQuerySlot1() {
  if (!owner_->Enter("reserved slot 1 of the query")) return;
  owner_->Violation("the reserved slot 1 of the query called");
  inner_->ReservedQuerySlot1();
}

int ContractQuery::GetRowCount() {
  if (!owner_->Enter("GetRowCount")) return 0;
  return inner_->GetRowCount();
}

CCFXStringSet* ContractQuery::GetColumns() {
  if (!owner_->Enter("GetColumns")) return nullptr;
  CCFXStringSet* columns = inner_->GetColumns();
  if (columns == nullptr) return nullptr;
  columns_.Wrap(owner_, columns);
  return &columns_;
}

const char* ContractQuery::GetData(int row, int column) {
  if (!owner_->Enter("GetData")) return "";
  if (row < 1 || row > owner_->rows_ || !owner_->ColumnGiven(column)) {
    allocation_probe::QuietScope quiet;
    const std::string call =
        "GetData(" + std::to_string(row) + ", " + std::to_string(column) + "): ";
    if (row < 1 || row > owner_->rows_) {
      owner_->Violation(call + "row " + std::to_string(row) +
                        " is outside 1 to GetRowCount() = " + std::to_string(owner_->rows_));
    } else if (owner_->column_count_ == 0) {
      owner_->Violation(call + "before GetIndexForString gave a column");
    } else {
      owner_->Violation(call + "column " + std::to_string(column) +
                        " is not the one GetIndexForString gave (" +
                        std::to_string(owner_->columns_given_[0]) + ")");
    }
  }
  return inner_->GetData(row, column);
}

void ContractStringSet::ReservedStringSetSlot0() {
  if (!owner_->Enter("reserved slot 0 of the columns")) return;
  owner_->Violation("the reserved slot 0 of the column set called");
  inner_->ReservedStringSetSlot0();
}
void ContractStringSet::ReservedStringSetSlot1() {
  if (!owner_->Enter("reserved slot 1 of the columns")) return;
  owner_->Violation("the reserved slot 1 of the column set called");
  inner_->ReservedStringSetSlot1();
}
void ContractStringSet::ReservedStringSetSlot2() {
  if (!owner_->Enter("reserved slot 2 of the columns")) return;
  owner_->Violation("the reserved slot 2 of the column set called");
  inner_->ReservedStringSetSlot2();
}
void ContractStringSet::ReservedStringSetSlot3() {
  if (!owner_->Enter("reserved slot 3 of the columns")) return;
  owner_->Violation("the reserved slot 3 of the column set called");
  inner_->ReservedStringSetSlot3();
}

int ContractStringSet::GetIndexForString(const char* string) {
  if (!owner_->Enter("GetIndexForString")) return CFX_STRING_NOT_FOUND;
  const int index = inner_->GetIndexForString(string);
  if (index != CFX_STRING_NOT_FOUND) owner_->NoteColumn(index);
  return index;
}

// --- The objects of a trial's calls ---

ServerObjects::ServerObjects(ContractLog& log, int slots)
    : log_(log),
      slots_(slots < 2 ? 2 : slots),
      // A little more than an object's size between slots, so that no two calls'
      // objects share an address even in their parts.
      stride_((sizeof(Served) + 64 + alignof(Served) - 1) / alignof(Served) * alignof(Served)),
      storage_(new unsigned char[stride_ * static_cast<std::size_t>(slots_) + alignof(Served)]),
      used_(new std::atomic<bool>[static_cast<std::size_t>(slots_)]) {
  for (int i = 0; i < slots_; ++i) used_[static_cast<std::size_t>(i)] = false;
}

ServerObjects::~ServerObjects() {
  for (int i = 0; i < slots_; ++i) {
    if (!used_[static_cast<std::size_t>(i)]) continue;
    void* place = storage_.get() + stride_ * static_cast<std::size_t>(i);
    std::launder(static_cast<Served*>(place))->~Served();
  }
}

ServerObjects::Served& ServerObjects::Next(CCFXRequest& inner, const StandinTable* table,
                                           bool same) {
  long long slot = same ? last_.load() : -1;
  if (slot < 0) slot = next_++ % slots_;
  last_ = slot;
  const auto index = static_cast<std::size_t>(slot);
  void* place = storage_.get() + stride_ * index;
  if (used_[index]) std::launder(static_cast<Served*>(place))->~Served();
  used_[index] = true;
  return *new (place) Served(inner, table == nullptr ? 0 : table->row_count(), log_);
}

}  // namespace cfxstandin
