#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/internal.h"
#include "catalogue/test_fixture.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// Each test from the start-of-program state.
class PackRec : public testing::scratch_test {};

using testing::image_of;

TEST_F(PackRec, WorkedExampleOfMessage17) {
  const auto image = image_of(2, 0, 24, "It's %(I1) of %(I2).", 24);
  word_record words;
  words.fill(-1);
  PACKREC(image, words);
  EXPECT_EQ(words[0], 2 * (1 << 24) + 24 * (1 << 8) + 73);

  byte_record bytes;
  words_to_bytes(words, bytes);
  const std::array<unsigned char, 24> expected{0x49, 0x18, 0x00, 0x02, 0x20, 0x73, 0x27, 0x74,
                                               0x31, 0x49, 0x28, 0x25, 0x66, 0x6F, 0x20, 0x29,
                                               0x49, 0x28, 0x25, 0x20, 0x20, 0x2E, 0x29, 0x32};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(bytes[i], i < expected.size() ? expected[i] : 0) << "byte " << i;

  word_record back;
  bytes_to_words(bytes.data(), back);
  EXPECT_EQ(back, words);

  std::array<std::int32_t, 528> positions;
  positions.fill(32);
  UNPACKRC(back, 6, positions);
  for (std::size_t i = 0; i < image.size(); ++i) EXPECT_EQ(positions[i], image[i]) << i;
  EXPECT_EQ(positions[24], 32);  // beyond 4k: left as it was
}

TEST_F(PackRec, HeaderWordsOnDisk) {
  word_record words{};
  words[0] = 18;
  words[1] = 24;
  byte_record bytes;
  words_to_bytes(words, bytes);
  const std::array<unsigned char, 8> expected{0x12, 0, 0, 0, 0x18, 0, 0, 0};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(bytes[i], i < expected.size() ? expected[i] : 0) << "byte " << i;
}

TEST_F(PackRec, HighCodesMakeNegativeWordsAndComeBackUnchanged) {
  // UTF-8 of "é" twice, at the first and at other positions of a word.
  const std::vector<std::int32_t> image{0xC3, 0xA9, 0xFF, 0x80, 0x41, 0xC3, 0xA9, 0xFF};
  word_record words;
  PACKREC(image, words);
  EXPECT_EQ(words[0], static_cast<std::int32_t>(0xC3A9FF80U));
  EXPECT_LT(words[0], 0);
  EXPECT_EQ(words[1], 0x41C3A9FF);
  for (std::size_t w = 2; w < words.size(); ++w) EXPECT_EQ(words[w], 0);

  byte_record bytes;
  words_to_bytes(words, bytes);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[3], 0xC3);
  word_record back;
  bytes_to_words(bytes.data(), back);
  std::array<std::int32_t, 8> positions{};
  UNPACKRC(back, 2, positions);
  for (std::size_t i = 0; i < image.size(); ++i) EXPECT_EQ(positions[i], image[i]) << i;
}

TEST_F(PackRec, UnpackSetsFourPositionsPerWordAndNoMore) {
  // Word w holds the bytes 0x80 + w, 0xFF - w, w and 0x7F, most significant first.
  word_record words{};
  for (std::uint32_t w = 0; w < words.size(); ++w)
    words[w] = static_cast<std::int32_t>((0x80U + w) << 24 | (0xFFU - w) << 16 | w << 8 | 0x7FU);
  for (const int k : {1, 2, 3, 4, 5, 7, 8, 9, 63, 64}) {
    std::array<std::int32_t, 272> positions;
    positions.fill(-1);
    UNPACKRC(words, k, positions);
    for (int w = 0; w < k; ++w) {
      const std::size_t p = std::size_t{4} * static_cast<std::size_t>(w);
      EXPECT_EQ(positions[p], 0x80 + w) << k << " " << w;
      EXPECT_EQ(positions[p + 1], 0xFF - w) << k << " " << w;
      EXPECT_EQ(positions[p + 2], w) << k << " " << w;
      EXPECT_EQ(positions[p + 3], 0x7F) << k << " " << w;
    }
    for (std::size_t p = std::size_t{4} * static_cast<std::size_t>(k); p < positions.size(); ++p)
      EXPECT_EQ(positions[p], -1) << k << " " << p;
  }
}

}  // namespace
}  // namespace catforge
