// The layout of a compiled message file (messages.daf), for programs that
// read or write its records themselves; catforge::message_file
// (catforge/message_file.h) reads it by message number. Compiles as C++17.
//
// The file is a sequence of 1024-byte records. Record 1 is the header;
// message n is record n + 1. A record's first 256 bytes are 64 words of 32
// bits, least significant byte first on disk; the other 768 bytes are zero.
// The words hold the record image, positions 1 to 256, four to a word, the
// first of the four in the word's most significant byte. This header is the
// one owner of that layout: whatever writes a record packs its image with
// pack_positions(), and whatever reads one unpacks it with
// unpack_positions() (unpack_fields() for the first three positions).
//
//   catforge::whole_record bytes;  // record n + 1, as read from the file
//   const catforge::message_fields m = catforge::unpack_fields(bytes.data());
//   std::array<char, catforge::image_positions> chars;
//   catforge::unpack_positions(bytes.data(), catforge::record_word_count, chars.data());
//   if (m.holds_message())  // the text is chars[3] to chars[m.stored_length - 1]
//     std::printf("%.*s\n", m.stored_length - 3, chars.data() + 3);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace catforge {

// ---------------------------------------------------------------------------
// Geometry

/// Bytes of a record on disk.
inline constexpr int record_bytes = 1024;
/// Words of a record that carry data.
inline constexpr int record_word_count = 64;
/// Bytes of a record that carry data (the words); the rest of a record is zero.
inline constexpr int record_data_bytes = 4 * record_word_count;
/// Byte positions of a record image, four to a word.
inline constexpr int image_positions = 4 * record_word_count;
/// Largest stored length; an image of all 256 positions is stored as 255.
inline constexpr int max_stored_length = 255;
/// Largest longest length of a header: the text of a full image and its 3
/// leading positions, rounded up to whole words.
inline constexpr int largest_longest_length = image_positions + 4;
/// Record number of the header.
inline constexpr std::int32_t header_record_number = 1;
/// The record that holds message `number`.
constexpr std::int64_t record_of_message(std::int64_t number) { return number + 1; }
/// Where record `record` (from 1) starts in the file.
constexpr std::int64_t record_offset(std::int64_t record) { return (record - 1) * record_bytes; }

/// The data words of a record, as numbers.
using word_record = std::array<std::int32_t, record_word_count>;
/// The data bytes of a record, as on disk.
using byte_record = std::array<unsigned char, record_data_bytes>;
/// A record as on disk, data and zero padding.
using whole_record = std::array<unsigned char, record_bytes>;

// ---------------------------------------------------------------------------
// The header record: words 1 and 2; words 3 to 64 and the padding are zero.

struct header_record {
  std::int32_t record_count;    // last message number + 1
  std::int32_t longest_length;  // largest stored length before clipping (multiple of 4)
};

/// Whether a header's longest length is one the compiler can write.
constexpr bool is_record_length(std::int32_t longest_length) {
  return longest_length >= 0 && longest_length % 4 == 0 && longest_length <= largest_longest_length;
}

// ---------------------------------------------------------------------------
// A message's record image

/// Positions (from 1) of the fields at the start of a message's record image.
enum class image_field : int {
  int_key_count = 1,    // integer drop-in keys in the text
  float_key_count = 2,  // real or double drop-in keys in the text
  stored_length = 3,    // last position of the text, padding included
  text = 4,             // first text position
};
/// The position of a field, as a number.
constexpr int position(image_field f) { return static_cast<int>(f); }

/// The last position that holds text for a stored length: a clipped record
/// (stored length 255) holds position 256 as well.
constexpr int last_text_position(int stored_length) {
  return stored_length == max_stored_length ? image_positions : stored_length;
}

// ---------------------------------------------------------------------------
// Words and bytes

/// The word of four image positions (character codes; only their low byte counts),
/// the first in the most significant byte. Built unsigned: a first byte of 128 or
/// more gives a negative word.
constexpr std::int32_t pack_word(std::int32_t first, std::int32_t second, std::int32_t third,
                                 std::int32_t fourth) {
  const auto b = [](std::int32_t code) { return static_cast<std::uint32_t>(code) & 0xFFU; };
  return static_cast<std::int32_t>(b(first) << 24 | b(second) << 16 | b(third) << 8 | b(fourth));
}

namespace format_detail {

/// The four bytes of each of `groups` groups reversed, from `from` into `to`:
/// between image positions and the words as they lie on disk, or in the
/// memory of a little-endian machine, either way and whatever the machine.
inline void reverse_groups(const unsigned char* from, std::size_t groups, unsigned char* to) {
  for (std::size_t g = 0; g < groups; ++g) {
    const unsigned char* f = from + 4 * g;
    unsigned char* t = to + 4 * g;
    // All four read before any is written, so `to` may be `from`; written
    // byte by byte, the loop is vectorised where the machine can.
    const std::array<unsigned char, 4> p{f[0], f[1], f[2], f[3]};
    t[0] = p[3];
    t[1] = p[2];
    t[2] = p[1];
    t[3] = p[0];
  }
}

}  // namespace format_detail

/// The packer: image positions 1 to 4 * `words` (byte values, from
/// `positions`) into the words `out[0]` to `out[words - 1]`, each four
/// positions giving one word, the first in its most significant byte.
inline void pack_positions(const unsigned char* positions, std::size_t words, std::int32_t* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // In memory each word is its four positions reversed.
  format_detail::reverse_groups(positions, words, reinterpret_cast<unsigned char*>(out));
#else
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* p = positions + 4 * w;
    out[w] = pack_word(p[0], p[1], p[2], p[3]);
  }
#endif
}

/// The words as they lie on disk: four bytes each, least significant first.
inline void words_to_bytes(const word_record& words, byte_record& bytes) {
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto value = static_cast<std::uint32_t>(words[w]);
    for (std::size_t b = 0; b < 4; ++b)
      bytes[4 * w + b] = static_cast<unsigned char>(value >> (8 * b) & 0xFFU);
  }
}

/// Word `w` (from 0) of a record's data bytes `data`.
inline std::int32_t data_word(const unsigned char* data, std::size_t w) {
  const unsigned char* b = data + 4 * w;
  return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                   std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

/// The words of a record's data bytes `data` (its first 256 bytes).
inline void bytes_to_words(const unsigned char* data, word_record& words) {
  for (std::size_t w = 0; w < words.size(); ++w) words[w] = data_word(data, w);
}

// ---------------------------------------------------------------------------
// Unpacking a record read from disk (`data`: its first 256 bytes)

/// The fields at the start of a message's record image.
struct message_fields {
  int int_key_count = 0;
  int float_key_count = 0;
  int stored_length = 0;  // below 3 in a record that holds no message
  /// Whether the record holds a message.
  [[nodiscard]] constexpr bool holds_message() const { return stored_length >= 3; }
};

/// The unpacker: positions 1 to 4 * `words` (words at most 64) of the
/// record's data bytes `data`, as characters (codes 0 to 255) into `chars`.
inline void unpack_positions(const unsigned char* data, int words, char* chars) {
  if (words <= 0) return;
  format_detail::reverse_groups(data, static_cast<std::size_t>(words),
                                reinterpret_cast<unsigned char*>(chars));
}

/// The fields of the record image: positions 1 to 3, from its first word.
inline message_fields unpack_fields(const unsigned char* data) {
  std::array<char, 4> first{};
  unpack_positions(data, 1, first.data());
  const auto code = [&](image_field f) {
    return static_cast<int>(
        static_cast<unsigned char>(first[static_cast<std::size_t>(position(f) - 1)]));
  };
  return {code(image_field::int_key_count), code(image_field::float_key_count),
          code(image_field::stored_length)};
}

}  // namespace catforge
