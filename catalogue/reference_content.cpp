// A message text taken apart, and what the reference says of each entry
// in every format.
#include "catalogue/reference_content.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/shown.h"

namespace catforge {

// ---------------------------------------------------------------------------
// A message text, taken apart: plain characters, drop-in keys and breaks

namespace {

bool is_key_letter(char c) {
  const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return std::string_view("ACDIKLRSZ").find(u) != std::string_view::npos && u != '\0';
}

}  // namespace

/// A key is "%(", a letter the processor replaces, a digit 1 to 9, ")";
/// "%/" is a forced break; anything else is text.
std::vector<segment> segments_of(std::string_view text) {
  std::vector<segment> out;
  std::size_t plain = 0;
  const auto flush = [&](std::size_t end) {
    if (end > plain) out.push_back({segment::kind::text, text.substr(plain, end - plain), 0, 0});
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 4 < text.size() && text[i + 1] == '(' && is_key_letter(text[i + 2]) &&
        text[i + 3] >= '1' && text[i + 3] <= '9' && text[i + 4] == ')') {
      flush(i);
      const char c = text[i + 2];
      out.push_back(
          {segment::kind::key, {}, c >= 'a' ? static_cast<char>(c - 32) : c, text[i + 3] - '0'});
      i += 4;
      plain = i + 1;
    } else if (i + 1 < text.size() && text[i + 1] == '/') {
      flush(i);
      out.push_back({segment::kind::line_break, {}, 0, 0});
      ++i;
      plain = i + 1;
    }
  }
  flush(text.size());
  return out;
}

/// The lines of a message (split at its breaks), each a run of segments;
/// blanks at the start and end of a line are dropped, as are empty lines
/// at the start and end of the message.
std::vector<std::vector<segment>> lines_of(std::string_view text) {
  std::vector<std::vector<segment>> lines(1);
  for (const segment& s : segments_of(text)) {
    if (s.what == segment::kind::line_break) {
      lines.emplace_back();
    } else {
      lines.back().push_back(s);
    }
  }
  for (auto& line : lines) {
    while (!line.empty() && line.front().what == segment::kind::text) {
      std::string_view& t = line.front().text;
      t.remove_prefix(std::min(t.size(), t.find_first_not_of(' ')));
      if (!t.empty()) break;
      line.erase(line.begin());
    }
    while (!line.empty() && line.back().what == segment::kind::text) {
      std::string_view& t = line.back().text;
      const std::size_t last = t.find_last_not_of(' ');
      t = last == std::string_view::npos ? std::string_view{} : t.substr(0, last + 1);
      if (!t.empty()) break;
      line.pop_back();
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

namespace {

std::string_view kind_name(char letter) {
  switch (letter) {
    case 'I':
      return "integer";
    case 'R':
      return "single-precision";
    case 'D':
      return "double-precision";
    case 'L':
      return "text";
    default:
      return "";
  }
}

}  // namespace

/// The placeholder shown for a key, such as "{integer value 1}".
std::string placeholder(const segment& key) {
  const std::string_view kind = kind_name(key.letter);
  std::string out = "{";
  if (kind.empty()) {
    // The processor knows the letter, but no setter writes it.
    out.append("value ").append(1, key.letter).append(1, static_cast<char>('0' + key.index));
    out.append(", never set");
  } else {
    out.append(kind).append(" value ").append(1, static_cast<char>('0' + key.index));
  }
  out.append("}");
  return out;
}

/// "2 integer (I1, I2), 1 double-precision (D1)", or "none": each key once,
/// grouped by the setter that gives it.
std::string values_to_set(std::string_view text) {
  std::array<std::array<bool, 10>, 26> seen{};
  for (const segment& s : segments_of(text))
    if (s.what == segment::kind::key)
      seen[static_cast<std::size_t>(s.letter - 'A')][static_cast<std::size_t>(s.index)] = true;
  std::string out;
  for (const char letter : std::string_view("IRDLACKSZ")) {
    const auto& row = seen[static_cast<std::size_t>(letter - 'A')];
    const long count = std::count(row.begin(), row.end(), true);
    if (count == 0) continue;
    if (!out.empty()) out.append(", ");
    const std::string_view kind = kind_name(letter);
    out.append(std::to_string(count)).append(" ");
    out.append(kind.empty() ? std::string_view("never set") : kind).append(" (");
    bool first = true;
    for (int i = 1; i <= 9; ++i) {
      if (!row[static_cast<std::size_t>(i)]) continue;
      if (!first) out.append(", ");
      first = false;
      out.append(1, letter).append(1, static_cast<char>('0' + i));
    }
    out.append(")");
  }
  return out.empty() ? "none" : out;
}

// ---------------------------------------------------------------------------
// Characters: the stored bytes are shown as everywhere (catalogue/shown.h),
// then escaped for the format.

/// The next code point of `s` (as shown_text gives it, valid UTF-8) from
/// `i`, which moves past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const text_character c = character_at(s, i);
  i += c.size;
  return c.code;
}

// ---------------------------------------------------------------------------
// What each entry says besides its text

std::string filler_note(const reference_entry& e) {
  if (e.copy_of == 0)
    return "Filler: the catalogue skips this number; its record is a copy of the text before "
           "the first number line.";
  return "Filler: the catalogue skips this number; its record is a copy of message " +
         std::to_string(e.copy_of) + ".";
}

std::string source_of(const reference_book& book, const reference_entry& e) {
  return book.source + ", line " + std::to_string(e.source_line);
}

/// What the titles name: the library, when given, or the file read.
std::string_view titled(const reference_book& book) {
  return book.title.empty() ? book.source : book.title;
}

namespace {

std::size_t message_count(const reference_book& book) {
  return static_cast<std::size_t>(std::count_if(book.entries.begin(), book.entries.end(),
                                                [](const auto& e) { return e.copy_of < 0; }));
}

}  // namespace

std::string summary(const reference_book& book) {
  const std::size_t messages = message_count(book);
  const std::size_t fillers = book.entries.size() - messages;
  std::string out = std::to_string(messages) + (messages == 1 ? " message" : " messages");
  if (fillers > 0)
    out += " and " + std::to_string(fillers) + (fillers == 1 ? " filler" : " fillers");
  return out + ", in number order.";
}

std::string language_note(const reference_book& book) {
  if (book.language.empty()) return {};
  return "The texts of the messages are in the language " + book.language + ".";
}

}  // namespace catforge
