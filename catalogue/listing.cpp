// The verification listing: every stored message read back and issued with
// demonstration values, as a user of the error processor would see it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "catalogue/internal.h"
#include "errproc/errproc.h"
#include "recio/internal.h"
#include "recio/kernels.h"
#include "recio/recio.h"

namespace catforge {

namespace {

constexpr std::string_view read_failure_text =
    "An unexplained direct access read error occurred after processing message number= %(i1).";
static_assert(read_failure_text.size() == 88);
constexpr std::int32_t read_failure_code = 12;
constexpr std::string_view read_failure_stop = "Direct access read failure occurred.";
static_assert(read_failure_stop.size() == 36);

// The characters of the first `count` words' positions, four to a word,
// most significant byte first: the characters of the codes UNPACKRC gives.
void image_chars(const word_record& words, int count, std::array<char, image_positions>& chars) {
  const auto k = static_cast<std::size_t>(std::clamp(count, 0, record_word_count));
  std::size_t w = 0;
  // On a little-endian machine each word's bytes in memory, reversed.
  if constexpr (std::endian::native == std::endian::little) {
    kernels::reverse_word_bytes(words.data(), chars.data(), k);
    w = k;
  }
  for (; w < k; ++w) {
    const auto value = static_cast<std::uint32_t>(words[w]);
    for (std::size_t b = 0; b < 4; ++b)
      chars[4 * w + b] = static_cast<char>(static_cast<unsigned char>(value >> (24 - 8 * b)));
  }
}

// Position 3 of the record image, as UNPACKRC gives it from the first word.
constexpr std::int32_t stored_length_of(std::int32_t first_word) {
  static_assert(position(image_field::stored_length) == 3);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(first_word) >> 8 & 0xFFU);
}

bool is_zero(const byte_record& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

}  // namespace

void LISTMSGS(std::int32_t record_count) {
  auto& w = work;
  auto& unpacked = w.line_codes;
  const int k = std::min(run_state.longest_length / 4, record_word_count);

  for (std::int64_t r = 2; r <= record_count; ++r) {
    const auto rec = static_cast<std::int32_t>(r);
    const std::int32_t number = rec - 1;
    // Held once for the record's read and its message's lines.
    const recio_detail::unit_guard guard;

    if (READREC(unit_messages, rec, w.record_bytes, io_mode::checked) != io_ok) {
      E1PRMI(1, number);
      E1MES(error_type::fatal_immediate, read_failure_code, read_failure_text);
      STOPRUN(read_failure_stop, exit_error_stop);
    }
    bytes_to_words(w.record_bytes, w.record_words);

    // Every position is blank unless unpacked, and positions 1 to 4k always
    // are. Only positions 1 to L (L = position 3, at most 255) are ever read,
    // so only the words that hold them are taken and the blanks go no
    // further than L. L is read from the first word as its unpacking would
    // give it. The first word, with the key counts, is unpacked; the text is
    // taken as characters straight from the words, as unpacking them would
    // give its codes.
    std::fill_n(unpacked.begin(), 4, 32);
    const std::int32_t length = k >= 1 ? stored_length_of(w.record_words[0]) : 32;
    const int words = std::min(k, std::max(1, (length + 3) / 4));
    UNPACKRC(w.record_words, std::min(words, 1), unpacked);
    std::array<char, image_positions> chars;  // positions 1 to max(L, 4 * words)
    image_chars(w.record_words, words, chars);
    std::fill(chars.begin() + std::ptrdiff_t{4} * words,
              chars.begin() + std::max(length, 4 * words), ' ');

    const std::int32_t text_length = length - 3;
    constexpr std::size_t text_at = position(image_field::text) - 1;

    const std::int32_t int_keys = unpacked[position(image_field::int_key_count) - 1];
    const std::int32_t float_keys = unpacked[position(image_field::float_key_count) - 1];
    for (std::int32_t i = 1; i <= int_keys; ++i) E1PRMI(i, i);
    for (std::int32_t i = 1; i <= float_keys; ++i) {
      E1PRMR(i, static_cast<float>(i));
      E1PRMD(i, static_cast<double>(i));
    }

    // A record never written holds no message; values set for it stay for the next one.
    if (length >= 3)
      E1MES(error_type::warning_immediate, number,
            std::string_view(chars.data() + text_at, static_cast<std::size_t>(text_length)));

    // Records wholly in a hole read as zeros, and with k >= 1 a zero record
    // has stored_length 0 and is passed over: skipping them changes nothing
    // and keeps a listing over a long gap fast. Only a zero record can start
    // a hole, so a listing without gaps makes no extra system call. With
    // k = 0 nothing is unpacked, so every record is listed and none may be
    // skipped.
    if (k > 0 && r < record_count && is_zero(w.record_bytes))
      r = std::max<std::int64_t>(
          r, next_data_record(unit_messages, static_cast<std::int32_t>(r + 1)) - 1);
  }
}

}  // namespace catforge
