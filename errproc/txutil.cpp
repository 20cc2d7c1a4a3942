// Text utilities on explicit-length texts: number conversion, search,
// case-blind comparison and moves with blank fill. Positions count from 1.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <catforge/errproc.h>
#include <catforge/machconst.h>

namespace catforge {

namespace {

constexpr char blank = ' ';
constexpr int blank_code = 32;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A text's length, wide enough to compare with any int position.
constexpr std::int64_t length_of(std::size_t n) { return static_cast<std::int64_t>(n); }

}  // namespace

void TXINT(std::int32_t value, char* field, std::size_t length, int& status) {
  TXINT(value, std::span<char>(field, field != nullptr ? length : 0), status);
}

void TXINT(std::int32_t value, std::span<char> field, int& status) {
  const std::size_t n = field.size();
  if (n == 0) {
    status = -1;
    return;
  }
  if (value == 0) {
    std::fill(field.begin(), field.end() - 1, blank);
    field[n - 1] = '0';
    status = 0;
    return;
  }
  const bool negative = value < 0;
  // Unsigned arithmetic, so the most negative value has a magnitude too.
  std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);

  std::array<char, 10> digits{};  // least significant first
  std::size_t count = 0;
  while (magnitude != 0) {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }

  const std::size_t placed = std::min(count, n);
  for (std::size_t k = 0; k < placed; ++k) field[n - 1 - k] = digits[k];

  if (count > n) {
    status = static_cast<int>(count - n) + (negative ? 1 : 0);
    return;
  }
  if (negative && count == n) {
    status = 1;
    return;
  }
  std::size_t start = n - count;  // index of the first digit
  if (negative) field[--start] = '-';
  std::fill(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(start), blank);
  status = 0;
}

void TXTOI(std::string_view text, std::int32_t& value, int& status) {
  value = 0;
  const std::size_t n = text.size();
  if (n == 0) {
    status = -1;
    return;
  }
  const auto position = [](std::size_t index) { return static_cast<int>(index + 1); };

  std::size_t i = 0;
  while (i < n && text[i] == blank) ++i;
  if (i == n) {
    status = 1;
    return;
  }
  const std::size_t first = i;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') {
    ++i;
    std::size_t rest = i;
    while (rest < n && text[rest] == blank) ++rest;
    if (rest == n) {
      status = position(first);
      return;
    }
  }

  while (i < n && text[i] == blank) ++i;
  const std::size_t zeros_from = i;
  while (i < n && text[i] == '0') ++i;
  const bool zeros_skipped = i > zeros_from;
  if (i == n) {  // only zeros after the sign (there is at least one)
    status = 0;
    return;
  }

  const std::int32_t largest = IMACH(5);
  std::int32_t magnitude = 0;
  bool any_digit = false;
  for (; i < n && is_digit(text[i]); ++i) {
    const std::int32_t d = text[i] - '0';
    if (magnitude > (largest - d) / 10) {
      value = magnitude;
      status = -2;
      return;
    }
    magnitude = magnitude * 10 + d;
    any_digit = true;
  }

  if (!any_digit) {
    status = zeros_skipped ? position(i) : position(first);
    return;
  }
  value = negative ? -magnitude : magnitude;
  status = i == n ? 0 : position(i);
}

int TXSKIP(std::string_view text, std::string_view set) {
  if (text.empty() || set.empty()) return 1;
  // One blank is the usual set: the one-character search compares in place.
  const std::size_t at =
      set.size() == 1 ? text.find_first_not_of(set[0]) : text.find_first_not_of(set);
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

int TXFIND(std::string_view text, std::string_view key) {
  if (key.empty() || key.size() > text.size()) return 0;
  // The library search skips to candidates with memchr instead of comparing at every position.
  const std::size_t at = text.find(key);
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

int TXFINDI(std::string_view text, std::string_view key) {
  const std::size_t n = text.size();
  const std::size_t m = key.size();
  if (m == 0 || n == 0 || m > n) return 0;
  const auto same = [](char a, char b) { return TXUPC(a) == TXUPC(b); };
  const auto matches_at = [&](std::size_t i) {
    return std::equal(key.begin(), key.end(), text.begin() + static_cast<std::ptrdiff_t>(i), same);
  };
  const std::size_t last = n - m;  // the last position a match may start at
  for (std::size_t i = 0; i <= last; ++i)
    if (same(text[i], key[0]) && matches_at(i)) return static_cast<int>(i + 1);
  return 0;
}

int TXORDI(std::string_view text1, std::string_view text2) {
  const std::size_t len1 = text1.size();
  const std::size_t len2 = text2.size();
  const std::size_t common = std::min(len1, len2);
  for (std::size_t i = 0; i < common; ++i) {
    const int c1 = TXUPC(text1[i]);
    const int c2 = TXUPC(text2[i]);
    if (c1 != c2) return c1 > c2 ? 1 : -1;
  }
  if (len1 == len2) return 0;
  // An empty text is ordered by length alone, not padded.
  if (len1 == 0 || len2 == 0) return len1 > len2 ? 1 : -1;

  const bool first_longer = len1 > len2;
  const std::string_view rest = first_longer ? text1.substr(common) : text2.substr(common);
  for (const char ch : rest) {
    const int c = TXCODE(ch);
    if (c == blank_code) continue;
    if (first_longer) return c > blank_code ? 1 : -1;
    return c < blank_code ? 1 : -1;
  }
  return 0;
}

void TXMOVE(std::string_view source, int i1, int i2, char* dest, std::size_t length, int j1, int j2,
            int& status) {
  TXMOVE(source, i1, i2, std::span<char>(dest, dest != nullptr ? length : 0), j1, j2, status);
}

void TXMOVE(std::string_view source, int i1, int i2, std::span<char> dest, int j1, int j2,
            int& status) {
  const std::int64_t ns = length_of(source.size());
  const std::int64_t nd = length_of(dest.size());
  if (j2 < j1 || j1 <= 0 || i2 > ns || i1 <= 0 || i2 < i1) {
    status = -2;
    return;
  }
  if (j2 > nd) {
    status = -1;
    return;
  }
  // All positions are now within 1..size, so the differences cannot overflow.
  const int source_span = i2 - i1;
  const int k = std::min(j2 - j1, source_span);
  const auto from = static_cast<std::size_t>(i1 - 1);
  const auto to = static_cast<std::size_t>(j1 - 1);
  // Character by character, left to right, as callers moving within one area expect.
  for (std::size_t t = 0; t <= static_cast<std::size_t>(k); ++t) dest[to + t] = source[from + t];
  for (std::size_t p = to + static_cast<std::size_t>(k) + 1; p < static_cast<std::size_t>(j2);
       ++p) {
    dest[p] = blank;
  }
  status = k == source_span ? 0 : -(source_span - k);
}

int TXUPC(char c) {
  const int code = TXCODE(c);
  return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}

int TXCODE(char c) { return static_cast<unsigned char>(c); }

char TXCHAR(int n) {
  return n < 0 ? '\0' : static_cast<char>(static_cast<unsigned char>(n & 0xFF));
}

}  // namespace catforge
