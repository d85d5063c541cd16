// The one C interface between the server-ABI shim (server_abi_shim.cpp, built by the
// plug-ins' own toolchain) and the MinGW test host (server_abi_bridge.cpp). No exception
// crosses it: each side raises and catches only in its own C++ ABI, and hands the other
// one a code instead.
#pragma once

#include "host_interface.h"
#include "plugin_entry.h"

// The server operation a plug-in called, with its arguments and its answer.
struct CfxServerCall {
  enum Operation {
    kAttributeExists,
    kGetAttribute,
    kGetQuery,
    kSetVariable,
    kDebug,
    kWriteDebug,
    kThrowException,
    kReThrowException,
    kGetRowCount,
    kGetColumns,
    kGetData,
    kGetIndexForString,
    kReservedRequestSlot,
    kReservedQuerySlot,
    kReservedStringSetSlot,
  };
  int operation;
  void* target;  // the host's request, query or string set that the operation is on
  const char* first_text;
  const char* second_text;
  int row;  // also the slot number of a placeholder slot
  int column;
  CCFXException* exception;  // ReThrowException's argument; what the host raised
  // The answer.
  int number;
  const char* text;
  void* object;  // the host's query or string set
};

// How an operation, or the whole call of the entry, ended.
enum CfxServerOutcome {
  kCfxReturned = 0,
  kCfxServerException = 1,  // a CCFXException pointer, in CfxServerCall::exception
  kCfxHostException = 2,    // another exception of the host, which the host keeps
  kCfxPluginException = 3,  // an exception of the plug-in's own left its entry
};

// The host's side: runs one operation on its objects; never raises.
typedef int (*CfxServeFunction)(CfxServerCall* call);

// The shim's export: calls the plug-in's entry with a request of the plug-in's ABI over
// the host's request, and catches what leaves the entry at this call site. Gives a
// CfxServerOutcome; the server exception's pointer in *raised.
typedef int (*CfxShimCallFunction)(ProcessTagRequestFunction entry, CCFXRequest* host_request,
                                   CfxServeFunction serve, CCFXException** raised);
#define CFX_SHIM_CALL_NAME "CfxShimCall"
