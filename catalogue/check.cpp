// The check: the catalogue pass of the compile, with nothing written, every
// defect reported at the line and column where it lies, and warnings where
// the compile changes a text without a word.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>

#include "catalogue/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

enum class severity { error, warning };

// ---------------------------------------------------------------------------
// One report line: FILE:LINE:COL: error: TEXT [catforge-CODE]

struct report_line {
  std::array<char, 640> text{};
  std::size_t size = 0;

  report_line& operator<<(std::string_view s) {
    const std::size_t n = std::min(s.size(), text.size() - size);
    std::copy_n(s.begin(), n, text.begin() + static_cast<std::ptrdiff_t>(size));
    size += n;
    return *this;
  }
  report_line& operator<<(long long v) {
    std::array<char, 24> digits{};
    const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), v);
    return *this << std::string_view(digits.data(),
                                     static_cast<std::size_t>(r.ptr - digits.data()));
  }
};

/// Where the check stands: its options, its counts, and where the pieces of
/// the text under construction came from.
struct check_state {
  std::string_view shown;
  long long errors = 0;
  long long warnings = 0;

  struct piece {
    std::int32_t offset;  // position in `is`, from 0
    std::int32_t length;
    std::int32_t line;
    int column;          // raw column of the piece's first character
    int first_nonblank;  // raw column of its first character other than a blank or tab
  };
  // Offsets rise strictly, so `is` can never hold more pieces than codes.
  std::array<piece, code_capacity> pieces{};
  int piece_count = 0;

  std::int32_t number_line = 0;  // the latest number line and the column of its keyword
  int number_column = 1;
  bool line_refused = false;   // the current line's piece was not appended
  bool decode_failed = false;  // the current finish failed to decode
};

check_state state;

void report(severity level, std::int32_t line, int column, std::string_view text,
            std::string_view code) {
  report_line out;
  out << state.shown << ":" << static_cast<long long>(line) << ":" << static_cast<long long>(column)
      << ": " << (level == severity::error ? "error: " : "warning: ") << text << " [catforge-"
      << code << "]\n";
  std::fwrite(out.text.data(), 1, out.size, stderr);
  ++(level == severity::error ? state.errors : state.warnings);
}

/// Column (from 1) of the first character of the current line other than a
/// blank or a tab; 1 when there is none.
int first_nonblank_column(int from = 1) {
  for (int col = from; col <= line_width; ++col) {
    const char c = work.line_text[static_cast<std::size_t>(col - 1)];
    if (c != ' ' && c != '\t') return col;
  }
  return 1;
}

int column_after_equals() {
  for (int col = 1; col <= line_width; ++col)
    if (work.line_text[static_cast<std::size_t>(col - 1)] == '=')
      return col < line_width ? first_nonblank_column(col + 1) : col;
  return 1;
}

struct place {
  std::int32_t line;
  int column;
};

/// Where position p (from 0) of `is` came from.
place origin_of(std::int32_t p) {
  if (state.piece_count == 0) return {run_state.line_count, 1};
  int i = state.piece_count - 1;
  while (i > 0 && state.pieces[static_cast<std::size_t>(i)].offset > p) --i;
  const auto& pc = state.pieces[static_cast<std::size_t>(i)];
  const std::int32_t within = std::clamp(p - pc.offset, 0, std::max(pc.length - 1, 0));
  return {pc.line, pc.column + within};
}

/// The start of the message text under construction.
place text_start() {
  if (state.piece_count == 0) return {run_state.line_count, first_nonblank_column()};
  return {state.pieces[0].line, state.pieces[0].first_nonblank};
}

std::span<const unsigned char> held_text() {
  return std::span<const unsigned char>(work.is).first(
      static_cast<std::size_t>(run_state.is_length));
}

/// The apostrophe that opened the quote left open at the end of the text.
place open_quote() {
  std::int32_t opened = 0;
  bool open = false;
  const auto held = held_text();
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i] != '\'') continue;
    open = !open;
    if (open) opened = static_cast<std::int32_t>(i);
  }
  return origin_of(opened);
}

/// The delimiter that opens the text to decode.
place opening_delimiter() {
  const auto held = held_text();
  for (std::size_t i = 0; i < held.size(); ++i)
    if (held[i] != ' ' && held[i] != '\t') return origin_of(static_cast<std::int32_t>(i));
  return text_start();
}

void on_diagnostic(diagnostic which, std::span<const std::int32_t> values) {
  const std::int32_t here = run_state.line_count;
  report_line text;
  switch (which) {
    case diagnostic::number_without_text:
      report(severity::error, state.number_line, state.number_column,
             "message number without a 'message=' line; it gets no record", "number-without-text");
      return;
    case diagnostic::unreadable_number:
      report(severity::error, here, column_after_equals(),
             "the message number cannot be read: the line is passed over, and the next text "
             "joins the message above",
             "unreadable-number");
      return;
    case diagnostic::number_out_of_order: {
      const long long previous = run_state.current_number;
      const long long number = run_state.number_read;
      if (number > previous + 1) {
        text << "numbering jumps from " << previous << " to " << number << ": ";
        if (number == previous + 2)
          text << "number " << previous + 1 << " is";
        else
          text << "numbers " << previous + 1 << " to " << number - 1 << " are";
        text << " missing";
        report(severity::warning, here, column_after_equals(),
               std::string_view(text.text.data(), text.size), "number-gap");
      } else {
        text << "message number " << number << " does not rise above the previous number, "
             << previous << "; its record is written again";
        report(severity::error, here, column_after_equals(),
               std::string_view(text.text.data(), text.size), "number-order");
      }
      return;
    }
    case diagnostic::unbalanced_apostrophes: {
      const place p = open_quote();
      text << "the text holds an odd number of apostrophes (" << values[1]
           << "); the last unpaired one is here";
      report(severity::error, p.line, p.column, std::string_view(text.text.data(), text.size),
             "unbalanced-quote");
      return;
    }
    case diagnostic::too_many_characters: {
      const place p = origin_of(raw_text_limit);
      text << "the raw text reaches " << values[0] << " characters; from here on, past "
           << raw_text_limit << ", they are dropped";
      report(severity::error, p.line, p.column, std::string_view(text.text.data(), text.size),
             "raw-text-too-long");
      return;
    }
    case diagnostic::undecodable_text: {
      state.decode_failed = true;
      const place p = opening_delimiter();
      report(severity::error, p.line, p.column,
             "the text opened here has no closing quote: nothing is stored, and the next "
             "message's text joins it",
             "undecodable-text");
      return;
    }
    case diagnostic::message_too_long: {
      const place p = text_start();
      report(severity::error, p.line, p.column,
             "the text has more than 253 characters; only the first 253 are stored and 252 "
             "read back",
             "message-too-long");
      return;
    }
    case diagnostic::too_many_drop_ins: {
      const place p = text_start();
      text << "the text has " << values[0] << " integer and " << values[1]
           << " real drop-in keys; at most 9 of each get a value";
      report(severity::error, p.line, p.column, std::string_view(text.text.data(), text.size),
             "too-many-drop-ins");
      return;
    }
    case diagnostic::text_line_overflow:
    case diagnostic::continuation_overflow:
      state.line_refused = true;
      text << "the line does not fit in the " << code_capacity
           << "-character text buffer of the message; it is left out";
      report(severity::error, here, first_nonblank_column(),
             std::string_view(text.text.data(), text.size), "buffer-overflow");
      return;
    case diagnostic::text_line_out_of_place:
      report(severity::error, here, first_nonblank_column(),
             "'message=' line without a 'message_number=' line before it", "text-without-number");
      return;
    case diagnostic::continuation_out_of_place:
      report(severity::error, here, first_nonblank_column(),
             "continuation line directly after a 'message_number=' line",
             "continuation-without-text");
      return;
  }
}

void on_piece(std::int32_t offset, std::int32_t length, int first_column) {
  // A piece appended at `offset` replaces whatever lay there before.
  while (state.piece_count > 0 &&
         state.pieces[static_cast<std::size_t>(state.piece_count - 1)].offset >= offset)
    --state.piece_count;
  int nonblank = first_column;
  for (int col = first_column; col < first_column + length; ++col) {
    const char c = work.line_text[static_cast<std::size_t>(col - 1)];
    if (c != ' ' && c != '\t') {
      nonblank = col;
      break;
    }
  }
  state.pieces[static_cast<std::size_t>(state.piece_count++)] = {
      offset, length, run_state.line_count, first_column, nonblank};
}

constexpr pass_observer observer{on_diagnostic, on_piece};

// ---------------------------------------------------------------------------
// Warnings about single lines

char column_char(int col) { return work.line_text[static_cast<std::size_t>(col - 1)]; }

constexpr std::array<std::string_view, 7> comment_starts{"!", "#", ";", "*", "//", "/*", "--"};

/// A line the compile takes for a continuation line: it should begin with
/// the apostrophe of its piece.
void check_continuation_line() {
  const std::int32_t here = run_state.line_count;
  int first = 0;
  for (int col = 1; col <= line_width && first == 0; ++col)
    if (column_char(col) != ' ' && column_char(col) != '\t') first = col;
  if (first == 0) {
    report(severity::warning, here, 1,
           "a line of tabs is not blank: its tabs join the message text above", "unknown-line");
    return;
  }
  if (column_char(first) == '\'') return;
  const std::string_view rest(work.line_text.data() + first - 1,
                              static_cast<std::size_t>(line_width - first + 1));
  for (const std::string_view start : comment_starts) {
    if (rest.starts_with(start)) {
      report(severity::warning, here, first,
             "the catalogue has no comments: this line joins the message text above", "comment");
      return;
    }
  }
  report_line text;
  const std::size_t equals = rest.find('=');
  const std::size_t quote = rest.find('\'');
  if (equals != std::string_view::npos && (quote == std::string_view::npos || equals < quote)) {
    text << "'";
    for (const char c : rest.substr(0, std::min<std::size_t>(equals, 40)))
      if (c != ' ') text << std::string_view(&c, 1);
    text << "=' is not a keyword: the line joins the message text above";
  } else {
    text << "the line is neither a number, text nor continuation line: it joins the message "
            "text above";
  }
  report(severity::warning, here, first, std::string_view(text.text.data(), text.size),
         "unknown-line");
}

/// The end marker is found as a subsequence: characters between its four
/// that are not blanks mean that text was taken for it and is dropped.
void check_end_marker(line_kind kind) {
  const std::int32_t here = run_state.line_count;
  int lowest = 1;
  if (kind == line_kind::text) {
    for (int col = 1; col <= line_width; ++col) {
      if (column_char(col) == '=') {
        lowest = col + 1;
        break;
      }
    }
  }
  const int e = end_scan(lowest);
  if (e == line_width) return;  // no marker: the piece runs to the end of the line
  // The four columns the scan matched, from the right.
  std::array<int, 4> matched{};
  int col = line_width;
  for (int k = 3; k >= 0; --k) {
    while (column_char(col) != end_marker[static_cast<std::size_t>(k)]) --col;
    matched[static_cast<std::size_t>(k)] = col--;
  }
  bool stray = false;
  bool stray_outside_quote = false;  // past the slashes, or an apostrophe among the stray
  for (int c = matched[0]; c <= line_width; ++c) {
    if (column_char(c) == ' ' || std::find(matched.begin(), matched.end(), c) != matched.end())
      continue;
    stray = true;
    if (c > matched[1] || column_char(c) == '\'') stray_outside_quote = true;
  }
  if (!stray) return;
  bool quote_before = false;
  for (int c = lowest; c <= e; ++c) quote_before = quote_before || column_char(c) == '\'';
  report_line text;
  if (!stray_outside_quote && !quote_before) {
    text << "the piece opened here has no closing quote before '//&: the end marker takes its "
            "opening quote, and its text is dropped";
    report(severity::warning, here, matched[0], std::string_view(text.text.data(), text.size),
           "open-quote");
    return;
  }
  text << "the characters ' / / & at columns " << static_cast<long long>(matched[0]) << ", "
       << static_cast<long long>(matched[1]) << ", " << static_cast<long long>(matched[2])
       << " and " << static_cast<long long>(matched[3])
       << " are taken for the end marker '//&; the text from column "
       << static_cast<long long>(matched[0]) << " on is dropped";
  report(severity::warning, here, matched[0], std::string_view(text.text.data(), text.size),
         "end-marker-in-text");
}

/// After a finish: a text of 253 characters loses its last one, silently.
void check_clipped_text() {
  if (state.decode_failed) return;
  const std::string_view decoded(work.decoded_text.data(), work.decoded_text.size());
  const std::size_t last = decoded.find_last_not_of(' ');
  if (last == std::string_view::npos || last + 1 != max_stored_length - 2) return;
  const place p = text_start();
  report(severity::warning, p.line, p.column,
         "the text has 253 characters: the stored length is clipped to 255 and its last "
         "character is not read back",
         "clipped-text");
}

void check_unterminated_tail() {
  const std::string_view tail = unterminated_line(unit_catalogue);
  // A lone Ctrl-Z is an old end-of-file mark, and blanks would change nothing.
  if (tail.find_first_not_of(" \r\x1a") == std::string_view::npos) return;
  report(severity::warning, run_state.line_count + 1, 1,
         "the last line has no line end, so it is not read", "unterminated-line");
}

}  // namespace

int check_catalogue(const check_options& options) {
  state = check_state{};
  state.shown = options.shown;
  OPENTEXT(unit_catalogue, options.catalogue, options.catalogue_source, io_mode::stopping,
           options.names);
  reset_run();
  active_observer = &observer;

  auto& rs = run_state;
  auto& w = work;
  for (;;) {
    state.line_refused = false;
    state.decode_failed = false;
    if (READLINE(unit_catalogue, w.line_text) != io_ok) {
      rs.previous_kind = rs.kind;
      rs.kind = line_kind::end_of_input;
      rs.current_number = rs.number_read;
      check_unterminated_tail();
      CLOSEU(unit_catalogue);
    } else {
      if (rs.line_count < std::numeric_limits<std::int32_t>::max()) ++rs.line_count;
      if (std::all_of(w.line_text.begin(), w.line_text.end(), [](char c) { return c == ' '; }))
        continue;
      rs.previous_kind = rs.kind;
      rs.kind = SCANLINE();
    }
    const line_kind kind = rs.kind;
    // Blank, a finish that stores nothing leaves the decoded text so.
    if (kind == line_kind::number || kind == line_kind::end_of_input) w.decoded_text.fill(' ');
    handle_line(pass_mode::check);
    switch (kind) {
      case line_kind::number:
        check_clipped_text();
        state.number_line = rs.line_count;
        state.number_column = first_nonblank_column();
        break;
      case line_kind::end_of_input:
        check_clipped_text();
        break;
      case line_kind::continuation:
        check_continuation_line();
        [[fallthrough]];
      case line_kind::text:
        if (!state.line_refused) check_end_marker(kind);
        break;
      case line_kind::none:
        break;
    }
    if (kind == line_kind::end_of_input) break;
  }
  active_observer = nullptr;
  std::fflush(stderr);
  const bool failed = state.errors > 0 || (options.warnings_are_errors && state.warnings > 0);
  return failed ? exit_error_stop : exit_normal;
}

}  // namespace catforge
