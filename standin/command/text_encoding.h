// How both commands write texts that came from the user or the plug-in: as a field of
// the text output, in a note, as a JSON string, and as a word for a POSIX shell. Texts
// are bytes without a character set; every form keeps them apart from the syntax
// around them and shows control bytes as escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cfxstandin {

// The length of the well-formed UTF-8 sequence at text[i], or 0 for a byte that
// starts none (a stray continuation byte, an overlong form, a surrogate, a code point
// above U+10FFFF, or a sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// A text of NAME=VALUE output: as it stands unless a reader could take it apart wrongly,
// for a control byte (a line break splits the line), '=' (it ends a name) or a leading
// '"' (it would read as quoted); such a text is written in double quotes with \\, \",
// \n, \r, \t and \xHH for other control bytes. No other text begins with '"'.
std::string TextField(std::string_view text);

// A text in a note: in single quotes, so that blanks show; control bytes, '\'' and '\\'
// as \xHH; cut after max_bytes bytes, with "..." after the quote then.
std::string NotedText(std::string_view text, std::size_t max_bytes);

// A JSON string of the text's bytes. Well-formed UTF-8 from U+0080 up is written as it
// stands; '"' and '\\' are escaped, \n, \r and \t by name, the other control bytes
// (0x00 to 0x1f and 0x7f) as \u00hh; each byte that is not part of well-formed UTF-8 as
// \u0080 to \u00ff, the escape of the code point with the byte's value. Characters are
// never written that way (they stand as UTF-8), so such an escape always means a lone
// byte.
std::string JsonString(std::string_view text);

// A word for a POSIX shell: as it is when it is plainly safe, else in single quotes.
std::string ShellWord(std::string_view word);

}  // namespace cfxstandin
