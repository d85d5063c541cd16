/*
 * Turns each request, query and column-name call into an OperationCall and runs it through Pass,
 * with a lambda that does the forwarding. Most lambdas call the inner object directly; Debug, the
 * two exception calls and the query's reads go through the Answer functions, which a subclass can
 * replace. GetQuery and GetColumns return this decorator's own wrappers, so later calls on those
 * objects pass through it too.
 */
#include "request_decorator.h"

namespace cfxstandin {

int RequestDecorator::AttributeExists(const char* name) {
  return Pass(OperationCall{Operation::kAttributeExists, name},
              [&] { return inner_.AttributeExists(name); });
}

const char* RequestDecorator::GetAttribute(const char* name) {
  return Pass(OperationCall{Operation::kGetAttribute, name},
              [&] { return inner_.GetAttribute(name); });
}

CCFXQuery* RequestDecorator::GetQuery() {
  // The return type is spelled out because the lambda returns both nullptr and a Query pointer,
  // which deduction would reject.
  return Pass(OperationCall{Operation::kGetQuery}, [&]() -> CCFXQuery* {
    CCFXQuery* query = inner_.GetQuery();
    if (query == nullptr) return nullptr;
    // The one query_ member is pointed anew at each call, so an earlier pointer from GetQuery then
    // reads the newest inner query.
    query_.Wrap(query);
    return &query_;
  });
}

void RequestDecorator::SetVariable(const char* name, const char* value) {
  Pass(OperationCall{Operation::kSetVariable, name, value},
       [&] { inner_.SetVariable(name, value); });
}

int RequestDecorator::Debug() {
  return Pass(OperationCall{Operation::kDebug}, [&] { return AnswerDebug(); });
}

void RequestDecorator::WriteDebug(const char* output) {
  Pass(OperationCall{Operation::kWriteDebug, output}, [&] { inner_.WriteDebug(output); });
}

void RequestDecorator::ThrowException(const char* title, const char* diagnostic) {
  Pass(OperationCall{Operation::kThrowException, title, diagnostic},
       [&] { AnswerThrowException(title, diagnostic); });
}

void RequestDecorator::ReThrowException(CCFXException* exception) {
  // The exception is set by name because it is the last field, behind text, second, row and
  // column.
  OperationCall call{Operation::kReThrowException};
  call.exception = exception;
  Pass(call, [&] { AnswerReThrowException(exception); });
}

CCFXStringSet* RequestDecorator::AnswerColumns(CCFXQuery& inner) {
  CCFXStringSet* columns = inner.GetColumns();
  if (columns == nullptr) return nullptr;
  query_.columns_.Wrap(columns);
  return &query_.columns_;
}

// --- The query ---

int RequestDecorator::Query::GetRowCount() {
  return owner_.Pass(OperationCall{Operation::kGetRowCount},
                     [&] { return owner_.AnswerRowCount(*inner_); });
}

CCFXStringSet* RequestDecorator::Query::GetColumns() {
  return owner_.Pass(OperationCall{Operation::kGetColumns},
                     [&] { return owner_.AnswerColumns(*inner_); });
}

const char* RequestDecorator::Query::GetData(int row, int column) {
  // The two nulls fill text and second, so that row and column land in their own fields.
  return owner_.Pass(OperationCall{Operation::kGetData, nullptr, nullptr, row, column},
                     [&] { return owner_.AnswerData(*inner_, row, column); });
}

// --- The column names ---

int RequestDecorator::Columns::GetIndexForString(const char* string) {
  return owner_.Pass(OperationCall{Operation::kGetIndexForString, string},
                     [&] { return inner_->GetIndexForString(string); });
}

}  // namespace cfxstandin
