// How the bytes of a catalogue or a message file are shown to people: what
// is UTF-8 is shown as the character it encodes; a control character, or a
// byte that is part of no UTF-8 character, is shown escaped, so that it can
// neither act on a terminal nor be mistaken for other text. --dump,
// --reference and the excerpts of --check all go through here.
//
//   shown_text("a\x1b[2J\xff")  // "a\u241B[2J\\xFF": ESC by its picture, the lone byte as \xFF
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bytes/utf8.h"

namespace catforge {

/// One character of a byte string, as the one decoder of the tree reads it.
using text_character = utf8_character;

/// The character of `bytes` that starts at `at` (below bytes.size()).
inline text_character character_at(std::string_view bytes, std::size_t at) {
  return utf8_at(bytes, at);
}

/// Appends the UTF-8 form of code point `code`.
void append_utf8(std::string& out, char32_t code);

/// Appends the character that starts at `at` as it is shown, and gives the
/// bytes it took: a printable character as it is; a control character
/// U+0000 to U+001F as its picture, U+2400 to U+241F, and U+007F as U+2421;
/// each byte of a control character U+0080 to U+009F, and a byte that is part
/// of no UTF-8 character, as \xHH (two upper-case hex digits).
std::size_t append_shown(std::string& out, std::string_view bytes, std::size_t at);

/// The whole of `bytes` as shown; valid UTF-8 without control characters.
std::string shown_text(std::string_view bytes);

/// Columns a terminal gives to `shown` (valid UTF-8, as append_shown writes
/// it): two for a wide character, none for a combining mark, one otherwise,
/// as the wrap of printed messages counts them (errproc/columns.h).
int display_width(std::string_view shown);

/// Characters (as character_at counts them) that lie wholly before byte
/// `index` of `bytes`; past the end each byte up to the index counts one.
std::size_t characters_before(std::string_view bytes, std::size_t index);

}  // namespace catforge
