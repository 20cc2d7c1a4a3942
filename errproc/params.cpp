// Drop-in parameter store: entries "*<letter><k>*<length>%<value>" in one
// fixed 300-character buffer.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <catforge/errproc.h>
#include "errproc/state.h"
#include "recio/recio.h"

namespace catforge {

namespace {

// Largest overhead of one entry: key 4, length digits 3, separator 1.
constexpr std::int64_t entry_overhead = 8;

constexpr layout_item real_plain[] = {fmt_e(14, 6)};
constexpr layout_item real_scaled[] = {fmt_p(1), fmt_e(14, 6)};
constexpr layout_item double_plain[] = {fmt_d(24, 15)};
constexpr layout_item double_scaled[] = {fmt_p(1), fmt_d(24, 15)};

bool index_in_range(int index) { return index >= 1 && index <= 9; }

// The texts of the whole numbers 1 to 9 under 1P,Ew.d: "d." then d zeros,
// then the letter and "+00". Every listed message with a real or double key
// sets these values, so they are worked out here once, at compile time,
// rather than through the general conversion at each call.
template <std::size_t Digits>
struct whole_number_texts {
  static constexpr std::size_t size = Digits + 6;
  std::array<std::array<char, size>, 10> text{};

  explicit constexpr whole_number_texts(char letter) {
    for (std::size_t v = 1; v <= 9; ++v) {
      auto& t = text[v];
      t[0] = static_cast<char>('0' + v);
      t[1] = '.';
      for (std::size_t i = 0; i < Digits; ++i) t[2 + i] = '0';
      t[Digits + 2] = letter;
      t[Digits + 3] = '+';
      t[Digits + 4] = '0';
      t[Digits + 5] = '0';
    }
  }
  // The text of `value` when it is one of the whole numbers, else empty.
  template <typename Real>
  [[nodiscard]] constexpr std::string_view of(Real value) const {
    if (!(value >= 1 && value <= 9)) return {};
    const auto whole = static_cast<std::size_t>(value);
    if (static_cast<Real>(whole) != value) return {};
    return {text[whole].data(), size};
  }
};

constexpr whole_number_texts<6> real_whole_numbers('E');
constexpr whole_number_texts<15> double_whole_numbers('D');
static_assert(real_whole_numbers.of(7.0f) == "7.000000E+00");
static_assert(double_whole_numbers.of(2.0) == "2.000000000000000D+00");
static_assert(real_whole_numbers.of(2.5f).empty() && double_whole_numbers.of(10.0).empty());

// Moves n bytes (n <= Most) between areas that do not overlap. Up to 32
// go as two blocks that may overlap each other, so that no byte outside
// the n is written and no library call is made for the few a value
// usually has.
template <std::size_t Most = param_capacity>
void move_bytes(char* to, const char* from, std::size_t n) {
  const auto pair = [&]<std::size_t Block>() {
    std::array<char, Block> first;
    std::array<char, Block> last;
    std::memcpy(first.data(), from, Block);
    std::memcpy(last.data(), from + n - Block, Block);
    std::memcpy(to, first.data(), Block);
    std::memcpy(to + n - Block, last.data(), Block);
  };
  if constexpr (Most > 32) {
    if (n > 32) {
      std::memcpy(to, from, n);
      return;
    }
  }
  if constexpr (Most >= 16) {
    if (n >= 16) {
      pair.template operator()<16>();
      return;
    }
  }
  if constexpr (Most >= 8) {
    if (n >= 8) {
      pair.template operator()<8>();
      return;
    }
  }
  if (n >= 4) {
    pair.template operator()<4>();
  } else if (n > 0) {
    const char a = from[0];
    const char b = from[n / 2];
    const char c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

// The length digits and "%" of an entry's head for every length the area
// can hold, four characters a row: the row's last ones past the "%" are
// never stored.
constexpr auto length_texts = [] {
  std::array<std::array<char, 4>, param_capacity> t{};
  for (std::size_t v = 0; v < t.size(); ++v) {
    std::size_t i = 0;
    if (v >= 100) t[v][i++] = static_cast<char>('0' + v / 100);
    if (v >= 10) t[v][i++] = static_cast<char>('0' + v / 10 % 10);
    t[v][i++] = static_cast<char>('0' + v % 10);
    t[v][i] = '%';
  }
  return t;
}();
static_assert(length_texts[7][0] == '7' && length_texts[7][1] == '%');
static_assert(length_texts[21][1] == '1' && length_texts[21][2] == '%');
static_assert(length_texts[123][2] == '3' && length_texts[123][3] == '%');

// Writes the head "*" letter k "*" length "%" of an entry of a v-character
// value (0 <= v < param_capacity) after the stored ones, counts the whole
// entry as stored and gives where its value goes. Room for it has been
// checked. For a value of ten or more the head goes as two blocks of
// four, the second's last character being one the value then replaces, so
// that nothing past the entry is written.
char* put_head(char letter, int k, int v) {
  auto& s = error_state;
  // An area holding nothing is written from its first position.
  const auto at = static_cast<std::size_t>(s.param_used == 1 ? 0 : s.param_used);
  char* const to = s.param_buffer.data() + at;
  const std::array<char, 4> key{'*', letter, static_cast<char>('0' + k), '*'};
  std::memcpy(to, key.data(), key.size());
  const auto& length = length_texts[static_cast<std::size_t>(v)];
  std::size_t h = 6;
  if (v < 10) {
    std::memcpy(to + 4, length.data(), 2);
  } else {
    std::memcpy(to + 4, length.data(), 4);
    h = v < 100 ? 7 : 8;
  }
  s.param_used = static_cast<std::int32_t>(at + h) + v;
  return to + h;
}

// Stores a value that has no trailing blanks and is not empty, under a key
// 1 to 9, when the area has room: what E1ADDPRM does with it, without the
// trimming and the blank fill it never needs.
template <std::size_t Most>
void add_trimmed(char letter, int k, std::string_view value) {
  const auto v = static_cast<int>(value.size());
  if (static_cast<std::int64_t>(error_state.param_used) + v + entry_overhead > param_capacity)
    return;
  move_bytes<Most>(put_head(letter, k, v), value.data(), value.size());
}

// Appends the characters of a field from its first non-blank position on.
void add_from_first_nonblank(char letter, int index, std::string_view field) {
  const int a = TXSKIP(field, " ");
  if (a <= 0) return;
  const auto from = static_cast<std::size_t>(a - 1);
  E1ADDPRM(letter, index, static_cast<int>(field.size() - from), field.substr(from));
}

// A real value in a field of `width`: the plain layout for zero or not a
// number, the scaled one (1P) otherwise; stored from its first non-blank.
template <std::size_t width>
void add_real(char letter, int index, bool plain, layout plain_layout, layout scaled_layout,
              fmt_value value) {
  std::array<char, width> field{};
  FMTTEXT(field, plain ? plain_layout : scaled_layout, value);
  if (!index_in_range(index)) return;
  add_from_first_nonblank(letter, index, {field.data(), field.size()});
}

}  // namespace

void E1ADDPRM(char letter, int index, int length, std::string_view text) {
  auto& s = error_state;
  if (length < 0) return;
  if (static_cast<std::int64_t>(s.param_used) + length + entry_overhead > param_capacity) return;
  const std::int64_t k = index < 0 ? -static_cast<std::int64_t>(index) : index;
  if (k < 1 || k > 9) return;

  // Characters the caller did not supply count as blanks.
  auto char_at = [&](int i) { return static_cast<std::size_t>(i) < text.size() ? text[i] : ' '; };

  int v = length;
  if (index > 0) {
    while (v > 0 && char_at(v - 1) == ' ') --v;
    if (v == 0) v = 1;
  }
  const auto supplied = std::min(static_cast<std::size_t>(v), text.size());
  char* const value = put_head(letter, static_cast<int>(k), v);
  if (supplied > 0) move_bytes(value, text.data(), supplied);
  if (supplied < static_cast<std::size_t>(v))
    std::memset(value + supplied, ' ', static_cast<std::size_t>(v) - supplied);
}

void E1PRMI(int index, std::int32_t value) {
  E1SETUP();
  if (!index_in_range(index)) return;
  // What TXINT writes in 14 columns from its first non-blank on: any value
  // fits, so the digits are taken directly.
  std::array<char, 12> digits{};
  const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string_view text(digits.data(), static_cast<std::size_t>(r.ptr - digits.data()));
  add_trimmed<digits.size()>('I', index, text);
}

void E1PRMR(int index, float value) {
  E1SETUP();
  if (const std::string_view whole = real_whole_numbers.of(value); !whole.empty()) {
    if (index_in_range(index)) add_trimmed<real_whole_numbers.size>('R', index, whole);
    return;
  }
  add_real<14>('R', index, std::isnan(value) || value == 0.0f, real_plain, real_scaled,
               val_r4(value));
}

void E1PRMD(int index, double value) {
  E1SETUP();
  if (const std::string_view whole = double_whole_numbers.of(value); !whole.empty()) {
    if (index_in_range(index)) add_trimmed<double_whole_numbers.size>('D', index, whole);
    return;
  }
  add_real<24>('D', index, std::isnan(value) || value == 0.0, double_plain, double_scaled,
               val_r8(value));
}

void E1PRML(int index, std::string_view text) {
  E1SETUP();
  if (text.size() > 255) text = text.substr(0, 255);
  const std::int64_t k = index < 0 ? -static_cast<std::int64_t>(index) : index;
  if (k < 1 || k > 9) return;
  E1ADDPRM('L', index, static_cast<int>(text.size()), text);
}

}  // namespace catforge
