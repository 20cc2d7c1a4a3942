// The message reference. Read through the check (so a catalogue's defects
// are reported as --check reports them, and what is listed is what the
// compile would write) or from a message file through the reader of
// --dump; then written as Markdown, a manual page or a web page (one
// writer each, what they share in reference_content.h).
#include "catalogue/reference.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <catforge/message_format.h>
#include "catalogue/reference_content.h"
#include "catalogue/replace.h"
#include "catalogue/shown.h"
#include "recio/file_ops.h"
#include "recio/internal.h"

namespace catforge {

namespace {

// ---------------------------------------------------------------------------
// Reading

/// What one reference has read this far.
struct reading_state {
  std::map<std::int64_t, reference_entry> entries;  // as the records would be written
  std::string record_2;                             // bytes of number 1's record, from a file
};

/// The text a record holds, blanks at its end dropped; empty for a record
/// without a message.
std::string text_of(const byte_record& data) {
  const message_fields fields = unpack_fields(data.data());
  if (!fields.holds_message()) return {};
  std::array<char, image_positions> chars{};
  unpack_positions(data.data(), record_word_count, chars.data());
  constexpr std::size_t text_at = position(image_field::text) - 1;
  const std::string_view text(
      chars.data() + text_at,
      static_cast<std::size_t>(last_text_position(fields.stored_length)) - text_at);
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view{}
                                                    : text.substr(0, last + 1));
}

/// The check's record: the copies for the numbers skipped after it first,
/// then the message, as the compile writes them.
void catalogue_message(reading_state& reading, const compile_pass& pass, std::int32_t source_line) {
  const std::int64_t current = pass.progress.current_number;
  const std::int64_t last = pass.progress.number_read;
  byte_record data{};
  words_to_bytes(pass.work.record_words, data);
  std::string text = text_of(data);
  const std::int64_t copied = current >= 1 ? 1 : 0;
  std::string copy_text = text;
  if (current > 1) {
    const auto one = reading.entries.find(1);
    copy_text = one != reading.entries.end() ? one->second.text : std::string();
  }
  for (std::int64_t n = std::max<std::int64_t>(current + 1, 1); n < last; ++n)
    reading.entries.insert_or_assign(n, reference_entry{n, copy_text, 0, copied});
  if (current >= 1)
    reading.entries.insert_or_assign(current,
                                     reference_entry{current, std::move(text), source_line, -1});
}

/// A stored record; one that is the very record of message 1 is taken for a
/// filler, which is what the compile writes for a skipped number.
void stored_message(reading_state& reading, std::int64_t number, const byte_record& data) {
  const std::string bytes(data.begin(), data.end());
  if (number == 1) reading.record_2 = bytes;
  const bool filler = number > 1 && !reading.record_2.empty() && bytes == reading.record_2;
  reading.entries.insert_or_assign(
      number, reference_entry{number, text_of(data), 0, filler ? std::int64_t{1} : -1});
}

void complain(std::string_view what, std::string_view why) { recio_detail::write_error(what, why); }

}  // namespace

std::string render_reference(const reference_book& book, reference_format format) {
  switch (format) {
    case reference_format::man:
      return render_man(book);
    case reference_format::html:
      return render_html(book);
    case reference_format::markdown:
      break;
  }
  return render_markdown(book);
}

/// Whether two names are one file (both exist and are the same inode).
bool same_file(std::string_view a, std::string_view b) {
  struct stat sa {};
  struct stat sb {};
  return active_file_ops().stat(std::string(a).c_str(), &sa) == 0 &&
         active_file_ops().stat(std::string(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int write_reference(const reference_options& options) {
  // The reference never replaces what it is read from.
  const bool from_file = !options.message_file.empty();
  const std::string_view input = from_file ? options.message_file : options.catalogue;
  if (!options.output.empty() && options.output != "-" &&
      (from_file || options.catalogue_source != text_source::standard_input) &&
      same_file(options.output, input)) {
    complain(options.output, from_file ? "it is the message file the reference is read from"
                                       : "it is the catalogue the reference is read from");
    return exit_io_failure;
  }
  reading_state reading;
  reference_book book;
  book.title = options.title;
  book.language = options.language;
  int status = exit_normal;
  if (!options.message_file.empty()) {
    status = read_stored_messages(options.message_file,
                                  [&](std::int64_t number, const byte_record& data) {
                                    stored_message(reading, number, data);
                                  });
    if (status == exit_io_failure) return status;
    book.source = options.message_file;
    book.from_catalogue = false;
  } else {
    check_options check;
    check.catalogue = options.catalogue;
    check.catalogue_source = options.catalogue_source;
    check.shown = options.shown;
    check.names = name_form::exact;
    check.message_written = [&](const compile_pass& pass, std::int32_t source_line) {
      catalogue_message(reading, pass, source_line);
    };
    status = check_catalogue(check);
    book.source = options.shown;
  }
  for (auto& [number, entry] : reading.entries) book.entries.push_back(std::move(entry));
  const std::string text = render_reference(book, options.format);
  if (!options.output.empty() && options.output != "-") {
    const std::string reason = replace_file_with(options.output, text);
    if (reason.empty()) return status;
    complain(options.output, reason);
    return exit_io_failure;
  }
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain("standard output", std::strerror(errno != 0 ? errno : EIO));
    return exit_io_failure;
  }
  return status;
}

std::string language_tag(std::string_view given) {
  std::string tag;
  std::size_t subtag = 0;
  bool first = true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t i = 0; i <= given.size(); ++i) {
    const char c = i < given.size() ? given[i] : '-';
    if (c == '-' || c == '_') {
      if (subtag == 0 || (first && subtag < 2)) return {};
      first = false;
      subtag = 0;
      if (i < given.size()) tag.push_back('-');
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    if (!letter(c) && !(digit && !first)) return {};
    if (++subtag > 8) return {};
    tag.push_back(c);
  }
  return tag.size() <= 35 ? tag : std::string();
}

}  // namespace catforge
