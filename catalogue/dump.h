// A compiled message file read record by record as the compiler writes it,
// without compiling: what --dump prints, and what --decompile (decompile.cpp)
// and --reference read of it. Never installed.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <catforge/message_file.h>
#include <catforge/message_format.h>

namespace catforge::stored {

enum class got { record, beyond_end, failed };

/// Record `record` (from 1); a record the file ends inside is zero-filled.
got read_record(const message_file& file, std::int64_t record, whole_record& bytes);

struct record_view {
  std::int32_t int_keys = 0;
  std::int32_t float_keys = 0;
  std::int32_t stored_length = 0;
  std::array<char, image_positions> text{};  // what the record holds of the text
  std::size_t text_size = 0;                 // stored_length - 3 (252 at most)
  std::size_t full_size = 0;                 // with position 256 of a clipped record
};

/// The fields and the text of a record as stored.
record_view view_of(const whole_record& bytes);

/// A line of output gathered in a fixed area (a record's text, escaped, fits).
struct output_line {
  std::array<char, std::size_t{2} * image_positions> text{};
  std::size_t size = 0;
  output_line& operator<<(std::string_view s) {
    const std::size_t n = std::min(s.size(), text.size() - size);
    std::copy_n(s.begin(), n, text.begin() + static_cast<std::ptrdiff_t>(size));
    size += n;
    return *this;
  }
  output_line& operator<<(long long v) {
    std::array<char, 24> digits{};
    const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), v);
    return *this << std::string_view(digits.data(),
                                     static_cast<std::size_t>(r.ptr - digits.data()));
  }
  void put(std::FILE* stream) {
    *this << "\n";
    std::fwrite(text.data(), 1, size, stream);
    size = 0;
  }
};

/// Flushes standard output: `status`, or exit_io_failure after saying why
/// on standard error.
int finish_output(int status);

/// Whether the file, opened as the compiler writes it, is open; false after
/// a message on standard error.
bool opened(std::string_view path, const message_file& file);

/// The line --dump prints of message `number` stored as `data`: the number,
/// the key counts, the stored length and the text as people are shown stored
/// bytes, and a newline.
std::string dump_line(std::int64_t number, const byte_record& data);

}  // namespace catforge::stored
