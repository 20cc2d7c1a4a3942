// The check's observer of the compile's pass: the diagnostics the compile
// gives, where each piece of text comes from, the records it would write, and
// what those records store of the text and what they leave out.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/check_findings.h"
#include "catalogue/check_state.h"
#include "catalogue/internal.h"
#include "catalogue/shown.h"

namespace catforge::check_detail {

namespace {

/// Where position p (from 0) of `is` came from.
place origin_of(check_state& state, std::int32_t p) {
  if (state.piece_count == 0) return {progress(state).line_count, 1};
  int i = state.piece_count - 1;
  while (i > 0 && state.pieces[static_cast<std::size_t>(i)].offset > p) --i;
  const auto& pc = state.pieces[static_cast<std::size_t>(i)];
  const std::int32_t within = std::clamp(p - pc.offset, 0, std::max(pc.length - 1, 0));
  return {pc.line, pc.column + within};
}

std::span<const unsigned char> held_text(check_state& state) {
  return std::span<const unsigned char>(work(state).is)
      .first(static_cast<std::size_t>(progress(state).is_length));
}

/// The apostrophe that opened the quote left open at the end of the text.
place open_quote(check_state& state) {
  std::int32_t opened = 0;
  bool open = false;
  const auto held = held_text(state);
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i] != '\'') continue;
    open = !open;
    if (open) opened = static_cast<std::int32_t>(i);
  }
  return origin_of(state, opened);
}

/// The delimiter that opens the text to decode.
place opening_delimiter(check_state& state) {
  const auto held = held_text(state);
  for (std::size_t i = 0; i < held.size(); ++i)
    if (held[i] != ' ' && held[i] != '\t') return origin_of(state, static_cast<std::int32_t>(i));
  return text_start(state);
}

/// A finding about the quotes of the message gets a note for each line of
/// it that lost an apostrophe past column 132.
void note_lost_quotes(check_state& state, std::size_t at) {
  std::int32_t noted = 0;
  for (int i = 0; i < state.piece_count; ++i) {
    const auto& pc = state.pieces[static_cast<std::size_t>(i)];
    if (pc.lost_quote == 0 || pc.line == noted) continue;
    noted = pc.line;
    add_note(state, at, pc.line, pc.lost_quote,
             "this apostrophe lies past column 132 and never reaches the message");
  }
}

/// Where message `number` was first given, or nullptr.
const check_state::number_place* number_defined(check_state& state, std::int32_t number) {
  const auto it = std::lower_bound(
      state.numbers.begin(), state.numbers.end(), number,
      [](const check_state::number_place& p, std::int32_t n) { return p.number < n; });
  return it != state.numbers.end() && it->number == number ? &*it : nullptr;
}

}  // namespace

void remember_number(check_state& state, std::int32_t number, std::int32_t line, int column) {
  const auto it = std::lower_bound(
      state.numbers.begin(), state.numbers.end(), number,
      [](const check_state::number_place& p, std::int32_t n) { return p.number < n; });
  if (it != state.numbers.end() && it->number == number) return;  // the first place stays
  state.numbers.insert(it, {number, line, column});
}

namespace {

/// A number above the previous one + 1: the numbers between are missing.
void report_number_gap(check_state& state, long long previous, long long number) {
  std::string text =
      "numbering jumps from " + number_text(previous) + " to " + number_text(number) + ": ";
  if (number == previous + 2)
    text += "number " + number_text(previous + 1) + " is";
  else
    text += "numbers " + number_text(previous + 1) + " to " + number_text(number - 1) + " are";
  text += " missing";
  state.gap_finding = report(state, severity::warning, progress(state).line_count,
                             column_after_equals(state), std::move(text), "number-gap");
}

}  // namespace

void explain_number_gap(check_state& state, gap_source source, std::int32_t number,
                        std::int32_t line, int column) {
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
      add_note(state, at, line, column,
               number == 0 ? std::string("this text, before the first number line, is message 0")
                           : "the text of message " + number_text(number) + " is here");
      return;
  }
}

namespace {

/// A number that does not rise, with a note where it or the previous one was given.
void report_number_order(check_state& state, long long previous, long long number) {
  std::string text = "message number " + number_text(number) +
                     " does not rise above the previous number, " + number_text(previous) +
                     "; its record is written again";
  const std::size_t at = report(state, severity::error, progress(state).line_count,
                                column_after_equals(state), std::move(text), "number-order");
  if (const auto* first = number_defined(state, progress(state).number_read)) {
    add_note(state, at, first->line, first->column,
             "message " + number_text(number) + " was first defined here");
  } else if (const auto* before = number_defined(state, progress(state).current_number)) {
    add_note(state, at, before->line, before->column,
             "the previous number, " + number_text(previous) + ", is here");
  }
}

void report_number_out_of_order(check_state& state) {
  const long long previous = progress(state).current_number;
  const long long number = progress(state).number_read;
  if (number > previous + 1) {
    report_number_gap(state, previous, number);
  } else {
    report_number_order(state, previous, number);
  }
}

void report_unbalanced_apostrophes(check_state& state, std::int32_t count) {
  const place p = open_quote(state);
  const std::size_t at = report(state, severity::error, p.line, p.column,
                                "the text holds an odd number of apostrophes (" +
                                    number_text(count) + "); the last unpaired one is here",
                                "unbalanced-quote");
  note_lost_quotes(state, at);
}

void report_too_many_characters(check_state& state, std::int32_t count) {
  const place p = origin_of(state, raw_text_limit);
  report(state, severity::error, p.line, p.column,
         "the raw text reaches " + number_text(count) + " characters; from here on, past " +
             number_text(raw_text_limit) + ", they are dropped",
         "raw-text-too-long");
}

void report_undecodable_text(check_state& state) {
  state.decode_failed = true;
  const place p = opening_delimiter(state);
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
      report(state, severity::error, p.line, p.column,
             "the text opened here has no closing quote: nothing is stored, and the next "
             "message's text joins it",
             "undecodable-text");
  note_lost_quotes(state, at);
}

void report_message_too_long(check_state& state) {
  const place p = text_start(state);
  report(state, severity::error, p.line, p.column,
         "the text has more than 253 characters; only the first 253 are stored and 252 "
         "read back",
         "message-too-long");
}

void report_too_many_drop_ins(check_state& state, std::int32_t int_keys, std::int32_t float_keys) {
  const place p = text_start(state);
  report(state, severity::error, p.line, p.column,
         "the text has " + number_text(int_keys) + " integer and " + number_text(float_keys) +
             " real drop-in keys; at most 9 of each get a value",
         "too-many-drop-ins");
}

/// A finding at the first non-blank column of the current line.
void report_at_line(check_state& state, std::string text, std::string_view code) {
  report(state, severity::error, progress(state).line_count, first_nonblank_column(state),
         std::move(text), code);
}

void on_diagnostic(const compile_pass& pass, diagnostic which,
                   std::span<const std::int32_t> values) {
  check_state& state = *static_cast<check_state*>(pass.observer->context);
  switch (which) {
    case diagnostic::number_without_text:
      report(state, severity::error, state.number_line, state.number_column,
             "message number without a 'message=' line; it gets no record", "number-without-text");
      return;
    case diagnostic::unreadable_number:
      state.number_unreadable = true;
      report(state, severity::error, progress(state).line_count, column_after_equals(state),
             "the message number cannot be read: the line is passed over, and the next text "
             "joins the message above",
             "unreadable-number");
      return;
    case diagnostic::number_out_of_order:
      report_number_out_of_order(state);
      return;
    case diagnostic::unbalanced_apostrophes:
      report_unbalanced_apostrophes(state, values[1]);
      return;
    case diagnostic::too_many_characters:
      report_too_many_characters(state, values[0]);
      return;
    case diagnostic::undecodable_text:
      report_undecodable_text(state);
      return;
    case diagnostic::message_too_long:
      report_message_too_long(state);
      return;
    case diagnostic::too_many_drop_ins:
      report_too_many_drop_ins(state, values[0], values[1]);
      return;
    case diagnostic::text_line_overflow:
    case diagnostic::continuation_overflow:
      state.line_refused = true;
      report_at_line(state,
                     "the line does not fit in the " + number_text(code_capacity) +
                         "-character text buffer of the message; it is left out",
                     "buffer-overflow");
      return;
    case diagnostic::text_line_out_of_place:
      report_at_line(state, "'message=' line without a 'message_number=' line before it",
                     "text-without-number");
      return;
    case diagnostic::continuation_out_of_place:
      report_at_line(state, "continuation line directly after a 'message_number=' line",
                     "continuation-without-text");
      return;
  }
}

/// Column past 132 of the first apostrophe that the current line lost, or 0.
int lost_quote_column(check_state& state) {
  for (std::size_t i = line_width; i < wide_width; ++i)
    if (state.wide[i] == '\'') return static_cast<int>(i) + 1;
  return 0;
}

void on_piece(const compile_pass& pass, std::int32_t offset, std::int32_t length,
              int first_column) {
  check_state& state = *static_cast<check_state*>(pass.observer->context);
  // A piece appended at `offset` replaces whatever lay there before.
  while (state.piece_count > 0 &&
         state.pieces[static_cast<std::size_t>(state.piece_count - 1)].offset >= offset)
    --state.piece_count;
  int nonblank = first_column;
  for (int col = first_column; col < first_column + length; ++col) {
    const char c = column_char(state, col);
    if (c != ' ' && c != '\t') {
      nonblank = col;
      break;
    }
  }
  // Findings made before the text's first piece came never name its lines.
  if (state.piece_count == 0) state.message_first = state.findings.size();
  // A piece that runs to the last column was cut there if the line goes on.
  const int lost = first_column + length - 1 == line_width ? lost_quote_column(state) : 0;
  state.pieces[static_cast<std::size_t>(state.piece_count++)] = {
      offset, length, progress(state).line_count, first_column, nonblank, lost};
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
void check_key_at(check_state& state, std::string_view value, std::size_t i, place where) {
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
        report(state, severity::warning, where.line, where.column,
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
  report(state, severity::warning, where.line, where.column,
         "'" + std::string(shown) +
             "' is not a drop-in key and is printed as written: " + std::string(why),
         "not-a-key");
}

/// What follows the value is ignored. Where a finding already stands for it
/// (an odd count of apostrophes, a line that joins the text above), a note
/// on that finding says so; otherwise a warning.
void report_ignored_rest(check_state& state, place rest, place close, bool quoted) {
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
      add_note(state, i, close.line, close.column,
               "the message ends at this quote: the text after it is ignored");
    else
      add_note(state, i, rest.line, rest.column,
               "the text is not in quotes, so it ends before here: the rest is ignored");
    return;
  }
  std::size_t found = 0;
  if (quoted) {
    found = report(state, severity::warning, rest.line, rest.column,
                   "text after the closing quote is ignored: the message ends at the quote "
                   "before it",
                   "text-after-quote");
    if (close.line != rest.line)
      add_note(state, found, close.line, close.column, "the text closes here");
  } else {
    found = report(state, severity::warning, rest.line, rest.column,
                   "the text is not in quotes, so it ends at the first blank, comma or slash: "
                   "the rest is ignored",
                   "text-after-quote");
  }
  note_lost_quotes(state, found);
}

/// A reader gets the first 252 bytes of a longer text: where that end
/// falls inside a UTF-8 character, the message ends in a broken one.
void check_read_back_end(check_state& state, std::string_view value,
                         const std::vector<std::size_t>& from) {
  constexpr std::size_t read_back = max_stored_length - 3;
  const std::size_t last = value.find_last_not_of(' ');
  if (last == std::string_view::npos || last < read_back) return;
  std::size_t i = 0;
  text_character c;
  while ((c = character_at(value, i)).size + i <= read_back) i += c.size;
  if (!c.utf8 || i == read_back) return;  // a character that starts there is simply not read
  const place p = origin_of(state, static_cast<std::int32_t>(from[i]));
  report(state, severity::warning, p.line, p.column,
         "the 252 bytes of text that a reader gets end inside this " +
             number_text(static_cast<long long>(c.size)) +
             "-byte character, so the message ends in a broken character",
         "split-character");
}

/// After a finish that gives a record: the value as the compile reads it
/// from the held text, what follows it (ignored), and its keys.
void check_stored_value(check_state& state) {
  const auto held = held_text(state);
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
  check_read_back_end(state, value, from);
  std::size_t rest = end;
  while (rest < held.size() && (held[rest] == ' ' || held[rest] == '\t')) ++rest;
  if (rest < held.size())
    report_ignored_rest(state, origin_of(state, static_cast<std::int32_t>(rest)),
                        origin_of(state, static_cast<std::int32_t>(end - 1)), quoted);
  for (std::size_t i = 0; i < value.size(); ++i)
    if (value[i] == '%')
      check_key_at(state, value, i, origin_of(state, static_cast<std::int32_t>(from[i])));
}

/// The compile would write the finished message now: a gap after it copies
/// record 2, which must have been written by then.
void on_record(const compile_pass& pass) {
  check_state& state = *static_cast<check_state*>(pass.observer->context);
  const std::int64_t current = progress(state).current_number;
  const std::int64_t last = progress(state).number_read;
  if (state.first_message_number < 0) state.first_message_number = progress(state).current_number;
  // Record 2 is read for the copies; in a new file it lies past the end
  // while no record from 2 on has been written (later, a hole reads as zeros).
  if (current > 1 && current + 2 <= last && state.highest_written < 2) {
    // The gap warning of this number line becomes an error: the compile
    // cannot go on.
    for (std::size_t i = state.finish_first; i < state.findings.size(); ++i) {
      finding& f = state.findings[i];
      if (f.code != "number-gap" || f.line != progress(state).line_count) continue;
      f.level = severity::error;
      f.code = "gap-without-message-1";
      f.text = "numbering jumps from " + number_text(current) + " to " + number_text(last) +
               ": the compile fills the numbers between with copies of message 1 (record 2), "
               "and a new message file, in which no record has been written yet, has none: the "
               "compile fails with an input/output error";
      if (const auto* first = number_defined(state, state.first_message_number)) {
        add_note(state, i, first->line, first->column,
                 "the first message is number " + number_text(state.first_message_number) +
                     ", so no message 1 comes before the gap");
      }
      break;
    }
  }
  if (current + 2 <= last) {
    // The copies are of this very message up to number 1, else of record 2.
    if (current <= 1) {
      const place p = text_start(state);
      explain_number_gap(state, gap_source::message, progress(state).current_number, p.line,
                         p.column);
    } else if (state.record_2_known) {
      explain_number_gap(state, gap_source::message, state.record_2_number, state.record_2_line,
                         state.record_2_column);
    } else {
      explain_number_gap(state, gap_source::hole, 0, 0, 0);
    }
  }
  if (current == 1 || (current <= 0 && last >= 2)) {
    const place p = text_start(state);
    state.record_2_known = true;
    state.record_2_number = progress(state).current_number;
    state.record_2_line = p.line;
    state.record_2_column = p.column;
  }
  state.highest_written = std::max({state.highest_written, current + 1, last});
  check_stored_value(state);
  if (state.message_written != nullptr && *state.message_written)
    (*state.message_written)(pass,
                             state.piece_count > 0 ? state.pieces[0].line : state.number_line);
}

}  // namespace

void check_last_record(check_state& state) {
  const std::int64_t last = progress(state).current_number;
  if (last < 1 || last + 1 <= state.highest_written) return;
  const auto* defined = number_defined(state, progress(state).current_number);
  const place p = defined != nullptr ? place{defined->line, defined->column}
                                     : place{state.number_line, state.number_column};
  const std::string effect = "so the listing of a new message file stops at record " +
                             number_text(last + 1) + ", which lies past its end";
  // A defect of the last message that leaves it without a record says why.
  for (std::size_t i = state.findings.size(); i-- > state.finish_first;) {
    const std::string_view code = state.findings[i].code;
    if (code == "number-without-text" || code == "undecodable-text") {
      add_note(
          state, i, p.line, p.column,
          "message " + number_text(last) + " is the last number and gets no record, " + effect);
      return;
    }
  }
  report(state, severity::error, p.line, p.column,
         "message " + number_text(last) +
             ", the last number, gets no record, as no character of text reaches it, " + effect,
         "last-number-without-record");
}

pass_observer observer_of(check_state& state) {
  return {on_diagnostic, on_piece, on_record, &state};
}

}  // namespace catforge::check_detail
