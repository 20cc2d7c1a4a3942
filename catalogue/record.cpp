// Record images and words of the message file.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "catalogue/catalogue.h"

namespace catforge {

namespace {

constexpr std::uint32_t byte_of(std::int32_t code) {
  return static_cast<std::uint32_t>(code) & 0xFFU;
}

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
  for (std::size_t w = 0; w < k; ++w) {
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
