// Reading messages by number from a compiled message file (messages.daf),
// for programs that issue them through the error processor. The file is
// opened read-only and never created; one object may serve many threads.
//
//   catforge::message_file messages("messages.daf");
//   if (!messages.is_open()) {
//     std::fprintf(stderr, "messages.daf: %s\n", messages.reason().data());
//     return;
//   }
//   catforge::stored_message m;
//   if (messages.read(17, m) == catforge::message_status::found)
//     catforge::E1MES(catforge::error_type::warning, 17, m.text());
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace catforge {

/// Outcome of a lookup.
enum class message_status {
  found,             // the record holds a message
  no_message,        // the number is in the catalogue, but its record holds none or lies
                     // past the end of the file
  not_in_catalogue,  // the number lies outside 1 to record_count - 1 of the header
  read_failed,       // the read itself failed (file not open, system error, file cut short
                     // since it was opened)
};

/// error() of a file that opened but is not a message file.
inline constexpr int not_a_message_file = -1;

/// A message as stored: its key counts and its text, padding included.
struct stored_message {
  int int_key_count = 0;
  int float_key_count = 0;
  int stored_length = 0;  // last record-image position of the text
  std::array<char, 252> text_area{};
  int text_length = 0;  // stored_length - 3, at most 252
  /// The stored text.
  [[nodiscard]] std::string_view text() const {
    return {text_area.data(), static_cast<std::size_t>(text_length)};
  }
};

/// An open message file. A file counts as one when its header record is
/// whole and plausible; the records it counts may run past the end of the file.
class message_file {
 public:
  /// Opens `path` read-only; is_open() and error() tell how it went.
  explicit message_file(std::string_view path) noexcept;
  /// Closes the file.
  ~message_file();
  message_file(const message_file&) = delete;
  message_file& operator=(const message_file&) = delete;
  /// Takes the open file of `other`, which is left closed.
  message_file(message_file&& other) noexcept;
  /// Closes this file and takes the open file of `other`.
  message_file& operator=(message_file&& other) noexcept;

  /// True when the file is open and is a message file.
  [[nodiscard]] bool is_open() const noexcept { return fd_ >= 0; }
  /// 0 when open; otherwise the system's errno value, or not_a_message_file.
  [[nodiscard]] int error() const noexcept { return error_; }
  /// Why the file is not open, in words (NUL-terminated); empty when it is.
  [[nodiscard]] std::string_view reason() const noexcept;
  /// Records of the catalogue: the last message number + 1.
  [[nodiscard]] std::int32_t record_count() const noexcept { return record_count_; }
  /// The header's longest stored length (a multiple of 4, at most 260).
  [[nodiscard]] std::int32_t longest_length() const noexcept { return longest_length_; }

  /// Reads message `number` with one positioned read; safe from many threads at once.
  message_status read(std::int32_t number, stored_message& message) const noexcept;

 private:
  int fd_ = -1;
  int error_ = 0;
  std::int32_t record_count_ = 0;
  std::int32_t longest_length_ = 0;
  std::int32_t records_at_open_ = 0;  // records the file held, a last partial one included
};

}  // namespace catforge
