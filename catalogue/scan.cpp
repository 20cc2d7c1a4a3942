// Catalogue lines: classification, number reading and gathering of the raw
// text.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include <catforge/errproc.h>
#include "bytes/kernels.h"
#include "catalogue/codes.h"
#include "catalogue/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

struct diagnostic_entry {
  std::string_view text;  // its length is the literal's own
  error_type type;
  std::int32_t code;
};

// Indexed by `diagnostic`. The texts are printed as the catalogue's users
// have always seen them, spelling included.
constexpr std::array<diagnostic_entry, 12> diagnostics{{
    {"A 'message_number=' line was not preceeded by a 'message=' line, near line %(i1).",
     error_type::fatal_immediate, 1},
    {"Non-numeric data in 'message_number=' near line %(i1).", error_type::fatal_immediate, 7},
    {"A 'message_number=' line was not in exact ascending order near line %(i1).",
     error_type::warning_immediate, 2},
    {"Unbalanced '-markers near line %(i1). Saw %(i2) markers.", error_type::fatal_immediate, 5},
    {"Too many characters (%(i1)) in line to process near line %(i2).  Characters were dropped.  "
     "They are:",
     error_type::fatal_immediate, 11},
    {"Incorrect character format for error 'message='   near line %(i1).",
     error_type::fatal_immediate, 8},
    {"Too long a message line for the error processor near line %(i1).",
     error_type::fatal_immediate, 9},
    {"Too many drop-in parameters for the error message (#ints = %(i1), #floats=%(i2)), near "
     "line %(i3).",
     error_type::fatal_immediate, 10},
    {"The internal buffer array 'is' is too short (%(i1)) for the extended line, near line "
     "%(i2).",
     error_type::fatal_immediate, 3},
    {"A 'message=' line was not preceeded by a 'message_number=' line, near line %(i1).",
     error_type::fatal_immediate, 4},
    {"The internal buffer array 'is' is too short (%(i1)) for the extended line, near line "
     "%(i2).",
     error_type::fatal_immediate, 5},
    {"A continuation of a 'message=' line was not preceeded by a 'message=' line, at line "
     "%(i1).",
     error_type::fatal_immediate, 6},
}};

// lowered() of every byte value, for the one loop that cannot be vectorised
// (the squeeze), where a test on each code would often be mispredicted:
// capitals come at random in a text.
constexpr std::array<std::int32_t, 256> lower_case = [] {
  std::array<std::int32_t, 256> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = lowered(static_cast<std::int32_t>(i));
  return a;
}();
constexpr char char_of(std::int32_t c) {
  return static_cast<char>(static_cast<unsigned char>(c & 0xFF));
}

// A word of up to eight characters compared at once with eight characters of
// a line: a letter matches either case, anything else only itself.
struct word_pattern {
  std::uint64_t value;
  std::uint64_t care;       // 0xFF at the word's characters
  std::uint64_t case_bits;  // 0x20 at its letters
  std::size_t size;

  [[nodiscard]] bool matches(const char* at) const {
    std::uint64_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return ((v | case_bits) & care) == value;
  }
};

constexpr word_pattern pattern_of(std::string_view word) {
  std::array<unsigned char, 8> value{};
  std::array<unsigned char, 8> care{};
  std::array<unsigned char, 8> case_bits{};
  for (std::size_t k = 0; k < word.size(); ++k) {
    value[k] = static_cast<unsigned char>(word[k]);
    care[k] = 0xFF;
    case_bits[k] = word[k] >= 'a' && word[k] <= 'z' ? 0x20 : 0;
  }
  return {std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(care),
          std::bit_cast<std::uint64_t>(case_bits), word.size()};
}

// The words of the keywords between their "m", "_" and "=".
constexpr word_pattern essage = pattern_of(text_keyword.substr(1, 6));
constexpr word_pattern number_word = pattern_of(number_keyword.substr(8, 6));
static_assert(text_keyword.substr(0, 7) == number_keyword.substr(0, 7) && text_keyword[7] == '=' &&
              number_keyword[7] == '_' && number_keyword.size() == 15);

/// The kind a line gets from its keyword, the "m" before text[i] already
/// matched: the non-blank characters, lowered, that follow it. `i` is left
/// after what was read.
line_kind keyword_kind(std::string_view text, std::size_t& i) {
  const auto next_is = [&](char wanted) {
    while (i < line_width && text[i] == ' ') ++i;
    if (i == line_width || lowered(code_of(text[i])) != code_of(wanted)) return false;
    ++i;
    return true;
  };
  const auto close_word = [&](const word_pattern& word) {
    if (i + 8 > line_width || !word.matches(text.data() + i)) return false;
    i += word.size;
    return true;
  };
  // Words written close, as they nearly always are, are compared whole.
  const std::size_t start = i;
  if (close_word(essage)) {
    if (next_is('=')) return line_kind::text;
    if (next_is('_') && close_word(number_word) && next_is('=')) return line_kind::number;
    i = start;  // a blank within a word: character by character
  }
  for (const char c : text_keyword.substr(1, 6))
    if (!next_is(c)) return line_kind::continuation;
  if (next_is('=')) return line_kind::text;
  for (const char c : number_keyword.substr(7))
    if (!next_is(c)) return line_kind::continuation;
  return line_kind::number;
}

// What a number line's squeezed codes begin with, and blanks to its end.
constexpr std::array<std::int32_t, line_width> number_line_start = [] {
  std::array<std::int32_t, line_width> a{};
  a.fill(blank);
  for (std::size_t k = 0; k < number_keyword.size(); ++k) a[k] = code_of(number_keyword[k]);
  return a;
}();

/// Appends raw line columns first..last (from 1) of the pass's line to `is`.
/// Inlined in its two callers: the call would cost as much as the copy of a
/// short piece.
[[gnu::always_inline]] inline void append_columns(compile_pass& pass, int first, int last) {
  auto& rs = pass.progress;
  if (pass.observer != nullptr && last >= first)
    pass.observer->piece(pass, rs.is_length, last - first + 1, first);
  if (last < first) return;
  const auto at = static_cast<std::size_t>(rs.is_length);
  const auto from = static_cast<std::size_t>(first - 1);
  const std::size_t n = static_cast<std::size_t>(last) + 1 - static_cast<std::size_t>(first);
  const char* const text = pass.work.line_text.data() + from;
  unsigned char* const to = pass.work.is.data() + at;
  // A piece is at most one line. It goes in blocks of sixteen, eight or
  // four characters, the last block ending at the piece's end (again over a
  // few, which comes to the same); nothing past the piece is written. The
  // sixteen-character blocks are taken by one computed jump, not a loop.
  static_assert(line_width <= 16 * 9);
  const auto copy = [&](std::size_t j, auto size) { std::memcpy(to + j, text + j, size()); };
  constexpr std::integral_constant<std::size_t, 16> sixteen;
  constexpr std::integral_constant<std::size_t, 8> eight;
  constexpr std::integral_constant<std::size_t, 4> four;
  if (n >= 16) {
    switch ((n - 1) / 16) {
      case 8:
        copy(112, sixteen);
        [[fallthrough]];
      case 7:
        copy(96, sixteen);
        [[fallthrough]];
      case 6:
        copy(80, sixteen);
        [[fallthrough]];
      case 5:
        copy(64, sixteen);
        [[fallthrough]];
      case 4:
        copy(48, sixteen);
        [[fallthrough]];
      case 3:
        copy(32, sixteen);
        [[fallthrough]];
      case 2:
        copy(16, sixteen);
        [[fallthrough]];
      case 1:
        copy(0, sixteen);
        [[fallthrough]];
      case 0:
      default:
        copy(n - 16, sixteen);
    }
  } else if (n >= 8) {
    copy(0, eight);
    copy(n - 8, eight);
  } else if (n >= 4) {
    copy(0, four);
    copy(n - 4, four);
  } else {
    for (std::size_t k = 0; k < n; ++k) to[k] = static_cast<unsigned char>(text[k]);
  }
  rs.is_length += static_cast<std::int32_t>(n);
}

}  // namespace

void compile_pass::report_diagnostic(diagnostic which, std::span<const std::int32_t> values) {
  if (observer != nullptr) {
    observer->diagnostic(*this, which, values);
    return;
  }
  const diagnostic_entry& d = diagnostics[static_cast<std::size_t>(which)];
  for (std::size_t i = 0; i < values.size(); ++i) E1PRMI(static_cast<int>(i + 1), values[i]);
  E1MES(d.type, d.code, d.text);
}

line_kind compile_pass::SCANLINE() {
  auto& w = work;
  const std::string_view text(w.line_text.data(), w.line_text.size());

  // Both keywords begin with "m": a line whose first non-blank is anything
  // else is a continuation, and nothing of it needs squeezing. The blanks
  // before it (a continuation's indent) are passed over eight at a time.
  std::size_t i = 0;
  while (i + 8 <= line_width && text.substr(i, 8) == "        ") i += 8;
  while (i < line_width && text[i] == ' ') ++i;
  if (i == line_width || lowered(code_of(text[i])) != 'm') return line_kind::continuation;

  ++i;  // the "m"
  const line_kind kind = keyword_kind(text, i);
  if (kind != line_kind::number) return kind;

  // A number line is read further (READNUM): squeezed in full, lowered. The
  // blanks after its last non-blank column would only be squeezed out.
  const std::size_t end = last_nonblank(text);
  std::copy(number_line_start.begin(), number_line_start.end(), w.work_codes.begin());
  // Every code is stored at the next free place, but only one that is not
  // a blank keeps it (a blank left there is what the place holds anyway):
  // blanks and words alternate, so a branch here would often be mispredicted.
  std::size_t kept = number_keyword.size();
  for (; i < end; ++i) {
    const std::int32_t c = code_of(text[i]);
    w.work_codes[kept] = lower_case[static_cast<std::size_t>(c)];
    kept += c != blank ? 1 : 0;
  }
  return line_kind::number;
}

bool compile_pass::READNUM() {
  auto& rs = progress;
  constexpr std::size_t first = number_keyword.size();
  // Nearly every number is a few digits and nothing else: up to nine are
  // read here at once (the squeezed line is blank after its last code). Any
  // other value takes the free-form read.
  {
    std::int32_t value = 0;
    std::size_t k = first;
    for (; k < first + 9; ++k) {
      const std::int32_t c = work.work_codes[k];
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
    }
    if (k > first && work.work_codes[k] == blank) {
      rs.number_read = value;
      return true;
    }
  }
  std::array<char, line_width - number_keyword.size()> field{};
  for (std::size_t i = 0; i < field.size(); ++i) field[i] = char_of(work.work_codes[first + i]);

  // A null value (comma, slash) succeeds and leaves the number as it was.
  std::int32_t value = rs.number_read;
  const io_status status = READINTF(std::string_view(field.data(), field.size()), value);
  // A number must name a record: n + 1 has to fit, and negative numbers
  // (a truth value's -1 included) have none.
  constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max() - 1;
  if (status != io_ok || value < 0 || value > highest) {
    const std::array<std::int32_t, 1> v{rs.line_count};
    report_diagnostic(diagnostic::unreadable_number, v);
    return false;
  }
  rs.number_read = value;
  return true;
}

int compile_pass::end_scan(int lowest) const {
  // The marker's characters are searched for one after the other, from the
  // right; whatever lies between them (blanks included) is passed over. The
  // codes are those of the line's characters, so the characters are searched,
  // with the library's backward search.
  const char* const line = work.line_text.data();
  const char* const stop = line + (std::clamp(lowest, 1, line_width + 1) - 1);
  const char* at = line + line_width;  // one past the columns left to search
  // A continued line nearly always ends in the marker written close: found
  // from its last character, the rest is compared in place.
  if (at > stop) {
    const void* found = ::memrchr(stop, end_marker.back(), static_cast<std::size_t>(at - stop));
    if (found == nullptr) return line_width;
    at = static_cast<const char*>(found);
    constexpr std::size_t before = end_marker.size() - 1;
    if (at - stop >= static_cast<std::ptrdiff_t>(before) &&
        std::string_view(at - before, before) == end_marker.substr(0, before))
      return static_cast<int>(at - before - line);
  }
  for (std::size_t k = end_marker.size() - 1; k-- > 0;) {
    if (at <= stop) return line_width;
    const void* found = ::memrchr(stop, end_marker[k], static_cast<std::size_t>(at - stop));
    if (found == nullptr) return line_width;
    at = static_cast<const char*>(found);
  }
  return static_cast<int>(at - line);  // the column before the apostrophe
}

void compile_pass::ADDTEXT() {
  auto& rs = progress;
  // The codes are those of the line's characters, the "=" found among them.
  const std::string_view text(work.line_text.data(), work.line_text.size());
  const std::size_t equals = kernels::find_byte(text.data(), text.size(), '=');
  const int b = equals == text.size() ? 0 : static_cast<int>(equals) + 1;
  // Judged on the worst case, the whole rest of the line.
  if (rs.is_length - b + line_width > code_capacity) {
    const std::array<std::int32_t, 2> v{code_capacity, rs.line_count};
    report_diagnostic(diagnostic::text_line_overflow, v);
    return;
  }
  const int e = end_scan(b + 1);
  append_columns(*this, b + 1, e);
}

void compile_pass::ADDCONT() {
  auto& rs = progress;
  if (rs.is_length + line_width > code_capacity) {
    const std::array<std::int32_t, 2> v{code_capacity, rs.line_count};
    report_diagnostic(diagnostic::continuation_overflow, v);
    return;
  }
  const int e = end_scan(1);
  const std::string_view text(work.line_text.data(), static_cast<std::size_t>(e));
  const std::size_t quote = kernels::find_byte(text.data(), text.size(), '\'');
  const int s = quote == text.size() ? 0 : static_cast<int>(quote) + 1;
  append_columns(*this, s + 1, e);
}

void compile_pass::check_order(line_kind kind) {
  const auto& rs = progress;
  const std::array<std::int32_t, 1> v{rs.line_count};
  switch (kind) {
    case line_kind::number:
    case line_kind::end_of_input:
      if (rs.previous_kind == line_kind::number)
        report_diagnostic(diagnostic::number_without_text, v);
      break;
    case line_kind::text:
      if (rs.previous_kind != line_kind::number)
        report_diagnostic(diagnostic::text_line_out_of_place, v);
      break;
    case line_kind::continuation:
      if (rs.previous_kind == line_kind::number)
        report_diagnostic(diagnostic::continuation_out_of_place, v);
      break;
    case line_kind::none:
      break;
  }
}

}  // namespace catforge
