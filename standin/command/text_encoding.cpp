/*
 * Encodes byte strings for output: a text field, a quoted note, a JSON string and a shell word.
 * Each encoder walks the bytes once and builds a new string, sharing the control-byte test and the
 * hex writer, and the field and JSON forms also share the named escapes. Only the JSON form looks
 * at UTF-8, through Utf8SequenceAt, to decide which bytes may stand unescaped.
 */
#include "text_encoding.h"

namespace cfxstandin {
namespace {

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// Appends prefix and the byte's two hexadecimal digits, in lower case.
void AppendHex(std::string& text, const char* prefix, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  text += prefix;
  // The high four bits come first: 0x1f gives '1' and then 'f'.
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 15];
}

bool NeedsQuotes(std::string_view text) {
  if (!text.empty() && text[0] == '"') return true;
  for (const char c : text) {
    // A backslash alone does not call for quotes, so C:\dir stays as it is; it is doubled only
    // inside a text quoted for another reason.
    if (IsControl(static_cast<unsigned char>(c)) || c == '=') return true;
  }
  return false;
}

// The escape of a byte that JSON and the quoted text field name: \\, \", \n, \r, \t.
const char* NamedEscape(char c) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    // A position past the end reads as 0, which is no continuation byte, so a sequence cut short
    // fails the range tests below without a length check of its own. The caller must keep i below
    // text.size(), since 0 as the lead would count as a one-byte sequence.
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned lead = byte(0);
  const auto continuation = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xbf) {
    return byte(k) >= low && byte(k) <= high;
  };
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong form
    const unsigned high = lead == 0xed ? 0x9f : 0xbf;  // no surrogate
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned low = lead == 0xf0 ? 0x90 : 0x80;   // no overlong form
    const unsigned high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

std::string TextField(std::string_view text) {
  if (!NeedsQuotes(text)) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (const char* named = NamedEscape(c)) {
      quoted += named;
    } else if (IsControl(byte)) {
      AppendHex(quoted, "\\x", byte);
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

std::string NotedText(std::string_view text, std::size_t max_bytes) {
  std::string noted = "'";
  // max_bytes counts bytes of the input, so an escape of four characters uses up one, and the cut
  // may fall inside a UTF-8 sequence.
  for (std::size_t i = 0; i < text.size() && i < max_bytes; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // The quote and the backslash are escaped too (\x27 and \x5c), so neither can be mistaken for
    // the closing quote or the start of an escape.
    if (IsControl(byte) || byte == '\'' || byte == '\\') {
      AppendHex(noted, "\\x", byte);
    } else {
      noted += text[i];
    }
  }
  if (text.size() > max_bytes) noted += "...";
  return noted + "'";
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8SequenceAt(text, i);
    if (const char* named = NamedEscape(text[i])) {
      json += named;
      ++i;
    } else if (length == 0 || IsControl(byte)) {
      AppendHex(json, "\\u00", byte);
      ++i;
    } else {
      json.append(text.substr(i, length));
      // The length is at least 1 here, so the loop always moves on, and a multi-byte character is
      // copied whole.
      i += length;
    }
  }
  return json + '"';
}

std::string ShellWord(std::string_view word) {
  // An empty word must be quoted, or the shell would drop it; it comes out as ''.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-./=:,+@%") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace cfxstandin
