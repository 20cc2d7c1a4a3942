// What the reference's three writers say alike: a message text taken apart
// into plain characters, drop-in keys and breaks; the placeholder shown for
// a key and the values a message needs; and what each entry says besides its
// text. reference_markdown.cpp, reference_man.cpp and reference_html.cpp
// each write the whole document in their format.
// Never installed; the reference and the unit tests use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/reference.h"

namespace catforge {

struct segment {
  enum class kind { text, key, line_break } what = kind::text;
  std::string_view text;  // of a text segment
  char letter = 0;        // of a key, in upper case
  int index = 0;          // of a key, 1 to 9
};

/// A key is "%(", a letter the processor replaces, a digit 1 to 9, ")";
/// "%/" is a forced break; anything else is text.
std::vector<segment> segments_of(std::string_view text);

/// The lines of a message (split at its breaks), each a run of segments;
/// blanks at the start and end of a line are dropped, as are empty lines
/// at the start and end of the message.
std::vector<std::vector<segment>> lines_of(std::string_view text);

/// The placeholder shown for a key, such as "{integer value 1}".
std::string placeholder(const segment& key);

/// "2 integer (I1, I2), 1 double-precision (D1)", or "none": each key once,
/// grouped by the setter that gives it.
std::string values_to_set(std::string_view text);

/// The next code point of `s` (as shown_text gives it, valid UTF-8) from
/// `i`, which moves past it.
char32_t next_code_point(std::string_view s, std::size_t& i);

/// The line that says whose copy a filler is.
std::string filler_note(const reference_entry& e);
/// "FILE, line N".
std::string source_of(const reference_book& book, const reference_entry& e);
/// What the titles name: the library, when given, or the file read.
std::string_view titled(const reference_book& book);
/// "2 messages and 1 filler, in number order."
std::string summary(const reference_book& book);
/// "The texts of the messages are in the language de.", or empty when the
/// book names no language.
std::string language_note(const reference_book& book);

// The introduction, its example in the format's emphasis between.
inline constexpr std::string_view intro =
    "A placeholder in braces stands for a value that the caller sets before the message is "
    "issued, such as ";
inline constexpr std::string_view intro_example = "{integer value 1}";
inline constexpr std::string_view intro_end =
    " for the key %(I1); a forced line break of the message starts a new line here.";

/// The whole document, one format each.
std::string render_markdown(const reference_book& book);
std::string render_man(const reference_book& book);
std::string render_html(const reference_book& book);

}  // namespace catforge
