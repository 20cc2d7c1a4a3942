// Line breaks of a message in UTF-8 that is not all ASCII: the rules of
// message_lines.h with every character measured in the columns a terminal
// gives it. A line ends only between two characters, never right before one
// of no width (a combining mark stays with its letter). Besides at a blank,
// a line may end between two characters of which one is wide, as Japanese
// and Chinese text are broken, though not after opening or before closing
// punctuation; the later of the two is taken. Failing both, a word is cut at
// the last character that fits. The bytes of a character cut short count one
// column each. A message with a byte of no UTF-8 character (Latin-1, or bytes
// of no text at all) never comes here: it breaks byte by byte, as it always did.
#include <string_view>

#include "errproc/columns.h"
#include "errproc/message_lines.h"

namespace catforge::message_lines {

namespace {

// The characters from `start` on that fit within `columns` and `bytes`, and
// where among them a line may end. Positions are those of the message, from
// 1; a break "at k" ends the line with position k, 0 when there is none.
struct line_reach {
  int end = 0;      // the last position that fits
  int blank = 0;    // the last blank at or after blank_from that a line may end at
  int between = 0;  // the last break between two characters, one of them wide
  int cut = 0;      // the last break of any kind
};

line_reach reach_of(const numbered_text& m, int start, int blank_from, int columns, int bytes) {
  line_reach r;
  r.end = start - 1;
  const std::string_view text = m.all();
  const int ml = m.length();
  int used = 0;
  character_shape left;
  bool left_blank = false;
  for (int p = start; p <= ml;) {
    const character_shape c = shape_at(text, static_cast<std::size_t>(p - 1));
    const bool blank = m.at(p) == ' ';
    // A line may end between the character before and this one, whether
    // this one still fits or not.
    if (p > start && !c.joins) {
      r.cut = p - 1;
      if (left_blank && p - 1 >= blank_from) r.blank = p - 1;
      if (!left_blank && !blank && (left.columns == 2 || c.columns == 2) && !left.opens &&
          !c.closes)
        r.between = p - 1;
    }
    const int last = p + static_cast<int>(c.size) - 1;
    if (used + c.columns > columns || last - start + 1 > bytes) break;
    used += c.columns;
    r.end = last;
    left = c;
    left_blank = blank;
    p = last + 1;
  }
  return r;
}

}  // namespace

std::string_view split_first_line_by_columns(const numbered_text& m, int first_marker,
                                             std::string_view prefix, line_cursor& cursor) {
  cursor.by_columns = true;
  cursor.marker = first_marker;
  const int room = first_line_limit - text_columns(prefix);
  // The marker breaks the first line where its "%" lies within room - 1 columns.
  if (first_marker > 0 && first_marker <= reach_of(m, 1, 2, room - 1, first_line_bytes).end) {
    cursor.next = first_marker + 1;
    cursor.after_marker = true;
    return m.part(1, first_marker - 1);
  }
  cursor.after_marker = false;
  const line_reach r = reach_of(m, 1, 2, room, first_line_bytes);
  if (r.end >= m.length()) {
    cursor.next = m.length();
    return m.all();
  }
  // A blank ends the line unprinted; a break between characters keeps both.
  if (r.between > r.blank) {
    cursor.next = r.between;
    return m.part(1, r.between);
  }
  // Positions 2 and 3 are blanks, so the blank at 2 always is a break.
  if (r.blank == 0) {
    cursor.next = r.end;
    return m.part(1, r.end);
  }
  cursor.next = r.blank;
  return m.part(1, r.blank - 1);
}

std::string_view next_continuation_line_by_columns(const numbered_text& m, bool drop_blank,
                                                   line_cursor& cursor) {
  const int ml = m.length();
  const int start_pos = cursor.next + 1;
  int from = start_pos;
  if (drop_blank && start_pos <= ml && m.at(start_pos) == ' ') ++from;
  const line_reach r = reach_of(m, start_pos, from + 1, continuation_width, continuation_bytes);

  if (cursor.marker > 0 && cursor.marker < start_pos) cursor.marker = m.find_marker(start_pos);
  const int marker = cursor.marker;
  if (marker > 0 && marker + 1 <= r.end) {
    cursor.next = marker + 1;
    cursor.after_marker = true;
    return m.part(from, marker - 1);
  }
  cursor.after_marker = false;
  if (r.end >= ml) {
    cursor.next = ml;
    return m.part(from, ml);
  }
  if (r.between > r.blank) {
    cursor.next = r.between;
  } else if (r.blank > 0) {
    cursor.next = r.blank;  // the blank is the line's last character
  } else {
    // A word longer than a line: cut at its last character that fits and
    // has no mark behind it, or else at the last that fits.
    cursor.next = r.cut >= from ? r.cut : r.end;
  }
  return m.part(from, cursor.next);
}

}  // namespace catforge::message_lines
