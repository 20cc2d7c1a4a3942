// The catalogue compiler: the program entry, and the layout of the compiled
// message file with its two record conversions. Programs that look messages
// up by number use catforge::message_file (catforge/message_file.h).
//
//   catforge::CATFORGE();  // compiles messages.gls into messages.daf and lists it
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace catforge {

// ---------------------------------------------------------------------------
// Program entry

/// Compiles messages.gls into messages.daf, lists the result, prints the
/// banner and statistics, and stops. Never returns.
[[noreturn]] void CATFORGE();

// ---------------------------------------------------------------------------
// Message file layout
//
// messages.daf is a sequence of 1024-byte records: 64 little-endian 32-bit
// words followed by 768 zero bytes. Record 1 is the header; message n is
// record n + 1.

inline constexpr std::string_view message_file_name = "messages.daf";
inline constexpr std::string_view catalogue_file_name = "messages.gls";

/// Record length handed to OPENRECS, in 4-byte units (1024 bytes).
inline constexpr int record_length_words = 256;
/// Words of a record that carry data.
inline constexpr int record_word_count = 64;
/// Bytes of a record that carry data (the words); the rest of a record is zero.
inline constexpr int record_data_bytes = 4 * record_word_count;
/// Byte positions of a record image, four to a word.
inline constexpr int image_positions = 4 * record_word_count;
/// Largest stored_length; a 256-position image is stored as 255.
inline constexpr int max_stored_length = 255;
/// Record number of the header.
inline constexpr std::int32_t header_record_number = 1;

/// Positions (from 1) of the fields at the start of a message's record image.
enum class image_field : int {
  int_key_count = 1,    // integer drop-in keys in the text
  float_key_count = 2,  // real or double drop-in keys in the text
  stored_length = 3,    // last position of the text, padding included
  text = 4,             // first text position
};
/// The position of a field, as a number.
constexpr int position(image_field f) { return static_cast<int>(f); }

using word_record = std::array<std::int32_t, record_word_count>;
using byte_record = std::array<unsigned char, record_data_bytes>;

/// Words 1 and 2 of record 1; words 3 to 64 are zero.
struct header_record {
  std::int32_t record_count;    // last message number + 1
  std::int32_t longest_length;  // largest stored length before clipping (multiple of 4)
};

/// Packs image positions 1..v (v = image.size(), a multiple of 4, at most 256)
/// into words 1..v/4, most significant byte first; the other words become 0.
void PACKREC(std::span<const std::int32_t> image, std::span<std::int32_t, record_word_count> words);

/// Unpacks words 1..k (k = count, at most 64) into positions 1..4k, each byte
/// as an unsigned value 0..255; the other positions are left as they are.
void UNPACKRC(std::span<const std::int32_t, record_word_count> words, int count,
              std::span<std::int32_t> positions);

/// The words as they lie on disk: four little-endian bytes each.
void words_to_bytes(std::span<const std::int32_t, record_word_count> words,
                    std::span<unsigned char, record_data_bytes> bytes);
/// The words of a record read from disk.
void bytes_to_words(std::span<const unsigned char, record_data_bytes> bytes,
                    std::span<std::int32_t, record_word_count> words);

}  // namespace catforge
