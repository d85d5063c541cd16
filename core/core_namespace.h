// The core's namespace. Everything of the core lives in cfxstats and, inside it, in an
// inline namespace named after the form of the 128-bit word it is built with
// (uint128.h): the compiler's own wide integer or intrinsics (native_word), or plain
// 64-bit arithmetic (portable_word, selected by defining CFX_PORTABLE_UINT128). Code
// that uses the core is written against cfxstats alone; the inline namespace gives
// the two forms different symbol names, so an object built for one form and a core
// library built for the other do not link, instead of mixing two layouts of one type
// under one name.
#pragma once

#if defined(CFX_PORTABLE_UINT128)
#define CFX_WORD_FORM portable_word
#else
#define CFX_WORD_FORM native_word
#endif
