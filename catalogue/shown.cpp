// Showing bytes to people; display widths are those the wrap counts.
#include "catalogue/shown.h"

#include "errproc/columns.h"

namespace catforge {

// Picks one to four bytes by the size of the code, six payload bits in each trailing byte: U+241B
// becomes E2 90 9B. The code is not checked, so surrogates and values above U+10FFFF must not be
// passed.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (code >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((code >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  }
}

namespace {

// The unsigned parameter keeps both table indexes within 0 to 15; 0x9B is written as \x9B.
void append_hex_byte(std::string& out, unsigned char b) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  out.append("\\x");
  out.push_back(hex[b >> 4U]);
  out.push_back(hex[b & 15U]);
}

}  // namespace

std::size_t append_shown(std::string& out, std::string_view bytes, std::size_t at) {
  const text_character c = character_at(bytes, at);
  if (c.code < 0x20) {
    append_utf8(out, 0x2400 + c.code);
  } else if (c.code == 0x7F) {
    // DEL lies outside the run that maps by adding 0x2400, so its picture is named directly.
    append_utf8(out, 0x2421);
  } else if (!c.utf8 && c.code >= 0x80) {
    append_hex_byte(out, static_cast<unsigned char>(c.code));
  } else if (c.code >= 0x80 && c.code <= 0x9F) {
    // A control character of the upper half acts on some terminals as well.
    for (std::size_t k = 0; k < c.size; ++k)
      append_hex_byte(out, static_cast<unsigned char>(bytes[at + k]));
  } else {
    out.append(bytes.substr(at, c.size));
  }
  // Counts input bytes, not those appended: ESC takes one byte but its picture adds three.
  return c.size;
}

std::string shown_text(std::string_view bytes) {
  std::string out;
  // Only a starting size, since escapes grow the text: a lone 0xFF becomes four characters.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) at += append_shown(out, bytes, at);
  return out;
}

int display_width(std::string_view shown) { return text_columns(shown); }

std::size_t characters_before(std::string_view bytes, std::size_t index) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t size = character_at(bytes, at).size;
    // A character that straddles the index is not counted: with a two-byte character at bytes 1
    // and 2, index 2 gives 1.
    if (at + size > index) return count;
    at += size;
    ++count;
  }
  // Seven bytes holding four characters give 6 for index 9.
  return count + (index > bytes.size() ? index - bytes.size() : 0);
}

}  // namespace catforge
