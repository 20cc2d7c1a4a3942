// Messages by number: the process's message file, opened once, and issue(),
// which reads a message from it and hands it to E1MES.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "errproc/errproc.h"
#include "errproc/internal.h"
#include "errproc/message_file.h"
#include "errproc/testing.h"

namespace catforge {

namespace {

// The records issue() has read, kept so that a message issued again costs
// no read: a record takes the slot of its number modulo kept_record_limit,
// so at most that many are kept, and only those of numbers issued. All come
// from the one descriptor opened, so a file renamed over it later gives its
// texts only once the program names it again; none is ever kept beside
// another file's. Reads that failed are not kept: the next issue tries again.
struct kept_record {
  std::int32_t number = 0;  // 0: the slot is empty
  message_status status = message_status::no_message;
  stored_message message;
};

// The file the program named, or the environment did, and its records read;
// a lookup is short, so one lock serves lookups and replacement.
struct message_source {
  std::mutex lock;
  std::optional<message_file> file;
  std::array<char, PATH_MAX> path{};
  std::size_t path_size = 0;
  bool chosen = false;  // set_message_file ran, or CATFORGE_MESSAGES was looked at
  std::array<kept_record, kept_record_limit> kept{};
  std::size_t kept_count = 0;

  void open(std::string_view name) {
    forget_records();
    file.emplace(name);
    path_size = std::min(name.size(), path.size());
    std::copy_n(name.begin(), path_size, path.begin());
  }
  void forget_records() {
    if (kept_count == 0) return;
    for (kept_record& k : kept) k.number = 0;
    kept_count = 0;
  }
  [[nodiscard]] std::string_view name() const { return {path.data(), path_size}; }
  // Without the program's choice, the environment's, looked at once; called under the lock.
  void choose() {
    if (chosen) return;
    chosen = true;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read under the lock, once per process
    const char* named = std::getenv("CATFORGE_MESSAGES");
    if (named != nullptr && *named != '\0') open(named);
  }
  // Message `number` of the open file, from the records kept when it is
  // there, else read and kept; called under the lock.
  message_status read(std::int32_t number, stored_message& to) {
    if (number < 1 || number >= file->record_count()) return message_status::not_in_catalogue;
    kept_record& k = kept[static_cast<std::size_t>(number) % kept.size()];
    if (k.number != number) {
      const message_status status = file->read(number, k.message);
      if (status == message_status::read_failed) {
        to = {};
        return status;
      }
      if (k.number == 0) ++kept_count;
      k.number = number;
      k.status = status;
    }
    to.int_key_count = k.message.int_key_count;
    to.float_key_count = k.message.float_key_count;
    to.stored_length = k.message.stored_length;
    to.text_length = k.message.text_length;
    std::copy_n(k.message.text_area.begin(), k.message.text_length, to.text_area.begin());
    return k.status;
  }
};

message_source& source() {
  static message_source s;
  return s;
}

// A piece of a notice that is data, never message text: a file's name.
struct as_data {
  std::string_view text;
};

// A text built in a fixed area, cut at its end, with one piece of data at most.
class notice_text {
 public:
  notice_text& operator<<(std::string_view piece) {
    const std::size_t n = std::min(piece.size(), text_.size() - size_);
    std::copy_n(piece.begin(), n, text_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += n;
    return *this;
  }
  notice_text& operator<<(std::int32_t value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }
  notice_text& operator<<(as_data data) {
    data_at_ = size_;
    *this << data.text;
    data_size_ = size_ - data_at_;
    return *this;
  }
  [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }
  [[nodiscard]] std::size_t data_at() const { return data_at_; }
  [[nodiscard]] std::size_t data_size() const { return data_size_; }

 private:
  // Only the first size_ characters are ever read: not cleared, as most issues build no notice.
  std::array<char, 1024> text_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t size_ = 0;
  std::size_t data_at_ = 0;
  std::size_t data_size_ = 0;
};

// Every blank that ends a stored text only fills out its last word: the
// compiler counts a text without its trailing blanks, so an author's never
// reach the file. (A text too long for its record and cut right behind a
// blank of its own loses that blank too; nothing that followed it is read.)
std::size_t padding_of(std::string_view stored) {
  const std::size_t last = stored.find_last_not_of(' ');
  return last == std::string_view::npos ? stored.size() : stored.size() - last - 1;
}

issue_result result_of(message_status status) {
  switch (status) {
    case message_status::found:
      return issue_result::found;
    case message_status::no_message:
      return issue_result::no_message;
    case message_status::not_in_catalogue:
      return issue_result::not_in_catalogue;
    case message_status::read_failed:
      break;
  }
  return issue_result::read_failed;
}

}  // namespace

void set_message_file(std::string_view path) {
  message_source& src = source();
  const std::lock_guard<std::mutex> lock(src.lock);
  src.open(path);
  src.chosen = true;
}

void reset_message_file() {
  message_source& src = source();
  const std::lock_guard<std::mutex> lock(src.lock);
  src.forget_records();
  src.file.reset();
  src.path_size = 0;
  src.chosen = false;
}

issue_result issue(std::int32_t type, std::int32_t number, std::string_view fallback) {
  stored_message stored;
  message_status status = message_status::read_failed;
  issue_result result = issue_result::no_message_file;
  notice_text notice;
  {
    message_source& src = source();
    const std::lock_guard<std::mutex> lock(src.lock);
    src.choose();
    if (src.file && src.file->is_open()) status = src.read(number, stored);
    result = src.file && src.file->is_open() ? result_of(status) : issue_result::no_message_file;
    if (status != message_status::found && fallback.empty()) {
      notice << "Message " << number;
      if (!src.file) {
        notice << ": no message file was named (set_message_file, or CATFORGE_MESSAGES in the "
                  "environment).";
      } else if (!src.file->is_open()) {
        notice << ": the message file " << as_data{src.name()}
               << " cannot be opened: " << src.file->reason() << ".";
      } else if (status == message_status::read_failed) {
        notice << " cannot be read from the message file " << as_data{src.name()} << ".";
      } else {
        notice << " is not in the message file " << as_data{src.name()} << ".";
      }
    }
  }
  if (status == message_status::found) {
    text_parts parts;
    parts.padding = padding_of(stored.text());
    issue_text(type, number, stored.text(), parts);
    return issue_result::found;
  }
  if (!fallback.empty()) {
    E1MES(type, number, fallback);
    return result;
  }
  // The file's name is placed after composition: a key or a line-break marker in it is data.
  text_parts parts;
  parts.data_at = notice.data_at();
  parts.data_size = notice.data_size();
  issue_text(type, number, notice.view(), parts);
  return result;
}

std::size_t message_file_reason(char* text, std::size_t capacity) {
  std::size_t size = 0;
  const auto add = [&](std::string_view piece) {
    if (text != nullptr && capacity > size + 1)
      std::copy_n(piece.begin(), std::min(piece.size(), capacity - size - 1), text + size);
    size += piece.size();
  };
  {
    message_source& src = source();
    const std::lock_guard<std::mutex> lock(src.lock);
    src.choose();
    if (!src.file) {
      add("no message file was named (set_message_file, or CATFORGE_MESSAGES in the "
          "environment)");
    } else if (!src.file->is_open()) {
      add(src.name());
      add(": ");
      add(src.file->diagnosis());
    }
  }
  if (text != nullptr && capacity > 0) text[std::min(size, capacity - 1)] = '\0';
  return size;
}

std::size_t kept_record_count() {
  message_source& src = source();
  const std::lock_guard<std::mutex> lock(src.lock);
  return src.kept_count;
}

}  // namespace catforge
