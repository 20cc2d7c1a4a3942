// The message reference as one web page: styles and script inline (from
// reference_page.css and reference_page.js, built in), the whole reference
// readable without the script; the script only filters the rows.
#include <string>
#include <string_view>

#include "catalogue/reference_content.h"
#include "catalogue/reference_page.h"
#include "catalogue/shown.h"

namespace catforge {

namespace {

std::string html_text(std::string_view raw) {
  const std::string shown = shown_text(raw);
  const std::string_view s = shown;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t cp = next_code_point(s, i);
    switch (cp) {
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '&':
        out.append("&amp;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        append_utf8(out, cp);
    }
  }
  return out;
}

}  // namespace

std::string render_html(const reference_book& book) {
  const std::string title = "Error messages of " + html_text(titled(book));
  std::string out = "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n";
  out += "<meta name='viewport' content='width=device-width, initial-scale=1'>\n";
  // No request of any kind, not even for an icon.
  out += "<link rel='icon' href='data:,'>\n";
  out += "<title>" + title + "</title>\n";
  out.append("<style>\n").append(reference_page_style).append("</style>\n");
  out += "</head>\n<body>\n<main>\n<h1>" + title + "</h1>\n";
  out += "<p>" + html_text(summary(book)) + " " + html_text(intro) + "<var>" +
         html_text(intro_example) + "</var>" + html_text(intro_end) + "</p>\n";
  if (const std::string note = language_note(book); !note.empty())
    out += "<p>" + html_text(note) + "</p>\n";
  // The page's own words are English; only the texts are in the language
  // given, and the placeholders among them are English again.
  const std::string text_lang = book.language.empty() ? "" : " lang='" + book.language + "'";
  const std::string var_open = book.language.empty() ? "<var>" : "<var lang='en'>";
  out += "<div id='search' role='search' hidden>\n";
  out += "<label for='filter'>Show only messages with this number or these words</label>\n";
  out +=
      "<input id='filter' type='search' autocomplete='off' "
      "aria-describedby='filter-status'>\n";
  out += "<p id='filter-status' aria-live='polite'></p>\n</div>\n";
  // The roles keep the table a table for screen readers where the narrow
  // layout makes its cells blocks.
  out += "<table id='messages' role='table'>\n<caption>Messages</caption>\n";
  out +=
      "<thead><tr role='row'><th scope='col' role='columnheader'>Number</th>"
      "<th scope='col' role='columnheader'>Message</th>"
      "<th scope='col' role='columnheader'>Values to set</th>";
  if (book.from_catalogue) out += "<th scope='col' role='columnheader'>Source</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (const reference_entry& e : book.entries) {
    const std::string n = std::to_string(e.number);
    out.append("<tr id='message-").append(n).append("' data-number='").append(n);
    out.append("' role='row'><th scope='row' role='rowheader'><a href='#message-").append(n);
    out.append("'>").append(n).append("</a></th>");
    out += "<td class='text' role='cell'>";
    if (e.copy_of >= 0) out += "<p class='filler'>" + html_text(filler_note(e)) + "</p>";
    const auto lines = lines_of(e.text);
    if (lines.empty()) out += "<i>(no text)</i>";
    if (!lines.empty() && !text_lang.empty()) out += "<span" + text_lang + ">";
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) out += "<br>";
      for (const segment& s : lines[l])
        out += s.what == segment::kind::key ? var_open + html_text(placeholder(s)) + "</var>"
                                            : html_text(s.text);
    }
    if (!lines.empty() && !text_lang.empty()) out += "</span>";
    out += "</td><td data-label='Values to set' role='cell'>" + html_text(values_to_set(e.text)) +
           "</td>";
    if (book.from_catalogue)
      out += "<td data-label='Source' role='cell'>" +
             (e.copy_of < 0 ? html_text(source_of(book, e)) : std::string("\xE2\x80\x94")) +
             "</td>";
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</main>\n";
  out.append("<script>\n").append(reference_page_script).append("</script>\n");
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace catforge
