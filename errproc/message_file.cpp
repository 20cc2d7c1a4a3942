// The message-file reader: a read-only descriptor, the header checked once,
// then one positioned read of a record's data words per lookup.
#include "errproc/message_file.h"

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

#include "recio/testing.h"
namespace catforge {

namespace {

// The file's layout: 1024-byte records whose first 256 bytes are 64
// little-endian words; record 1 is the header, message n is record n + 1.
constexpr std::int64_t record_bytes = 1024;
constexpr std::size_t data_bytes = 256;
constexpr std::int32_t largest_longest_length = 260;

using record_data = std::array<unsigned char, data_bytes>;

// Byte of the record data holding record-image position p (from 1): each
// word keeps its most significant byte, position 4w - 3, last on disk.
constexpr std::size_t byte_of(int p) {
  const auto i = static_cast<std::size_t>(p - 1);
  return i / 4 * 4 + 3 - i % 4;
}

std::int32_t word_at(const record_data& d, std::size_t w) {
  const std::size_t b = 4 * w;
  const std::uint32_t u = d[b] | std::uint32_t{d[b + 1]} << 8 | std::uint32_t{d[b + 2]} << 16 |
                          std::uint32_t{d[b + 3]} << 24;
  return static_cast<std::int32_t>(u);
}

// Reads the data words of record `record` (from 1); false on a failure or a
// record that is not all there.
bool read_data(int fd, std::int64_t record, record_data& d) {
  const std::int64_t offset = (record - 1) * record_bytes;
  std::size_t got = 0;
  while (got < d.size()) {
    const long n = active_file_ops().pread(fd, d.data() + got, d.size() - got,
                                           offset + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The count may reach past the end of the file: a catalogue that ends in a
// number without text counts a record that is never written.
bool plausible_header(const record_data& d) {
  const std::int32_t count = word_at(d, 0);
  const std::int32_t longest = word_at(d, 1);
  if (count < 1 || longest < 0 || longest > largest_longest_length || longest % 4 != 0)
    return false;
  return std::none_of(d.begin() + 8, d.end(), [](unsigned char b) { return b != 0; });
}

}  // namespace

message_file::message_file(std::string_view path) noexcept {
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
  int fd = -1;
  do {
    fd = active_file_ops().open(name.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  struct stat st {};
  record_data header{};
  if (active_file_ops().fstat(fd, &st) != 0) {
    error_ = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error_ = EISDIR;
  } else if (!S_ISREG(st.st_mode) || !read_data(fd, 1, header) || !plausible_header(header)) {
    error_ = not_a_message_file;
  }
  if (error_ != 0) {
    active_file_ops().close(fd);
    return;
  }
  fd_ = fd;
  record_count_ = word_at(header, 0);
  longest_length_ = word_at(header, 1);
  const std::int64_t records = (st.st_size + record_bytes - 1) / record_bytes;
  records_at_open_ = static_cast<std::int32_t>(
      std::min<std::int64_t>(records, std::numeric_limits<std::int32_t>::max()));
}

message_file::~message_file() {
  if (fd_ >= 0) active_file_ops().close(fd_);
}

message_file::message_file(message_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(std::exchange(other.error_, EBADF)),
      record_count_(std::exchange(other.record_count_, 0)),
      longest_length_(std::exchange(other.longest_length_, 0)),
      records_at_open_(std::exchange(other.records_at_open_, 0)) {}

message_file& message_file::operator=(message_file&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) active_file_ops().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, EBADF);
    record_count_ = std::exchange(other.record_count_, 0);
    longest_length_ = std::exchange(other.longest_length_, 0);
    records_at_open_ = std::exchange(other.records_at_open_, 0);
  }
  return *this;
}

std::string_view message_file::reason() const noexcept {
  if (error_ == 0) return {};
  if (error_ == not_a_message_file) return "not a message file";
  // The description alone: unlike strerror, safe from any thread.
  const char* text = ::strerrordesc_np(error_);
  return text != nullptr ? text : "unknown error";
}

message_status message_file::read(std::int32_t number, stored_message& message) const noexcept {
  message = {};
  if (fd_ < 0) return message_status::read_failed;
  if (number < 1 || number >= record_count_) return message_status::not_in_catalogue;
  // Counted, but past the end the file had: a number that never got a record.
  if (number >= records_at_open_) return message_status::no_message;
  record_data d{};
  if (!read_data(fd_, std::int64_t{number} + 1, d)) return message_status::read_failed;
  const int length = d[byte_of(3)];
  if (length < 3) return message_status::no_message;
  message.int_key_count = d[byte_of(1)];
  message.float_key_count = d[byte_of(2)];
  message.stored_length = length;
  message.text_length = length - 3;
  for (int p = 4; p <= length; ++p)
    message.text_area[static_cast<std::size_t>(p - 4)] = static_cast<char>(d[byte_of(p)]);
  return message_status::found;
}

}  // namespace catforge
