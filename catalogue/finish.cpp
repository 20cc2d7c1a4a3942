// The finishing of a message: its held raw text checked, trimmed and read
// as one value, its drop-in keys counted, and its record image built.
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

// Every byte value as a one-character text, for the dropped-characters list.
constexpr std::array<char, 256> byte_chars = [] {
  std::array<char, 256> a{};
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = static_cast<char>(static_cast<unsigned char>(i));
  return a;
}();

constexpr std::int32_t round_up4(std::int32_t n) { return (n + 3) / 4 * 4; }

/// One drop-in key counter: a state 1..5 walking a five-character pattern.
struct key_counter {
  int state = 1;
  std::int32_t count = 0;

  void feed(std::int32_t c, std::string_view p1, std::string_view p2) {
    const auto at = static_cast<std::size_t>(state - 1);
    if (c == code_of(p1[at]) || c == code_of(p2[at])) {
      ++state;
    } else if (state == 4) {
      if (c >= '0' && c <= '9') state = 5;
    } else {
      state = 1;
    }
    if (state == 6) {
      ++count;
      state = 1;
    }
  }
};

// The counters' walk over n codes. Both counters rest at state 1 until a "%"
// comes: next_percent(i) gives where the next one stands (n when none does).
template <class CodeAt, class NextPercent>
key_counts walk_keys(std::size_t n, CodeAt code_at, NextPercent next_percent) {
  key_counter ints;
  key_counter floats;
  for (std::size_t i = 0; i < n; ++i) {
    if (ints.state == 1 && floats.state == 1) {
      i = next_percent(i);
      if (i >= n) break;
      // A key written close, "%(" letter digit ")", takes each counter
      // through its states at once: the one whose letter it is counts it, and
      // both end at rest, the other one having fallen back at the letter.
      if (n - i > 4 && code_at(i + 1) == '(' && code_at(i + 4) == ')') {
        const std::int32_t digit = code_at(i + 3);
        if (digit >= '0' && digit <= '9') {
          const std::int32_t letter = code_at(i + 2);
          ints.count += letter == code_of(int_key_pattern[2]) ? 1 : 0;
          floats.count +=
              letter == code_of(real_key_pattern[2]) || letter == code_of(double_key_pattern[2])
                  ? 1
                  : 0;
          i += 4;
          continue;
        }
      }
    }
    const std::int32_t c = code_at(i);
    if (c == blank) continue;
    ints.feed(c, int_key_pattern, int_key_pattern);
    floats.feed(c, real_key_pattern, double_key_pattern);
  }
  return {ints.count, floats.count};
}

}  // namespace

key_counts count_keys(std::span<const std::int32_t> codes) {
  return walk_keys(
      codes.size(), [&](std::size_t i) { return codes[i]; },
      [&](std::size_t i) {
        return static_cast<std::size_t>(
            std::find(codes.begin() + static_cast<std::ptrdiff_t>(i), codes.end(), '%') -
            codes.begin());
      });
}

namespace {

// What one walk over the held text finds.
struct held_text_facts {
  std::int32_t last_nonblank;  // position (from 1) of the last code other than a blank; 0 if none
  std::int32_t apostrophes;
};

// The apostrophes of the held text counted and its last non-blank
// character found.
inline held_text_facts held_facts(const fixed_areas& w, std::int32_t held_length) {
  const auto n = static_cast<std::size_t>(held_length);
  const std::string_view held(reinterpret_cast<const char*>(w.is.data()), n);
  const auto q = static_cast<std::int32_t>(kernels::count_byte(held.data(), n, '\''));
  return {static_cast<std::int32_t>(last_nonblank(held)), q};
}

// An odd count of apostrophes is reported and the work goes on.
inline void check_apostrophes(compile_pass& pass, std::int32_t q, std::int32_t line) {
  if (q % 2 != 0) {
    const std::array<std::int32_t, 2> v{line, q};
    pass.report_diagnostic(diagnostic::unbalanced_apostrophes, v);
  }
}

// The held text up to its last non-blank code t, rounded up to a multiple of 4
// and cut at the raw-text limit (the dropped characters listed); gives its length.
inline std::int32_t trim_held_text(compile_pass& pass, std::int32_t t, std::int32_t line) {
  auto& rs = pass.progress;
  auto& w = pass.work;
  std::int32_t n = round_up4(t);
  // What the rounding takes in is blank, never a leftover of an earlier message.
  for (std::int32_t i = rs.is_length; i < n; ++i) w.is[static_cast<std::size_t>(i)] = blank;
  rs.is_length = n;
  if (n <= raw_text_limit) return n;

  const std::array<std::int32_t, 2> v{n, line};
  pass.report_diagnostic(diagnostic::too_many_characters, v);
  // A check names the first dropped character instead.
  if (pass.observer == nullptr) {
    write_list_open(unit_stdout);
    for (std::int32_t i = raw_text_limit; i < t; ++i) {
      const std::size_t c = w.is[static_cast<std::size_t>(i)];
      write_list_item(val(std::string_view(&byte_chars[c], 1)));
    }
    write_list_end();
  }
  rs.is_length = raw_text_limit;
  return raw_text_limit;
}

// The first `un` held characters read as one free-form text value into the
// decoded field; false, after its diagnostic, when they cannot be read. The
// value is read from a field as wide as the decoded one: the held characters
// up to un, then blanks (written over what lies past the held text).
inline bool decode_text(compile_pass& pass, std::size_t un, std::int32_t line) {
  auto& w = pass.work;
  static_assert(decode_width <= code_capacity);
  if (un < decode_width)
    std::fill(w.is.begin() + static_cast<std::ptrdiff_t>(un), w.is.begin() + decode_width, blank);
  // A null value (a first comma or slash, a repeat count before a separator)
  // leaves the destination as it was, and that must be the raw text itself,
  // not the previous message's value. A quoted value, as nearly every one
  // is, is either read or fails, so only an unquoted one needs the copy
  // (24 instructions a message).
  std::size_t first = 0;
  while (first < un && (w.is[first] == blank || w.is[first] == '\t')) ++first;
  if (first == un || (w.is[first] != '\'' && w.is[first] != '"'))
    std::memcpy(w.decoded_text.data(), w.is.data(), decode_width);
  const io_status status = READTXTF(
      std::string_view(reinterpret_cast<const char*>(w.is.data()), decode_width), w.decoded_text);
  if (status == io_ok) return true;
  const std::array<std::int32_t, 1> v{line};
  pass.report_diagnostic(diagnostic::undecodable_text, v);
  return false;
}

// The length of the decoded value: it never reaches past position un, and
// the rest of the field is blank.
inline std::size_t decoded_length(const fixed_areas& w, std::size_t un) {
  return last_nonblank(std::string_view(w.decoded_text.data(), un));
}

// The drop-in keys of the decoded text. The characters before the first "%"
// change no key counter, nor do the blanks after the value.
inline key_counts count_drop_in_keys(const fixed_areas& w, std::size_t length) {
  const char* const text = w.decoded_text.data();
  // Where the "%" characters stand, one bit each, sixty-four to a word;
  // the walk goes from one to the next through the bits. The field is blank
  // after the value, so the last word's characters past it hold none.
  static_assert(raw_text_limit % 64 == 0 && raw_text_limit <= decode_width);
  std::array<std::uint64_t, raw_text_limit / 64> percent{};
  const std::size_t words = (length + 63) / 64;
  kernels::mark_byte(text, words, '%', percent.data());
  return walk_keys(
      length, [&](std::size_t i) { return lowered(code_of(text[i])); },
      [&](std::size_t i) {
        std::size_t k = i / 64;
        std::uint64_t bits = percent[k] & ~std::uint64_t{0} << (i % 64);
        while (bits == 0) {
          if (++k == words) return length;
          bits = percent[k];
        }
        return 64 * k + static_cast<std::size_t>(std::countr_zero(bits));
      });
}

// The record image: the stored length (a message too long is reported and
// cut), the key counts (too many reported), the blank-padded text, packed.
// The words are taken straight from the decoded characters: the field is
// blank after the value, which gives the padding, and wide enough for the
// last word's characters.
inline void build_image(compile_pass& pass, std::size_t length, key_counts keys,
                        std::int32_t line) {
  auto& rs = pass.progress;
  auto& w = pass.work;
  const auto t2 = static_cast<std::int32_t>(length);
  std::int32_t v = round_up4(t2 + 3);
  rs.longest_length = std::max(rs.longest_length, v);
  if (v > image_positions) {
    const std::array<std::int32_t, 1> d{line};
    pass.report_diagnostic(diagnostic::message_too_long, d);
    v = image_positions;
  }
  if (keys.int_keys > 9 || keys.float_keys > 9) {
    const std::array<std::int32_t, 3> d{keys.int_keys, keys.float_keys, line};
    pass.report_diagnostic(diagnostic::too_many_drop_ins, d);
  }

  constexpr std::size_t text_at = position(image_field::text) - 1;
  static_assert(text_at == 3 && image_positions - text_at <= decode_width);
  const auto* const text = reinterpret_cast<const unsigned char*>(w.decoded_text.data());
  const auto used = static_cast<std::size_t>(v / 4);
  // The image is packed in two pieces, its first word (the three fields and
  // the first character) and the rest of the text where it lies.
  const std::array<unsigned char, 4> first{
      static_cast<unsigned char>(keys.int_keys), static_cast<unsigned char>(keys.float_keys),
      static_cast<unsigned char>(std::min(v, max_stored_length)), text[0]};
  pack_positions(first.data(), 1, w.record_words.data());
  pack_positions(text + 4 - text_at, used - 1, w.record_words.data() + 1);
  std::fill(w.record_words.begin() + static_cast<std::ptrdiff_t>(used), w.record_words.end(), 0);
}

}  // namespace

finish_result compile_pass::FINISHMS() {
  const std::int32_t line = progress.line_count;
  const held_text_facts held = held_facts(work, progress.is_length);
  const std::int32_t t = held.last_nonblank;
  check_apostrophes(*this, held.apostrophes, line);
  const auto un = static_cast<std::size_t>(trim_held_text(*this, t, line));
  if (un == 0) return finish_result::no_text;
  if (!decode_text(*this, un, line)) return finish_result::failed;
  const std::size_t length = decoded_length(work, un);
  build_image(*this, length, count_drop_in_keys(work, length), line);
  return finish_result::record_ready;
}

}  // namespace catforge
