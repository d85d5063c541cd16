// The plug-in's side of the server's loading convention: the one export of a tag
// plug-in and the macros that give it its plain C name and calling convention. Only
// the plug-ins define it; a server (or our stand-in) looks it up by name.
#pragma once

#include "host_interface.h"

// The one export of a tag plug-in. The server calls it once per tag use with a request
// it owns; the plain C name and the platform's default calling convention for plain
// functions (the caller removes the argument) are what the server looks up and uses.
#if defined(_WIN32)
#define CFX_TAG_EXPORT __declspec(dllexport)
#define CFX_TAG_CALL __cdecl
#else
#define CFX_TAG_EXPORT __attribute__((visibility("default")))
#define CFX_TAG_CALL
#endif

extern "C" CFX_TAG_EXPORT void CFX_TAG_CALL ProcessTagRequest(CCFXRequest* request);

// The type under which a server (or our stand-in) holds the looked-up export.
using ProcessTagRequestFunction = void(CFX_TAG_CALL*)(CCFXRequest*);
