// The message reference. Read through the check (so a catalogue's defects
// are reported as --check reports them, and what is listed is what the
// compile would write) or from a message file through the reader of
// --dump; then written as Markdown, a manual page or a web page.
#include "catalogue/reference.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/replace.h"
#include "catalogue/shown.h"
#include "errproc/message_format.h"
#include "recio/internal.h"
#include "recio/testing.h"

namespace catforge {

namespace {

// ---------------------------------------------------------------------------
// A message text, taken apart: plain characters, drop-in keys and breaks

struct segment {
  enum class kind { text, key, line_break } what = kind::text;
  std::string_view text;  // of a text segment
  char letter = 0;        // of a key, in upper case
  int index = 0;          // of a key, 1 to 9
};

bool is_key_letter(char c) {
  const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return std::string_view("ACDIKLRSZ").find(u) != std::string_view::npos && u != '\0';
}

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
// Escaping, one format each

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

std::size_t message_count(const reference_book& book) {
  return static_cast<std::size_t>(std::count_if(book.entries.begin(), book.entries.end(),
                                                [](const auto& e) { return e.copy_of < 0; }));
}

std::string summary(const reference_book& book) {
  const std::size_t messages = message_count(book);
  const std::size_t fillers = book.entries.size() - messages;
  std::string out = std::to_string(messages) + (messages == 1 ? " message" : " messages");
  if (fillers > 0)
    out += " and " + std::to_string(fillers) + (fillers == 1 ? " filler" : " fillers");
  return out + ", in number order.";
}

constexpr std::string_view intro =
    "A placeholder in braces stands for a value that the caller sets before the message is "
    "issued, such as ";
constexpr std::string_view intro_example = "{integer value 1}";
constexpr std::string_view intro_end =
    " for the key %(I1); a forced line break of the message starts a new line here.";

// ---------------------------------------------------------------------------
// Markdown

std::string render_markdown(const reference_book& book) {
  std::string out = "# Error messages of " + markdown_text(titled(book), false) + "\n\n";
  out += markdown_text(summary(book), false) + " " + markdown_text(intro, false) + "*" +
         markdown_text(intro_example, false) + "*" + markdown_text(intro_end, false) + "\n";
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

// ---------------------------------------------------------------------------
// Manual page, section 7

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

// ---------------------------------------------------------------------------
// The web page: one file, styles and script inline, the whole reference
// readable without the script; the script only filters the rows.

constexpr std::string_view html_style = R"(<style>
body{font:1rem/1.5 system-ui,sans-serif;color:#1b1b1b;background:#fff;margin:0 auto;max-width:64rem;padding:0 1rem 2rem}
h1{font-size:1.6rem;line-height:1.2}
table{border-collapse:collapse;width:100%}
caption{text-align:left;font-weight:bold;padding:.4rem 0}
th,td{text-align:left;vertical-align:top;padding:.45rem .6rem;border-bottom:1px solid #c8c8c8}
thead th{border-bottom:2px solid #555}
td{overflow-wrap:break-word}
var{font-style:italic;color:#5b2a86}
a{color:#0b57a3}
.filler{font-style:italic;color:#555;margin:0}
label{display:block;font-weight:bold}
input{font:inherit;width:100%;max-width:26rem;box-sizing:border-box;padding:.35rem .5rem;border:1px solid #555;border-radius:3px}
#filter-status{min-height:1.5em;margin:.3rem 0}
:target{background:#fff3bf}
[hidden]{display:none!important}
@media (max-width:40rem){
thead{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0)}
table,tbody,tr,th,td{display:block}
tr{border-bottom:1px solid #c8c8c8;padding:.5rem 0}
th,td{border:0;padding:.1rem 0}
td[data-label]::before{content:attr(data-label) ": ";font-weight:bold}
}
</style>
)";

constexpr std::string_view html_script = R"(<script>
(function () {
  var search = document.getElementById('search');
  var field = document.getElementById('filter');
  var status = document.getElementById('filter-status');
  var rows = Array.prototype.slice.call(document.querySelectorAll('#messages tbody tr'));
  search.hidden = false;
  // A term matches the start of a message's number or any part of its text.
  function apply() {
    var terms = field.value.toLowerCase().split(/\s+/).filter(function (t) { return t; });
    var shown = 0;
    rows.forEach(function (row) {
      var number = row.getAttribute('data-number');
      var text = row.querySelector('.text').textContent.toLowerCase();
      var match = terms.every(function (t) {
        return number.lastIndexOf(t, 0) === 0 || text.indexOf(t) >= 0;
      });
      row.hidden = !match;
      if (match) shown += 1;
    });
    status.textContent = terms.length ? shown + ' of ' + rows.length + ' shown' : '';
  }
  field.addEventListener('input', apply);
  apply();
})();
</script>
)";

std::string render_html(const reference_book& book) {
  const std::string title = "Error messages of " + html_text(titled(book));
  std::string out = "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n";
  out += "<meta name='viewport' content='width=device-width, initial-scale=1'>\n";
  // No request of any kind, not even for an icon.
  out += "<link rel='icon' href='data:,'>\n";
  out += "<title>" + title + "</title>\n";
  out += html_style;
  out += "</head>\n<body>\n<main>\n<h1>" + title + "</h1>\n";
  out += "<p>" + html_text(summary(book)) + " " + html_text(intro) + "<var>" +
         html_text(intro_example) + "</var>" + html_text(intro_end) + "</p>\n";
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
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) out += "<br>";
      for (const segment& s : lines[l])
        out += s.what == segment::kind::key ? "<var>" + html_text(placeholder(s)) + "</var>"
                                            : html_text(s.text);
    }
    out += "</td><td data-label='Values to set' role='cell'>" + html_text(values_to_set(e.text)) +
           "</td>";
    if (book.from_catalogue)
      out += "<td data-label='Source' role='cell'>" +
             (e.copy_of < 0 ? html_text(source_of(book, e)) : std::string("\xE2\x80\x94")) +
             "</td>";
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</main>\n";
  out += html_script;
  out += "</body>\n</html>\n";
  return out;
}

// ---------------------------------------------------------------------------
// Reading

struct reading_state {
  std::map<std::int64_t, reference_entry> entries;  // as the records would be written
  std::string record_2;                             // bytes of number 1's record, from a file
};
reading_state reading;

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
void catalogue_message(std::int32_t source_line) {
  const std::int64_t current = run_state.current_number;
  const std::int64_t last = run_state.number_read;
  byte_record data{};
  words_to_bytes(work.record_words, data);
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
void stored_message(std::int64_t number, const byte_record& data) {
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
  return ::stat(std::string(a).c_str(), &sa) == 0 && ::stat(std::string(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
  reading = reading_state{};
  reference_book book;
  book.title = options.title;
  int status = exit_normal;
  if (!options.message_file.empty()) {
    status = read_stored_messages(options.message_file, stored_message);
    if (status == exit_io_failure) {
      reading = reading_state{};
      return status;
    }
    book.source = options.message_file;
    book.from_catalogue = false;
  } else {
    check_options check;
    check.catalogue = options.catalogue;
    check.catalogue_source = options.catalogue_source;
    check.shown = options.shown;
    check.names = name_form::exact;
    check.message_written = catalogue_message;
    status = check_catalogue(check);
    book.source = options.shown;
  }
  for (auto& [number, entry] : reading.entries) book.entries.push_back(std::move(entry));
  reading = reading_state{};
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

}  // namespace catforge
