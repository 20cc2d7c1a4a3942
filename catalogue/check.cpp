// The check: the catalogue pass of the compile, with nothing written, every
// defect reported at the line and column where it lies, and warnings where
// the compile changes or drops text without a word. The findings are
// gathered, put in line order and printed at the end, the way compilers
// print them. Here: the lines read, the warnings about single lines, the
// passes and the findings' order; check_observer.cpp judges what the
// compile's pass tells its observer; check_findings.h writes the findings
// out, for people, or as JSON or SARIF for tools.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"
#include "catalogue/check_state.h"
#include "catalogue/internal.h"
#include "catalogue/shown.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

using namespace check_detail;

namespace {

// ---------------------------------------------------------------------------
// Warnings about single lines

constexpr std::array<std::string_view, 7> comment_starts{"!", "#", ";", "*", "//", "/*", "--"};

/// A line the compile takes for a continuation line: it should begin with
/// the apostrophe of its piece.
void check_continuation_line(check_state& state) {
  const std::int32_t here = progress(state).line_count;
  int first = 0;
  for (int col = 1; col <= line_width && first == 0; ++col)
    if (column_char(state, col) != ' ' && column_char(state, col) != '\t') first = col;
  if (first == 0) {
    report(state, severity::warning, here, 1,
           "a line of tabs is not blank: its tabs join the message text above", "unknown-line");
    return;
  }
  if (column_char(state, first) == '\'') return;
  const std::string_view rest(work(state).line_text.data() + first - 1,
                              static_cast<std::size_t>(line_width - first + 1));
  for (const std::string_view start : comment_starts) {
    if (rest.starts_with(start)) {
      report(state, severity::warning, here, first,
             "the catalogue has no comments: this line joins the message text above", "comment");
      return;
    }
  }
  if (std::string_view(work(state).line_text.data(), static_cast<std::size_t>(first - 1))
          .find('\t') != std::string_view::npos) {
    report(state, severity::warning, here, 1,
           "a tab before the first word is not a blank, so no keyword is found: the line joins "
           "the message text above",
           "unknown-line");
    return;
  }
  std::string text;
  const std::size_t equals = rest.find('=');
  const std::size_t quote = rest.find('\'');
  if (equals != std::string_view::npos && (quote == std::string_view::npos || equals < quote)) {
    text = "'";
    for (const char c : rest.substr(0, std::min<std::size_t>(equals, 40)))
      if (c != ' ') text.push_back(c);
    text += "=' is not a keyword: the line joins the message text above";
  } else {
    text =
        "the line is neither a number, text nor continuation line: it joins the message text "
        "above";
  }
  report(state, severity::warning, here, first, std::move(text), "unknown-line");
}

/// The end marker is found as a subsequence: characters between its four
/// that are not blanks mean that text was taken for it and is dropped.
void check_end_marker(check_state& state, line_kind kind) {
  const std::int32_t here = progress(state).line_count;
  int lowest = 1;
  if (kind == line_kind::text) {
    for (int col = 1; col <= line_width; ++col) {
      if (column_char(state, col) == '=') {
        lowest = col + 1;
        break;
      }
    }
  }
  const int e = state.pass->end_scan(lowest);
  if (e == line_width) return;  // no marker: the piece runs to the end of the line
  // The four columns the scan matched, from the right.
  std::array<int, 4> matched{};
  int col = line_width;
  for (int k = 3; k >= 0; --k) {
    while (column_char(state, col) != end_marker[static_cast<std::size_t>(k)]) --col;
    matched[static_cast<std::size_t>(k)] = col--;
  }
  bool stray = false;
  bool stray_outside_quote = false;  // past the slashes, or an apostrophe among the stray
  for (int c = matched[0]; c <= line_width; ++c) {
    if (column_char(state, c) == ' ' ||
        std::find(matched.begin(), matched.end(), c) != matched.end())
      continue;
    stray = true;
    if (c > matched[1] || column_char(state, c) == '\'') stray_outside_quote = true;
  }
  if (!stray) return;
  bool quote_before = false;
  for (int c = lowest; c <= e; ++c) quote_before = quote_before || column_char(state, c) == '\'';
  if (!stray_outside_quote && !quote_before) {
    report(state, severity::warning, here, matched[0],
           "the piece opened here has no closing quote before '//&: the end marker takes its "
           "opening quote, and its text is dropped",
           "open-quote");
    return;
  }
  report(state, severity::warning, here, matched[0],
         "the characters ' / / & at columns " + number_text(matched[0]) + ", " +
             number_text(matched[1]) + ", " + number_text(matched[2]) + " and " +
             number_text(matched[3]) + " are taken for the end marker '//&; the text from column " +
             number_text(matched[0]) + " on is dropped",
         "end-marker-in-text");
}

/// After a finish: a text of 253 characters loses its last one, silently.
void check_clipped_text(check_state& state) {
  if (state.decode_failed) return;
  const std::string_view decoded(work(state).decoded_text.data(), work(state).decoded_text.size());
  const std::size_t last = decoded.find_last_not_of(' ');
  if (last == std::string_view::npos || last + 1 != max_stored_length - 2) return;
  const place p = text_start(state);
  report(state, severity::warning, p.line, p.column,
         "the text has 253 characters: the stored length is clipped to 255 and its last "
         "character is not read back",
         "clipped-text");
}

/// Characters past column 132 never reach the compile.
void check_line_length(check_state& state) {
  const auto past = std::string_view(state.wide.data(), wide_width).substr(line_width);
  if (past.find_first_not_of(' ') == std::string_view::npos) return;
  const std::size_t at =
      report(state, severity::warning, progress(state).line_count, line_width + 1,
             "characters past column 132 are ignored", "long-line");
  // An end marker cut off: the next piece joins this one as if it went on.
  const std::size_t marker = past.find(end_marker);
  if (marker != std::string_view::npos)
    add_note(state, at, progress(state).line_count, static_cast<int>(line_width + marker) + 1,
             "this end marker is ignored, so the text of the next line follows column 132 "
             "directly");
}

/// What a reader of UTF-8 makes of the line: a byte that is part of no
/// UTF-8 character (once a line, at the first), and a character that the
/// 132-byte limit of the line cuts in two.
void check_line_characters(check_state& state) {
  std::string_view line(state.wide.data(), wide_width);
  line = line.substr(0, line.find_last_not_of(' ') + 1);
  std::size_t invalid_at = line.size();
  long long invalid = 0;
  for (std::size_t i = 0; i < line.size() && i < static_cast<std::size_t>(line_width);) {
    const text_character c = character_at(line, i);
    if (!c.utf8 && c.code >= 0x80) {
      if (invalid++ == 0) invalid_at = i;
    } else if (c.utf8 && i + c.size > static_cast<std::size_t>(line_width)) {
      report(state, severity::warning, progress(state).line_count, static_cast<int>(i) + 1,
             "the line's limit of 132 bytes falls inside this " +
                 number_text(static_cast<long long>(c.size)) +
                 "-byte character: its bytes past the limit are ignored, so the text holds a "
                 "broken character",
             "split-character");
    }
    i += c.size;
  }
  if (invalid == 0) return;
  std::string text = "byte ";
  append_shown(text, line, invalid_at);  // a byte of no character shows as \xHH
  text += " is part of no UTF-8 character";
  if (invalid == 2) text += ", nor is 1 more byte on this line";
  if (invalid > 2) text += ", nor are " + number_text(invalid - 1) + " more bytes on this line";
  text +=
      ": where the text is read as UTF-8 it shows as a replacement character (a catalogue in "
      "Latin-1 or another single-byte set turns this off with -Wno-invalid-utf8)";
  report(state, severity::warning, progress(state).line_count, static_cast<int>(invalid_at) + 1,
         std::move(text), "invalid-utf8");
}

void check_unterminated_tail(check_state& state) {
  const std::string_view tail = unterminated_line(unit_catalogue);
  // A lone Ctrl-Z is an old end-of-file mark, and blanks would change nothing.
  if (tail.find_first_not_of(" \r\x1a") == std::string_view::npos) return;
  report(state, severity::warning, progress(state).line_count + 1, 1,
         "the last line has no line end, so it is not read", "unterminated-line");
  state.lines.emplace_back(tail.substr(0, tail.find_last_not_of(' ') + 1));
}

/// A line holding only Ctrl-Z ends the input: the lines after it are read
/// here only to say what the compile leaves out.
void check_ctrl_z_end(check_state& state) {
  if (!resume_after_ctrl_z(unit_catalogue)) return;
  const std::int32_t mark = progress(state).line_count + 1;
  state.lines.emplace_back("\x1a");
  long long after = 0;
  bool any = false;
  std::array<char, line_width> field{};
  while (READLINE(unit_catalogue, field) == io_ok) {
    ++after;
    any = any || std::any_of(field.begin(), field.end(), [](char c) { return c != ' '; });
  }
  any = any || !unterminated_line(unit_catalogue).empty();
  if (!any) return;
  report(state, severity::warning, mark, 1,
         "a line holding only Ctrl-Z ends the catalogue: " +
             (after == 1 ? std::string("the line") : "the " + number_text(after) + " lines") +
             " after it " + (after == 1 ? "is" : "are") + " ignored",
         "ctrl-z");
}

/// The next catalogue line into state.wide, blank-filled: read, or once
/// more from the lines kept; false at the end of input.
bool next_line(check_state& state) {
  if (!state.replaying) return READLINE(unit_catalogue, state.wide) == io_ok;
  if (state.replay_next >= state.lines_read) return false;
  const std::string& line = state.lines[state.replay_next++];
  state.wide.fill(' ');
  std::copy(line.begin(), line.end(), state.wide.begin());
  return true;
}

/// Reads the next line as the compile does and scans it; false for a blank
/// line, which is passed over.
bool read_check_line(check_state& state) {
  auto& rs = progress(state);
  auto& w = work(state);
  state.line_refused = false;
  state.decode_failed = false;
  state.number_unreadable = false;
  state.gap_finding = no_finding;
  state.finish_first = state.findings.size();
  if (!next_line(state)) {
    rs.previous_kind = rs.kind;
    rs.kind = line_kind::end_of_input;
    rs.current_number = rs.number_read;
    if (!state.replaying) {
      state.lines_read = state.lines.size();
      check_unterminated_tail(state);
      check_ctrl_z_end(state);
      CLOSEU(unit_catalogue);
    }
    return true;
  }
  std::copy_n(state.wide.begin(), line_width, w.line_text.begin());
  if (rs.line_count < std::numeric_limits<std::int32_t>::max()) {
    ++rs.line_count;
    const std::string_view wide(state.wide.data(), wide_width);
    if (!state.replaying) state.lines.emplace_back(wide.substr(0, wide.find_last_not_of(' ') + 1));
  }
  check_line_length(state);
  check_line_characters(state);
  if (std::all_of(w.line_text.begin(), w.line_text.end(), [](char c) { return c == ' '; }))
    return false;
  rs.previous_kind = rs.kind;
  rs.kind = state.pass->SCANLINE();
  return true;
}

/// The checks that follow the compile's handling of a line of `kind`.
void check_handled_line(check_state& state, line_kind kind) {
  auto& rs = progress(state);
  switch (kind) {
    case line_kind::number:
      // A gap after a number whose text stored nothing: the numbers between get no record.
      if (!state.decode_failed && !state.number_unreadable)
        explain_number_gap(state, gap_source::none, 0, 0, 0);
      state.gap_finding = no_finding;
      check_clipped_text(state);
      state.number_line = rs.line_count;
      state.number_column = first_nonblank_column(state);
      if (!state.number_unreadable)
        remember_number(state, rs.number_read, rs.line_count, column_after_equals(state));
      break;
    case line_kind::end_of_input:
      check_clipped_text(state);
      check_last_record(state);
      break;
    case line_kind::continuation:
      check_continuation_line(state);
      [[fallthrough]];
    case line_kind::text:
      if (!state.line_refused) check_end_marker(state, kind);
      break;
    case line_kind::none:
      break;
  }
}

/// Line order, then column, findings at one place in the order found; one
/// defect found twice at one place is shown once.
void order_findings(std::vector<finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const finding& a, const finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  findings.erase(std::unique(findings.begin(), findings.end(),
                             [](const finding& a, const finding& b) {
                               return a.line == b.line && a.column == b.column && a.code == b.code;
                             }),
                 findings.end());
}

/// The -W options, the last one for a name winning: a warning turned off
/// leaves the report; one fails the check under --werror or -Werror=NAME
/// (which turns it on again), unless -Wno-error=NAME. Whether any fails.
bool apply_warning_options(const check_options& options, std::vector<finding>& findings) {
  bool any_fails = false;
  std::erase_if(findings, [&](const finding& f) {
    if (f.level != severity::warning) return false;
    bool reported = true;
    bool fails = options.warnings_are_errors;
    for (const warning_option& w : options.warnings) {
      if (w.name != f.code) continue;
      switch (w.action) {
        case warning_action::report:
          reported = true;
          break;
        case warning_action::ignore:
          reported = false;
          break;
        case warning_action::fail:
          reported = true;
          fails = true;
          break;
        case warning_action::not_fail:
          fails = false;
          break;
      }
    }
    any_fails = any_fails || (reported && fails);
    return !reported;
  });
  return any_fails;
}

/// Writes the findings in the format asked for; whether they fail the check.
bool write_findings(const check_options& options, std::span<const std::string> lines,
                    std::vector<finding>& findings, const translation_count* count) {
  const bool warnings_fail = apply_warning_options(options, findings);
  long long errors = 0;
  for (const finding& f : findings) errors += f.level == severity::error ? 1 : 0;
  const findings_source source{options.shown, lines};
  switch (options.format) {
    case diagnostics_format::text: {
      const std::string out = text_findings(source, findings, options.colour);
      std::fwrite(out.data(), 1, out.size(), stderr);
      break;
    }
    case diagnostics_format::json: {
      const std::string out = json_findings(source, findings, count);
      std::fwrite(out.data(), 1, out.size(), stdout);
      break;
    }
    case diagnostics_format::sarif: {
      const std::string out = sarif_findings(source, findings, options.version, count);
      std::fwrite(out.data(), 1, out.size(), stdout);
      break;
    }
  }
  return errors > 0 || warnings_fail;
}

/// One catalogue pass with the observer installed.
void check_pass(check_state& state, pass_mode mode) {
  const pass_observer observer = observer_of(state);
  compile_pass pass(&observer);
  state.pass = &pass;
  for (;;) {
    if (!read_check_line(state)) continue;
    const line_kind kind = progress(state).kind;
    // Blank, a finish that stores nothing leaves the decoded text so.
    if (kind == line_kind::number || kind == line_kind::end_of_input)
      work(state).decoded_text.fill(' ');
    pass.handle_line(mode);
    check_handled_line(state, kind);
    if (kind == line_kind::end_of_input) break;
  }
  state.pass = nullptr;
}

/// A text that cannot be decoded swallows the messages after it, and the
/// compile judges them as part of it. The lines are read once more as if
/// every such text had ended before the next number line; what that finds
/// beyond the compile's own findings is added, each with a note at the text
/// whose end uncovers it.
void read_on_past_undecodable_texts(check_state& state) {
  std::vector<finding> exact = std::move(state.findings);
  check_state again{};
  again.lines = std::move(state.lines);
  again.lines_read = state.lines_read;
  again.replaying = true;
  state = std::move(again);
  check_pass(state, pass_mode::recover);
  if (state.undecodable.empty()) {  // never so: the first pass's texts come again
    state.findings = std::move(exact);
    return;
  }
  order_findings(state.findings);
  order_findings(exact);
  auto& opened = state.undecodable;
  std::stable_sort(opened.begin(), opened.end(),
                   [](const auto& a, const auto& b) { return a.line < b.line; });
  const auto before = [](const finding& a, const finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  };
  const std::size_t exact_count = exact.size();
  for (finding& f : state.findings) {
    const auto first = exact.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(exact_count);
    const auto [from, to] = std::equal_range(first, last, f, before);
    if (std::any_of(from, to, [&](const finding& e) { return e.code == f.code; })) continue;
    // The latest text opened on a line above it uncovers it.
    const auto after = std::partition_point(opened.begin(), opened.end(),
                                            [&](const auto& u) { return u.line < f.line; });
    const auto& by = after == opened.begin() ? opened.front() : *(after - 1);
    f.notes.push_back(
        {by.line, by.column, "found once line " + number_text(by.line) + " ends its text"});
    exact.push_back(std::move(f));
  }
  state.findings = std::move(exact);
}

/// Positions 4 to stored_length of the record the pass finished.
std::string stored_text(const compile_pass& pass) {
  const auto position = [&](int p) {
    const std::uint32_t word = pass.work.record_words[static_cast<std::size_t>((p - 1) / 4)];
    return static_cast<char>((word >> (24 - 8 * ((p - 1) % 4))) & 0xffU);
  };
  const int length = static_cast<unsigned char>(position(3));
  std::string text;
  for (int p = 4; p <= length && p <= record_data_bytes; ++p) text.push_back(position(p));
  return text;
}

/// Keeps the first text of each number.
auto collect_into(stored_messages& messages) {
  return [&messages](const compile_pass& pass, std::int32_t line) {
    messages.try_emplace(pass.progress.current_number, stored_message{line, stored_text(pass)});
  };
}

/// Reads the base as a check does; its own defects are its check's business.
stored_messages read_base(const check_options& options) {
  stored_messages messages;
  OPENTEXT(unit_catalogue, options.base, text_source::existing, io_mode::stopping, options.names);
  const std::function<void(const compile_pass&, std::int32_t)> collect = collect_into(messages);
  check_state state;
  state.message_written = &collect;
  check_pass(state, pass_mode::check);
  return messages;
}

}  // namespace

int check_catalogue(const check_options& options) {
  const bool translating = !options.base.empty();
  const stored_messages base = translating ? read_base(options) : stored_messages{};
  check_state state;
  OPENTEXT(unit_catalogue, options.catalogue, options.catalogue_source, io_mode::stopping,
           options.names);
  stored_messages translation;
  const auto collect = collect_into(translation);
  // A translation's messages are kept for the comparison, and the caller
  // is told of them as well.
  const std::function<void(const compile_pass&, std::int32_t)> told = [&](const compile_pass& pass,
                                                                          std::int32_t line) {
    collect(pass, line);
    if (options.message_written) options.message_written(pass, line);
  };
  state.message_written = translating ? &told : &options.message_written;
  check_pass(state, pass_mode::check);
  // The second pass tells the caller of nothing: its messages are not the compile's.
  state.message_written = nullptr;
  if (!state.undecodable.empty()) read_on_past_undecodable_texts(state);
  if (translating) {
    // A translation's gaps are left empty, not filled with copies of message
    // 1: what the gap findings say of the copies does not hold for it, and
    // the numbers it lacks are reported against the base instead.
    std::erase_if(state.findings, [](const finding& f) {
      return f.code == "number-gap" || f.code == "gap-without-message-1";
    });
  }
  // The compile of a translation reports its own diagnostics; before it,
  // only the comparison is told.
  if (options.translation_only) state.findings.clear();
  const long long translated =
      translating ? compare_with_base(base, translation, options.base, state.findings) : 0;

  order_findings(state.findings);
  errno = 0;
  // How much of the base reads in the translation's language.
  const translation_count count{options.base, translated, static_cast<long long>(base.size())};
  const bool failed =
      write_findings(options, state.lines, state.findings, translating ? &count : nullptr);
  if (translating && options.format == diagnostics_format::text) {
    const long long total = count.messages;
    std::string line = std::string(options.shown) + ": " + number_text(translated) + " of " +
                       number_text(total) + " messages of " + std::string(options.base) +
                       " translated";
    if (total > 0) line += " (" + number_text(translated * 100 / total) + "%)";
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  const bool output_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int output_error = errno != 0 ? errno : EIO;
  std::fflush(stderr);
  if (output_failed) {
    recio_detail::write_error("standard output", std::strerror(output_error));
    return exit_io_failure;
  }
  return failed ? exit_error_stop : exit_normal;
}

}  // namespace catforge