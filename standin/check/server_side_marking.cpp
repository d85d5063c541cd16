/*
 * Forwards calls on a string set, a query and a request to the wrapped objects, each inside a
 * ServerScope, so that what the inner call does counts as the server's work. Control starts at the
 * request: its GetQuery gives out a marked query, whose GetColumns gives out a marked string set,
 * so the caller stays behind the marking all the way down. The query and string-set wrappers are
 * members, pointed by Wrap at the latest inner object before their address is returned.
 */
#include "server_side_marking.h"

#include "allocation_probe.h"

namespace cfxstandin {

using allocation_probe::ServerScope;

void MarkedStringSet::ReservedStringSetSlot0() {
  ServerScope server;
  inner_->ReservedStringSetSlot0();
}
void MarkedStringSet::ReservedStringSetSlot1() {
  ServerScope server;
  inner_->ReservedStringSetSlot1();
}
void MarkedStringSet::ReservedStringSetSlot2() {
  ServerScope server;
  inner_->ReservedStringSetSlot2();
}
void MarkedStringSet::ReservedStringSetSlot3() {
  ServerScope server;
  inner_->ReservedStringSetSlot3();
}
int MarkedStringSet::GetIndexForString(const char* string) {
  ServerScope server;
  return inner_->GetIndexForString(string);
}

void MarkedQuery::ReservedQuerySlot0() {
  ServerScope server;
  inner_->ReservedQuerySlot0();
}
void MarkedQuery::ReservedQuerySlot1() {
  ServerScope server;
  inner_->ReservedQuerySlot1();
}
int MarkedQuery::GetRowCount() {
  ServerScope server;
  return inner_->GetRowCount();
}
CCFXStringSet* MarkedQuery::GetColumns() {
  ServerScope server;
  CCFXStringSet* columns = inner_->GetColumns();
  // Null is passed on as null; returning &columns_ here would hide from the caller that there are
  // no columns.
  if (columns == nullptr) return nullptr;
  columns_.Wrap(columns);
  return &columns_;
}
const char* MarkedQuery::GetData(int row, int column) {
  ServerScope server;
  return inner_->GetData(row, column);
}

void MarkedRequest::ReservedRequestSlot0() {
  ServerScope server;
  inner_.ReservedRequestSlot0();
}
int MarkedRequest::AttributeExists(const char* name) {
  ServerScope server;
  return inner_.AttributeExists(name);
}
const char* MarkedRequest::GetAttribute(const char* name) {
  ServerScope server;
  return inner_.GetAttribute(name);
}
void MarkedRequest::ReservedRequestSlot3() {
  ServerScope server;
  inner_.ReservedRequestSlot3();
}
CCFXQuery* MarkedRequest::GetQuery() {
  ServerScope server;
  CCFXQuery* query = inner_.GetQuery();
  if (query == nullptr) return nullptr;
  query_.Wrap(query);
  // The address is the same for every non-null result and points into this request, so it is valid
  // only while the request lives, and a later GetQuery rewraps the object behind an earlier
  // pointer.
  return &query_;
}
void MarkedRequest::ReservedRequestSlot5() {
  ServerScope server;
  inner_.ReservedRequestSlot5();
}
void MarkedRequest::ReservedRequestSlot6() {
  ServerScope server;
  inner_.ReservedRequestSlot6();
}
void MarkedRequest::SetVariable(const char* name, const char* value) {
  ServerScope server;
  inner_.SetVariable(name, value);
}
void MarkedRequest::ReservedRequestSlot8() {
  ServerScope server;
  inner_.ReservedRequestSlot8();
}
int MarkedRequest::Debug() {
  ServerScope server;
  return inner_.Debug();
}
void MarkedRequest::WriteDebug(const char* output) {
  ServerScope server;
  inner_.WriteDebug(output);
}
void MarkedRequest::ReservedRequestSlot11() {
  ServerScope server;
  inner_.ReservedRequestSlot11();
}
void MarkedRequest::ThrowException(const char* title, const char* diagnostic) {
  // If the inner call leaves by an exception, unwinding destroys this local, so the marking does
  // not outlast the call.
  ServerScope server;
  inner_.ThrowException(title, diagnostic);
}
void MarkedRequest::ReThrowException(CCFXException* exception) {
  ServerScope server;
  inner_.ReThrowException(exception);
}

}  // namespace cfxstandin
