// --dump: each stored message of a message file on a line of its own, read
// through message_file as the compiler writes the file.
#include "catalogue/dump.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <catforge/message_file.h>
#include <catforge/message_format.h>
#include "catalogue/internal.h"
#include "catalogue/shown.h"
#include "recio/internal.h"

namespace catforge {

namespace {

// Walks the stored messages of a message file and prints a line for each, the walk itself being
// open to other callers through a callback. dump_message_file hands dump_one to
// read_stored_messages, which opens the file, steps through the message numbers and passes on each
// record's bytes; dump_line formats them from the fields view_of unpacks. A file that cannot be
// opened or read gives a message and exit_io_failure. finish_output has to come last, as failed
// writes to standard output are looked for only there.
void complain(std::string_view path, std::string_view what) {
  recio_detail::write_error(path, what);
}

}  // namespace

namespace stored {

got read_record(const message_file& file, std::int64_t record, whole_record& bytes) {
  switch (file.read_record(record, bytes)) {
    case record_status::read:
    case record_status::cut:
      return got::record;
    case record_status::past_end:
      return got::beyond_end;
    case record_status::failed:
      break;
  }
  return got::failed;
}

record_view view_of(const whole_record& bytes) {
  const message_fields fields = unpack_fields(bytes.data());
  record_view v;
  v.int_keys = fields.int_key_count;
  v.float_keys = fields.float_key_count;
  v.stored_length = fields.stored_length;
  // Both sizes stay 0 here, so the subtraction below never runs for a record without a message.
  if (!fields.holds_message()) return v;
  v.text_size = static_cast<std::size_t>(v.stored_length - 3);
  std::array<char, image_positions> chars{};
  unpack_positions(bytes.data(), record_word_count, chars.data());
  constexpr std::size_t text_at = position(image_field::text) - 1;
  // Stored length 255 gives text_size 252 but full_size 253, because a clipped record also holds a
  // character at position 256.
  v.full_size = static_cast<std::size_t>(last_text_position(v.stored_length)) - text_at;
  std::copy_n(chars.begin() + text_at, v.full_size, v.text.begin());
  return v;
}

int finish_output(int status) {
  // The flush alone is not enough: an fwrite that failed earlier, its result ignored in dump_one,
  // shows only in ferror.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain("standard output", std::strerror(errno));
    return exit_io_failure;
  }
  return status;
}

bool opened(std::string_view path, const message_file& file) {
  if (file.is_open()) return true;
  complain(path, file.diagnosis());
  return false;
}

std::string dump_line(std::int64_t number, const byte_record& data) {
  whole_record bytes{};
  std::copy(data.begin(), data.end(), bytes.begin());
  const record_view v = view_of(bytes);
  output_line line;
  line << static_cast<long long>(number) << " " << static_cast<long long>(v.int_keys) << " "
       << static_cast<long long>(v.float_keys) << " " << static_cast<long long>(v.stored_length)
       << " ";
  // The text as people are shown stored bytes: nothing in it can act on a
  // terminal or end the line.
  std::string text(line.text.data(), line.size);
  // Appended to a string, not to `line`, whose fixed area would cut what does not fit.
  text.append(shown_text(std::string_view(v.text.data(), v.text_size))).push_back('\n');
  return text;
}

}  // namespace stored

int read_stored_messages(
    std::string_view path,
    const std::function<void(std::int64_t number, const byte_record& data)>& each) {
  const message_file file(path, file_check::as_written);
  if (!stored::opened(path, file)) return exit_io_failure;
  whole_record bytes{};
  for (std::int32_t n = file.next_message(1); n < file.record_count();
       n = file.next_message(n + 1)) {
    // Record 1 is the header, so message n lies in record n + 1: message 3 in record 4.
    const stored::got result = stored::read_record(file, std::int64_t{n} + 1, bytes);
    // A file that ends early is no failure: the messages already passed on stand and the status is
    // exit_normal.
    if (result == stored::got::beyond_end) break;
    if (result == stored::got::failed) {
      complain(path, std::strerror(errno));
      return exit_io_failure;
    }
    byte_record data{};
    std::copy_n(bytes.begin(), data.size(), data.begin());
    each(n, data);
  }
  return exit_normal;
}

namespace {

void dump_one(std::int64_t number, const byte_record& data) {
  const std::string text = stored::dump_line(number, data);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int dump_message_file(std::string_view path) {
  // Runs after a failed read too, so lines already printed are still flushed.
  return stored::finish_output(read_stored_messages(path, dump_one));
}

}  // namespace catforge
