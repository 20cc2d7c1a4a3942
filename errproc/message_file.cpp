// The message-file reader: a read-only descriptor, the header checked once,
// then one positioned read of a record's data words per lookup.
#include <catforge/message_file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <catforge/message_format.h>
#include "recio/file_ops.h"

namespace catforge {

namespace {

// Why a file is not a message file, kept in error_ (error() shows them all
// as not_a_message_file); diagnosis() gives each in words.
enum problem : int {
  not_regular = -2,
  empty = -3,
  no_record_count = -4,
  cut_file = -5,
  header_holds_more = -6,
  no_record_length = -7,
};
static_assert(not_a_message_file == -1);

constexpr std::string_view diagnosis_of(int error) {
  switch (error) {
    case not_regular:
      return "not a regular file";
    case empty:
      return "not a message file: it is empty";
    case no_record_count:
      return "not a message file: the header's record count is below 1";
    case cut_file:
      return "not a message file: its size is not a whole number of 1024-byte records (a cut "
             "file?)";
    case header_holds_more:
      return "not a message file: record 1 holds more than a header";
    case no_record_length:
      return "not a message file: the header's longest length is no record length";
    default:
      return "not a message file";
  }
}

// Reads `size` bytes at `offset` in full; the count read, or -1 on a failure.
long long read_at(int fd, unsigned char* to, std::size_t size, std::int64_t offset) {
  return transfer_whole(size, [&](std::size_t got, std::size_t left) {
    return active_file_ops().pread(fd, to + got, left, offset + static_cast<std::int64_t>(got));
  });
}

bool all_zero(const unsigned char* from, const unsigned char* to) {
  return std::all_of(from, to, [](unsigned char b) { return b == 0; });
}

// The header of a file of `size` bytes (record 1, zeros past the file's
// end): 0 when it will do, otherwise the problem. The count may reach past
// the end of the file: a catalogue that ends in a number without text counts
// a record that is never written. A file refused for what any check refuses
// is called cut when its size says so, whatever else is wrong with it.
int check_header(const whole_record& header, std::int64_t size, file_check check) {
  if (size == 0) return empty;
  if (data_word(header.data(), 0) < 1) return no_record_count;
  const bool strict = check == file_check::as_written;
  const bool cut = size % record_bytes != 0;
  const bool holds_more =
      !all_zero(header.begin() + 8, strict ? header.end() : header.begin() + record_data_bytes);
  const bool bad_length = !is_record_length(data_word(header.data(), 1));
  const bool refused = size < record_data_bytes || holds_more || bad_length || (strict && cut);
  if (!refused) return 0;
  if (cut) return cut_file;
  return holds_more ? header_holds_more : no_record_length;
}

}  // namespace

message_file::message_file(std::string_view path, file_check check) noexcept {
  std::array<char, PATH_MAX> name{};
  if (path.size() >= name.size()) {
    error_ = ENAMETOOLONG;
    return;
  }
  if (path.find('\0') != std::string_view::npos) {
    error_ = EINVAL;
    return;
  }
  std::copy(path.begin(), path.end(), name.begin());
  // Non-blocking, so that a FIFO given by mistake cannot hang the open.
  int fd = retry_interrupted([&] {
    return active_file_ops().open(name.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  });
  if (fd < 0) {
    error_ = errno;
    return;
  }
  struct stat st {};
  whole_record header{};
  const bool examined = active_file_ops().fstat(fd, &st) == 0 &&
                        (!S_ISREG(st.st_mode) || read_at(fd, header.data(), header.size(), 0) >= 0);
  if (!examined) {
    error_ = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error_ = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = not_regular;
  } else {
    error_ = check_header(header, st.st_size, check);
  }
  if (error_ != 0) {
    active_file_ops().close(fd);
    return;
  }
  fd_ = fd;
  record_count_ = data_word(header.data(), 0);
  longest_length_ = data_word(header.data(), 1);
  file_size_ = st.st_size;
}

message_file::~message_file() {
  if (fd_ >= 0) active_file_ops().close(fd_);
}

message_file::message_file(message_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(std::exchange(other.error_, EBADF)),
      record_count_(std::exchange(other.record_count_, 0)),
      longest_length_(std::exchange(other.longest_length_, 0)),
      file_size_(std::exchange(other.file_size_, 0)) {}

message_file& message_file::operator=(message_file&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) active_file_ops().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, EBADF);
    record_count_ = std::exchange(other.record_count_, 0);
    longest_length_ = std::exchange(other.longest_length_, 0);
    file_size_ = std::exchange(other.file_size_, 0);
  }
  return *this;
}

std::string_view message_file::reason() const noexcept {
  if (error_ == 0) return {};
  if (error_ < 0) return "not a message file";
  // The description alone: unlike strerror, safe from any thread.
  const char* text = ::strerrordesc_np(error_);
  return text != nullptr ? text : "unknown error";
}

std::string_view message_file::diagnosis() const noexcept {
  return error_ < 0 ? diagnosis_of(error_) : reason();
}

message_status message_file::read(std::int32_t number, stored_message& message) const noexcept {
  message = {};
  if (fd_ < 0) return message_status::read_failed;
  if (number < 1 || number >= record_count_) return message_status::not_in_catalogue;
  // Counted, but past the end the file had: a number that never got a record.
  const std::int64_t offset = record_offset(record_of_message(number));
  if (offset >= file_size_) return message_status::no_message;
  byte_record d{};
  if (read_at(fd_, d.data(), d.size(), offset) != record_data_bytes)
    return message_status::read_failed;
  const message_fields fields = unpack_fields(d.data());
  if (!fields.holds_message()) return message_status::no_message;
  message.int_key_count = fields.int_key_count;
  message.float_key_count = fields.float_key_count;
  message.stored_length = fields.stored_length;
  message.text_length = fields.stored_length - 3;
  // Positions 4 to stored_length: the words that hold them, unpacked.
  std::array<char, image_positions> chars{};
  unpack_positions(d.data(), (fields.stored_length + 3) / 4, chars.data());
  constexpr std::size_t text_at = position(image_field::text) - 1;
  std::copy_n(chars.begin() + text_at, message.text_length, message.text_area.begin());
  return message_status::found;
}

record_status message_file::read_record(std::int64_t record, whole_record& bytes) const noexcept {
  bytes.fill(0);
  if (fd_ < 0 || record < 1) return record_status::failed;
  const std::int64_t offset = record_offset(record);
  if (offset >= file_size_) return record_status::past_end;
  const long long got = read_at(fd_, bytes.data(), bytes.size(), offset);
  if (got < 0) return record_status::failed;
  return got == record_bytes ? record_status::read : record_status::cut;
}

std::int64_t message_file::next_written(std::int64_t record, whole_record& bytes,
                                        record_status& status) const noexcept {
  const std::int64_t end = file_records() + 1;
  for (std::int64_t r = std::max<std::int64_t>(record, 1); r < end; ++r) {
    const long long data = active_file_ops().lseek(fd_, record_offset(r), SEEK_DATA);
    // Past the last data nothing is written; where holes cannot be found,
    // every record is read.
    if (data < 0 && errno == ENXIO) break;
    if (data >= 0) r = std::max<std::int64_t>(r, data / record_bytes + 1);
    status = read_record(r, bytes);
    if (status == record_status::failed) return r;
    if (status == record_status::past_end) break;
    if (!all_zero(bytes.begin(), bytes.end())) return r;
  }
  status = record_status::past_end;
  return end;
}

std::int64_t message_file::next_written(std::int64_t record) const noexcept {
  whole_record bytes{};
  record_status status{};
  return next_written(record, bytes, status);
}

std::int32_t message_file::next_message(std::int32_t number) const noexcept {
  whole_record bytes{};
  record_status status{};
  for (std::int64_t n = std::max(number, 1); n < record_count_; ++n) {
    n = next_written(n + 1, bytes, status) - 1;
    if (status == record_status::past_end || n >= record_count_) break;
    if (status == record_status::failed || unpack_fields(bytes.data()).holds_message())
      return static_cast<std::int32_t>(n);
  }
  return record_count_;
}

}  // namespace catforge
