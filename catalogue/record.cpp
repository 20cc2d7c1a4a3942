// Record images and words of the message file, through the packer and the
// unpacker of its layout.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <catforge/catalogue.h>
#include "catalogue/internal.h"
#include "recio/recio.h"

namespace catforge {

// Packs four codes to a word, the first in the top byte: 2, 0, 24, 73 give 2 * 2^24 + 24 * 256 +
// 73. One to three codes left over at the end, and codes past the last word, are dropped.
void PACKREC(std::span<const std::int32_t> image,
             std::span<std::int32_t, record_word_count> words) {
  const std::size_t used = image.size() / 4 > words.size() ? words.size() : image.size() / 4;
  std::array<unsigned char, image_positions> positions{};
  for (std::size_t p = 0; p < 4 * used; ++p)
    positions[p] = static_cast<unsigned char>(static_cast<std::uint32_t>(image[p]) & 0xFFU);
  pack_positions(positions.data(), used, words.data());
  // Clears what a longer message may have left in a reused record.
  std::fill(words.begin() + static_cast<std::ptrdiff_t>(used), words.end(), 0);
}

void UNPACKRC(std::span<const unsigned char, record_data_bytes> words, int count,
              std::span<char> positions) {
  // Must precede the cast, which would turn a negative count into a huge one.
  if (count <= 0) return;
  auto k = static_cast<std::size_t>(count);
  if (k > record_word_count) k = record_word_count;
  // Only whole words that fit are unpacked; later positions keep their contents, so callers blank
  // them beforehand or afterwards.
  if (k > positions.size() / 4) k = positions.size() / 4;
  unpack_positions(words.data(), static_cast<int>(k), positions.data());
}

io_status read_message_record(std::int64_t number, byte_record& data, io_mode mode) {
  // Record 1 is the header, so message 1 is read from record 2.
  return READREC(unit_messages, static_cast<std::int32_t>(record_of_message(number)), data, mode);
}

}  // namespace catforge
