// The message reference as a manual page of section 7, for groff: every
// text line guarded, so that no message can begin a request.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalogue/reference_content.h"
#include "catalogue/shown.h"

namespace catforge {

namespace {

/// groff: the escape character and the minus are escaped, every character
/// beyond ASCII is named; a long run without blanks gets break points, so
/// that no line is left that cannot be broken.
std::string man_text(std::string_view raw) {
  const std::string shown = shown_text(raw);
  const std::string_view s = shown;
  std::string out;
  std::size_t i = 0;
  int run = 0;
  while (i < s.size()) {
    const char32_t cp = next_code_point(s, i);
    run = cp == ' ' ? 0 : run + 1;
    if (run > 0 && run % 24 == 0) out.append("\\:");
    if (cp == '\\') {
      out.append("\\e");
    } else if (cp == '-') {
      out.append("\\-");
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      std::array<char, 16> name{};
      std::snprintf(name.data(), name.size(), "\\[u%04X]", static_cast<unsigned>(cp));
      out.append(name.data());
    }
  }
  return out;
}

/// A text line of the page: "\&" first, so that no line can begin a request.
std::string man_line(std::string_view text) { return "\\&" + std::string(text) + "\n"; }

std::string man_name(std::string_view source) {
  std::string base(source.substr(source.rfind('/') + 1));
  if (const std::size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0)
    base.resize(dot);
  std::string out;
  for (const char c : base)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      out.push_back(c);
  return out.empty() ? "messages" : out;
}

}  // namespace

std::string render_man(const reference_book& book) {
  const std::string name = man_name(book.source);
  std::string title = name;
  for (char& c : title) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  std::string out = R"(.\" The message reference, written by catforge --reference=man.)";
  out.append("\n.TH ").append(title).append(R"( 7 "" "catforge" "Error messages")").append("\n");
  out += ".SH NAME\n";
  out += man_line(name + " \\- error messages of " + man_text(titled(book)));
  out += ".SH DESCRIPTION\n";
  out += man_line(man_text(summary(book)));
  out +=
      man_line(man_text(intro) + "\\fI" + man_text(intro_example) + "\\fP" + man_text(intro_end));
  if (const std::string note = language_note(book); !note.empty()) {
    out += ".PP\n";
    out += man_line(man_text(note));
  }
  out += ".SH MESSAGES\n";
  for (const reference_entry& e : book.entries) {
    out.append(R"(.SS "Message )").append(std::to_string(e.number)).append("\"\n");
    if (e.copy_of >= 0) {
      out += man_line("\\fI" + man_text(filler_note(e)) + "\\fP");
      out += ".br\n";
    }
    const auto lines = lines_of(e.text);
    if (lines.empty()) out += man_line("\\fI(no text)\\fP");
    for (std::size_t l = 0; l < lines.size(); ++l) {
      std::string text;
      for (const segment& s : lines[l])
        text += s.what == segment::kind::key ? "\\fI" + man_text(placeholder(s)) + "\\fP"
                                             : man_text(s.text);
      out += man_line(text);
      if (l + 1 < lines.size()) out += ".br\n";
    }
    out += ".PP\n";
    out += man_line("Values to set: " + man_text(values_to_set(e.text)) + ".");
    if (book.from_catalogue && e.copy_of < 0) {
      out += ".br\n";
      out += man_line("Source: " + man_text(source_of(book, e)) + ".");
    }
  }
  return out;
}

}  // namespace catforge
