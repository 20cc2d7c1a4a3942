// Message composition (E1MES) and printing (E1EMIT).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <catforge/errproc.h>
#include <catforge/machconst.h>
#include "bytes/kernels.h"
#include "errproc/internal.h"
#include "errproc/message_lines.h"
#include "errproc/state.h"
#include "recio/fixed_layout.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

using namespace message_lines;

constexpr std::int32_t keep_type = type_number(error_type::keep_type);
constexpr std::int32_t no_error = type_number(error_type::no_error);
constexpr std::int32_t terminal = type_number(error_type::terminal);
constexpr std::int32_t warning_immediate = type_number(error_type::warning_immediate);
constexpr std::int32_t fatal_immediate = type_number(error_type::fatal_immediate);

constexpr std::string_view illegal_type_text =
    ".  Error from E1MES.  Illegal error type specified.";
constexpr std::string_view key_letters = "ACDIKLRSZacdiklrsz";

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
  const std::size_t language = std::min(parts.language.size(), s.message_language.size());
  std::copy_n(parts.language.begin(), language, s.message_language.begin());
  s.language_length = static_cast<std::int32_t>(language);
  return static_cast<int>(o);
}

void illegal_type() {
  auto& s = error_state;
  std::copy(illegal_type_text.begin(), illegal_type_text.end(), s.message_text.begin());
  s.message_length = static_cast<std::int32_t>(illegal_type_text.size());
  s.data_from = 0;
  s.data_to = 0;
  s.message_padding = 0;
  s.language_length = 0;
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

// The empty line and the heading: type name, prefix and the first line's text.
inline void write_heading(const recio_detail::record_target& unit, int level, std::int32_t type,
                          const numbered_text& m, int first_marker, line_cursor& cursor) {
  const heading_prefix prefix = heading_prefix_of(level);
  const std::string_view first = split_first_line(m, first_marker, prefix.view(), cursor);
  // The heading and continuation layouts are fixed: their records are built
  // straight into the output buffer, as the formatted write would build them.
  recio_detail::write_fixed<heading_layout>(unit, {type_name(type), prefix.view(), first});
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

// A host's own buffered lines go out before the processor writes beside
// them: standard output's before either stream, standard error's before it.
// Messages printed through `stdout` itself take their place in it.
void flush_host_streams(int unit, bool through_stdio) {
  if (unit == unit_stderr || (unit == unit_stdout && !through_stdio)) std::fflush(stdout);
  if (unit == unit_stderr) std::fflush(stderr);
}

}  // namespace

bool set_print_buffering(bool on) { return recio_detail::print_through_stdio(on); }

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
  if (hand_to_handler()) return;
  int unit = 0;
  UMACH(3, unit);
  // The host's lines are flushed before the unit lock is taken, so that a
  // host thread holding its stream's lock never waits on ours meanwhile.
  const bool through_before = recio_detail::messages_through_stdio();
  flush_host_streams(unit, through_before);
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
  // The mode turned off meanwhile: the host's lines still go first.
  if (through_before && !batch.through_stdio()) flush_host_streams(unit, false);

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
