// The check's findings for tools as JSON: an array of one object a finding,
// each on a line of its own, its notes within it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"
#include "catalogue/shown.h"

namespace catforge {

// The loop takes one whole character a turn, not one byte, so the later bytes of a UTF-8 sequence
// are never judged on their own.
void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const text_character c = character_at(s, i);
    if (c.code == '"' || c.code == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c.code));
    } else if (!c.utf8 && c.code >= 0x80) {
      // append_shown writes the byte as \xHH, which opens with a backslash. One more in front
      // makes that backslash a JSON escape: byte FF goes out as \\xFF, and a parser reads back the
      // text \xFF.
      std::string escaped;
      append_shown(escaped, s, i);
      out.append("\\").append(escaped);
    } else if (c.code < 32 || (c.code >= 127 && c.code <= 0x9F)) {
      constexpr std::string_view hex = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(hex[c.code >> 4U]);
      out.push_back(hex[c.code & 15U]);
    } else {
      out.append(s.substr(i, c.size));
    }
    i += c.size;
  }
  out.push_back('"');
}

// Writes neither braces nor a leading comma; the caller supplies both.
void append_count_members(std::string& out, const translation_count& count) {
  out.append(R"("base":)");
  append_json_string(out, count.base);
  out.append(R"(,"translated":)" + number_text(count.translated) + R"(,"messages":)" +
             number_text(count.messages));
  // Multiplying first keeps the integer division useful: 2 of 3 gives 200 / 3 = 66, where 2 / 3
  // would give 0. The test also keeps a zero out of the divisor.
  if (count.messages > 0)
    out.append(R"(,"percent":)" + number_text(count.translated * 100 / count.messages));
}

std::string json_findings(const findings_source& source, const std::vector<finding>& findings,
                          const translation_count* count) {
  std::string out = "[";
  const auto member = [&](std::string_view name, std::string_view text, bool first = false) {
    if (!first) out.push_back(',');
    append_json_string(out, name);
    out.push_back(':');
    append_json_string(out, text);
  };
  // Puts a comma first in every case, so it cannot write the first member of an object.
  const auto number = [&](std::string_view name, long long v) {
    out.push_back(',');
    append_json_string(out, name);
    out.push_back(':');
    out.append(number_text(v));
  };
  bool first = true;
  for (const finding& f : findings) {
    // The separator goes before an object, not after it, so no comma trails the last one, whether
    // that is a finding or the count.
    out.append(first ? "\n{" : ",\n{");
    first = false;
    member("file", source.shown, true);
    number("line", f.line);
    number("column", shown_column(source, f.line, f.column));
    member("severity", level_name(f.level));
    member("code", "catforge-" + std::string(f.code));
    // Only a warning names an option; errors and notes leave the member out.
    if (f.level == severity::warning) member("option", "-W" + std::string(f.code));
    member("message", f.text);
    // Written even without notes, as an empty array.
    out.append(",\"notes\":[");
    for (std::size_t i = 0; i < f.notes.size(); ++i) {
      out.append(i == 0 ? "{" : ",{");
      member("file", source.shown, true);
      number("line", f.notes[i].line);
      number("column", shown_column(source, f.notes[i].line, f.notes[i].column));
      member("message", f.notes[i].text);
      out.push_back('}');
    }
    out.append("]}");
  }
  if (count != nullptr) {
    // No finding, so no severity: a tool that reads the findings passes it by.
    out.append(first ? "\n{" : ",\n{");
    member("file", source.shown, true);
    out.push_back(',');
    append_count_members(out, *count);
    out.push_back('}');
  }
  out.append("\n]\n");
  return out;
}

}  // namespace catforge
