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

// The file the program named, or the environment did; reads of one
// positioned record are short, so one lock serves lookups and replacement.
struct message_source {
  std::mutex lock;
  std::optional<message_file> file;
  std::array<char, PATH_MAX> path{};
  std::size_t path_size = 0;
  bool chosen = false;  // set_message_file ran, or CATFORGE_MESSAGES was looked at

  void open(std::string_view name) {
    file.emplace(name);
    path_size = std::min(name.size(), path.size());
    std::copy_n(name.begin(), path_size, path.begin());
  }
  [[nodiscard]] std::string_view name() const { return {path.data(), path_size}; }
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
  std::array<char, 1024> text_{};
  std::size_t size_ = 0;
  std::size_t data_at_ = 0;
  std::size_t data_size_ = 0;
};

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
  src.file.reset();
  src.path_size = 0;
  src.chosen = false;
}

issue_source issue(std::int32_t type, std::int32_t number, std::string_view fallback) {
  stored_message stored;
  message_status status = message_status::read_failed;
  notice_text notice;
  {
    message_source& src = source();
    const std::lock_guard<std::mutex> lock(src.lock);
    if (!src.chosen) {
      src.chosen = true;
      // NOLINTNEXTLINE(concurrency-mt-unsafe): read under the lock, once per process
      const char* named = std::getenv("CATFORGE_MESSAGES");
      if (named != nullptr && *named != '\0') src.open(named);
    }
    if (src.file && src.file->is_open()) status = src.file->read(number, stored);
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
    E1MES(type, number, stored.text());
    return issue_source::stored;
  }
  if (!fallback.empty()) {
    E1MES(type, number, fallback);
    return issue_source::fallback;
  }
  // The file's name is placed after composition: a key or a line-break marker in it is data.
  issue_with_data(type, number, notice.view(), notice.data_at(), notice.data_size());
  return issue_source::notice;
}

}  // namespace catforge
