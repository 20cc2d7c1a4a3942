// What the check finds, and the three ways it writes its findings out: for
// people, the source line and a caret under each (check_text.cpp); for tools,
// JSON (check_json.cpp) and SARIF (check_sarif.cpp). The writers only format:
// check.cpp finds, orders and filters, and sends their bytes on.
//
//   const findings_source source{"messages.gls", lines};
//   std::fputs(text_findings(source, findings, false).c_str(), stderr);
//
// Never installed; the check and the unit tests use it.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/shown.h"

namespace catforge {

enum class severity { error, warning, note };

/// A further place a finding points to.
struct located_note {
  std::int32_t line;
  int column;  // a byte column of the line, from 1
  std::string text;
};

struct finding {
  severity level;
  std::int32_t line;
  int column;  // a byte column of the line, from 1
  std::string text;
  std::string_view code;  // a check_rules name
  std::vector<located_note> notes;
};

/// What the writers need beyond the findings: the catalogue's name as shown
/// (FILE in FILE:LINE:COL) and its lines as read, line n at n - 1, trailing
/// blanks cut.
struct findings_source {
  std::string_view shown;
  std::span<const std::string> lines;
};

inline std::string number_text(long long v) {
  std::array<char, 24> digits{};
  const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), v);
  return {digits.data(), static_cast<std::size_t>(r.ptr - digits.data())};
}

inline std::string_view level_name(severity level) {
  switch (level) {
    case severity::error:
      return "error";
    case severity::warning:
      return "warning";
    case severity::note:
      return "note";
  }
  return "note";
}

/// Line `line` of the source; empty for a line it does not have.
inline std::string_view source_line(const findings_source& source, std::int32_t line) {
  if (line < 1 || static_cast<std::size_t>(line) > source.lines.size()) return {};
  return source.lines[static_cast<std::size_t>(line - 1)];
}

/// The column reported for byte column `column` of a line: in characters,
/// a UTF-8 sequence counting one, as every other byte does.
inline long long shown_column(const findings_source& source, std::int32_t line, int column) {
  const auto before = static_cast<std::size_t>(std::max(column, 1) - 1);
  return static_cast<long long>(characters_before(source_line(source, line), before)) + 1;
}

/// For people (standard error): each finding and note as FILE:LINE:COL:
/// LEVEL: TEXT [catforge-CODE] with its line and a caret under the column,
/// escape sequences for a terminal's colours with `colour`, and a closing
/// count of errors and warnings when there are any.
std::string text_findings(const findings_source& source, const std::vector<finding>& findings,
                          bool colour);

/// Appends `s` as a JSON string: UTF-8 as it is, control characters by
/// JSON's escapes, and a byte that is part of no UTF-8 character as
/// shown_text shows it (\xHH), so that the output is always valid UTF-8.
void append_json_string(std::string& out, std::string_view s);

/// The closing count of a translation's check: `translated` of the
/// base's `messages` read in the translation's language.
struct translation_count {
  std::string_view base;  // as named on the command line
  long long translated = 0;
  long long messages = 0;
};

/// For tools (standard output): a JSON array, one object a finding per line;
/// with `count`, one more object at the end that gives it.
std::string json_findings(const findings_source& source, const std::vector<finding>& findings,
                          const translation_count* count = nullptr);

/// A file name as a URI reference: the bytes of the name percent-encoded
/// but for the unreserved characters and the slash; an absolute name as a
/// file URI.
std::string file_uri(std::string_view name);

/// For tools (standard output): one SARIF log of one run, the rules that
/// the findings name, and one result a finding per line; with `count`, the
/// run's properties give it.
std::string sarif_findings(const findings_source& source, const std::vector<finding>& findings,
                           std::string_view version, const translation_count* count = nullptr);

/// The members of a translation count, for both formats: "base", "translated",
/// "messages" and, when the base has any, "percent" (rounded down).
void append_count_members(std::string& out, const translation_count& count);

}  // namespace catforge
