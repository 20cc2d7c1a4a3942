// The check's findings for people, the way compilers print them: the
// place, the level and the text, the source line with a caret under the
// column, the notes likewise, and a closing count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"
#include "catalogue/shown.h"

namespace catforge {

namespace {

constexpr int tab_stop = 8;

constexpr std::string_view colour_bold = "\x1b[1m";
constexpr std::string_view colour_reset = "\x1b[m";

std::string_view level_colour(severity level) {
  switch (level) {
    case severity::error:
      return "\x1b[1;31m";
    case severity::warning:
      return "\x1b[1;35m";
    case severity::note:
      return "\x1b[1;36m";
  }
  return "";
}

struct text_output {
  const findings_source& source;
  bool coloured;
  std::string out;

  void paint(std::string_view colour, std::string_view text) {
    if (coloured) out.append(colour);
    out.append(text);
    if (coloured) out.append(colour_reset);
  }

  // The line as a terminal shows it, tabs expanded, other bytes as
  // shown_text shows them, and a caret under the character of the column
  // (past the end if the column is), counted in terminal columns.
  void excerpt(std::int32_t line, int column) {
    const std::string_view text = source_line(source, line);
    const auto at = static_cast<std::size_t>(std::max(column, 1) - 1);
    std::string shown;
    std::size_t width = 0;
    std::size_t caret = 0;
    bool placed = false;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t before = shown.size();
      const std::size_t size = text[i] == '\t' ? 1 : append_shown(shown, text, i);
      if (!placed && at < i + size) {
        caret = width;
        placed = true;
      }
      if (text[i] == '\t') {
        do shown.push_back(' ');
        while (++width % tab_stop != 0);
      } else {
        width += static_cast<std::size_t>(display_width(std::string_view(shown).substr(before)));
      }
      i += size;
    }
    if (!placed) caret = width + (at - text.size());
    std::string gutter = number_text(line);
    if (gutter.size() < 5) gutter.insert(0, 5 - gutter.size(), ' ');
    out.append(gutter).append(" | ").append(shown).append("\n");
    out.append(gutter.size(), ' ').append(" | ").append(caret, ' ');
    paint("\x1b[1;32m", "^");
    out.append("\n");
  }

  void heading(std::int32_t line, int column, severity level, std::string_view text,
               std::string_view code) {
    // The name and the text may quote the catalogue's bytes: shown as the
    // excerpt shows them.
    const std::string where = shown_text(source.shown) + ":" + number_text(line) + ":" +
                              number_text(shown_column(source, line, column)) + ":";
    paint(colour_bold, where);
    out.append(" ");
    paint(level_colour(level), std::string(level_name(level)) + ":");
    out.append(" ").append(shown_text(text));
    if (!code.empty()) {
      out.append(" [");
      paint(level_colour(level), "catforge-" + std::string(code));
      out.append("]");
    }
    out.append("\n");
  }

  void write(const std::vector<finding>& findings, long long errors, long long warnings) {
    for (const finding& f : findings) {
      heading(f.line, f.column, f.level, f.text, f.code);
      excerpt(f.line, f.column);
      for (const located_note& n : f.notes) {
        heading(n.line, n.column, severity::note, n.text, {});
        excerpt(n.line, n.column);
      }
    }
    if (errors + warnings > 0) {
      const auto count = [](long long n, std::string_view what) {
        return number_text(n) + " " + std::string(what) + (n == 1 ? "" : "s");
      };
      std::string total;
      if (errors > 0) total = count(errors, "error");
      if (errors > 0 && warnings > 0) total += " and ";
      if (warnings > 0) total += count(warnings, "warning");
      out.append(total).append(" generated.\n");
    }
  }
};

}  // namespace

std::string text_findings(const findings_source& source, const std::vector<finding>& findings,
                          bool colour) {
  long long errors = 0;
  long long warnings = 0;
  // A note of its own (a translation's text left as the base's) is neither.
  for (const finding& f : findings) {
    if (f.level == severity::error) ++errors;
    if (f.level == severity::warning) ++warnings;
  }
  text_output out{source, colour, {}};
  out.write(findings, errors, warnings);
  return std::move(out.out);
}

}  // namespace catforge
