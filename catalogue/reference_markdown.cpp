// The message reference as Markdown: a heading a message, placeholders in
// emphasis, forced breaks as hard breaks.
#include <string>
#include <string_view>

#include "catalogue/reference_content.h"
#include "catalogue/shown.h"

namespace catforge {

namespace {

/// Markdown: punctuation that could start inline markup is escaped; at the
/// start of a line also what could start a block (list, heading, rule).
std::string markdown_text(std::string_view raw, bool line_start) {
  const std::string shown = shown_text(raw);
  const std::string_view s = shown;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(s, i);
    if (cp < 0x80) {
      const char c = static_cast<char>(cp);
      bool escape = std::string_view("\\`*_[]<>&|#!~").find(c) != std::string_view::npos;
      if (line_start && at == 0 && std::string_view("-+=").find(c) != std::string_view::npos)
        escape = true;
      // "1." or "1)" at the start of a line would begin a list.
      if (line_start && (c == '.' || c == ')') && at > 0 &&
          s.substr(0, at).find_first_not_of("0123456789") == std::string_view::npos)
        escape = true;
      if (escape) out.push_back('\\');
      out.push_back(c);
    } else {
      append_utf8(out, cp);
    }
  }
  return out;
}

}  // namespace

std::string render_markdown(const reference_book& book) {
  std::string out = "# Error messages of " + markdown_text(titled(book), false) + "\n\n";
  out += markdown_text(summary(book), false) + " " + markdown_text(intro, false) + "*" +
         markdown_text(intro_example, false) + "*" + markdown_text(intro_end, false) + "\n";
  if (const std::string note = language_note(book); !note.empty())
    out += "\n" + markdown_text(note, false) + "\n";
  for (const reference_entry& e : book.entries) {
    out += "\n## Message " + std::to_string(e.number) + "\n\n";
    if (e.copy_of >= 0) out += "*" + markdown_text(filler_note(e), false) + "*\n\n";
    const auto lines = lines_of(e.text);
    if (lines.empty()) out += "*(no text)*\n";
    for (std::size_t l = 0; l < lines.size(); ++l) {
      bool start = true;
      for (const segment& s : lines[l]) {
        if (s.what == segment::kind::key) {
          out += "*" + markdown_text(placeholder(s), false) + "*";
        } else {
          out += markdown_text(s.text, start);
        }
        start = false;
      }
      // A backslash at the end of a line is a hard break.
      out += l + 1 < lines.size() ? "\\\n" : "\n";
    }
    out += "\n- Values to set: " + markdown_text(values_to_set(e.text), false) + "\n";
    if (book.from_catalogue && e.copy_of < 0)
      out += "- Source: " + markdown_text(source_of(book, e), false) + "\n";
  }
  return out;
}

}  // namespace catforge
