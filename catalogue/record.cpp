// Record images and words of the message file.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalogue/catalogue.h"

namespace catforge {

namespace {

constexpr std::uint32_t byte_of(std::int32_t code) {
  return static_cast<std::uint32_t>(code) & 0xFFU;
}

#if defined(__SSE2__)
// The four bytes of each 32-bit lane in the opposite order.
__m128i swap_lane_bytes(__m128i x) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i third = _mm_set1_epi32(0xFF00);
  return _mm_or_si128(
      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(x, low), 24),
                   _mm_slli_epi32(_mm_and_si128(x, third), 8)),
      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 8), third), _mm_srli_epi32(x, 24)));
}
#endif

}  // namespace

void PACKREC(std::span<const std::int32_t> image,
             std::span<std::int32_t, record_word_count> words) {
  const std::size_t used = image.size() / 4 > words.size() ? words.size() : image.size() / 4;
  for (std::size_t w = 0; w < used; ++w) {
    const std::size_t p = 4 * w;
    // Built unsigned: a first byte of 128 or more gives a negative word.
    const std::uint32_t value = byte_of(image[p]) << 24 | byte_of(image[p + 1]) << 16 |
                                byte_of(image[p + 2]) << 8 | byte_of(image[p + 3]);
    words[w] = static_cast<std::int32_t>(value);
  }
  std::fill(words.begin() + static_cast<std::ptrdiff_t>(used), words.end(), 0);
}

void UNPACKRC(std::span<const std::int32_t, record_word_count> words, int count,
              std::span<std::int32_t> positions) {
  if (count <= 0) return;
  auto k = static_cast<std::size_t>(count);
  if (k > words.size()) k = words.size();
  if (k > positions.size() / 4) k = positions.size() / 4;
  std::size_t w = 0;
#if defined(__SSE2__)
  // Four words at a time: each word's bytes put most significant first, then
  // widened to sixteen positions in order.
  const __m128i zero = _mm_setzero_si128();
  for (; w + 4 <= k; w += 4) {
    __m128i value{};
    std::memcpy(&value, words.data() + w, sizeof value);
    const __m128i bytes = swap_lane_bytes(value);
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    const __m128i p[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                          _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    std::memcpy(positions.data() + 4 * w, p, sizeof p);
  }
#endif
  for (; w < k; ++w) {
    const auto value = static_cast<std::uint32_t>(words[w]);
    positions[4 * w] = static_cast<std::int32_t>(value >> 24 & 0xFFU);
    positions[4 * w + 1] = static_cast<std::int32_t>(value >> 16 & 0xFFU);
    positions[4 * w + 2] = static_cast<std::int32_t>(value >> 8 & 0xFFU);
    positions[4 * w + 3] = static_cast<std::int32_t>(value & 0xFFU);
  }
}

void words_to_bytes(std::span<const std::int32_t, record_word_count> words,
                    std::span<unsigned char, record_data_bytes> bytes) {
  // On a little-endian machine the words already lie in memory as on disk.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data(), words.data(), bytes.size());
  } else {
    for (std::size_t w = 0; w < words.size(); ++w) {
      const auto value = static_cast<std::uint32_t>(words[w]);
      for (std::size_t b = 0; b < 4; ++b)
        bytes[4 * w + b] = static_cast<unsigned char>(value >> (8 * b) & 0xFFU);
    }
  }
}

void bytes_to_words(std::span<const unsigned char, record_data_bytes> bytes,
                    std::span<std::int32_t, record_word_count> words) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(words.data(), bytes.data(), bytes.size());
  } else {
    for (std::size_t w = 0; w < words.size(); ++w) {
      std::uint32_t value = 0;
      for (std::size_t b = 0; b < 4; ++b) value |= std::uint32_t{bytes[4 * w + b]} << (8 * b);
      words[w] = static_cast<std::int32_t>(value);
    }
  }
}

}  // namespace catforge
