// Free-form reads of one value from a text field: an integer (READINTF) or
// a text (READTXTF).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "bytes/kernels.h"
#include "recio/recio.h"

namespace catforge {

namespace {

bool ends_integer(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')'; }
bool ends_text(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0'; }

// Position of the first `quote` or NUL byte of field at or after `from`;
// field.size() when there is neither.
std::size_t find_quote_or_nul(std::string_view field, std::size_t from, char quote) {
  return from + kernels::find_either(field.data() + from, field.size() - from, quote, '\0');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks, tabs and a repeat count "r*", leaving `pos` at the value.
// Without a value, gives what the read returns instead: the end of input, or
// success for a null value (a comma or slash), which leaves the destination alone.
std::optional<io_status> skip_to_value(std::string_view field, std::size_t& pos,
                                       bool (*ends_value)(char)) {
  pos = field.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return io_end;
  if (field[pos] == '/' || field[pos] == ',') return io_ok;
  std::size_t after = pos;
  while (after < field.size() && is_digit(field[after])) ++after;
  if (after > pos && after < field.size() && field[after] == '*') {
    pos = after + 1;
    if (pos == field.size() || ends_value(field[pos])) return io_ok;
  }
  return std::nullopt;
}

// Reads [sign] digits [. digits] [exponent] and truncates it toward zero.
// The integer part is taken from the decimal digits themselves, so no
// rounding of a binary real can move it across an integer.
bool read_number(std::string_view v, std::int32_t& result) {
  std::size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) ++i;
  const std::size_t int_from = i;
  while (i < v.size() && is_digit(v[i])) ++i;
  const std::size_t int_digits = i - int_from;
  std::size_t frac_from = i;
  std::size_t frac_digits = 0;
  if (i < v.size() && v[i] == '.') {
    frac_from = ++i;
    while (i < v.size() && is_digit(v[i])) ++i;
    frac_digits = i - frac_from;
  }
  if (int_digits + frac_digits == 0) return false;
  std::int64_t exponent = 0;
  if (i < v.size() && std::string_view("EeDdQq").find(v[i]) != std::string_view::npos) {
    ++i;
    const bool exp_negative = i < v.size() && v[i] == '-';
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    const std::size_t exp_from = i;
    constexpr std::int64_t exponent_cap = 1'000'000'000;
    while (i < v.size() && is_digit(v[i])) {
      exponent = std::min(exponent * 10 + (v[i] - '0'), exponent_cap);
      ++i;
    }
    if (i == exp_from) return false;
    if (exp_negative) exponent = -exponent;
  }
  if (i != v.size()) return false;

  // Digit k of the mantissa with the point removed.
  const std::size_t count = int_digits + frac_digits;
  auto digit = [&](std::size_t k) {
    return k < int_digits ? v[int_from + k] - '0' : v[frac_from + k - int_digits] - '0';
  };
  std::size_t first_nonzero = 0;
  while (first_nonzero < count && digit(first_nonzero) == 0) ++first_nonzero;
  const std::int64_t point = static_cast<std::int64_t>(int_digits) + exponent;
  std::int64_t magnitude = 0;
  if (first_nonzero < count && point > static_cast<std::int64_t>(first_nonzero)) {
    if (point - static_cast<std::int64_t>(first_nonzero) > 10) return false;
    for (auto k = static_cast<std::int64_t>(first_nonzero); k < point; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      magnitude = magnitude * 10 + (uk < count ? digit(uk) : 0);
    }
  }
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  if (magnitude > limit) return false;
  result = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

io_status READINTF(std::string_view field, std::int32_t& value) {
  std::size_t pos = 0;
  if (const std::optional<io_status> no_value = skip_to_value(field, pos, ends_integer))
    return *no_value;
  std::size_t stop = pos;
  while (stop < field.size() && !ends_integer(field[stop])) ++stop;
  const std::string_view v = field.substr(pos, stop - pos);

  const std::size_t letter = !v.empty() && v[0] == '.' ? 1 : 0;
  if (letter < v.size()) {
    const char c = v[letter];
    if (c == 'T' || c == 't') {
      value = -1;
      return io_ok;
    }
    if (c == 'F' || c == 'f') {
      value = 0;
      return io_ok;
    }
  }
  std::int32_t result = 0;
  if (!read_number(v, result)) return io_bad_value;
  value = result;
  return io_ok;
}

namespace {

// Where a text value stands in its field: its characters from `from`, and
// `length` of them once each doubled quote counts as one. A quoted value
// closes at `stop`; the places of its first doubled quotes are kept, so that
// the copy need not search for them again (any after these are searched for).
struct text_value {
  char quote = 0;  // the opening quote, or 0 for a value without quotes
  std::size_t from = 0;
  std::size_t stop = 0;
  std::size_t length = 0;
  std::array<std::size_t, 16> doubled_at;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t doubled_count = 0;
};

// Finds the text value at `pos`. From quote to quote, a NUL byte before the
// closing quote ends the field as the end of the text would; false then.
[[gnu::always_inline]] inline bool find_text_value(std::string_view field, std::size_t pos,
                                                   text_value& v) {
  const char quote = field[pos];
  v.from = v.stop = pos;
  if (quote != '\'' && quote != '"') {
    while (v.stop < field.size() && !ends_text(field[v.stop])) ++v.stop;
    v.length = v.stop - v.from;
    return true;
  }
  v.quote = quote;
  v.from = v.stop = pos + 1;
  for (;;) {
    const std::size_t next = find_quote_or_nul(field, v.stop, quote);
    if (next == field.size() || field[next] == '\0') return false;
    v.length += next - v.stop;
    v.stop = next;
    if (v.stop + 1 == field.size() || field[v.stop + 1] != quote) return true;
    // Two quotes stand for one character of the value.
    if (v.doubled_count < v.doubled_at.size()) v.doubled_at[v.doubled_count] = v.stop;
    ++v.doubled_count;
    v.stop += 2;
    ++v.length;
  }
}

// Copies the first `n` characters of a value holding doubled quotes into
// `to`, from quote to quote a run at a time; each run is taken before any of
// it is overwritten, as the single characters would be.
[[gnu::always_inline]] inline void copy_doubled(std::string_view field, const text_value& v,
                                                std::size_t n, char* to) {
  std::size_t s = v.from;
  const std::size_t recorded = std::min(v.doubled_count, v.doubled_at.size());
  for (std::size_t k = 0, d = 0; k < n; ++d) {
    // A doubled quote, or the closing one (at stop); there is no NUL byte
    // before it.
    const std::size_t q = d < recorded           ? v.doubled_at[d]
                          : d == v.doubled_count ? v.stop
                                                 : find_quote_or_nul(field, s, v.quote);
    const std::size_t run = std::min(q - s, n - k);
    std::memmove(to + k, field.data() + s, run);
    k += run;
    if (k == n) break;
    to[k++] = v.quote;
    s = q + 2;
  }
}

// Puts the first `n` characters of a value holding doubled quotes into
// `dest`. Characters are taken left to right, each from at or after the
// place it goes to, so copying forward is safe when the destination does not
// start after the value; otherwise the value goes through a local area first.
// False when it is too long for that area.
[[gnu::always_inline]] inline bool put_doubled(std::string_view field, const text_value& v,
                                               std::size_t n, std::span<char> dest) {
  const bool overlap = address(dest.data()) < address(field.data() + field.size()) &&
                       address(field.data()) < address(dest.data() + dest.size());
  const bool forward = !overlap || address(dest.data()) <= address(field.data() + v.from);
  if (forward) {
    copy_doubled(field, v, n, dest.data());
    return true;
  }
  std::array<char, 1024>
      local;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  if (n > local.size()) return false;
  copy_doubled(field, v, n, local.data());
  std::copy_n(local.begin(), n, dest.begin());
  return true;
}

}  // namespace

io_status READTXTF(std::string_view field, std::span<char> dest) {
  // A value that opens with a quote after its blanks, as almost every one
  // does, has no null form or repeat count to look for.
  std::size_t pos = 0;
  while (pos < field.size() && (field[pos] == ' ' || field[pos] == '\t')) ++pos;
  if (pos == field.size() || (field[pos] != '\'' && field[pos] != '"')) {
    pos = 0;
    if (const std::optional<io_status> no_value = skip_to_value(field, pos, ends_text))
      return *no_value;
  }
  text_value v;
  if (!find_text_value(field, pos, v)) return io_missing_quote;
  const std::size_t n = std::min(v.length, dest.size());
  if (v.doubled_count == 0) {
    if (n > 0) std::memmove(dest.data(), field.data() + v.from, n);
  } else if (!put_doubled(field, v, n, dest)) {
    return io_bad_value;
  }
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(), ' ');
  return io_ok;
}

}  // namespace catforge
