// Record images and words of the message file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "catalogue/catalogue.h"

namespace catforge {

void PACKREC(std::span<const std::int32_t> image,
             std::span<std::int32_t, record_word_count> words) {
  // Only whole groups of four are packed: 24 positions give 6 words, 26 also give 6, and a longer
  // image is cut at the record's size.
  const std::size_t used = image.size() / 4 > words.size() ? words.size() : image.size() / 4;
  for (std::size_t w = 0; w < used; ++w) {
    const std::size_t p = 4 * w;
    words[w] = pack_word(image[p], image[p + 1], image[p + 2], image[p + 3]);
  }
  std::fill(words.begin() + static_cast<std::ptrdiff_t>(used), words.end(), 0);
}

void UNPACKRC(std::span<const std::int32_t, record_word_count> words, int count,
              std::span<std::int32_t> positions) {
  // Tested before the cast, which would turn a negative count into a huge one.
  if (count <= 0) return;
  auto k = static_cast<std::size_t>(count);
  if (k > words.size()) k = words.size();
  // Positions past the last whole word unpacked keep what the caller put there.
  if (k > positions.size() / 4) k = positions.size() / 4;
  for (std::size_t w = 0; w < k; ++w)
    for (int i = 0; i < 4; ++i)
      positions[4 * w + static_cast<std::size_t>(i)] = word_position(words[w], i);
}

}  // namespace catforge
