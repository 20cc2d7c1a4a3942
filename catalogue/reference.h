// The message reference: every message of a catalogue or a message file,
// written for people as Markdown, a section-7 manual page or one web page.
// Never installed; the command line and the unit tests use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/internal.h"

namespace catforge {

enum class reference_format { markdown, man, html };

/// One number of the reference.
struct reference_entry {
  std::int64_t number = 0;
  std::string text;              // the stored text, trailing blanks cut
  std::int32_t source_line = 0;  // of the text's first piece; 0 when read from a message file
  // A filler holds the record of another number, written for a number that
  // the catalogue skips: the number copied (0 for text before the first
  // number line), or -1 for a message of its own.
  std::int64_t copy_of = -1;
};

struct reference_book {
  std::string source;    // the file name shown in titles and sources
  std::string title;     // what the titles name in its place, when not empty
  std::string language;  // the language tag of the texts, when given
  bool from_catalogue = true;
  std::vector<reference_entry> entries;  // ascending numbers, each once
};

/// The whole document.
std::string render_reference(const reference_book& book, reference_format format);

/// What --reference reads and where it writes.
struct reference_options {
  reference_format format = reference_format::markdown;
  std::string_view catalogue = catalogue_file_name;  // for standard input, the name shown
  text_source catalogue_source = text_source::existing;
  std::string_view shown = catalogue_file_name;
  std::string_view message_file;  // with --from: read this instead of a catalogue
  std::string_view output;        // empty: standard output
  std::string_view title;         // what the titles name; empty: the file read
  std::string language;           // of the texts (a translation's); empty: not said
};

/// The tag of --language as a page writes it, or empty for one that is no
/// tag: subtags of ASCII letters and digits, 1 to 8 each and the first of 2
/// to 8 letters, joined by '-' or, as in a locale's name, '_' (written '-').
std::string language_tag(std::string_view given);

/// Reads, checks (diagnostics on standard error) and writes the reference;
/// exit status: 1 when the catalogue has errors (the reference is still
/// written), 2 for a file that is not a message file or a failed write.
int write_reference(const reference_options& options);

}  // namespace catforge
