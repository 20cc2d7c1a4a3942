// The verification listing: every stored message read back and issued with
// demonstration values, as a user of the error processor would see it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <catforge/errproc.h>
#include "catalogue/internal.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

constexpr std::string_view read_failure_text =
    "An unexplained direct access read error occurred after processing message number= %(i1).";
constexpr std::int32_t read_failure_code = 12;
constexpr std::string_view read_failure_stop = "Direct access read failure occurred.";

// What the listing takes of a record: the fields it issues the message with
// and the characters of positions 1 to max(length, 4 * words).
struct listed_record {
  std::int32_t int_keys;
  std::int32_t float_keys;
  std::int32_t length;  // position 3; the text is positions 4 to length
};

// Every position is blank unless unpacked, and positions 1 to 4k always are
// (k: the words the header's longest length gives, at most 64). Only
// positions 1 to L (L = position 3, at most 255) are ever read, so only the
// words that hold them are unpacked and the blanks go no further than L.
listed_record unpack_listed(const byte_record& data, int k,
                            std::array<char, image_positions>& chars) {
  constexpr std::int32_t blank = ' ';
  if (k < 1) {
    std::fill_n(chars.begin(), blank, ' ');
    return {blank, blank, blank};
  }
  const message_fields fields = unpack_fields(data.data());
  const std::int32_t length = fields.stored_length;
  const int words = std::min(k, std::max(1, (length + 3) / 4));
  UNPACKRC(data, words, chars);
  std::fill(chars.begin() + std::ptrdiff_t{4} * words, chars.begin() + std::max(length, 4 * words),
            ' ');
  return {fields.int_key_count, fields.float_key_count, length};
}

// A record that cannot be read back stops the run.
[[noreturn, gnu::cold]] void stop_unread(std::int32_t number) {
  E1PRMI(1, number);
  E1MES(error_type::fatal_immediate, read_failure_code, read_failure_text);
  STOPRUN(read_failure_stop, exit_error_stop);
}

// The message with demonstration values: i for the i-th key of each kind.
// A record never written holds no message; values set for it stay for the
// next one.
void list_message(std::int32_t number, const listed_record& r,
                  const std::array<char, image_positions>& chars) {
  for (std::int32_t i = 1; i <= r.int_keys; ++i) E1PRMI(i, i);
  for (std::int32_t i = 1; i <= r.float_keys; ++i) {
    E1PRMR(i, static_cast<float>(i));
    E1PRMD(i, static_cast<double>(i));
  }
  constexpr std::size_t text_at = position(image_field::text) - 1;
  if (r.length >= 3)
    E1MES(error_type::warning_immediate, number,
          std::string_view(chars.data() + text_at, static_cast<std::size_t>(r.length - 3)));
}

bool is_zero(const byte_record& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

}  // namespace

void compile_pass::LISTMSGS(std::int32_t record_count) {
  const int k = std::min(progress.longest_length / 4, record_word_count);
  for (std::int64_t r = 2; r <= record_count; ++r) {
    const auto rec = static_cast<std::int32_t>(r);
    // Held once for the record's read and its message's lines.
    const recio_detail::unit_guard guard;
    if (read_message_record(rec - 1, work.record_bytes, io_mode::checked) != io_ok)
      stop_unread(rec - 1);
    std::array<char, image_positions> chars;  // positions 1 to max(L, 4 * words)
    list_message(rec - 1, unpack_listed(work.record_bytes, k, chars), chars);
    // Records wholly in a hole read as zeros, and with k >= 1 a zero record
    // has stored_length 0 and is passed over: skipping them changes nothing
    // and keeps a listing over a long gap fast. Only a zero record can start
    // a hole, so a listing without gaps makes no extra system call. With
    // k = 0 nothing is unpacked, so every record is listed and none may be
    // skipped.
    if (k > 0 && r < record_count && is_zero(work.record_bytes))
      r = std::max<std::int64_t>(
          r, next_data_record(unit_messages, static_cast<std::int32_t>(r + 1)) - 1);
  }
}

}  // namespace catforge
