// The check's findings for tools as one SARIF log: the rules the findings
// name, with their levels and the -W option of each warning, and one result a
// finding, each on a line of its own, its notes as related locations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"
#include "catalogue/internal.h"

namespace catforge {

// Encodes byte by byte, so a UTF-8 letter becomes one escape per byte. Slashes stay, to keep the
// path's segments, and a name without a leading slash remains a relative reference: "dir/a b.gls"
// gives "dir/a%20b.gls". A colon is escaped too, so the start of a relative name can't be read as
// a scheme.
std::string file_uri(std::string_view name) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string uri = name.starts_with('/') ? "file://" : "";
  for (const char ch : name) {
    // Where char is signed, byte 0xC3 would be negative and the shift below would index outside
    // `hex`.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4U]);
      uri.push_back(hex[c & 15U]);
    }
  }
  return uri;
}

std::string sarif_findings(const findings_source& source, const std::vector<finding>& findings,
                           std::string_view version, const translation_count* count) {
  std::string out =
      R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0",)"
      R"("runs":[{"tool":{"driver":{"name":"catforge","version":)";
  append_json_string(out, version);
  out.append(R"(,"rules":[)");
  // Views into the findings' codes, so `findings` must stay unchanged while these are in use.
  // Sorting makes the rule order independent of the order of the findings.
  std::vector<std::string_view> rules;
  for (const finding& f : findings)
    if (std::find(rules.begin(), rules.end(), f.code) == rules.end()) rules.push_back(f.code);
  std::sort(rules.begin(), rules.end());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    out.append(i == 0 ? R"({"id":)" : R"(,{"id":)");
    append_json_string(out, "catforge-" + std::string(rules[i]));
    // The name that -W options take, and the level before any of them.
    out.append(R"(,"name":)");
    append_json_string(out, rules[i]);
    // Looked up in check_rules, not taken from the finding's level: a finding reported as an error
    // still has its rule listed as a warning if the table marks it so. A name not in the table is
    // listed as an error.
    const bool warning =
        std::any_of(check_rules.begin(), check_rules.end(),
                    [&](const check_rule& r) { return r.name == rules[i] && r.warning; });
    out.append(warning ? R"(,"defaultConfiguration":{"level":"warning"},"properties":{"option":)"
                       : R"(,"defaultConfiguration":{"level":"error"})");
    // The warning text above leaves `properties` open; the option and its brace finish it before
    // the rule itself closes.
    if (warning) {
      append_json_string(out, "-W" + std::string(rules[i]));
      out.push_back('}');
    }
    out.push_back('}');
  }
  out.append(R"(]}},"columnKind":"unicodeCodePoints","results":[)");
  const std::string uri = file_uri(source.shown);
  // Leaves its outermost brace open: a finding's own place is closed at once, while a note first
  // adds its id and message. The column goes through shown_column because the log declares code
  // points: raw column 5 after two two-byte letters becomes 3.
  const auto location = [&](std::int32_t line, int column) {
    out.append(R"({"physicalLocation":{"artifactLocation":{"uri":)");
    append_json_string(out, uri);
    out.append(R"(},"region":{"startLine":)" + number_text(line) + R"(,"startColumn":)" +
               number_text(shown_column(source, line, column)) + "}}");
  };
  for (std::size_t k = 0; k < findings.size(); ++k) {
    const finding& f = findings[k];
    out.append(k == 0 ? "\n{\"ruleId\":" : ",\n{\"ruleId\":");
    append_json_string(out, "catforge-" + std::string(f.code));
    out.append(R"(,"level":)");
    append_json_string(out, level_name(f.level));
    out.append(R"(,"message":{"text":)");
    append_json_string(out, f.text);
    out.append(R"(},"locations":[)");
    location(f.line, f.column);
    out.append("}]");
    if (!f.notes.empty()) {
      out.append(R"(,"relatedLocations":[)");
      for (std::size_t i = 0; i < f.notes.size(); ++i) {
        if (i > 0) out.push_back(',');
        location(f.notes[i].line, f.notes[i].column);
        out.append(R"(,"id":)" + number_text(static_cast<long long>(i) + 1) +
                   R"(,"message":{"text":)");
        append_json_string(out, f.notes[i].text);
        out.append("}}");
      }
      out.push_back(']');
    }
    out.push_back('}');
  }
  out.append("\n]");
  // A null count omits the run's properties altogether.
  if (count != nullptr) {
    out.append(R"(,"properties":{"translation":{)");
    append_count_members(out, *count);
    out.append("}}");
  }
  out.append("}]}\n");
  return out;
}

}  // namespace catforge
