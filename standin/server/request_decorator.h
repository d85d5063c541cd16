// A request that stands in front of another and hands every operation on to it: the
// base of the requests that add to the stand-in server without changing it (the fault
// switches of faulty_request.h; the marking of the server's time in
// check/server_side_marking.h). Decorators stack: each may stand in front of another.
//
// Every operation, of the request, its query or the query's column names, passes Enter
// before it goes on and Leave once it has returned or raised; an Enter that raises
// stops it there. A decorator that answers for the server overrides the Answer
// functions, which stand where the operation would go on.
#pragma once

#include "host_interface.h"
#include "standin_request.h"

namespace cfxstandin {

// An operation and what it was called with, as far as it has arguments.
struct OperationCall {
  Operation operation;
  const char* text = nullptr;    // the name, value, line, title, string or slot
  const char* second = nullptr;  // SetVariable's value, ThrowException's diagnostic
  int row = 0;                   // GetData's
  int column = 0;
  const CCFXException* exception = nullptr;  // ReThrowException's
};

class RequestDecorator : public CCFXRequest {
  using Request = CCFXRequest;
  using Set = CCFXStringSet;

 public:
  explicit RequestDecorator(CCFXRequest& inner) : inner_(inner), query_(*this) {}
  RequestDecorator(const RequestDecorator&) = delete;
  RequestDecorator& operator=(const RequestDecorator&) = delete;

  void ReservedRequestSlot0() final { Slot("request slot 0", &Request::ReservedRequestSlot0); }
  int AttributeExists(const char* name) final;
  const char* GetAttribute(const char* name) final;
  void ReservedRequestSlot3() final { Slot("request slot 3", &Request::ReservedRequestSlot3); }
  CCFXQuery* GetQuery() final;
  void ReservedRequestSlot5() final { Slot("request slot 5", &Request::ReservedRequestSlot5); }
  void ReservedRequestSlot6() final { Slot("request slot 6", &Request::ReservedRequestSlot6); }
  void SetVariable(const char* name, const char* value) final;
  void ReservedRequestSlot8() final { Slot("request slot 8", &Request::ReservedRequestSlot8); }
  int Debug() final;
  void WriteDebug(const char* output) final;
  void ReservedRequestSlot11() final { Slot("request slot 11", &Request::ReservedRequestSlot11); }
  void ThrowException(const char* title, const char* diagnostic) final;
  void ReThrowException(CCFXException* exception) final;

 protected:
  ~RequestDecorator() = default;

  virtual void Enter(const OperationCall& call) = 0;
  virtual void Leave() {}

  // Where the operations that a faulty server may answer otherwise go on.
  virtual int AnswerDebug() { return inner_.Debug(); }
  virtual void AnswerThrowException(const char* title, const char* diagnostic) {
    inner_.ThrowException(title, diagnostic);
  }
  virtual void AnswerReThrowException(CCFXException* exception) {
    inner_.ReThrowException(exception);
  }
  virtual int AnswerRowCount(CCFXQuery& inner) { return inner.GetRowCount(); }
  virtual const char* AnswerData(CCFXQuery& inner, int row, int column) {
    return inner.GetData(row, column);
  }
  // The inner query's column names, behind this decorator; null when it gives none.
  virtual CCFXStringSet* AnswerColumns(CCFXQuery& inner);

 private:
  class Columns final : public CCFXStringSet {
   public:
    explicit Columns(RequestDecorator& owner) : owner_(owner) {}
    void Wrap(CCFXStringSet* inner) { inner_ = inner; }
    void ReservedStringSetSlot0() final { Slot("string set slot 0", &Set::ReservedStringSetSlot0); }
    void ReservedStringSetSlot1() final { Slot("string set slot 1", &Set::ReservedStringSetSlot1); }
    void ReservedStringSetSlot2() final { Slot("string set slot 2", &Set::ReservedStringSetSlot2); }
    void ReservedStringSetSlot3() final { Slot("string set slot 3", &Set::ReservedStringSetSlot3); }
    int GetIndexForString(const char* string) override;

   private:
    void Slot(const char* slot, void (CCFXStringSet::*operation)()) {
      owner_.Pass(OperationCall{Operation::kReservedSlot, slot}, [&] { (inner_->*operation)(); });
    }

    RequestDecorator& owner_;
    CCFXStringSet* inner_ = nullptr;
  };

  class Query final : public CCFXQuery {
   public:
    explicit Query(RequestDecorator& owner) : owner_(owner), columns_(owner) {}
    void Wrap(CCFXQuery* inner) { inner_ = inner; }
    void ReservedQuerySlot0() final { Slot("query slot 0", &CCFXQuery::ReservedQuerySlot0); }
    void ReservedQuerySlot1() final { Slot("query slot 1", &CCFXQuery::ReservedQuerySlot1); }
    int GetRowCount() override;
    CCFXStringSet* GetColumns() override;
    const char* GetData(int row, int column) override;

   private:
    friend class RequestDecorator;
    void Slot(const char* slot, void (CCFXQuery::*operation)()) {
      owner_.Pass(OperationCall{Operation::kReservedSlot, slot}, [&] { (inner_->*operation)(); });
    }

    RequestDecorator& owner_;
    CCFXQuery* inner_ = nullptr;
    Columns columns_;
  };

  // Hands the operation on: Enter, then forward(), then Leave however it ends.
  template <typename Forward>
  auto Pass(const OperationCall& call, Forward forward) -> decltype(forward()) {
    Enter(call);
    const Leaving leaving(*this);
    return forward();
  }

  class Leaving {
   public:
    explicit Leaving(RequestDecorator& decorator) : decorator_(decorator) {}
    Leaving(const Leaving&) = delete;
    Leaving& operator=(const Leaving&) = delete;
    ~Leaving() { decorator_.Leave(); }

   private:
    RequestDecorator& decorator_;
  };

  // A placeholder slot, which goes on to the inner request's slot, where it is misuse.
  void Slot(const char* slot, void (CCFXRequest::*operation)()) {
    Pass(OperationCall{Operation::kReservedSlot, slot}, [&] { (inner_.*operation)(); });
  }

  CCFXRequest& inner_;
  Query query_;
};

}  // namespace cfxstandin
