// The byte kernels of the hot paths: the searches and moves that go sixteen
// bytes a step with SSE2, each beside its plain twin of the same results.
// The only vector code of the tree; CATFORGE_NO_SIMD builds the plain twins
// alone, and the tests run both. Never installed.
//
//   const std::size_t end = kernels::last_nonblank(text.data(), text.size());
//
// Every kernel reads and writes only the bytes its comment names. Each
// SSE2 kernel's gain is what the argument-free run on 20 000 generated
// messages (callgrind) takes more with the plain twin in its place; the
// run's own count a message, and how it is taken, is in bench/RESULTS.md.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__) && !defined(CATFORGE_NO_SIMD)
#define CATFORGE_KERNELS_SSE2 1
#include <emmintrin.h>
#else
#define CATFORGE_KERNELS_SSE2 0
#endif

namespace catforge::kernels {

inline constexpr std::size_t not_found = std::string_view::npos;

namespace plain {

/// Position of the first c in p[0..n); n when there is none.
inline std::size_t find_byte(const char* p, std::size_t n, char c) {
  const void* const hit = n > 0 ? std::memchr(p, c, n) : nullptr;
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
}

/// Position of the first a or b in p[0..n); n when there is neither.
inline std::size_t find_either(const char* p, std::size_t n, char a, char b) {
  const std::size_t at_a = find_byte(p, n, a);
  return find_byte(p, at_a, b);
}

/// The length of p[0..n) up to its last byte other than a blank; 0 if all are blanks.
inline std::size_t last_nonblank(const char* p, std::size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

/// How many bytes of p[0..n) are c.
inline std::size_t count_byte(const char* p, std::size_t n, char c) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += p[i] == c ? 1 : 0;
  return count;
}

/// Bit i % 64 of bits[i / 64] set where p[i] is c, the others cleared, for
/// every i below 64 * words; reads those bytes.
inline void mark_byte(const char* p, std::size_t words, char c, std::uint64_t* bits) {
  for (std::size_t k = 0; k < words; ++k) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 64; ++b) word |= std::uint64_t{p[64 * k + b] == c} << b;
    bits[k] = word;
  }
}

/// The four bytes of each of `words` groups put in the opposite order, from
/// `from` to `to` (areas apart): characters to words as a little-endian
/// machine stores them with the first character most significant, and back.
inline void reverse_word_bytes(const void* from, void* to, std::size_t words) {
  const auto* f = static_cast<const unsigned char*>(from);
  auto* t = static_cast<unsigned char*>(to);
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t v = 0;
    std::memcpy(&v, f + 4 * w, sizeof v);
    v = v >> 24 | (v >> 8 & 0xFF00U) | (v << 8 & 0xFF0000U) | v << 24;
    std::memcpy(t + 4 * w, &v, sizeof v);
  }
}

/// The first position i, up to used - 4, of the key "*" letter digit "*" in
/// area (the letter's case ignored); not_found when there is none. Reads the
/// area only, at most its first `used` bytes.
inline std::size_t find_star_key(std::span<const char> area, std::size_t used, char letter,
                                 char digit) {
  used = std::min(used, area.size());
  const auto folded = [](char c) { return static_cast<char>(c | 0x20); };
  for (std::size_t i = 0; i + 4 <= used; ++i)
    if (area[i] == '*' && area[i + 3] == '*' && area[i + 2] == digit &&
        folded(area[i + 1]) == folded(letter))
      return i;
  return not_found;
}

/// Whether every byte of p[0..n) is below 0x80 (ASCII). Eight bytes a step.
inline bool all_ascii(const char* p, std::size_t n) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + i, sizeof word);
    seen |= word;
  }
  for (; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
  return (seen & 0x8080808080808080ULL) == 0;
}

/// Copies text from m on to out from o on, up to the first `stop` or the end
/// of either, moving m and o past what it copied. Bytes of out after the
/// copied ones may be written too (with text), never past out's end.
inline void copy_until(std::string_view text, std::size_t& m, std::span<char> out, std::size_t& o,
                       char stop) {
  if (m >= text.size() || o >= out.size()) return;
  const std::size_t room = std::min(text.size() - m, out.size() - o);
  const void* const hit = std::memchr(text.data() + m, stop, room);
  const std::size_t run =
      hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - (text.data() + m))
                     : room;
  std::memcpy(out.data() + o, text.data() + m, run);
  m += run;
  o += run;
}

}  // namespace plain

#if CATFORGE_KERNELS_SSE2
namespace sse2 {

namespace detail {

inline __m128i load(const void* p) {
  __m128i x{};
  std::memcpy(&x, p, sizeof x);
  return x;
}

inline unsigned hits(__m128i bytes, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

}  // namespace detail

// Sixteen bytes a comparison, the last block ending at n; what lies past
// the first `inline_bytes` goes to the library search. The byte sought
// stands early in a line, and a line is short: the line feed of every
// line, the "=" and the apostrophe of text lines.
// Gain: 32 instructions a message.
inline std::size_t find_byte(const char* p, std::size_t n, char c) {
  constexpr std::size_t inline_bytes = 160;
  if (n < 16) {
    std::size_t i = 0;
    while (i < n && p[i] != c) ++i;
    return i;
  }
  std::size_t i = 0;
  for (; i + 16 <= n && i < inline_bytes; i += 16)
    if (const unsigned bits = detail::hits(detail::load(p + i), c); bits != 0)
      return i + static_cast<std::size_t>(std::countr_zero(bits));
  if (i == n) return n;
  if (i >= inline_bytes) return i + plain::find_byte(p + i, n - i, c);
  // The last block, its first lanes seen already.
  const std::size_t back = i - (n - 16);
  const unsigned bits = detail::hits(detail::load(p + n - 16), c) >> back;
  return bits != 0 ? i + static_cast<std::size_t>(std::countr_zero(bits)) : n;
}

// One walk for both, sixteen bytes a step, the last block ending at n: the
// closing quote of every text value, and a NUL before it.
// Gain: 30 instructions a message.
inline std::size_t find_either(const char* p, std::size_t n, char a, char b) {
  if (n < 16) {
    std::size_t i = 0;
    while (i < n && p[i] != a && p[i] != b) ++i;
    return i;
  }
  const auto bits_at = [&](std::size_t at) {
    const __m128i x = detail::load(p + at);
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)), _mm_cmpeq_epi8(x, _mm_set1_epi8(b)))));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (const unsigned bits = bits_at(i); bits != 0)
      return i + static_cast<std::size_t>(std::countr_zero(bits));
  if (i == n) return n;
  const unsigned bits = bits_at(n - 16) >> (i - (n - 16));
  return bits != 0 ? i + static_cast<std::size_t>(std::countr_zero(bits)) : n;
}

// The blanks after a text are few: sixteen at a time from the right, the
// first block ending at the end.
// Gain: 903 instructions a message.
inline std::size_t last_nonblank(const char* p, std::size_t n) {
  if (n >= 16) {
    std::size_t from = n - 16;
    for (;;) {
      if (const unsigned bits = ~detail::hits(detail::load(p + from), ' ') & 0xFFFFU; bits != 0)
        return from + static_cast<std::size_t>(std::bit_width(bits));
      if (from < 16) break;
      from -= 16;
    }
    n = from;
  }
  return plain::last_nonblank(p, n);
}

// A byte counter per lane, emptied every 255 blocks; the last few bytes in
// the block that ends at n, the lanes counted already masked off.
// Gain: 329 instructions a message.
inline std::size_t count_byte(const char* p, std::size_t n, char c) {
  if (n < 16) return plain::count_byte(p, n, c);
  const __m128i wanted = _mm_set1_epi8(c);
  const auto equal = [&](std::size_t at) { return _mm_cmpeq_epi8(detail::load(p + at), wanted); };
  const auto total = [](__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  };
  constexpr std::size_t chunk =
      std::size_t{16} * 254;  // an even count of blocks, each lane below 255
  std::size_t count = 0;
  std::size_t i = 0;
  while (i + 16 <= n) {
    __m128i counts = _mm_setzero_si128();
    const std::size_t end = std::min(n, i + chunk);
    for (; i + 32 <= end; i += 32)
      counts = _mm_sub_epi8(_mm_sub_epi8(counts, equal(i)), equal(i + 16));
    if (i + 16 <= end) {
      counts = _mm_sub_epi8(counts, equal(i));
      i += 16;
    }
    count += total(counts);
  }
  if (i < n) {
    // 0xFF from byte 16 on: read from n - i, the last n - i lanes kept.
    alignas(16) static constexpr std::array<unsigned char, 32> last_lanes = [] {
      std::array<unsigned char, 32> a{};
      for (std::size_t k = 16; k < 32; ++k) a[k] = 0xFF;
      return a;
    }();
    const __m128i kept = detail::load(last_lanes.data() + (n - i));
    count += total(_mm_sub_epi8(_mm_setzero_si128(), _mm_and_si128(kept, equal(n - 16))));
  }
  return count;
}

// Sixteen bytes a comparison, four to a word.
// Gain: 43 instructions a message over a library search for each "%" (1 110 over the twin).
inline void mark_byte(const char* p, std::size_t words, char c, std::uint64_t* bits) {
  const auto found = [&](std::size_t at) {
    return std::uint64_t{static_cast<std::uint16_t>(detail::hits(detail::load(p + at), c))};
  };
  for (std::size_t k = 0; k < words; ++k)
    bits[k] = found(64 * k) | found(64 * k + 16) << 16 | found(64 * k + 32) << 32 |
              found(64 * k + 48) << 48;
}

// Four groups a step: the bytes of each 16-bit half swapped, then the halves
// (the record words and the listing's characters).
// Gain: 153 instructions a message (75 in the record words, 78 in the listing).
inline void reverse_word_bytes(const void* from, void* to, std::size_t words) {
  constexpr int halves_swapped = 0xB1;  // lanes 1, 0, 3, 2
  const auto* f = static_cast<const unsigned char*>(from);
  auto* t = static_cast<unsigned char*>(to);
  std::size_t w = 0;
  for (; w + 4 <= words; w += 4) {
    __m128i v = detail::load(f + 4 * w);
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, halves_swapped), halves_swapped);
    std::memcpy(t + 4 * w, &v, sizeof v);
  }
  plain::reverse_word_bytes(f + 4 * w, t + 4 * w, words - w);
}

// Sixteen starts at a time tested for all four characters, from blocks that
// stay inside the area, the starts past `used` masked off.
// Gain: 420 instructions a message.
inline std::size_t find_star_key(std::span<const char> area, std::size_t used, char letter,
                                 char digit) {
  constexpr std::size_t block = 16;
  constexpr std::size_t span = block + 3;  // the bytes sixteen starts of a key cover
  used = std::min(used, area.size());
  if (area.size() < span) return plain::find_star_key(area, used, letter, digit);
  if (used < 4) return not_found;
  const std::size_t last = used - 4;
  const __m128i star = _mm_set1_epi8('*');
  const __m128i folded_letter = _mm_set1_epi8(static_cast<char>(letter | 0x20));
  const __m128i wanted_digit = _mm_set1_epi8(digit);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  // The starts at..at+15 where the key stands, one bit each.
  const auto hits_at = [&](std::size_t at) {
    const char* const b = area.data() + at;
    const __m128i hit = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(detail::load(b), star),
                      _mm_cmpeq_epi8(_mm_or_si128(detail::load(b + 1), case_bit), folded_letter)),
        _mm_and_si128(_mm_cmpeq_epi8(detail::load(b + 2), wanted_digit),
                      _mm_cmpeq_epi8(detail::load(b + 3), star)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  const auto position = [](std::size_t at, unsigned hits) {
    return at + static_cast<std::size_t>(std::countr_zero(hits));
  };
  std::size_t i = 0;
  // Whole blocks: all sixteen starts, and the bytes they cover, in the text.
  for (; i + block - 1 <= last; i += block)
    if (const unsigned hits = hits_at(i); hits != 0) return position(i, hits);
  if (i > last) return not_found;
  // The last starts, read from where the block stays inside the area.
  const std::size_t at = std::min(i, area.size() - span);
  const unsigned hits = hits_at(at) & ((2U << (last - at)) - 1) & ~((1U << (i - at)) - 1);
  return hits != 0 ? position(at, hits) : not_found;
}

// Sixteen bytes an OR, the last block ending at n; one look at the sign
// bits at the end: the test of every message that wraps.
// Gain: 71 instructions a message.
inline bool all_ascii(const char* p, std::size_t n) {
  if (n < 16) return plain::all_ascii(p, n);
  __m128i seen = detail::load(p + n - 16);
  for (std::size_t i = 0; i + 16 < n; i += 16) seen = _mm_or_si128(seen, detail::load(p + i));
  return _mm_movemask_epi8(seen) == 0;
}

// Sixteen bytes a step while both have room for a whole block; a short rest
// as one block too, ending where the text ends.
// Gain: 43 instructions a message.
inline void copy_until(std::string_view text, std::size_t& m, std::span<char> out, std::size_t& o,
                       char stop) {
  constexpr std::size_t block = 16;
  const std::size_t n = text.size();
  const std::size_t entry = m;
  const __m128i wanted = _mm_set1_epi8(stop);
  const auto stops_in = [&](__m128i chars) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, wanted)));
  };
  while (m + block <= n && o + block <= out.size()) {
    const __m128i chars = detail::load(text.data() + m);
    std::memcpy(out.data() + o, &chars, sizeof chars);
    if (const unsigned hits = stops_in(chars); hits != 0) {
      const auto run = static_cast<std::size_t>(std::countr_zero(hits));
      m += run;
      o += run;
      return;
    }
    m += block;
    o += block;
  }
  if (m < n && n >= block && m + block > n) {
    const std::size_t back = m - (n - block);
    if (n - block >= entry && o + (n - m) <= out.size()) {
      // The text's last block, its first characters copied by this call as
      // they are, is copied again over them.
      const __m128i chars = detail::load(text.data() + n - block);
      std::memcpy(out.data() + o - back, &chars, sizeof chars);
      const unsigned hits = stops_in(chars) >> back;
      const std::size_t run = hits != 0 ? static_cast<std::size_t>(std::countr_zero(hits)) : n - m;
      m += run;
      o += run;
      return;
    }
    if (o + block <= out.size()) {
      // Its first characters belong to what came before: moved down through
      // a scratch area, the bytes after them there being none that stop.
      std::array<char, 2 * block> scratch{};
      std::memcpy(scratch.data(), text.data() + n - block, block);
      const __m128i chars = detail::load(scratch.data() + back);
      std::memcpy(out.data() + o, &chars, sizeof chars);
      const unsigned hits = stops_in(chars) & ((1U << (n - m)) - 1);
      const std::size_t run = hits != 0 ? static_cast<std::size_t>(std::countr_zero(hits)) : n - m;
      m += run;
      o += run;
      return;
    }
  }
  plain::copy_until(text, m, out, o, stop);
}

}  // namespace sse2
namespace active = sse2;
#else
namespace active = plain;
#endif

using active::all_ascii;
using active::copy_until;
using active::count_byte;
using active::find_byte;
using active::find_either;
using active::find_star_key;
using active::last_nonblank;
using active::mark_byte;
using active::reverse_word_bytes;

}  // namespace catforge::kernels
