// Messages by number: the process's message file, opened once, and issue(),
// which reads a message from it and hands it to E1MES.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include <catforge/errproc.h>
#include <catforge/message_file.h>
#include "errproc/internal.h"
#include "errproc/testing.h"

namespace catforge {

namespace {

// The words a stored text fills.
constexpr std::size_t text_words = (max_stored_length - 3 + 7) / 8;

// A stored text as issue() takes it from the records kept: only its first
// `size` characters are ever read, so the areas are not cleared.
struct kept_text {
  std::array<std::uint64_t, text_words> packed;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::array<char, max_stored_length - 3> area;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t size = 0;
  [[nodiscard]] std::string_view view() const { return {area.data(), size}; }
};

// The records issue() has read, kept so that a message issued again costs
// no read: a record takes the slot of its number modulo kept_record_limit,
// so at most that many are kept, and only those of numbers issued. All come
// from the one descriptor opened, so a file renamed over it later gives its
// texts only once the program names it again; none is ever kept beside
// another file's. Reads that failed are not kept: the next issue tries again.
//
// Slots are filled under the source's lock and read without it, so that
// threads issuing the same messages at once never wait for each other (a
// lock they all take costs a system call whenever two meet there). Each
// slot carries a version, odd while it is being filled: a reader copies the
// slot and keeps the copy only when the version was even and unchanged
// around it; otherwise it takes the lock. Every field is an atomic, so a
// copy torn by a filling is thrown away without ever having been a race.
struct kept_record {
  std::atomic<std::uint32_t> version{0};
  std::atomic<std::uint64_t> generation{0};  // the file's opening it came from; 0: empty
  std::atomic<std::int32_t> number{0};
  std::atomic<std::int32_t> status{0};
  std::atomic<std::int32_t> length{0};  // of the stored text
  std::array<std::atomic<std::uint64_t>, text_words> text{};

  // Called under the source's lock, the only writer.
  void fill(std::uint64_t opening, std::int32_t n, message_status s, const stored_message& m) {
    const std::uint32_t v = version.load(std::memory_order_relaxed);
    version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    generation.store(opening, std::memory_order_relaxed);
    number.store(n, std::memory_order_relaxed);
    status.store(static_cast<std::int32_t>(s), std::memory_order_relaxed);
    length.store(m.text_length, std::memory_order_relaxed);
    std::array<std::uint64_t, text_words> packed{};
    std::memcpy(packed.data(), m.text_area.data(), m.text_area.size());
    for (std::size_t w = 0; w < text_words; ++w)
      text[w].store(packed[w], std::memory_order_relaxed);
    version.store(v + 2, std::memory_order_release);
  }

  // Copies record `n` of opening `opening` into `to` when the slot holds it
  // whole; false when it does not, or was being filled meanwhile.
  bool copy(std::uint64_t opening, std::int32_t n, message_status& s, kept_text& to) const {
    const std::uint32_t v = version.load(std::memory_order_acquire);
    if ((v & 1U) != 0 || generation.load(std::memory_order_relaxed) != opening ||
        number.load(std::memory_order_relaxed) != n)
      return false;
    s = static_cast<message_status>(status.load(std::memory_order_relaxed));
    to.size = static_cast<std::size_t>(
        std::clamp(length.load(std::memory_order_relaxed), 0, static_cast<int>(to.area.size())));
    const std::size_t used = (to.size + 7) / 8;
    for (std::size_t w = 0; w < used; ++w) to.packed[w] = text[w].load(std::memory_order_relaxed);
    std::memcpy(to.area.data(), to.packed.data(), to.size);
    std::atomic_thread_fence(std::memory_order_acquire);
    return version.load(std::memory_order_relaxed) == v;
  }
};

static_assert(sizeof(kept_record) == 288, "the size the manual gives");

// The file the program named, or the environment did, and its records read;
// the lock serves replacement and the reads of records not kept.
struct message_source {
  std::mutex lock;
  std::optional<message_file> file;
  std::array<char, PATH_MAX> path{};
  std::size_t path_size = 0;
  bool chosen = false;  // set_message_file ran, or CATFORGE_MESSAGES was looked at
  // Counts the files opened (and forgotten); the records kept are those of
  // the current one. 0 until the first.
  std::atomic<std::uint64_t> opening{0};
  std::array<kept_record, kept_record_limit> kept{};
  std::size_t kept_count = 0;

  void open(std::string_view name) {
    forget_records();
    file.emplace(name);
    path_size = std::min(name.size(), path.size());
    std::copy_n(name.begin(), path_size, path.begin());
  }
  // Called under the lock: no slot holds a record of the current file any more.
  void forget_records() {
    opening.store(opening.load(std::memory_order_relaxed) + 1, std::memory_order_release);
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
  kept_record& slot_of(std::int32_t number) {
    return kept[static_cast<std::size_t>(number) % kept.size()];
  }
  // Message `number`, found in the records kept, without the lock.
  bool kept_message(std::int32_t number, kept_text& to) {
    if (number < 1) return false;
    message_status status{};
    const std::uint64_t current = opening.load(std::memory_order_acquire);
    return slot_of(number).copy(current, number, status, to) && status == message_status::found;
  }
  // Message `number` of the open file, from the records kept when it is
  // there, else read and kept; called under the lock.
  message_status read(std::int32_t number, kept_text& to) {
    if (number < 1 || number >= file->record_count()) return message_status::not_in_catalogue;
    const std::uint64_t current = opening.load(std::memory_order_relaxed);
    kept_record& k = slot_of(number);
    message_status status{};
    if (k.copy(current, number, status, to)) return status;
    stored_message read;
    status = file->read(number, read);
    if (status == message_status::read_failed) return status;
    if (k.generation.load(std::memory_order_relaxed) != current) ++kept_count;
    k.fill(current, number, status, read);
    to.size = read.text().size();
    std::copy_n(read.text_area.begin(), to.size, to.area.begin());
    return status;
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
  kept_text stored;
  if (source().kept_message(number, stored)) {
    text_parts parts;
    parts.padding = padding_of(stored.view());
    issue_text(type, number, stored.view(), parts);
    return issue_result::found;
  }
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
    parts.padding = padding_of(stored.view());
    issue_text(type, number, stored.view(), parts);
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
