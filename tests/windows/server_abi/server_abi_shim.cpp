// Test only: the server's side of a tag call in the server compiler's C++ ABI, built by the
// same toolchain as the plug-in DLLs. The test host is a MinGW program, whose exceptions a
// plug-in of this ABI can neither catch nor pass on; so every call into a plug-in goes
// through here. The request, query and string set that the plug-in gets are this file's,
// and each of their operations is served by the host (CfxServeFunction) without any
// exception crossing: what the host's operation raised comes back as a code, and is raised
// here, in this ABI, as the server raises it: the server's exception as the very
// CCFXException pointer, anything else as an exception of a type the plug-in cannot know.
// What leaves the entry is caught at the call site below and handed back as a code.
#include "server_call.h"

namespace {

// Stands for every exception of the host other than the server's (an allocation
// failure, a type of its own): the host keeps the original and raises it again on its
// side when this one leaves the entry.
struct HostException {};

// Runs one operation in the host; raises here what the host's operation raised there.
void Serve(CfxServeFunction serve, CfxServerCall& call) {
  const int outcome = serve(&call);
  if (outcome == kCfxServerException) throw call.exception;
  if (outcome == kCfxHostException) throw HostException{};
}

CfxServerCall Operation(int operation, void* target) {
  CfxServerCall call = {};
  call.operation = operation;
  call.target = target;
  return call;
}

class ShimStringSet final : public CCFXStringSet {
 public:
  explicit ShimStringSet(CfxServeFunction serve) : serve_(serve) {}
  void Bind(void* host) { host_ = host; }

  void ReservedStringSetSlot0() override { Reserved(0); }
  void ReservedStringSetSlot1() override { Reserved(1); }
  void ReservedStringSetSlot2() override { Reserved(2); }
  void ReservedStringSetSlot3() override { Reserved(3); }
  int GetIndexForString(const char* string) override {
    CfxServerCall call = Operation(CfxServerCall::kGetIndexForString, host_);
    call.first_text = string;
    Serve(serve_, call);
    return call.number;
  }

 private:
  void Reserved(int slot) {
    CfxServerCall call = Operation(CfxServerCall::kReservedStringSetSlot, host_);
    call.row = slot;
    Serve(serve_, call);
  }

  CfxServeFunction serve_;
  void* host_ = nullptr;
};

class ShimQuery final : public CCFXQuery {
 public:
  explicit ShimQuery(CfxServeFunction serve) : serve_(serve), columns_(serve) {}
  void Bind(void* host) { host_ = host; }

  void ReservedQuerySlot0() override { Reserved(0); }
  void ReservedQuerySlot1() override { Reserved(1); }
  int GetRowCount() override {
    CfxServerCall call = Operation(CfxServerCall::kGetRowCount, host_);
    Serve(serve_, call);
    return call.number;
  }
  CCFXStringSet* GetColumns() override {
    CfxServerCall call = Operation(CfxServerCall::kGetColumns, host_);
    Serve(serve_, call);
    if (call.object == nullptr) return nullptr;
    columns_.Bind(call.object);
    return &columns_;
  }
  const char* GetData(int row, int column) override {
    CfxServerCall call = Operation(CfxServerCall::kGetData, host_);
    call.row = row;
    call.column = column;
    Serve(serve_, call);
    return call.text;
  }

 private:
  void Reserved(int slot) {
    CfxServerCall call = Operation(CfxServerCall::kReservedQuerySlot, host_);
    call.row = slot;
    Serve(serve_, call);
  }

  CfxServeFunction serve_;
  void* host_ = nullptr;
  ShimStringSet columns_;
};

class ShimRequest final : public CCFXRequest {
 public:
  ShimRequest(CCFXRequest* host, CfxServeFunction serve)
      : host_(host), serve_(serve), query_(serve) {}

  void ReservedRequestSlot0() override { Reserved(0); }
  int AttributeExists(const char* name) override {
    return Number(CfxServerCall::kAttributeExists, name);
  }
  const char* GetAttribute(const char* name) override {
    CfxServerCall call = Operation(CfxServerCall::kGetAttribute, host_);
    call.first_text = name;
    Serve(serve_, call);
    return call.text;
  }
  void ReservedRequestSlot3() override { Reserved(3); }
  CCFXQuery* GetQuery() override {
    CfxServerCall call = Operation(CfxServerCall::kGetQuery, host_);
    Serve(serve_, call);
    if (call.object == nullptr) return nullptr;
    query_.Bind(call.object);
    return &query_;
  }
  void ReservedRequestSlot5() override { Reserved(5); }
  void ReservedRequestSlot6() override { Reserved(6); }
  void SetVariable(const char* name, const char* value) override {
    Texts(CfxServerCall::kSetVariable, name, value);
  }
  void ReservedRequestSlot8() override { Reserved(8); }
  int Debug() override { return Number(CfxServerCall::kDebug, nullptr); }
  void WriteDebug(const char* output) override {
    Texts(CfxServerCall::kWriteDebug, output, nullptr);
  }
  void ReservedRequestSlot11() override { Reserved(11); }
  void ThrowException(const char* title, const char* diagnostic) override {
    Texts(CfxServerCall::kThrowException, title, diagnostic);
  }
  void ReThrowException(CCFXException* exception) override {
    CfxServerCall call = Operation(CfxServerCall::kReThrowException, host_);
    call.exception = exception;
    Serve(serve_, call);
  }

 private:
  int Number(int operation, const char* text) {
    CfxServerCall call = Operation(operation, host_);
    call.first_text = text;
    Serve(serve_, call);
    return call.number;
  }
  void Texts(int operation, const char* first, const char* second) {
    CfxServerCall call = Operation(operation, host_);
    call.first_text = first;
    call.second_text = second;
    Serve(serve_, call);
  }
  void Reserved(int slot) {
    CfxServerCall call = Operation(CfxServerCall::kReservedRequestSlot, host_);
    call.row = slot;
    Serve(serve_, call);
  }

  CCFXRequest* host_;
  CfxServeFunction serve_;
  ShimQuery query_;
};

}  // namespace

// The server's call site: what leaves the entry is caught here, in this ABI.
extern "C" __declspec(dllexport) int CfxShimCall(ProcessTagRequestFunction entry,
                                                 CCFXRequest* host_request, CfxServeFunction serve,
                                                 CCFXException** raised) {
  ShimRequest request(host_request, serve);
  try {
    entry(&request);
    return kCfxReturned;
  } catch (CCFXException* exception) {
    *raised = exception;
    return kCfxServerException;
  } catch (const HostException&) {
    return kCfxHostException;
  } catch (...) {
    return kCfxPluginException;
  }
}

// For the test of the support file's 64-bit division helper, which 32-bit code of this
// ABI calls for every such division (cmake/windows/abi_support.cpp): the quotient as the
// plug-ins' code computes it.
extern "C" __declspec(dllexport) unsigned long long CfxShimDivide(unsigned long long dividend,
                                                                  unsigned long long divisor) {
  return dividend / divisor;
}
