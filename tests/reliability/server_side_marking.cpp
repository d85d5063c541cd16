/*
 * Passes each call on a string set, query or request to a wrapped inner object while a local
 * ServerSideScope is alive, so the inner object's work runs within that scope. The objects handed
 * out are wrapped as well: a request returns its own query_ from GetQuery, and a query its own
 * columns_ from GetColumns, so calls made through them are scoped in the same way.
 */
#include "server_side_marking.h"

namespace cfxtest {

void MarkedStringSet::ReservedStringSetSlot0() {
  ServerSideScope server;
  inner_->ReservedStringSetSlot0();
}
void MarkedStringSet::ReservedStringSetSlot1() {
  ServerSideScope server;
  inner_->ReservedStringSetSlot1();
}
void MarkedStringSet::ReservedStringSetSlot2() {
  ServerSideScope server;
  inner_->ReservedStringSetSlot2();
}
void MarkedStringSet::ReservedStringSetSlot3() {
  ServerSideScope server;
  inner_->ReservedStringSetSlot3();
}
int MarkedStringSet::GetIndexForString(const char* string) {
  ServerSideScope server;
  // The result is computed before the local scope is destroyed, so the whole inner call is
  // covered.
  return inner_->GetIndexForString(string);
}

void MarkedQuery::ReservedQuerySlot0() {
  ServerSideScope server;
  inner_->ReservedQuerySlot0();
}
void MarkedQuery::ReservedQuerySlot1() {
  ServerSideScope server;
  inner_->ReservedQuerySlot1();
}
int MarkedQuery::GetRowCount() {
  ServerSideScope server;
  return inner_->GetRowCount();
}
CCFXStringSet* MarkedQuery::GetColumns() {
  ServerSideScope server;
  CCFXStringSet* columns = inner_->GetColumns();
  // Null is passed on as null; the wrapper's address here would hide from the caller that there
  // are no columns.
  if (columns == nullptr) return nullptr;
  // The same wrapper is reused, so a later GetColumns also rewraps what an earlier returned
  // pointer refers to.
  columns_.Wrap(columns);
  return &columns_;
}
const char* MarkedQuery::GetData(int row, int column) {
  ServerSideScope server;
  return inner_->GetData(row, column);
}

void MarkedRequest::ReservedRequestSlot0() {
  ServerSideScope server;
  inner_.ReservedRequestSlot0();
}
int MarkedRequest::AttributeExists(const char* name) {
  ServerSideScope server;
  return inner_.AttributeExists(name);
}
const char* MarkedRequest::GetAttribute(const char* name) {
  ServerSideScope server;
  return inner_.GetAttribute(name);
}
void MarkedRequest::ReservedRequestSlot3() {
  ServerSideScope server;
  inner_.ReservedRequestSlot3();
}
CCFXQuery* MarkedRequest::GetQuery() {
  ServerSideScope server;
  CCFXQuery* query = inner_.GetQuery();
  if (query == nullptr) return nullptr;
  query_.Wrap(query);
  return &query_;
}
void MarkedRequest::ReservedRequestSlot5() {
  ServerSideScope server;
  inner_.ReservedRequestSlot5();
}
void MarkedRequest::ReservedRequestSlot6() {
  ServerSideScope server;
  inner_.ReservedRequestSlot6();
}
void MarkedRequest::SetVariable(const char* name, const char* value) {
  ServerSideScope server;
  inner_.SetVariable(name, value);
}
void MarkedRequest::ReservedRequestSlot8() {
  ServerSideScope server;
  inner_.ReservedRequestSlot8();
}
int MarkedRequest::Debug() {
  ServerSideScope server;
  return inner_.Debug();
}
void MarkedRequest::WriteDebug(const char* output) {
  ServerSideScope server;
  inner_.WriteDebug(output);
}
void MarkedRequest::ReservedRequestSlot11() {
  ServerSideScope server;
  inner_.ReservedRequestSlot11();
}
void MarkedRequest::ThrowException(const char* title, const char* diagnostic) {
  ServerSideScope server;
  // If the inner call leaves by an exception, unwinding destroys the scope, just as a normal
  // return does.
  inner_.ThrowException(title, diagnostic);
}
void MarkedRequest::ReThrowException(CCFXException* exception) {
  ServerSideScope server;
  inner_.ReThrowException(exception);
}

}  // namespace cfxtest
