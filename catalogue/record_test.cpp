#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <catforge/catalogue.h>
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

  std::array<char, 528> positions;
  positions.fill(' ');
  UNPACKRC(bytes, 6, positions);
  for (std::size_t i = 0; i < image.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(positions[i]), image[i]) << i;
  EXPECT_EQ(positions[24], ' ');  // beyond 4k: left as it was
}

TEST_F(PackRec, EachWordCountPacksItsWordsAndClearsTheRest) {
  // The four positions of word w (from 0) are w + 1, 0xF0, 4w + 2 and
  // 0xFF - w, so each byte says where it came from: word w is
  // (w + 1) << 24 | 0xF0 << 16 | (4w + 2) << 8 | (0xFF - w). Counts below,
  // at and past a multiple of four words.
  for (const std::size_t used : {1U, 3U, 4U, 5U, 8U, 13U, 63U, 64U}) {
    std::vector<std::int32_t> image(4 * used);
    for (std::size_t w = 0; w < used; ++w) {
      image[4 * w] = static_cast<std::int32_t>(w + 1);
      image[4 * w + 1] = 0xF0;
      image[4 * w + 2] = static_cast<std::int32_t>(4 * w + 2);
      image[4 * w + 3] = static_cast<std::int32_t>(0xFF - w);
    }
    word_record words;
    words.fill(-1);
    PACKREC(image, words);
    for (std::size_t w = 0; w < words.size(); ++w) {
      const std::uint32_t expected = w < used
                                         ? static_cast<std::uint32_t>((w + 1) << 24 | 0xF0U << 16 |
                                                                      (4 * w + 2) << 8 | (0xFF - w))
                                         : 0U;
      EXPECT_EQ(static_cast<std::uint32_t>(words[w]), expected) << used << " " << w;
    }
  }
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
  std::array<char, 8> positions{};
  UNPACKRC(bytes, 2, positions);
  for (std::size_t i = 0; i < image.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(positions[i]), image[i]) << i;
}

TEST_F(PackRec, UnpackSetsFourPositionsPerWordAndNoMore) {
  // Word w holds the bytes 0x80 + w, 0xFF - w, w and 0x7F, most significant
  // first: on disk, least significant first, 0x7F, w, 0xFF - w, 0x80 + w.
  byte_record data{};
  for (std::size_t w = 0; w < record_word_count; ++w) {
    data[4 * w] = 0x7F;
    data[4 * w + 1] = static_cast<unsigned char>(w);
    data[4 * w + 2] = static_cast<unsigned char>(0xFF - w);
    data[4 * w + 3] = static_cast<unsigned char>(0x80 + w);
  }
  for (const int k : {1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 65}) {
    std::array<char, 272> positions;
    positions.fill('#');
    UNPACKRC(data, k, positions);
    const int unpacked = std::min(k, 64);
    const auto at = [&](std::size_t p) {
      return static_cast<int>(static_cast<unsigned char>(positions[p]));
    };
    for (int w = 0; w < unpacked; ++w) {
      const std::size_t p = std::size_t{4} * static_cast<std::size_t>(w);
      EXPECT_EQ(at(p), 0x80 + w) << k << " " << w;
      EXPECT_EQ(at(p + 1), 0xFF - w) << k << " " << w;
      EXPECT_EQ(at(p + 2), w) << k << " " << w;
      EXPECT_EQ(at(p + 3), 0x7F) << k << " " << w;
    }
    for (std::size_t p = std::size_t{4} * static_cast<std::size_t>(unpacked); p < positions.size();
         ++p)
      EXPECT_EQ(positions[p], '#') << k << " " << p;
  }
}

}  // namespace
}  // namespace catforge
