// The check: the catalogue pass of the compile, with nothing written, every
// defect reported at the line and column where it lies, and warnings where
// the compile changes or drops text without a word. The findings are
// gathered, put in line order and printed at the end, the way compilers
// print them: the source line and a caret under each, notes where another
// place matters, and a closing count; or as JSON or SARIF for tools.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/internal.h"
#include "catalogue/shown.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

enum class severity { error, warning, note };

/// Lines are read this wide, so that what lies past column 132 can be shown.
constexpr std::size_t wide_width = 1024;
constexpr int tab_stop = 8;

struct located_note {
  std::int32_t line;
  int column;
  std::string text;
};

struct finding {
  severity level;
  std::int32_t line;
  int column;
  std::string text;
  std::string_view code;
  std::vector<located_note> notes;
};

std::string number_text(long long v) {
  std::array<char, 24> digits{};
  const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), v);
  return {digits.data(), static_cast<std::size_t>(r.ptr - digits.data())};
}

constexpr std::size_t no_finding = std::numeric_limits<std::size_t>::max();

/// Where the check stands: its findings, the lines read, and where the
/// pieces of the text under construction came from.
struct check_state {
  std::vector<finding> findings;
  std::vector<std::string> lines;  // every line read, as wide as read, trailing blanks cut

  struct piece {
    std::int32_t offset;  // position in `is`, from 0
    std::int32_t length;
    std::int32_t line;
    int column;          // raw column of the piece's first character
    int first_nonblank;  // raw column of its first character other than a blank or tab
    int lost_quote;      // column past 132 of an apostrophe cut off this piece's line, or 0
  };
  // Offsets rise strictly, so `is` can never hold more pieces than codes.
  std::array<piece, code_capacity> pieces{};
  int piece_count = 0;

  std::int32_t number_line = 0;  // the latest number line and the column of its keyword
  int number_column = 1;
  bool line_refused = false;      // the current line's piece was not appended
  bool decode_failed = false;     // the current finish failed to decode
  std::size_t finish_first = 0;   // index of the first finding of the current finish
  std::size_t message_first = 0;  // of the first finding since the text's first piece came

  // Number lines read: the number, its line and its column, in the order of
  // the numbers (they nearly always rise, so this is nearly always an append).
  struct number_place {
    std::int32_t number;
    std::int32_t line;
    int column;
  };
  std::vector<number_place> numbers;
  std::int64_t highest_written = 0;  // the highest record written this far (the header comes last)
  std::int32_t first_message_number = -1;
  bool number_unreadable = false;  // the current number line's number could not be read

  // The message whose text record 2 holds, which the copies after a later
  // gap take: its number and where its text starts.
  bool record_2_known = false;
  std::int32_t record_2_number = 0;
  std::int32_t record_2_line = 0;
  int record_2_column = 0;
  std::size_t gap_finding = no_finding;  // the gap warning of the current number line

  // Where each text that cannot be decoded opens, in line order.
  struct opened_text {
    std::int32_t line;
    int column;
  };
  std::vector<opened_text> undecodable;
  // A pass that recovers reads the lines of the first one again.
  bool replaying = false;
  std::size_t replay_next = 0;
  std::size_t lines_read = 0;  // catalogue lines in `lines`, before what follows the end

  std::array<char, wide_width> wide{};  // the current line as read
};

check_state state;

/// Of check_options: told of each message the compile would write.
void (*message_hook)(std::int32_t source_line) = nullptr;

std::size_t report(severity level, std::int32_t line, int column, std::string text,
                   std::string_view code) {
  state.findings.push_back({level, line, column, std::move(text), code, {}});
  return state.findings.size() - 1;
}

void add_note(std::size_t at, std::int32_t line, int column, std::string text) {
  state.findings[at].notes.push_back({line, column, std::move(text)});
}

char column_char(int col) { return work.line_text[static_cast<std::size_t>(col - 1)]; }

/// Column (from 1) of the first character of the current line other than a
/// blank or a tab; 1 when there is none.
int first_nonblank_column(int from = 1) {
  for (int col = from; col <= line_width; ++col) {
    const char c = column_char(col);
    if (c != ' ' && c != '\t') return col;
  }
  return 1;
}

int column_after_equals() {
  for (int col = 1; col <= line_width; ++col)
    if (column_char(col) == '=') return col < line_width ? first_nonblank_column(col + 1) : col;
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

/// A finding about the quotes of the message gets a note for each line of
/// it that lost an apostrophe past column 132.
void note_lost_quotes(std::size_t at) {
  std::int32_t noted = 0;
  for (int i = 0; i < state.piece_count; ++i) {
    const auto& pc = state.pieces[static_cast<std::size_t>(i)];
    if (pc.lost_quote == 0 || pc.line == noted) continue;
    noted = pc.line;
    add_note(at, pc.line, pc.lost_quote,
             "this apostrophe lies past column 132 and never reaches the message");
  }
}

/// Where message `number` was first given, or nullptr.
const check_state::number_place* number_defined(std::int32_t number) {
  const auto it = std::lower_bound(
      state.numbers.begin(), state.numbers.end(), number,
      [](const check_state::number_place& p, std::int32_t n) { return p.number < n; });
  return it != state.numbers.end() && it->number == number ? &*it : nullptr;
}

void remember_number(std::int32_t number, std::int32_t line, int column) {
  const auto it = std::lower_bound(
      state.numbers.begin(), state.numbers.end(), number,
      [](const check_state::number_place& p, std::int32_t n) { return p.number < n; });
  if (it != state.numbers.end() && it->number == number) return;  // the first place stays
  state.numbers.insert(it, {number, line, column});
}

/// A number above the previous one + 1: the numbers between are missing.
void report_number_gap(long long previous, long long number) {
  std::string text =
      "numbering jumps from " + number_text(previous) + " to " + number_text(number) + ": ";
  if (number == previous + 2)
    text += "number " + number_text(previous + 1) + " is";
  else
    text += "numbers " + number_text(previous + 1) + " to " + number_text(number - 1) + " are";
  text += " missing";
  state.gap_finding = report(severity::warning, run_state.line_count, column_after_equals(),
                             std::move(text), "number-gap");
}

/// Once the message before a gap is finished, the gap warning says what a
/// lookup of the skipped numbers gives: nothing (`source` none), a copy of
/// record 2 that no message of the catalogue has filled (`hole`), or the
/// text of message `number`, which starts at `where`.
enum class gap_source { none, hole, message };
void explain_number_gap(gap_source source, std::int32_t number, std::int32_t line, int column) {
  const std::size_t at = state.gap_finding;
  state.gap_finding = no_finding;
  if (at == no_finding || state.findings[at].code != "number-gap") return;
  finding& f = state.findings[at];
  const bool one = f.text.ends_with(" is missing");
  switch (source) {
    case gap_source::none:
      f.text += one ? " and gets no record" : " and get no record";
      return;
    case gap_source::hole:
      f.text += one ? " and holds a copy" : " and hold copies";
      f.text += " of record 2, which no message of the catalogue fills";
      return;
    case gap_source::message:
      f.text += " and will read as the text of message " + number_text(number);
      add_note(at, line, column,
               number == 0 ? std::string("this text, before the first number line, is message 0")
                           : "the text of message " + number_text(number) + " is here");
      return;
  }
}

/// A number that does not rise, with a note where it or the previous one was given.
void report_number_order(long long previous, long long number) {
  std::string text = "message number " + number_text(number) +
                     " does not rise above the previous number, " + number_text(previous) +
                     "; its record is written again";
  const std::size_t at = report(severity::error, run_state.line_count, column_after_equals(),
                                std::move(text), "number-order");
  if (const auto* first = number_defined(run_state.number_read)) {
    add_note(at, first->line, first->column,
             "message " + number_text(number) + " was first defined here");
  } else if (const auto* before = number_defined(run_state.current_number)) {
    add_note(at, before->line, before->column,
             "the previous number, " + number_text(previous) + ", is here");
  }
}

void report_number_out_of_order() {
  const long long previous = run_state.current_number;
  const long long number = run_state.number_read;
  if (number > previous + 1) {
    report_number_gap(previous, number);
  } else {
    report_number_order(previous, number);
  }
}

void report_unbalanced_apostrophes(std::int32_t count) {
  const place p = open_quote();
  const std::size_t at = report(severity::error, p.line, p.column,
                                "the text holds an odd number of apostrophes (" +
                                    number_text(count) + "); the last unpaired one is here",
                                "unbalanced-quote");
  note_lost_quotes(at);
}

void report_too_many_characters(std::int32_t count) {
  const place p = origin_of(raw_text_limit);
  report(severity::error, p.line, p.column,
         "the raw text reaches " + number_text(count) + " characters; from here on, past " +
             number_text(raw_text_limit) + ", they are dropped",
         "raw-text-too-long");
}

void report_undecodable_text() {
  state.decode_failed = true;
  const place p = opening_delimiter();
  state.undecodable.push_back({p.line, p.column});
  // The unbalanced apostrophe of this finish, found at the same place, is
  // the same defect: the quote that never closes.
  for (std::size_t i = state.findings.size(); i-- > state.finish_first;) {
    const finding& f = state.findings[i];
    if (f.code == "unbalanced-quote" && f.line == p.line && f.column == p.column) {
      state.findings.erase(state.findings.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  const std::size_t at =
      report(severity::error, p.line, p.column,
             "the text opened here has no closing quote: nothing is stored, and the next "
             "message's text joins it",
             "undecodable-text");
  note_lost_quotes(at);
}

void report_message_too_long() {
  const place p = text_start();
  report(severity::error, p.line, p.column,
         "the text has more than 253 characters; only the first 253 are stored and 252 "
         "read back",
         "message-too-long");
}

void report_too_many_drop_ins(std::int32_t int_keys, std::int32_t float_keys) {
  const place p = text_start();
  report(severity::error, p.line, p.column,
         "the text has " + number_text(int_keys) + " integer and " + number_text(float_keys) +
             " real drop-in keys; at most 9 of each get a value",
         "too-many-drop-ins");
}

/// A finding at the first non-blank column of the current line.
void report_at_line(std::string text, std::string_view code) {
  report(severity::error, run_state.line_count, first_nonblank_column(), std::move(text), code);
}

void on_diagnostic(diagnostic which, std::span<const std::int32_t> values) {
  switch (which) {
    case diagnostic::number_without_text:
      report(severity::error, state.number_line, state.number_column,
             "message number without a 'message=' line; it gets no record", "number-without-text");
      return;
    case diagnostic::unreadable_number:
      state.number_unreadable = true;
      report(severity::error, run_state.line_count, column_after_equals(),
             "the message number cannot be read: the line is passed over, and the next text "
             "joins the message above",
             "unreadable-number");
      return;
    case diagnostic::number_out_of_order:
      report_number_out_of_order();
      return;
    case diagnostic::unbalanced_apostrophes:
      report_unbalanced_apostrophes(values[1]);
      return;
    case diagnostic::too_many_characters:
      report_too_many_characters(values[0]);
      return;
    case diagnostic::undecodable_text:
      report_undecodable_text();
      return;
    case diagnostic::message_too_long:
      report_message_too_long();
      return;
    case diagnostic::too_many_drop_ins:
      report_too_many_drop_ins(values[0], values[1]);
      return;
    case diagnostic::text_line_overflow:
    case diagnostic::continuation_overflow:
      state.line_refused = true;
      report_at_line("the line does not fit in the " + number_text(code_capacity) +
                         "-character text buffer of the message; it is left out",
                     "buffer-overflow");
      return;
    case diagnostic::text_line_out_of_place:
      report_at_line("'message=' line without a 'message_number=' line before it",
                     "text-without-number");
      return;
    case diagnostic::continuation_out_of_place:
      report_at_line("continuation line directly after a 'message_number=' line",
                     "continuation-without-text");
      return;
  }
}

/// Column past 132 of the first apostrophe that the current line lost, or 0.
int lost_quote_column() {
  for (std::size_t i = line_width; i < wide_width; ++i)
    if (state.wide[i] == '\'') return static_cast<int>(i) + 1;
  return 0;
}

void on_piece(std::int32_t offset, std::int32_t length, int first_column) {
  // A piece appended at `offset` replaces whatever lay there before.
  while (state.piece_count > 0 &&
         state.pieces[static_cast<std::size_t>(state.piece_count - 1)].offset >= offset)
    --state.piece_count;
  int nonblank = first_column;
  for (int col = first_column; col < first_column + length; ++col) {
    const char c = column_char(col);
    if (c != ' ' && c != '\t') {
      nonblank = col;
      break;
    }
  }
  // Findings made before the text's first piece came never name its lines.
  if (state.piece_count == 0) state.message_first = state.findings.size();
  // A piece that runs to the last column was cut there if the line goes on.
  const int lost = first_column + length - 1 == line_width ? lost_quote_column() : 0;
  state.pieces[static_cast<std::size_t>(state.piece_count++)] = {
      offset, length, run_state.line_count, first_column, nonblank, lost};
}

// ---------------------------------------------------------------------------
// What the compile stores of a finished text, and what it leaves out

bool ends_unquoted(unsigned char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0';
}
constexpr std::string_view key_letters = "ACDIKLRSZacdiklrsz";
// Keys to the processor that none of its setters gives a value.
constexpr std::string_view unset_letters = "ACKSZacksz";
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

/// A '%' in the stored text that looks like a drop-in key but is none; the
/// processor prints it as written.
void check_key_at(std::string_view value, std::size_t i, place where) {
  std::string_view shown;
  std::string_view why;
  if (i + 1 < value.size() && value[i + 1] == '(') {
    const std::size_t letter = i + 2;
    if (letter >= value.size() || !is_letter(static_cast<unsigned char>(value[letter]))) return;
    std::size_t end = letter + 1;
    bool digits = false;
    while (end < value.size() && (is_letter(static_cast<unsigned char>(value[end])) ||
                                  is_digit(static_cast<unsigned char>(value[end])))) {
      digits = digits || is_digit(static_cast<unsigned char>(value[end]));
      ++end;
    }
    const bool closed = end < value.size() && value[end] == ')';
    // "%(word)" is ordinary text; only a letter with digits, or a letter alone
    // in parentheses, was meant as a key.
    if (!digits && !(closed && end == letter + 1)) return;
    const bool valid = closed && end == letter + 2 &&
                       key_letters.find(value[letter]) != std::string_view::npos &&
                       value[letter + 1] >= '1' && value[letter + 1] <= '9';
    if (valid) {
      if (unset_letters.find(value[letter]) != std::string_view::npos)
        report(severity::warning, where.line, where.column,
               "'" + std::string(value.substr(i, 5)) +
                   "' is a drop-in key that no setter fills, so it always prints as written: "
                   "E1PRMI, E1PRMR, E1PRMD and E1PRML fill the letters I, R, D and L",
               "unset-key");
      return;
    }
    shown = value.substr(i, end + (closed ? 1 : 0) - i);
    if (!closed)
      why = "its closing parenthesis is missing";
    else if (key_letters.find(value[letter]) == std::string_view::npos)
      why = "its letter is none of A, C, D, I, K, L, R, S and Z";
    else
      why = "a key has one digit from 1 to 9 after its letter";
  } else {
    if (i + 2 >= value.size() || key_letters.find(value[i + 1]) == std::string_view::npos ||
        !is_digit(static_cast<unsigned char>(value[i + 2])))
      return;
    shown = value.substr(i, 3);
    why = "a key is written in parentheses, as %(I1)";
  }
  report(severity::warning, where.line, where.column,
         "'" + std::string(shown) +
             "' is not a drop-in key and is printed as written: " + std::string(why),
         "not-a-key");
}

/// What follows the value is ignored. Where a finding already stands for it
/// (an odd count of apostrophes, a line that joins the text above), a note
/// on that finding says so; otherwise a warning.
void report_ignored_rest(place rest, place close, bool quoted) {
  for (std::size_t i = state.findings.size(); i-- > state.message_first;) {
    const finding& f = state.findings[i];
    const bool same_finish = i >= state.finish_first && f.code == "unbalanced-quote";
    const bool joined_line =
        f.line == rest.line &&
        (f.code == "comment" || f.code == "unknown-line" || f.code == "text-without-number" ||
         f.code == "continuation-without-text");
    const bool passed_over =
        f.code == "unreadable-number" && f.line > close.line && f.line < rest.line;
    if (!same_finish && !joined_line && !passed_over) continue;
    if (quoted)
      add_note(i, close.line, close.column,
               "the message ends at this quote: the text after it is ignored");
    else
      add_note(i, rest.line, rest.column,
               "the text is not in quotes, so it ends before here: the rest is ignored");
    return;
  }
  std::size_t found = 0;
  if (quoted) {
    found = report(severity::warning, rest.line, rest.column,
                   "text after the closing quote is ignored: the message ends at the quote "
                   "before it",
                   "text-after-quote");
    if (close.line != rest.line) add_note(found, close.line, close.column, "the text closes here");
  } else {
    found = report(severity::warning, rest.line, rest.column,
                   "the text is not in quotes, so it ends at the first blank, comma or slash: "
                   "the rest is ignored",
                   "text-after-quote");
  }
  note_lost_quotes(found);
}

/// After a finish that gives a record: the value as the compile reads it
/// from the held text, what follows it (ignored), and its keys.
void check_stored_value() {
  const auto held = held_text();
  const auto at = [&](std::size_t i) -> unsigned char { return i < held.size() ? held[i] : ' '; };
  std::size_t pos = 0;
  while (pos < held.size() && (held[pos] == ' ' || held[pos] == '\t')) ++pos;
  if (pos >= held.size() || held[pos] == ',' || held[pos] == '/') return;  // no value read
  {
    std::size_t after = pos;
    while (after < held.size() && is_digit(held[after])) ++after;
    if (after > pos && after < held.size() && held[after] == '*') {
      pos = after + 1;  // a repeat count
      if (pos >= held.size() || ends_unquoted(held[pos])) return;
    }
  }
  // The value, and where each of its characters came from.
  std::string value;
  std::vector<std::size_t> from;
  std::size_t end = pos;
  const unsigned char quote = held[pos];
  const bool quoted = quote == '\'' || quote == '"';
  if (quoted) {
    std::size_t i = pos + 1;
    for (;;) {
      if (i >= held.size()) return;  // no closing quote: the decode failed
      if (held[i] == quote) {
        if (at(i + 1) != quote) break;
        ++i;
      }
      value.push_back(static_cast<char>(held[i]));
      from.push_back(i);
      ++i;
    }
    end = i + 1;
  } else {
    while (end < held.size() && !ends_unquoted(held[end])) {
      value.push_back(static_cast<char>(held[end]));
      from.push_back(end);
      ++end;
    }
  }
  std::size_t rest = end;
  while (rest < held.size() && (held[rest] == ' ' || held[rest] == '\t')) ++rest;
  if (rest < held.size())
    report_ignored_rest(origin_of(static_cast<std::int32_t>(rest)),
                        origin_of(static_cast<std::int32_t>(end - 1)), quoted);
  for (std::size_t i = 0; i < value.size(); ++i)
    if (value[i] == '%') check_key_at(value, i, origin_of(static_cast<std::int32_t>(from[i])));
}

/// The compile would write the finished message now: a gap after it copies
/// record 2, which must have been written by then.
void on_record() {
  const std::int64_t current = run_state.current_number;
  const std::int64_t last = run_state.number_read;
  if (state.first_message_number < 0) state.first_message_number = run_state.current_number;
  // Record 2 is read for the copies; in a new file it lies past the end
  // while no record from 2 on has been written (later, a hole reads as zeros).
  if (current > 1 && current + 2 <= last && state.highest_written < 2) {
    // The gap warning of this number line becomes an error: the compile
    // cannot go on.
    for (std::size_t i = state.finish_first; i < state.findings.size(); ++i) {
      finding& f = state.findings[i];
      if (f.code != "number-gap" || f.line != run_state.line_count) continue;
      f.level = severity::error;
      f.code = "gap-without-message-1";
      f.text = "numbering jumps from " + number_text(current) + " to " + number_text(last) +
               ": the compile fills the numbers between with copies of message 1 (record 2), "
               "and a new message file, in which no record has been written yet, has none: the "
               "compile fails with an input/output error";
      if (const auto* first = number_defined(state.first_message_number)) {
        add_note(i, first->line, first->column,
                 "the first message is number " + number_text(state.first_message_number) +
                     ", so no message 1 comes before the gap");
      }
      break;
    }
  }
  if (current + 2 <= last) {
    // The copies are of this very message up to number 1, else of record 2.
    if (current <= 1) {
      const place p = text_start();
      explain_number_gap(gap_source::message, run_state.current_number, p.line, p.column);
    } else if (state.record_2_known) {
      explain_number_gap(gap_source::message, state.record_2_number, state.record_2_line,
                         state.record_2_column);
    } else {
      explain_number_gap(gap_source::hole, 0, 0, 0);
    }
  }
  if (current == 1 || (current <= 0 && last >= 2)) {
    const place p = text_start();
    state.record_2_known = true;
    state.record_2_number = run_state.current_number;
    state.record_2_line = p.line;
    state.record_2_column = p.column;
  }
  state.highest_written = std::max({state.highest_written, current + 1, last});
  check_stored_value();
  if (message_hook != nullptr)
    message_hook(state.piece_count > 0 ? state.pieces[0].line : state.number_line);
}

/// At the end: the listing reads every record up to the last number's, and
/// in a new message file a record past the last one written cannot be read.
void check_last_record() {
  const std::int64_t last = run_state.current_number;
  if (last < 1 || last + 1 <= state.highest_written) return;
  const auto* defined = number_defined(run_state.current_number);
  const place p = defined != nullptr ? place{defined->line, defined->column}
                                     : place{state.number_line, state.number_column};
  const std::string effect = "so the listing of a new message file stops at record " +
                             number_text(last + 1) + ", which lies past its end";
  // A defect of the last message that leaves it without a record says why.
  for (std::size_t i = state.findings.size(); i-- > state.finish_first;) {
    const std::string_view code = state.findings[i].code;
    if (code == "number-without-text" || code == "undecodable-text") {
      add_note(
          i, p.line, p.column,
          "message " + number_text(last) + " is the last number and gets no record, " + effect);
      return;
    }
  }
  report(severity::error, p.line, p.column,
         "message " + number_text(last) +
             ", the last number, gets no record, as no character of text reaches it, " + effect,
         "last-number-without-record");
}

constexpr pass_observer observer{on_diagnostic, on_piece, on_record};

// ---------------------------------------------------------------------------
// Warnings about single lines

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
  if (std::string_view(work.line_text.data(), static_cast<std::size_t>(first - 1)).find('\t') !=
      std::string_view::npos) {
    report(severity::warning, here, 1,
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
  report(severity::warning, here, first, std::move(text), "unknown-line");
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
  if (!stray_outside_quote && !quote_before) {
    report(severity::warning, here, matched[0],
           "the piece opened here has no closing quote before '//&: the end marker takes its "
           "opening quote, and its text is dropped",
           "open-quote");
    return;
  }
  report(severity::warning, here, matched[0],
         "the characters ' / / & at columns " + number_text(matched[0]) + ", " +
             number_text(matched[1]) + ", " + number_text(matched[2]) + " and " +
             number_text(matched[3]) + " are taken for the end marker '//&; the text from column " +
             number_text(matched[0]) + " on is dropped",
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

/// Characters past column 132 never reach the compile.
void check_line_length() {
  const auto past = std::string_view(state.wide.data(), wide_width).substr(line_width);
  if (past.find_first_not_of(' ') == std::string_view::npos) return;
  const std::size_t at = report(severity::warning, run_state.line_count, line_width + 1,
                                "characters past column 132 are ignored", "long-line");
  // An end marker cut off: the next piece joins this one as if it went on.
  const std::size_t marker = past.find(end_marker);
  if (marker != std::string_view::npos)
    add_note(at, run_state.line_count, static_cast<int>(line_width + marker) + 1,
             "this end marker is ignored, so the text of the next line follows column 132 "
             "directly");
}

void check_unterminated_tail() {
  const std::string_view tail = unterminated_line(unit_catalogue);
  // A lone Ctrl-Z is an old end-of-file mark, and blanks would change nothing.
  if (tail.find_first_not_of(" \r\x1a") == std::string_view::npos) return;
  report(severity::warning, run_state.line_count + 1, 1,
         "the last line has no line end, so it is not read", "unterminated-line");
  state.lines.emplace_back(tail.substr(0, tail.find_last_not_of(' ') + 1));
}

/// A line holding only Ctrl-Z ends the input: the lines after it are read
/// here only to say what the compile leaves out.
void check_ctrl_z_end() {
  if (!resume_after_ctrl_z(unit_catalogue)) return;
  const std::int32_t mark = run_state.line_count + 1;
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
  report(severity::warning, mark, 1,
         "a line holding only Ctrl-Z ends the catalogue: " +
             (after == 1 ? std::string("the line") : "the " + number_text(after) + " lines") +
             " after it " + (after == 1 ? "is" : "are") + " ignored",
         "ctrl-z");
}

// ---------------------------------------------------------------------------
// Output

constexpr std::string_view colour_bold = "\x1b[1m";
constexpr std::string_view colour_reset = "\x1b[m";

std::string_view level_name(severity level) {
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

std::string_view source_line(std::int32_t line) {
  if (line < 1 || static_cast<std::size_t>(line) > state.lines.size()) return {};
  return state.lines[static_cast<std::size_t>(line - 1)];
}

/// The column reported for byte column `column` of a line: in characters,
/// a UTF-8 sequence counting one, as every other byte does.
long long shown_column(std::int32_t line, int column) {
  const auto before = static_cast<std::size_t>(std::max(column, 1) - 1);
  return static_cast<long long>(characters_before(source_line(line), before)) + 1;
}

struct text_output {
  const check_options& options;
  std::string out;

  void paint(std::string_view colour, std::string_view text) {
    if (options.colour) out.append(colour);
    out.append(text);
    if (options.colour) out.append(colour_reset);
  }

  // The line as a terminal shows it, tabs expanded, other bytes as
  // shown_text shows them, and a caret under the character of the column
  // (past the end if the column is), counted in terminal columns.
  void excerpt(std::int32_t line, int column) {
    const std::string_view text = source_line(line);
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
    const std::string where = shown_text(options.shown) + ":" + number_text(line) + ":" +
                              number_text(shown_column(line, column)) + ":";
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
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
};

/// A JSON string: UTF-8 as it is, control characters by JSON's escapes,
/// and a byte that is part of no UTF-8 character as shown_text shows it
/// (\xHH), so that the output is always valid UTF-8.
void json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const text_character c = character_at(s, i);
    if (c.code == '"' || c.code == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c.code));
    } else if (!c.utf8 && c.code >= 0x80) {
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

/// A file name as a URI reference: the bytes of the name percent-encoded
/// but for the unreserved characters and the slash; an absolute name as a
/// file URI.
std::string file_uri(std::string_view name) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string uri = name.starts_with('/') ? "file://" : "";
  for (const char ch : name) {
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

void write_json(const check_options& options, const std::vector<finding>& findings) {
  std::string out = "[";
  const auto member = [&](std::string_view name, std::string_view text, bool first = false) {
    if (!first) out.push_back(',');
    json_string(out, name);
    out.push_back(':');
    json_string(out, text);
  };
  const auto number = [&](std::string_view name, long long v) {
    out.push_back(',');
    json_string(out, name);
    out.push_back(':');
    out.append(number_text(v));
  };
  bool first = true;
  for (const finding& f : findings) {
    out.append(first ? "\n{" : ",\n{");
    first = false;
    member("file", options.shown, true);
    number("line", f.line);
    number("column", shown_column(f.line, f.column));
    member("severity", level_name(f.level));
    member("code", "catforge-" + std::string(f.code));
    if (f.level == severity::warning) member("option", "-W" + std::string(f.code));
    member("message", f.text);
    out.append(",\"notes\":[");
    for (std::size_t i = 0; i < f.notes.size(); ++i) {
      out.append(i == 0 ? "{" : ",{");
      member("file", options.shown, true);
      number("line", f.notes[i].line);
      number("column", shown_column(f.notes[i].line, f.notes[i].column));
      member("message", f.notes[i].text);
      out.push_back('}');
    }
    out.append("]}");
  }
  out.append("\n]\n");
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void write_sarif(const check_options& options, const std::vector<finding>& findings) {
  std::string out =
      R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0",)"
      R"("runs":[{"tool":{"driver":{"name":"catforge","version":)";
  json_string(out, options.version);
  out.append(R"(,"rules":[)");
  std::vector<std::string_view> rules;
  for (const finding& f : findings)
    if (std::find(rules.begin(), rules.end(), f.code) == rules.end()) rules.push_back(f.code);
  std::sort(rules.begin(), rules.end());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    out.append(i == 0 ? R"({"id":)" : R"(,{"id":)");
    json_string(out, "catforge-" + std::string(rules[i]));
    // The name that -W options take, and the level before any of them.
    out.append(R"(,"name":)");
    json_string(out, rules[i]);
    const bool warning =
        std::any_of(check_rules.begin(), check_rules.end(),
                    [&](const check_rule& r) { return r.name == rules[i] && r.warning; });
    out.append(warning ? R"(,"defaultConfiguration":{"level":"warning"},"properties":{"option":)"
                       : R"(,"defaultConfiguration":{"level":"error"})");
    if (warning) {
      json_string(out, "-W" + std::string(rules[i]));
      out.push_back('}');
    }
    out.push_back('}');
  }
  out.append(R"(]}},"columnKind":"unicodeCodePoints","results":[)");
  const std::string uri = file_uri(options.shown);
  const auto location = [&](std::int32_t line, int column) {
    out.append(R"({"physicalLocation":{"artifactLocation":{"uri":)");
    json_string(out, uri);
    out.append(R"(},"region":{"startLine":)" + number_text(line) + R"(,"startColumn":)" +
               number_text(shown_column(line, column)) + "}}");
  };
  for (std::size_t k = 0; k < findings.size(); ++k) {
    const finding& f = findings[k];
    out.append(k == 0 ? "\n{\"ruleId\":" : ",\n{\"ruleId\":");
    json_string(out, "catforge-" + std::string(f.code));
    out.append(R"(,"level":)");
    json_string(out, level_name(f.level));
    out.append(R"(,"message":{"text":)");
    json_string(out, f.text);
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
        json_string(out, f.notes[i].text);
        out.append("}}");
      }
      out.push_back(']');
    }
    out.push_back('}');
  }
  out.append("\n]}]}\n");
  std::fwrite(out.data(), 1, out.size(), stdout);
}

/// The next catalogue line into state.wide, blank-filled: read, or once
/// more from the lines kept; false at the end of input.
bool next_line() {
  if (!state.replaying) return READLINE(unit_catalogue, state.wide) == io_ok;
  if (state.replay_next >= state.lines_read) return false;
  const std::string& line = state.lines[state.replay_next++];
  state.wide.fill(' ');
  std::copy(line.begin(), line.end(), state.wide.begin());
  return true;
}

/// Reads the next line as the compile does and scans it; false for a blank
/// line, which is passed over.
bool read_check_line() {
  auto& rs = run_state;
  auto& w = work;
  state.line_refused = false;
  state.decode_failed = false;
  state.number_unreadable = false;
  state.gap_finding = no_finding;
  state.finish_first = state.findings.size();
  if (!next_line()) {
    rs.previous_kind = rs.kind;
    rs.kind = line_kind::end_of_input;
    rs.current_number = rs.number_read;
    if (!state.replaying) {
      state.lines_read = state.lines.size();
      check_unterminated_tail();
      check_ctrl_z_end();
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
  check_line_length();
  if (std::all_of(w.line_text.begin(), w.line_text.end(), [](char c) { return c == ' '; }))
    return false;
  rs.previous_kind = rs.kind;
  rs.kind = SCANLINE();
  return true;
}

/// The checks that follow the compile's handling of a line of `kind`.
void check_handled_line(line_kind kind) {
  auto& rs = run_state;
  switch (kind) {
    case line_kind::number:
      // A gap after a number whose text stored nothing: the numbers between get no record.
      if (!state.decode_failed && !state.number_unreadable)
        explain_number_gap(gap_source::none, 0, 0, 0);
      state.gap_finding = no_finding;
      check_clipped_text();
      state.number_line = rs.line_count;
      state.number_column = first_nonblank_column();
      if (!state.number_unreadable)
        remember_number(rs.number_read, rs.line_count, column_after_equals());
      break;
    case line_kind::end_of_input:
      check_clipped_text();
      check_last_record();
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
bool write_findings(const check_options& options, std::vector<finding>& findings) {
  const bool warnings_fail = apply_warning_options(options, findings);
  long long errors = 0;
  long long warnings = 0;
  for (const finding& f : findings) ++(f.level == severity::error ? errors : warnings);
  switch (options.format) {
    case diagnostics_format::text: {
      text_output out{options, {}};
      out.write(findings, errors, warnings);
      break;
    }
    case diagnostics_format::json:
      write_json(options, findings);
      break;
    case diagnostics_format::sarif:
      write_sarif(options, findings);
      break;
  }
  return errors > 0 || warnings_fail;
}

/// One catalogue pass with the observer installed.
void check_pass(pass_mode mode) {
  reset_run();
  active_observer = &observer;
  for (;;) {
    if (!read_check_line()) continue;
    const line_kind kind = run_state.kind;
    // Blank, a finish that stores nothing leaves the decoded text so.
    if (kind == line_kind::number || kind == line_kind::end_of_input) work.decoded_text.fill(' ');
    handle_line(mode);
    check_handled_line(kind);
    if (kind == line_kind::end_of_input) break;
  }
  active_observer = nullptr;
}

/// A text that cannot be decoded swallows the messages after it, and the
/// compile judges them as part of it. The lines are read once more as if
/// every such text had ended before the next number line; what that finds
/// beyond the compile's own findings is added, each with a note at the text
/// whose end uncovers it.
void read_on_past_undecodable_texts() {
  std::vector<finding> exact = std::move(state.findings);
  check_state again{};
  again.lines = std::move(state.lines);
  again.lines_read = state.lines_read;
  again.replaying = true;
  state = std::move(again);
  check_pass(pass_mode::recover);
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

}  // namespace

int check_catalogue(const check_options& options) {
  state = check_state{};
  OPENTEXT(unit_catalogue, options.catalogue, options.catalogue_source, io_mode::stopping,
           options.names);
  message_hook = options.message_written;
  check_pass(pass_mode::check);
  // The second pass tells the observer of nothing: its messages are not the compile's.
  message_hook = nullptr;
  if (!state.undecodable.empty()) read_on_past_undecodable_texts();

  order_findings(state.findings);
  errno = 0;
  const bool failed = write_findings(options, state.findings);
  const bool output_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int output_error = errno != 0 ? errno : EIO;
  std::fflush(stderr);
  state = check_state{};
  if (output_failed) {
    recio_detail::write_error("standard output", std::strerror(output_error));
    return exit_io_failure;
  }
  return failed ? exit_error_stop : exit_normal;
}

}  // namespace catforge
