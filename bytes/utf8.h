// Characters of a byte string read as UTF-8: the one decoder of the tree,
// for the wrap of printed messages and for what the side commands show.
// A byte that starts no well-formed sequence stands for itself. Header-only,
// without Unicode data; widths are in errproc/columns.h. Never installed.
//
//   const utf8_character c = utf8_at("\xC3\xA9t\xE9", 0);  // U+00E9, 2 bytes, utf8
//   utf8_at("\xC3\xA9t\xE9", 3);                           // the lone byte 0xE9
#pragma once

#include <cstddef>
#include <string_view>

namespace catforge {

/// One character of a byte string: a well-formed UTF-8 sequence (no
/// overlong form, no surrogate), or else a single byte.
struct utf8_character {
  char32_t code = 0;     // the code point, or the byte's value when !utf8
  std::size_t size = 1;  // bytes taken
  bool utf8 = false;     // a sequence of two or more bytes
};

/// The character of `bytes` that starts at `at` (below bytes.size()).
inline utf8_character utf8_at(std::string_view bytes, std::size_t at) {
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

}  // namespace catforge
