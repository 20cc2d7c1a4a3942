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

#include <catforge/message_format.h>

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

/// How closely a file must look like what the compiler writes to be opened.
enum class file_check {
  readable,    // a plausible header in the first 256 bytes; a last record may be cut short
  as_written,  // whole records, and a header record that holds nothing but its two words
};

/// Outcome of a whole-record read.
enum class record_status {
  read,      // the record is in the file, whole
  cut,       // the file ends inside the record: the bytes past its end are given as zeros
  past_end,  // the record lies past the end of the file (as it was when opened)
  failed,    // the read itself failed (file not open, record number below 1, system error)
};

/// A message as stored: its key counts and its text, padding included.
struct stored_message {
  int int_key_count = 0;
  int float_key_count = 0;
  int stored_length = 0;  // last record-image position of the text
  std::array<char, max_stored_length - 3> text_area{};
  int text_length = 0;  // stored_length - 3, at most 252
  /// The stored text.
  [[nodiscard]] std::string_view text() const {
    return {text_area.data(), static_cast<std::size_t>(text_length)};
  }
};

/// An open message file. A file counts as one when its header record is
/// plausible (see file_check); the records it counts may run past the end
/// of the file.
class message_file {
 public:
  /// Opens `path` read-only; is_open() and error() tell how it went.
  explicit message_file(std::string_view path, file_check check = file_check::readable) noexcept;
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
  [[nodiscard]] int error() const noexcept { return error_ < 0 ? not_a_message_file : error_; }
  /// Why the file is not open, in words (NUL-terminated); empty when it is.
  [[nodiscard]] std::string_view reason() const noexcept;
  /// reason() with what shows that the file is not a message file ("not a
  /// message file: it is empty", "not a regular file").
  [[nodiscard]] std::string_view diagnosis() const noexcept;
  /// Records of the catalogue: the last message number + 1.
  [[nodiscard]] std::int32_t record_count() const noexcept { return record_count_; }
  /// The header's longest stored length (a multiple of 4, at most 260).
  [[nodiscard]] std::int32_t longest_length() const noexcept { return longest_length_; }

  /// Records the file held when it was opened, a last cut one included.
  [[nodiscard]] std::int64_t file_records() const noexcept {
    return (file_size_ + record_bytes - 1) / record_bytes;
  }

  /// Reads message `number` with one positioned read; safe from many threads at once.
  message_status read(std::int32_t number, stored_message& message) const noexcept;
  /// Reads record `record` (1 is the header, message n is record n + 1) whole,
  /// whatever the header counts; safe from many threads at once.
  record_status read_record(std::int64_t record, whole_record& bytes) const noexcept;
  /// The first record at or after `record` that is not empty (all zeros, as a
  /// record never written reads) or that cannot be read; file_records() + 1
  /// when there is none. A run of empty records that the file holds as a hole
  /// is stepped over without reading it.
  [[nodiscard]] std::int64_t next_written(std::int64_t record) const noexcept;
  /// The first message number at or after `number` whose record holds a
  /// message or cannot be read; record_count() when there is none. With
  /// read(), it walks every stored message however large the gaps:
  ///   for (n = f.next_message(1); n < f.record_count(); n = f.next_message(n + 1)) ...
  [[nodiscard]] std::int32_t next_message(std::int32_t number) const noexcept;

 private:
  int fd_ = -1;
  int error_ = 0;
  std::int32_t record_count_ = 0;
  std::int32_t longest_length_ = 0;
  std::int64_t file_size_ = 0;  // bytes of the file when it was opened

  std::int64_t next_written(std::int64_t record, whole_record& bytes,
                            record_status& status) const noexcept;
};

}  // namespace catforge
