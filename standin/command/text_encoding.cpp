#include "text_encoding.h"

#include <cstdint>

namespace cfxstandin {
namespace {

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// Appends prefix and the byte's two hexadecimal digits, in lower case.
void AppendHex(std::string& text, const char* prefix, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  text += prefix;
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 15];
}

// A text that begins as a debug line or a column's heading does would let a
// variable's line read as one.
constexpr std::string_view kLinePrefixes[] = {"debug:", "column:"};

bool NeedsQuotes(std::string_view text) {
  if (!text.empty() && text[0] == '"') return true;
  for (const std::string_view prefix : kLinePrefixes) {
    if (text.substr(0, prefix.size()) == prefix) return true;
  }
  for (const char c : text) {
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
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned lead = byte(0);
  const auto continuation = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xbf) {
    return byte(k) >= low && byte(k) <= high;
  };
  if (lead < 0x80) return 1;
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

namespace {

std::uint32_t CodePointAt(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1fu) << 6 | (byte(1) & 0x3fu);
    case 3:
      return (byte(0) & 0x0fu) << 12 | (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu);
    default:
      return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3fu) << 12 | (byte(2) & 0x3fu) << 6 |
             (byte(3) & 0x3fu);
  }
}

// Characters that show as nothing or as a blank: C1 controls and the no-break space,
// the soft hyphen, joiners and other format characters, the wide and narrow spaces,
// variation selectors and the byte-order mark.
bool IsInvisible(std::uint32_t c) {
  return (c >= 0x80 && c <= 0xa0) || c == 0xad || c == 0x34f || c == 0x61c ||
         (c >= 0x115f && c <= 0x1160) || (c >= 0x17b4 && c <= 0x17b5) ||
         (c >= 0x180b && c <= 0x180f) || (c >= 0x2000 && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x206f) || c == 0x3000 ||
         c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || c == 0xffa0 ||
         (c >= 0xfff0 && c <= 0xfffb) || (c >= 0xe0000 && c <= 0xe0fff);
}

std::string CodePointEscape(std::uint32_t c) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHexDigits[c & 15]);
    c >>= 4;
  } while (c != 0);
  return "\\u{" + digits + "}";
}

}  // namespace

bool IsInvisibleCharacterAt(std::string_view text, std::size_t i, std::size_t length) {
  return length > 1 && IsInvisible(CodePointAt(text, i, length));
}

std::string NotedText(std::string_view text, std::size_t max_bytes) {
  std::string noted = "'";
  std::size_t i = 0;
  while (i < text.size() && i < max_bytes) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0 || IsControl(byte) || byte == '\'' || byte == '\\') {
      AppendHex(noted, "\\x", byte);
      ++i;
    } else if (IsInvisibleCharacterAt(text, i, length)) {
      noted += CodePointEscape(CodePointAt(text, i, length));
      i += length;
    } else {
      noted.append(text.substr(i, length));
      i += length;
    }
  }
  if (i < text.size()) noted += "...";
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
    } else if (length == 0) {
      AppendHex(json, "\\udc", byte);
      ++i;
    } else if (IsControl(byte)) {
      AppendHex(json, "\\u00", byte);
      ++i;
    } else if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      AppendHex(json, "\\u00", static_cast<unsigned char>(text[i + 1]));  // U+0080 to U+009F
      i += 2;
    } else {
      json.append(text.substr(i, length));
      i += length;
    }
  }
  return json + '"';
}

std::string ShellWord(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-./=:,+@%") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace cfxstandin
