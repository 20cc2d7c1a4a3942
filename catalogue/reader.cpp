// Looking a message up by number in a compiled message file.
#include <array>
#include <cstdint>

#include "catalogue/catalogue.h"
#include "recio/recio.h"

namespace catforge {

namespace {

// Only a read past the end gives beyond_file; every other failure, such as a closed unit, is
// read_failed. The caller's words are filled only on found.
lookup_status read_words(int unit, std::int32_t record, record_words_t& words) {
  record_bytes_t bytes{};
  const io_status status = READREC(unit, record, bytes, io_mode::checked);
  if (status == io_beyond_end) return lookup_status::beyond_file;
  if (status != io_ok) return lookup_status::read_failed;
  bytes_to_words(bytes, words);
  return lookup_status::found;
}

}  // namespace

lookup_status read_header(int unit, header_record& header) {
  record_words_t words{};
  const lookup_status status = read_words(unit, header_record_number, words);
  if (status != lookup_status::found) return status;
  header = {words[0], words[1]};
  return lookup_status::found;
}

lookup_status read_message(int unit, std::int32_t number, stored_message& message) {
  // Cleared first, so that a failing return never leaves the text of an earlier lookup behind.
  message = {};
  // Message n lies in record n + 1, after the header, so the largest number is refused before the
  // addition can overflow.
  if (number < 1 || number >= INT32_MAX) return lookup_status::no_message;
  record_words_t words{};
  const lookup_status status = read_words(unit, number + 1, words);
  if (status != lookup_status::found) return status;

  std::array<std::int32_t, image_positions> image{};
  UNPACKRC(words, record_word_count, image);
  const std::int32_t length = image[position(image_field::stored_length) - 1];
  // The stored length counts the three positions before the text: 8 means five characters, 3 an
  // empty text. A record never written reads as zeros and so ends here.
  if (length < 3) return lookup_status::no_message;
  message.int_key_count = image[position(image_field::int_key_count) - 1];
  message.float_key_count = image[position(image_field::float_key_count) - 1];
  message.stored_length = length;
  message.text_length = length - 3;
  constexpr std::size_t text_at = position(image_field::text) - 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(message.text_length); ++i)
    message.text_area[i] = static_cast<char>(static_cast<unsigned char>(image[i + text_at]));
  return lookup_status::found;
}

}  // namespace catforge
