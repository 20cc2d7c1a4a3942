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
#include "errproc/language_names.h"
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
  std::atomic<std::int32_t> file{0};    // 0: the base file; i: language file i
  std::array<std::atomic<std::uint64_t>, text_words> text{};

  // Called under the source's lock, the only writer.
  void fill(std::uint64_t opening, std::int32_t f, std::int32_t n, message_status s,
            const stored_message& m) {
    const std::uint32_t v = version.load(std::memory_order_relaxed);
    version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    generation.store(opening, std::memory_order_relaxed);
    number.store(n, std::memory_order_relaxed);
    file.store(f, std::memory_order_relaxed);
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
  bool copy(std::uint64_t opening, std::int32_t f, std::int32_t n, message_status& s,
            kept_text& to) const {
    const std::uint32_t v = version.load(std::memory_order_acquire);
    if ((v & 1U) != 0 || generation.load(std::memory_order_relaxed) != opening ||
        number.load(std::memory_order_relaxed) != n || file.load(std::memory_order_relaxed) != f)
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

// A language's file, opened the first time a thread's languages name it and
// kept until the files are named again; one that did not open stays here
// with its reason, so that it is not tried again.
struct language_file {
  std::array<char, language_name_limit> name{};
  std::size_t name_size = 0;
  std::optional<message_file> file;
  [[nodiscard]] std::string_view language() const { return {name.data(), name_size}; }
};

// The languages a thread tries, as indices of the source's language files
// that opened, with their names (copied: the source's table may be replaced
// while a thread reads its choice without the lock).
struct language_choice {
  bool overridden = false;  // set_language gave the list below
  std::array<char, 1024> list{};
  std::size_t list_size = 0;
  // The source's opening the files below were found in; none when it differs.
  std::uint64_t built_for = UINT64_MAX;
  std::array<std::int32_t, language_file_limit> files{};
  std::array<std::array<char, language_name_limit>, language_file_limit> names{};
  std::array<std::size_t, language_file_limit> name_sizes{};
  std::size_t count = 0;
  [[nodiscard]] std::string_view language(std::size_t i) const {
    return {names[i].data(), name_sizes[i]};
  }
};

constinit thread_local language_choice thread_choice{};

std::string_view environment_value(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read under the source's lock
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// The file the program named, or the environment did, and its records read;
// the lock serves replacement and the reads of records not kept.
struct message_source {
  std::mutex lock;
  std::optional<message_file> file;
  std::array<char, PATH_MAX> path{};
  std::size_t path_size = 0;
  // What set_message_files named; without it no language file is looked for.
  bool has_languages = false;
  std::array<char, PATH_MAX> directory{};
  std::size_t directory_size = 0;
  std::array<char, PATH_MAX> base_name{};
  std::size_t base_name_size = 0;
  std::array<language_file, language_file_limit> languages{};
  std::size_t language_count = 0;
  // has_languages, for issues without the lock: without languages a thread's
  // choice is not looked at.
  std::atomic<bool> languages_named{false};
  bool chosen = false;  // set_message_file ran, or CATFORGE_MESSAGES was looked at
  // Counts the files opened (and forgotten); the records kept are those of
  // the current one. 0 until the first.
  std::atomic<std::uint64_t> opening{0};
  std::array<kept_record, kept_record_limit> kept{};
  std::size_t kept_count = 0;

  // Stored before the opening's count, so that a thread that sees the new
  // count sees whether it has languages.
  void open(std::string_view name, bool with_languages = false) {
    forget_languages();
    has_languages = with_languages;
    languages_named.store(with_languages, std::memory_order_relaxed);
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
  void forget_languages() {
    for (std::size_t i = 0; i < language_count; ++i) languages[i].file.reset();
    language_count = 0;
    has_languages = false;
    languages_named.store(false, std::memory_order_relaxed);
  }
  [[nodiscard]] std::string_view name() const { return {path.data(), path_size}; }
  // directory/language/name in `joined`, its length; a path too long for the
  // system is refused by the opening.
  std::size_t language_path(std::string_view language,
                            std::array<char, PATH_MAX + 1>& joined) const {
    std::size_t n = 0;
    const auto add = [&](std::string_view piece) {
      const std::size_t take = std::min(piece.size(), joined.size() - n);
      std::copy_n(piece.begin(), take, joined.begin() + static_cast<std::ptrdiff_t>(n));
      n += take;
    };
    if (directory_size > 0) {
      add({directory.data(), directory_size});
      add("/");
    }
    add(language);
    add("/");
    add({base_name.data(), base_name_size});
    return n;
  }
  // The file of `language` (a usable name), opened now when it is new;
  // nullptr when there is no room for it. Under the lock.
  language_file* language_entry(std::string_view language) {
    for (std::size_t i = 0; i < language_count; ++i) {
      if (languages[i].language() == language) return &languages[i];
    }
    if (language_count == languages.size()) return nullptr;
    language_file& l = languages[language_count++];
    l.name_size = language.size();
    std::copy(language.begin(), language.end(), l.name.begin());
    std::array<char, PATH_MAX + 1> joined{};
    l.file.emplace(std::string_view(joined.data(), language_path(language, joined)));
    return &l;
  }
  // The index (from 1) of the open file of `language`, opened now when it is
  // new; 0 when it is not open or there is no room for it. Under the lock.
  std::int32_t language_index(std::string_view language) {
    const language_file* l = language_entry(language);
    if (l == nullptr || !l->file->is_open()) return 0;
    return static_cast<std::int32_t>(l - languages.data()) + 1;
  }
  // Finds the files of the calling thread's languages; under the lock.
  void build_choice(language_choice& c) {
    c.count = 0;
    c.built_for = opening.load(std::memory_order_relaxed);
    if (!has_languages) return;
    const auto take = [&](std::string_view language) {
      if (c.count == c.files.size() || !usable_language(language)) return;
      const std::int32_t index = language_index(language);
      if (index == 0) return;
      for (std::size_t i = 0; i < c.count; ++i)
        if (c.files[i] == index) return;
      c.files[c.count] = index;
      c.name_sizes[c.count] = language.size();
      std::copy(language.begin(), language.end(), c.names[c.count].begin());
      ++c.count;
    };
    const auto take_entry = [&](std::string_view entry) { variants_of(entry, take); };
    if (c.overridden) {
      entries_of({c.list.data(), c.list_size}, take_entry);
      return;
    }
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      locale = environment_value(name);
      if (!locale.empty()) break;
    }
    if (locale.empty() || is_c_locale(locale)) return;
    entries_of(environment_value("LANGUAGE"), take_entry);
    take_entry(locale);
  }
  // Without the program's choice, the environment's, looked at once; called under the lock.
  void choose() {
    if (chosen) return;
    chosen = true;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read under the lock, once per process
    const char* named = std::getenv("CATFORGE_MESSAGES");
    if (named != nullptr && *named != '\0') open(named);
  }
  // The files share the slots: the base file's record n takes slot n, a
  // language file's is moved along by a step of its own.
  kept_record& slot_of(std::int32_t f, std::int32_t number) {
    return kept[(static_cast<std::size_t>(number) + static_cast<std::size_t>(f) * 97U) %
                kept.size()];
  }
  // What file `f` holds under `number`, from the records kept, without the
  // lock; false when that is not kept.
  bool kept_message(std::uint64_t current, std::int32_t f, std::int32_t number,
                    message_status& status, kept_text& to) {
    if (number < 1) return false;
    return slot_of(f, number).copy(current, f, number, status, to);
  }
  // Message `number` of file `f` (open), from the records kept when it is
  // there, else read and kept; called under the lock.
  message_status read(std::int32_t f, std::int32_t number, kept_text& to) {
    const message_file& from = f == 0 ? *file : *languages[static_cast<std::size_t>(f - 1)].file;
    const bool outside = number < 1 || number >= from.record_count();
    // The base file's answer outside its numbers is plain; a language file's
    // is kept, so that passing over it costs no lock.
    if (outside && (f == 0 || number < 1)) return message_status::not_in_catalogue;
    const std::uint64_t current = opening.load(std::memory_order_relaxed);
    kept_record& k = slot_of(f, number);
    message_status status{};
    if (k.copy(current, f, number, status, to)) return status;
    stored_message read;
    status = outside ? message_status::not_in_catalogue : from.read(number, read);
    if (status == message_status::read_failed) return status;
    if (k.generation.load(std::memory_order_relaxed) != current) ++kept_count;
    k.fill(current, f, number, status, read);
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
// A reason written into the caller's area: cut to fit and ended by NUL,
// its whole length returned, so that a caller can ask it with no area.
struct reason_text {
  char* text;
  std::size_t capacity;
  std::size_t size = 0;
  void add(std::string_view piece) {
    if (text != nullptr && capacity > size + 1)
      std::copy_n(piece.begin(), std::min(piece.size(), capacity - size - 1), text + size);
    size += piece.size();
  }
  std::size_t finish() {
    if (text != nullptr && capacity > 0) text[std::min(size, capacity - 1)] = '\0';
    return size;
  }
};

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

void set_message_files(std::string_view directory, std::string_view name) {
  std::array<char, PATH_MAX + 1> joined{};
  std::size_t n = 0;
  const auto add = [&](std::string_view piece) {
    const std::size_t take = std::min(piece.size(), joined.size() - n);
    std::copy_n(piece.begin(), take, joined.begin() + static_cast<std::ptrdiff_t>(n));
    n += take;
  };
  if (!directory.empty()) {
    add(directory);
    add("/");
  }
  add(name);
  message_source& src = source();
  const std::lock_guard<std::mutex> lock(src.lock);
  // Parts too long for a path name no file that opens, the base's opening says why.
  const bool with_languages =
      directory.size() < src.directory.size() && name.size() < src.base_name.size();
  if (with_languages) {
    src.directory_size = directory.size();
    std::copy(directory.begin(), directory.end(), src.directory.begin());
    src.base_name_size = name.size();
    std::copy(name.begin(), name.end(), src.base_name.begin());
  }
  src.open({joined.data(), n}, with_languages);
  src.chosen = true;
}

void set_language(std::string_view languages) {
  language_choice& c = thread_choice;
  c.overridden = true;
  // A list longer than the area loses its last entries, as a cut one would.
  c.list_size = std::min(languages.size(), c.list.size());
  std::copy_n(languages.begin(), c.list_size, c.list.begin());
  c.built_for = UINT64_MAX;
}

void use_environment_language() {
  language_choice& c = thread_choice;
  c.overridden = false;
  c.list_size = 0;
  c.built_for = UINT64_MAX;
}

void reset_message_file() {
  message_source& src = source();
  const std::lock_guard<std::mutex> lock(src.lock);
  src.forget_languages();
  src.forget_records();
  src.file.reset();
  src.path_size = 0;
  src.chosen = false;
}

namespace {

// Issues a stored text found in the base file or a language's.
issue_result issue_stored(std::int32_t type, std::int32_t number, const kept_text& stored,
                          std::string_view language) {
  text_parts parts;
  parts.padding = padding_of(stored.view());
  parts.language = language;
  issue_text(type, number, stored.view(), parts);
  return issue_result::found;
}

// The calling thread's first language whose file holds `number`, its text
// in `stored`, from the records kept, without the lock; `known` false when
// one of them is not kept. The thread's choice must be of `current`.
std::optional<std::size_t> kept_language_text(message_source& src, const language_choice& c,
                                              std::uint64_t current, std::int32_t number,
                                              kept_text& stored, bool& known) {
  known = true;
  for (std::size_t i = 0; i < c.count; ++i) {
    message_status status{};
    if (!src.kept_message(current, c.files[i], number, status, stored)) {
      known = false;
      return std::nullopt;
    }
    if (status == message_status::found) return i;
  }
  return std::nullopt;
}

}  // namespace

issue_result issue(std::int32_t type, std::int32_t number, std::string_view fallback) {
  kept_text stored;
  message_source& src = source();
  language_choice& choice = thread_choice;
  {
    const std::uint64_t current = src.opening.load(std::memory_order_acquire);
    message_status status{};
    if (current != 0 && !src.languages_named.load(std::memory_order_relaxed)) {
      if (src.kept_message(current, 0, number, status, stored) && status == message_status::found)
        return issue_stored(type, number, stored, {});
    } else if (current != 0 && choice.built_for == current) {
      bool known = false;
      const auto at = kept_language_text(src, choice, current, number, stored, known);
      if (at) return issue_stored(type, number, stored, choice.language(*at));
      if (known && src.kept_message(current, 0, number, status, stored) &&
          status == message_status::found)
        return issue_stored(type, number, stored, {});
    }
  }
  message_status status = message_status::read_failed;
  issue_result result = issue_result::no_message_file;
  notice_text notice;
  std::optional<std::size_t> language_at;
  {
    const std::lock_guard<std::mutex> lock(src.lock);
    src.choose();
    if (choice.built_for != src.opening.load(std::memory_order_relaxed)) src.build_choice(choice);
    for (std::size_t i = 0; i < choice.count && !language_at; ++i) {
      if (src.read(choice.files[i], number, stored) == message_status::found) language_at = i;
    }
    if (language_at) {
      status = message_status::found;
    } else if (src.file && src.file->is_open()) {
      status = src.read(0, number, stored);
    }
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
  if (status == message_status::found)
    return issue_stored(type, number, stored, language_at ? choice.language(*language_at) : "");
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
  reason_text reason{text, capacity};
  const auto add = [&](std::string_view piece) { reason.add(piece); };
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
  return reason.finish();
}

std::size_t language_file_reason(std::string_view language, char* text, std::size_t capacity) {
  reason_text reason{text, capacity};
  const auto add = [&](std::string_view piece) { reason.add(piece); };
  {
    message_source& src = source();
    const std::lock_guard<std::mutex> lock(src.lock);
    // The selection never tries a name with a codeset: such a name has no file of its own.
    if (!src.has_languages) {
      add("no language files were named (set_message_files names them)");
    } else if (!usable_language(language) || language.find('.') != std::string_view::npos) {
      add(language);
      add(": not a language file's name (a name such as de, de_AT or de_AT@euro, without a "
          "codeset, / or more than 32 bytes)");
    } else if (const language_file* l = src.language_entry(language); l == nullptr) {
      add(language);
      add(": not tried: the files of ");
      std::array<char, 4> digits{};
      const auto end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                     static_cast<int>(language_file_limit))
                           .ptr;
      add({digits.data(), static_cast<std::size_t>(end - digits.data())});
      add(" other languages are kept");
    } else if (!l->file->is_open()) {
      std::array<char, PATH_MAX + 1> joined{};
      add({joined.data(), src.language_path(language, joined)});
      add(": ");
      add(l->file->diagnosis());
    }
  }
  return reason.finish();
}

std::size_t kept_record_count() {
  message_source& src = source();
  const std::lock_guard<std::mutex> lock(src.lock);
  return src.kept_count;
}

}  // namespace catforge
