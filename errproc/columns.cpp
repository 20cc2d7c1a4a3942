// Columns of text, from utf8proc's character data.
#include "errproc/columns.h"

#include <utf8proc.h>

#include "bytes/utf8.h"

namespace catforge {

namespace {

void set_punctuation(character_shape& shape, utf8proc_category_t category) {
  shape.opens = category == UTF8PROC_CATEGORY_PS || category == UTF8PROC_CATEGORY_PI;
  shape.closes = category == UTF8PROC_CATEGORY_PE || category == UTF8PROC_CATEGORY_PF ||
                 category == UTF8PROC_CATEGORY_PO;
}

// The bytes of a character cut short (as where a limit in bytes cut it): a
// first byte and the continuation bytes that follow it, fewer than it
// needs; 0 for a byte that starts no character at all.
std::size_t cut_short_size(std::string_view bytes, std::size_t at) {
  const auto b = static_cast<unsigned char>(bytes[at]);
  const std::size_t needs = b >= 0xC2 && b <= 0xDF   ? 1
                            : b >= 0xE0 && b <= 0xEF ? 2
                            : b >= 0xF0 && b <= 0xF4 ? 3
                                                     : 0;
  std::size_t follow = 0;
  while (follow < needs && at + 1 + follow < bytes.size() &&
         (static_cast<unsigned char>(bytes[at + 1 + follow]) & 0xC0U) == 0x80U)
    ++follow;
  return follow == needs ? 0 : 1 + follow;
}

}  // namespace

character_shape shape_at(std::string_view bytes, std::size_t at) {
  character_shape shape;
  const auto byte = static_cast<unsigned char>(bytes[at]);
  if (byte < 0x80) {
    set_punctuation(shape, utf8proc_category(byte));
    return shape;
  }
  const utf8_character c = utf8_at(bytes, at);
  if (!c.utf8) {
    // A character cut short stays whole on its line, a column a byte.
    const std::size_t cut = cut_short_size(bytes, at);
    shape.size = cut > 0 ? cut : 1;
    shape.columns = static_cast<int>(shape.size);
    return shape;
  }
  const auto code = static_cast<utf8proc_int32_t>(c.code);
  const utf8proc_category_t category = utf8proc_category(code);
  shape.size = c.size;
  shape.columns = utf8proc_charwidth(code);
  shape.joins = shape.columns == 0 || category == UTF8PROC_CATEGORY_MN ||
                category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
  set_punctuation(shape, category);
  return shape;
}

int text_columns(std::string_view bytes) {
  int columns = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++columns;
      ++at;
      continue;
    }
    const character_shape c = shape_at(bytes, at);
    at += c.size;
    columns += c.columns;
  }
  return columns;
}

bool is_utf8_text(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const utf8_character c = utf8_at(bytes, at);
    if (c.utf8) {
      at += c.size;
      continue;
    }
    const std::size_t cut = cut_short_size(bytes, at);
    if (cut == 0) return false;  // no first byte, or a form that is no character
    at += cut;
  }
  return true;
}

}  // namespace catforge
