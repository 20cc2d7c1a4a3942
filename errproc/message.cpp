// Message composition (E1MES) and printing (E1EMIT).
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include <catforge/errproc.h>
#include <catforge/machconst.h>
#include "bytes/kernels.h"
#include "errproc/internal.h"
#include "errproc/state.h"
#include "recio/fixed_layout.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

constexpr std::int32_t keep_type = type_number(error_type::keep_type);
constexpr std::int32_t no_error = type_number(error_type::no_error);
constexpr std::int32_t terminal = type_number(error_type::terminal);
constexpr std::int32_t warning_immediate = type_number(error_type::warning_immediate);
constexpr std::int32_t fatal_immediate = type_number(error_type::fatal_immediate);

constexpr std::string_view type_names = "NOTE    ALERT   WARNING FATAL   TERMINALWARNING FATAL   ";
constexpr std::string_view unknown_type_name = "UNKNOWN ";
constexpr std::string_view illegal_type_text =
    ".  Error from E1MES.  Illegal error type specified.";
constexpr std::string_view key_letters = "ACDIKLRSZacdiklrsz";
constexpr std::string_view line_break_marker = "%/";

// Width of the heading line's first text, given the heading prefix length.
constexpr int first_line_limit = 59;
// Characters a continuation line carries at most.
constexpr int continuation_width = 64;

// Empty line, then " *** " type-name " ERROR" prefix first-line-text.
constexpr layout_item heading_layout[] = {rec_end(),     lit(" *** "), fmt_a(),
                                          lit(" ERROR"), fmt_a(),      fmt_a()};
constexpr layout_item continuation_layout[] = {lit(" *** "), fmt_tr(9), fmt_a()};
constexpr layout_item traceback_heading_layout[] = {lit("     "),
                                                    lit("Here is a traceback of subprogram calls"),
                                                    lit(" in reverse order:"),
                                                    rec_end(),
                                                    lit("     "),
                                                    lit("Routine name               "),
                                                    lit(" "),
                                                    lit("    Error type  Error code"),
                                                    rec_end(),
                                                    lit("     "),
                                                    lit("------------"),
                                                    lit("  "),
                                                    lit("              "),
                                                    lit("    ----------  ----------")};
constexpr layout_item traceback_row_layout[] = {lit("     "), fmt_a(), fmt_i(6), fmt_tr(6),
                                                fmt_i(6)};
constexpr layout_item traceback_internal_row_layout[] = {
    lit("     "), fmt_a(), fmt_i(6), fmt_tr(6), fmt_i(6), lit("    (Called internally)")};

// Looked up for every "%" of a text: a table rather than a search.
constexpr std::array<bool, 256> key_letter_table = [] {
  std::array<bool, 256> t{};
  for (const char c : key_letters) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool is_key_letter(char c) { return key_letter_table[static_cast<unsigned char>(c)]; }

std::string_view type_name(std::int32_t type) {
  if (type < 1 || type > 7) return unknown_type_name;
  return type_names.substr(static_cast<std::size_t>(type - 1) * 8, 8);
}

// A lower-case first letter before an upper-case second one is shown in upper case.
char shown_first(char first, char second) {
  if (first >= 'a' && first <= 'z' && second >= 'A' && second <= 'Z')
    return static_cast<char>(first - 'a' + 'A');
  return first;
}

void show_name(std::string_view stored, std::array<char, name_width>& shown) {
  std::copy(stored.begin(), stored.end(), shown.begin());
  shown[0] = shown_first(shown[0], shown[1]);
}

// Where the search key "*" letter digit "*" first stands within the first
// `used` characters of the buffer, the letter's case ignored, as TXFINDI
// finds it there; 0 when nowhere.
int find_key(const std::array<char, param_capacity>& buffer, std::size_t used,
             std::string_view key) {
  used = std::min<std::size_t>(used, param_capacity);
  if (used < key.size()) return 0;
  // The first value set, often the one asked for, stands at the start.
  const auto case_blind = [](char c) { return static_cast<char>(c | 0x20); };
  if (buffer[0] == '*' && buffer[3] == '*' && buffer[2] == key[2] &&
      case_blind(buffer[1]) == case_blind(key[1]))
    return 1;
  const std::size_t at = kernels::find_star_key(buffer, used, key[1], key[2]);
  return at == kernels::not_found ? 0 : static_cast<int>(at + 1);
}

// The value stored for a search key, or an empty view when there is none.
// The length digits must reach a "%" within the four characters examined,
// and a value never reaches past the end of the buffer.
std::string_view lookup_value(std::string_view key) {
  const auto& s = error_state;
  const int hit = find_key(s.param_buffer, static_cast<std::size_t>(s.param_used), key);
  if (hit <= 0) return {};
  const std::string_view whole(s.param_buffer.data(), s.param_buffer.size());
  const std::size_t digits_from = static_cast<std::size_t>(hit - 1) + key.size();
  const std::size_t examined =
      std::min<std::size_t>(4, whole.size() - std::min(digits_from, whole.size()));
  // What E1ADDPRM stores, one to three digits, is read as TXTOI would read
  // it on the way to the "%"; anything else is left to TXTOI. One or two
  // digits, which every short value has, are read without the loop.
  const auto is_digit = [&](std::size_t at) { return whole[at] >= '0' && whole[at] <= '9'; };
  std::int32_t length = 0;
  std::size_t percent = 0;
  if (examined >= 2 && whole[digits_from + 1] == '%' && is_digit(digits_from)) {
    length = whole[digits_from] - '0';
    percent = 1;
  } else if (examined >= 3 && whole[digits_from + 2] == '%' && is_digit(digits_from) &&
             is_digit(digits_from + 1)) {
    length = (whole[digits_from] - '0') * 10 + (whole[digits_from + 1] - '0');
    percent = 2;
  } else {
    bool all_digits = true;
    for (; percent < examined; ++percent) {
      const char c = whole[digits_from + percent];
      if (c == '%') break;
      all_digits = all_digits && c >= '0' && c <= '9';
      length = length * 10 + (c - '0');
    }
    if (percent == examined) return {};
    if (percent == 0 || !all_digits) {
      // The length is the number TXTOI reads, as far as it reads one: "1*"
      // (stale characters of an earlier message) gives 1. Its status only
      // says where the digits ended.
      int status = 0;
      TXTOI(whole.substr(digits_from, percent), length, status);
    }
  }
  if (length <= 0) return {};
  const std::size_t value_from = std::min(digits_from + percent + 1, whole.size());
  return {whole.data() + value_from,
          std::min(static_cast<std::size_t>(length), whole.size() - value_from)};
}

// The characters of `text` from m on up to the next "%", copied to the
// output at o.
void copy_to_percent(std::string_view text, std::size_t& m, std::size_t& o) {
  kernels::copy_until(text, m, error_state.message_text, o, '%');
}

// The first `take` characters of a value in the parameter area to the
// output at o.
void copy_value(std::string_view value, std::size_t take, std::size_t o) {
  std::copy_n(value.begin(), take, error_state.message_text.data() + o);
}

// Composes text with the drop-in values in place of their keys into the
// output from o on; returns the new length. Only a "%" can start a key, and
// only where the five characters of one fit; every other character is
// copied as it is. The output past the composed length may hold characters
// of the last block copied. `consumed` is how many characters of the text
// were used before the output was full.
std::size_t compose_from(std::string_view text, std::size_t o, std::size_t& consumed) {
  auto& out = error_state.message_text;
  const std::size_t n = std::min<std::size_t>(text.size(), message_capacity);
  text = text.substr(0, n);
  consumed = 0;
  if (o >= message_capacity) return message_capacity;
  std::size_t m = 0;
  std::array<char, 4> key{'*', ' ', ' ', '*'};
  for (;;) {
    copy_to_percent(text, m, o);
    if (m + 4 >= n || o == message_capacity) break;
    const char c = text[m];
    if (c == '%' && text[m + 1] == '(' && text[m + 4] == ')' && is_key_letter(text[m + 2]) &&
        text[m + 3] >= '1' && text[m + 3] <= '9') {
      key[1] = text[m + 2];
      key[2] = text[m + 3];
      const std::string_view value = lookup_value({key.data(), key.size()});
      if (!value.empty()) {
        const std::size_t take = std::min(value.size(), message_capacity - o);
        copy_value(value, take, o);
        o += take;
        m += 5;
        continue;
      }
    }
    out[o++] = c;
    ++m;
  }
  while (m < n && o < message_capacity) out[o++] = text[m++];
  consumed = m;
  return o;
}

// Composes ".  " + text into the message and returns its length: the data
// placed as it is and marked, the text before and after it composed apart,
// so that no key reaches into the data. A stored record's padding ends the
// text and is copied as it stands (no key holds a blank): what of it was not
// cut off is noted for the handler.
int compose(std::string_view text, const text_parts& parts) {
  auto& s = error_state;
  // As much of the text is looked at as with no data in it.
  const std::size_t n = std::min<std::size_t>(text.size(), message_capacity);
  const std::size_t data_at = std::min(parts.data_at, n);
  const std::size_t data_size = std::min(parts.data_size, n - data_at);
  s.message_text[0] = '.';
  s.message_text[1] = ' ';
  s.message_text[2] = ' ';
  s.data_from = 0;
  s.data_to = 0;
  std::size_t used = 0;
  std::size_t o = compose_from(text.substr(0, data_at), 3, used);
  if (used == data_at) {
    const std::size_t placed = std::min(data_size, message_capacity - o);
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(data_at), placed,
                s.message_text.begin() + static_cast<std::ptrdiff_t>(o));
    if (placed > 0) {
      s.data_from = static_cast<std::int32_t>(o);
      s.data_to = static_cast<std::int32_t>(o + placed);
    }
    o += placed;
    used += placed;
    if (placed == data_size) {
      std::size_t after = 0;
      o = compose_from(text.substr(data_at + data_size, n - data_at - data_size), o, after);
      used += after;
    }
  }
  const std::size_t dropped = text.size() - used;
  s.message_padding =
      static_cast<std::int32_t>(parts.padding > dropped ? parts.padding - dropped : 0);
  return static_cast<int>(o);
}

void illegal_type() {
  auto& s = error_state;
  std::copy(illegal_type_text.begin(), illegal_type_text.end(), s.message_text.begin());
  s.message_length = static_cast<std::int32_t>(illegal_type_text.size());
  s.data_from = 0;
  s.data_to = 0;
  s.message_padding = 0;
  E1EMIT();
  stop_processor(s.stack_level);
}

void write_traceback(int unit, int level) {
  const auto& s = error_state;
  WRITEFMT(unit, traceback_heading_layout);
  std::array<char, name_width> shown{};
  for (int i = level; i >= 1; --i) {
    const auto l = static_cast<std::size_t>(i);
    show_name(routine_name_at(i), shown);
    const std::array<fmt_value, 3> items{val(std::string_view(shown.data(), shown.size())),
                                         val(s.level_error_type[l]), val(s.level_error_code[l])};
    const bool internal = i >= 2 && !s.level_is_user[l - 1];
    WRITEFMT(unit, internal ? layout(traceback_internal_row_layout) : layout(traceback_row_layout),
             items);
  }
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
};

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

// The first line's text within `room` characters: up to a marker inside the
// room, the whole message, or up to the last blank within the room.
inline std::string_view split_first_line(const numbered_text& m, int first_marker, int room,
                                         line_cursor& cursor) {
  cursor.marker = first_marker;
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

// The empty line and the heading: type name, prefix and the first line's text.
inline void write_heading(const recio_detail::record_target& unit, int level, std::int32_t type,
                          const numbered_text& m, int first_marker, line_cursor& cursor) {
  const heading_prefix prefix = heading_prefix_of(level);
  const std::string_view first =
      split_first_line(m, first_marker, first_line_limit - static_cast<int>(prefix.length), cursor);
  // The heading and continuation layouts are fixed: their records are built
  // straight into the output buffer, as the formatted write would build them.
  recio_detail::write_fixed<heading_layout>(unit, {type_name(type), prefix.view(), first});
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

// Every continuation line, each a record of its own under the layout.
inline void write_continuation_lines(const recio_detail::record_target& unit,
                                     const numbered_text& m, int first_marker, line_cursor cursor) {
  for_each_continuation_line(m, first_marker, cursor, [&](std::string_view carried) {
    recio_detail::write_fixed<continuation_layout>(unit, {carried});
  });
}

// The traceback, when the type asks for one (a type out of range counts as
// asking) and the message comes from level 3 or deeper.
inline void write_traceback_when_asked(int unit, int level, std::int32_t type) {
  const bool asked =
      type < 1 || type > 7 || error_state.type_traceback[static_cast<std::size_t>(type)] == 1;
  if (asked && level > 2) write_traceback(unit, level);
}

// ---------------------------------------------------------------------------
// The message handler

// One slot for the C++ and the C handler, so that a message always finds
// the one installed, or none, whichever way the handlers change.
struct handler_slot {
  message_handler handler = nullptr;
  void* context = nullptr;
  catforge_message_handler c_handler = nullptr;  // reached through the C layer
};

// Process-wide; `handler_installed` spares the printing path the lock.
std::mutex handler_lock;
handler_slot current_handler;
std::atomic<bool> handler_installed{false};

handler_slot installed_handler() {
  if (!handler_installed.load(std::memory_order_acquire)) return {};
  const std::lock_guard<std::mutex> lock(handler_lock);
  return current_handler;
}

// The lines of a message as the units would get them, in a fixed area: a
// message of 1024 characters wraps into at most 514 lines of up to 80
// characters with their line ends, most of them short, and a traceback adds
// 53 lines of at most 80, all well within the area.
class printed_lines {
 public:
  void add(std::string_view piece) {
    const std::size_t n = std::min(piece.size(), text_.size() - line_end.size() - size_);
    std::copy_n(piece.begin(), n, text_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += n;
  }
  // Fortran's I6: right-justified in six columns, six asterisks when too wide.
  void add_i6(std::int32_t value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    const auto n = static_cast<std::size_t>(end - digits.data());
    if (n > 6) {
      add("******");
      return;
    }
    add(std::string_view("      ", 6 - n));
    add({digits.data(), n});
  }
  void end_line() {
    if (size_ + line_end.size() > text_.size()) return;
    std::copy(line_end.begin(), line_end.end(), text_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += line_end.size();
    ++count_;
  }
  [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }
  [[nodiscard]] int count() const { return count_; }

 private:
  static constexpr std::string_view line_end = "\r\n";
  // Only the first size_ characters are read: not cleared for every message.
  std::array<char, 16384> text_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t size_ = 0;
  int count_ = 0;
};

void install_handler(const handler_slot& slot) noexcept {
  const std::lock_guard<std::mutex> lock(handler_lock);
  current_handler = slot;
  handler_installed.store(slot.handler != nullptr || slot.c_handler != nullptr,
                          std::memory_order_release);
}

// Where the calling function's frame lies on the stack.
[[gnu::always_inline]] inline std::uintptr_t frame_here() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));  // NOLINT
}

// Whether the handler runs on this thread and the message comes from inside it.
bool inside_handler() {
  forget_left_handler();
  return error_state.handler_frame != 0;
}

// The heading and continuation lines of the message, as E1EMIT prints them.
void add_message_lines(const numbered_text& m, const heading_prefix& prefix, std::int32_t type,
                       printed_lines& lines) {
  const int first_marker = m.find_marker(1);
  line_cursor cursor;
  const std::string_view first =
      split_first_line(m, first_marker, first_line_limit - static_cast<int>(prefix.length), cursor);
  lines.end_line();
  lines.add(" *** ");
  lines.add(type_name(type));
  lines.add(" ERROR");
  lines.add(prefix.view());
  lines.add(first);
  lines.end_line();
  for_each_continuation_line(m, first_marker, cursor, [&](std::string_view carried) {
    lines.add(" *** ");
    if (!carried.empty()) {
      lines.add("         ");
      lines.add(carried);
    }
    lines.end_line();
  });
}

using shown_names = std::array<std::array<char, name_width>, stack_slots + 1>;
using traceback_rows = std::array<traceback_row, stack_slots + 1>;

// The traceback E1EMIT prints, where it prints one: lines and rows, from the
// innermost level out. Returns the number of rows.
int add_traceback(std::int32_t type, printed_lines& lines, shown_names& shown,
                  traceback_rows& rows) {
  const auto& s = error_state;
  const int level = s.stack_level;
  const bool asked = type < 1 || type > 7 || s.type_traceback[static_cast<std::size_t>(type)] == 1;
  if (!asked || level <= 2) return 0;
  lines.add("     Here is a traceback of subprogram calls in reverse order:");
  lines.end_line();
  lines.add("     Routine name                    Error type  Error code");
  lines.end_line();
  lines.add("     ------------                    ----------  ----------");
  lines.end_line();
  int row_count = 0;
  for (int i = level; i >= 1 && row_count < static_cast<int>(rows.size()); --i) {
    const auto at = static_cast<std::size_t>(i);
    auto& name = shown[static_cast<std::size_t>(row_count)];
    show_name(routine_name_at(i), name);
    const std::string_view whole(name.data(), name.size());
    traceback_row& row = rows[static_cast<std::size_t>(row_count++)];
    row = {whole.substr(0, whole.find_last_not_of(' ') + 1), s.level_error_type[at],
           s.level_error_code[at], i >= 2 && !s.level_is_user[at - 1]};
    lines.add("     ");
    lines.add(whole);
    lines.add_i6(row.type);
    lines.add("      ");
    lines.add_i6(row.code);
    if (row.internal) lines.add("    (Called internally)");
    lines.end_line();
  }
  return row_count;
}

// Builds what E1EMIT would print as data, empties the pending message as
// printing does, and hands it to the handler.
void hand_over(const handler_slot& to) {
  auto& s = error_state;
  const int level = s.stack_level;
  const auto l = static_cast<std::size_t>(level);
  const std::int32_t type = s.level_error_type[l];
  // The handler may issue messages of its own: the text is kept apart.
  // Only its first `length` characters are read.
  std::array<char, message_capacity> text;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const auto length = static_cast<std::size_t>(s.message_length);
  std::copy_n(s.message_text.begin(), length, text.begin());
  const numbered_text m({text.data(), length}, s.data_from, s.data_to);
  const std::size_t text_from = std::min<std::size_t>(3, length);
  const std::size_t padding =
      std::min(static_cast<std::size_t>(std::max(s.message_padding, 0)), length - text_from);

  printed_lines lines;
  const heading_prefix prefix = heading_prefix_of(level);
  add_message_lines(m, prefix, type, lines);
  // Filled as far as the traceback goes, and read no further.
  shown_names shown;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  traceback_rows rows;
  const int row_count = add_traceback(type, lines, shown, rows);

  const std::string_view heading = prefix.view();
  const std::size_t from = heading.find(" from ");
  const message handed{
      type,
      s.level_error_code[l],
      level,
      from == std::string_view::npos ? std::string_view() : heading.substr(from + 6),
      m.all().substr(text_from, length - text_from - padding),
      lines.view(),
      lines.count(),
      rows.data(),
      row_count};
  s.message_length = 0;  // handed over: nothing is pending, the drop-in values are gone
  s.param_used = 1;
  // Marked with plain stores, no destructor: a C handler may leave by a jump,
  // which skips nothing of ours on the way out.
  s.handler_frame = frame_here();
  try {
    if (to.c_handler != nullptr) {
      hand_to_c(handed, to.c_handler, to.context);
    } else {
      to.handler(handed, to.context);
    }
  } catch (...) {
    s.handler_frame = 0;
    throw;
  }
  s.handler_frame = 0;
}

// A host's own buffered lines go out before the processor writes beside
// them: standard output's before either stream, standard error's before it.
void flush_host_streams(int unit) {
  if (unit == unit_stdout || unit == unit_stderr) std::fflush(stdout);
  if (unit == unit_stderr) std::fflush(stderr);
}

}  // namespace

void set_message_handler(message_handler handler, void* context) noexcept {
  install_handler({handler, handler != nullptr ? context : nullptr, nullptr});
}

void set_c_message_handler(catforge_message_handler handler, void* context) noexcept {
  install_handler({nullptr, handler != nullptr ? context : nullptr, handler});
}

// Stacks grow down here: a call from a frame at or above the one the handler
// was called from cannot be inside it, so the handler was left by a jump.
void forget_left_handler() noexcept {
  auto& s = error_state;
  if (s.handler_frame != 0 && frame_here() >= s.handler_frame) s.handler_frame = 0;
}

void E1MES(std::int32_t type, std::int32_t code, std::string_view text) {
  issue_text(type, code, text, {});
}

void issue_text(std::int32_t type, std::int32_t code, std::string_view text,
                const text_parts& parts) {
  E1SETUP();
  forget_left_handler();
  auto& s = error_state;
  if (type < keep_type || type > fatal_immediate) {
    illegal_type();
    return;
  }

  const auto l = static_cast<std::size_t>(s.stack_level);
  if (type != keep_type) s.level_error_type[l] = type;
  if (code >= 0) s.level_error_code[l] = code;
  const std::int32_t t = s.level_error_type[l];

  if (type == no_error || code == 0) {
    s.message_length = 0;
  } else {
    if (t >= 1 && t <= fatal_immediate) {
      s.last_type = t;
      s.last_code = s.level_error_code[l];
      s.last_routine = s.routine_name[l];
    }
    if (!text.empty() && text != " ") s.message_length = compose(text, parts);
    if (t == warning_immediate) s.pending_type6 = 1;
    if (t == fatal_immediate) s.pending_type7 = 1;
    if (t >= terminal && t <= fatal_immediate && s.type_print[static_cast<std::size_t>(t)] == 1)
      E1EMIT();
  }
  s.param_used = 1;
}

void E1EMIT() {
  E1SETUP();
  auto& s = error_state;
  if (s.message_length <= 0) return;
  if (!inside_handler()) {
    const handler_slot to = installed_handler();
    if (to.handler != nullptr || to.c_handler != nullptr) {
      hand_over(to);
      return;
    }
  }
  int unit = 0;
  UMACH(3, unit);
  flush_host_streams(unit);
  // A host that asked to be returned to is not ended by its messages'
  // output: a unit that cannot take them, or a write that fails, loses the
  // message and becomes the stop status.
  const bool returning = stops_return();
  if (returning) {
    if (const io_status refused = recio_detail::text_output_status(unit); refused != io_ok) {
      s.message_length = 0;
      s.param_used = 1;
      message_lost(unit, refused, 0);
      return;
    }
  }
  // Heading, continuation lines and traceback go out together, in one write.
  recio_detail::message_output batch;

  const int level = s.stack_level;
  const std::int32_t type = s.level_error_type[static_cast<std::size_t>(level)];
  const numbered_text m({s.message_text.data(), static_cast<std::size_t>(s.message_length)},
                        s.data_from, s.data_to);
  const int first_marker = m.find_marker(1);
  line_cursor cursor;
  const recio_detail::record_target target = recio_detail::output_record_target(unit);
  write_heading(target, level, type, m, first_marker, cursor);
  write_continuation_lines(target, m, first_marker, cursor);

  s.message_length = 0;  // printed: nothing is pending, the drop-in values are gone
  s.param_used = 1;
  write_traceback_when_asked(unit, level, type);
  if (!returning) {
    batch.send();
  } else if (const int error = batch.send(io_mode::checked); error != 0) {
    message_lost(unit, io_system, error);
  }
}

}  // namespace catforge
