// Showing bytes to people; display widths come from utf8proc.
#include "catalogue/shown.h"

#include <array>

#include <utf8proc.h>

namespace catforge {

text_character character_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char b = byte(at);
  std::size_t extra = 0;
  char32_t code = b;
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    code = b & 0x1FU;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    code = b & 0x0FU;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    code = b & 0x07U;
  }
  if (extra == 0 || at + extra >= bytes.size()) return {b, 1, false};
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char c = byte(at + k);
    if ((c & 0xC0U) != 0x80U) return {b, 1, false};
    code = (code << 6U) | (c & 0x3FU);
  }
  const char32_t lowest = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {b, 1, false};
  return {code, extra + 1, true};
}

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
  return c.size;
}

std::string shown_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) at += append_shown(out, bytes, at);
  return out;
}

int display_width(std::string_view shown) {
  int width = 0;
  for (std::size_t at = 0; at < shown.size();) {
    const text_character c = character_at(shown, at);
    at += c.size;
    width += utf8proc_charwidth(static_cast<utf8proc_int32_t>(c.code));
  }
  return width;
}

std::size_t characters_before(std::string_view bytes, std::size_t index) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t size = character_at(bytes, at).size;
    if (at + size > index) return count;
    at += size;
    ++count;
  }
  return count + (index > bytes.size() ? index - bytes.size() : 0);
}

}  // namespace catforge
