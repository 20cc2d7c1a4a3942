// The catalogue compiler: the program entry, the names of its files and its
// two record conversions. The layout of the message file it writes is
// catforge/message_format.h; programs that look messages up by number use
// catforge::message_file (catforge/message_file.h).
//
//   catforge::CATFORGE();  // compiles messages.gls into messages.daf and lists it
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <catforge/message_format.h>

namespace catforge {

// ---------------------------------------------------------------------------
// Program entry

/// Compiles messages.gls into messages.daf, lists the result, prints the
/// banner and statistics, and stops. Never returns.
[[noreturn]] void CATFORGE();

// ---------------------------------------------------------------------------
// The compiled message file (its layout: catforge/message_format.h)

inline constexpr std::string_view message_file_name = "messages.daf";
inline constexpr std::string_view catalogue_file_name = "messages.gls";

/// Record length handed to OPENRECS, in 4-byte units.
inline constexpr int record_length_words = record_bytes / 4;

/// Packs image positions 1..v (v = image.size(), a multiple of 4, at most 256)
/// into words 1..v/4, most significant byte first; the other words become 0.
void PACKREC(std::span<const std::int32_t> image, std::span<std::int32_t, record_word_count> words);

/// Unpacks words 1..k (k = count, at most 64) of a record's data bytes, as
/// read from the file, into positions 1..4k, most significant byte first,
/// each a character of code 0..255; the other positions are left as they are.
void UNPACKRC(std::span<const unsigned char, record_data_bytes> words, int count,
              std::span<char> positions);

}  // namespace catforge
