// The printed form of a message, shared by printing and the handler: its
// type name, heading prefix and line breaks.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <catforge/errproc.h>
#include "bytes/kernels.h"
#include "errproc/columns.h"
#include "errproc/internal.h"
#include "errproc/state.h"

namespace catforge::message_lines {

inline constexpr std::string_view type_names =
    "NOTE    ALERT   WARNING FATAL   TERMINALWARNING FATAL   ";
inline constexpr std::string_view unknown_type_name = "UNKNOWN ";

inline constexpr std::string_view line_break_marker = "%/";

// Width of the heading line's first text, given the heading prefix length.
inline constexpr int first_line_limit = 59;
// Characters a continuation line carries at most.
inline constexpr int continuation_width = 64;
// Widths are counted in terminal columns; a line's text is also held to a
// number of bytes, so that every record stays within the output's fixed
// area of 256 bytes (heading: 19 + a prefix of up to 49 + 188) and a line of
// characters of three bytes still fills its columns.
inline constexpr int first_line_bytes = 188;
inline constexpr int continuation_bytes = 242;

inline std::string_view type_name(std::int32_t type) {
  if (type < 1 || type > 7) return unknown_type_name;
  return type_names.substr(static_cast<std::size_t>(type - 1) * 8, 8);
}

// A lower-case first letter before an upper-case second one is shown in upper case.
inline char shown_first(char first, char second) {
  if (first >= 'a' && first <= 'z' && second >= 'A' && second <= 'Z')
    return static_cast<char>(first - 'a' + 'A');
  return first;
}

inline void show_name(std::string_view stored, std::array<char, name_width>& shown) {
  std::copy(stored.begin(), stored.end(), shown.begin());
  shown[0] = shown_first(shown[0], shown[1]);
}

// The pending message, addressed from 1 as the line rules count its positions
// (checked where assertions are on). It runs once for every character a
// line break looks at, so it stays a plain view of the text.
class numbered_text {
 public:
  // Characters data_from .. data_to - 1 (from 0) are data, where no marker counts.
  numbered_text(std::string_view text, std::int32_t data_from, std::int32_t data_to)
      : text_(text), data_first_(data_from + 1), data_last_(data_to) {}
  [[nodiscard]] int length() const { return static_cast<int>(text_.size()); }
  [[nodiscard]] char at(int pos) const {
    assert(pos >= 1 && pos <= length());
    return text_[static_cast<std::size_t>(pos - 1)];
  }
  // Positions from .. to, empty when to < from.
  [[nodiscard]] std::string_view part(int from, int to) const {
    if (to < from) return {};
    assert(from >= 1 && to <= length());
    return text_.substr(static_cast<std::size_t>(from - 1),
                        static_cast<std::size_t>(to - from + 1));
  }
  [[nodiscard]] std::string_view all() const { return text_; }
  // The first line-break marker at or after `from` outside the data, 0 when none.
  [[nodiscard]] int find_marker(int from) const {
    while (from <= length()) {
      const int found = TXFIND(part(from, length()), line_break_marker);
      if (found == 0) return 0;
      const int at = from + found - 1;
      if (at + 1 < data_first_ || at > data_last_) return at;
      from = at + 1;
    }
    return 0;
  }

 private:
  std::string_view text_;
  int data_first_;
  int data_last_;
};

// Where the text printed so far ends: the last position consumed, and
// whether that line ended at a marker (the next line then always follows).
// `marker` is the first marker at or after position next + 1 (0 when there is
// none), found again only once the text printed has gone past it.
struct line_cursor {
  int next = 0;
  bool after_marker = false;
  int marker = 0;
  bool by_columns = false;  // message and prefix UTF-8 text, not both all ASCII
};

// The same breaks for UTF-8 text that is not all ASCII, each character
// measured in the columns it takes (message_lines.cpp); ASCII text, and text
// with a byte of no UTF-8 character, never goes there.
// The first of them sets the cursor to measure the lines after it so too.
std::string_view split_first_line_by_columns(const numbered_text& m, int first_marker,
                                             std::string_view prefix, line_cursor& cursor);
std::string_view next_continuation_line_by_columns(const numbered_text& m, bool drop_blank,
                                                   line_cursor& cursor);

// " <code> from <name>" of the heading, for the message of `level`.
struct heading_prefix {
  std::array<char, 1 + 10 + 6 + name_width> text{};
  std::size_t length = 0;

  void add(char c) { text[length++] = c; }
  void add(std::string_view s) {
    std::copy(s.begin(), s.end(), text.begin() + static_cast<std::ptrdiff_t>(length));
    length += s.size();
  }
  [[nodiscard]] std::string_view view() const { return {text.data(), length}; }
};

// The heading prefix: the code without blanks and the shown routine name up to its first blank.
inline heading_prefix heading_prefix_of(int level) {
  const auto& s = error_state;
  heading_prefix prefix;
  prefix.add(' ');
  const std::int32_t code = s.level_error_code[static_cast<std::size_t>(level)];
  if (code >= 0) {
    // The digits TXINT right-justifies in ten columns, a non-negative code
    // always fitting there.
    char* const at = prefix.text.data() + prefix.length;
    prefix.length += static_cast<std::size_t>(std::to_chars(at, at + 10, code).ptr - at);
  } else {
    std::array<char, 10> code_field{};
    int status = 0;
    TXINT(code, code_field, status);
    const int first_digit = TXSKIP({code_field.data(), code_field.size()}, " ");
    for (std::size_t i = first_digit > 0 ? static_cast<std::size_t>(first_digit - 1) : 0;
         i < code_field.size(); ++i)
      prefix.add(code_field[i]);
  }
  prefix.add(" from ");
  // The stored name up to its first blank, shown as show_name shows it.
  const std::string_view stored = routine_name_at(level);
  const std::size_t name_at = prefix.length;
  const std::size_t name_length = std::min(stored.find(' '), stored.size());
  prefix.add(stored.substr(0, name_length));
  if (name_length > 0) prefix.text[name_at] = shown_first(stored[0], stored[1]);
  return prefix;
}

// The first line's text within the room the heading prefix leaves: up to a
// marker inside the room, the whole message, or up to the last blank within
// the room. A message no longer in bytes than the room is no wider either.
inline std::string_view split_first_line(const numbered_text& m, int first_marker,
                                         std::string_view prefix, line_cursor& cursor) {
  const int room = first_line_limit - static_cast<int>(prefix.size());
  cursor.marker = first_marker;
  if (m.length() > room &&
      (!kernels::all_ascii(m.all().data(), m.all().size()) ||
       !kernels::all_ascii(prefix.data(), prefix.size())) &&
      is_utf8_text(m.all()) && is_utf8_text(prefix)) [[unlikely]]
    return split_first_line_by_columns(m, first_marker, prefix, cursor);
  if (first_marker > 0 && first_marker < room) {
    cursor.next = first_marker + 1;
    cursor.after_marker = true;
    return m.part(1, first_marker - 1);
  }
  cursor.after_marker = false;
  if (m.length() <= room) {
    cursor.next = m.length();
    return m.all();
  }
  int b = room;
  while (b > 2 && m.at(b) != ' ') --b;
  cursor.next = b;
  return m.part(1, b - 1);
}

// The next continuation line from the cursor, which moves past it. The first
// continuation drops a leading blank only when the message has no marker at
// all; a later one, only when the line before did not end at a marker.
inline std::string_view next_continuation_line(const numbered_text& m, bool drop_blank,
                                               line_cursor& cursor) {
  if (cursor.by_columns) return next_continuation_line_by_columns(m, drop_blank, cursor);
  const int ml = m.length();
  const int start_pos = cursor.next + 1;
  const int end_pos = cursor.next + continuation_width;
  int from = start_pos;
  if (drop_blank && start_pos <= ml && m.at(start_pos) == ' ') ++from;

  // The first marker within start_pos .. reach, if any, is the first one at
  // or after start_pos.
  const int reach = std::min(end_pos, ml);
  if (cursor.marker > 0 && cursor.marker < start_pos) cursor.marker = m.find_marker(start_pos);
  const int marker = cursor.marker;
  if (marker > 0 && marker + 1 <= reach) {
    cursor.next = marker + 1;
    cursor.after_marker = true;
    return m.part(from, marker - 1);
  }
  cursor.after_marker = false;
  if (end_pos >= ml) {
    cursor.next = ml;
    return m.part(from, ml);
  }
  int b = end_pos;
  while (b > from && m.at(b) != ' ') --b;
  cursor.next = b > from ? b : end_pos;  // a word longer than a line is cut at its end
  return m.part(from, cursor.next);
}

// Hands every continuation line's text to `sink`, in order.
template <typename Sink>
inline void for_each_continuation_line(const numbered_text& m, int first_marker, line_cursor cursor,
                                       Sink&& sink) {
  bool first_continuation = true;
  while (cursor.next < m.length() || cursor.after_marker) {
    const bool drop_blank = first_continuation ? first_marker == 0 : !cursor.after_marker;
    sink(next_continuation_line(m, drop_blank, cursor));
    first_continuation = false;
  }
}

}  // namespace catforge::message_lines
