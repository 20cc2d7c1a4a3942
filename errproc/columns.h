// The columns a terminal gives to text, from utf8proc's character data: two
// for a wide or full-width character, none for a combining mark or another
// character of no width, one for every other character. A byte that is part
// of no UTF-8 character takes one column, as every byte did before text was
// read as UTF-8. The wrap of printed messages and the side commands of the
// compiler count with this one rule; the wrap, only for UTF-8 text
// (is_utf8_text), so that other bytes break exactly as they always did.
// Never installed.
//
//   text_columns("\xE6\x97\xA5\xE6\x9C\xAC")  // 4: two wide characters
//   text_columns("e\xCC\x81")                  // 1: e and a combining acute
//   text_columns("caf\xE9")                    // 4: the Latin-1 byte counts one
#pragma once

#include <cstddef>
#include <string_view>

namespace catforge {

/// What the line breaks of a message need to know of one character.
struct character_shape {
  std::size_t size = 1;  // bytes taken
  int columns = 1;       // 0, 1 or 2
  bool joins = false;    // a mark or of no width: stays on the line of the character before
  bool opens = false;    // opening punctuation: no break between characters right after it
  bool closes = false;   // closing or other punctuation: no break between characters before it
};

/// The shape of the character of `bytes` that starts at `at` (below bytes.size()).
character_shape shape_at(std::string_view bytes, std::size_t at);

/// Columns of the whole of `bytes`.
int text_columns(std::string_view bytes);

/// Whether `bytes` is UTF-8 text: every byte of 0x80 or above belongs to a
/// well-formed character, or to one cut short (a first byte followed by
/// fewer continuation bytes than it needs, as where a limit in bytes cut
/// it). Text with any other such byte is not measured in columns at all.
bool is_utf8_text(std::string_view bytes);

}  // namespace catforge
