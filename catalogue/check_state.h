// What the parts of the check share: where it stands (its findings, the
// lines read, the pieces of the text under construction) and how a finding
// is added. check.cpp reads the lines and judges each one; check_observer.cpp
// judges what the compile's pass tells its observer; check_translation.cpp
// compares a translation with its base.
// Never installed; only the check's sources include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"
#include "catalogue/internal.h"

namespace catforge::check_detail {

/// Lines are read this wide, so that what lies past column 132 can be shown.
constexpr std::size_t wide_width = 1024;

constexpr std::size_t no_finding = std::numeric_limits<std::size_t>::max();

/// Where the check stands: its findings, the lines read, and where the
/// pieces of the text under construction came from. Each check owns its
/// own, which the observer of its pass hands back (observer_of).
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
  compile_pass* pass = nullptr;         // the pass the check drives and observes
  /// Of check_options: told of each message the compile would write; none
  /// in the pass that recovers, whose messages are not the compile's.
  const std::function<void(const compile_pass& pass, std::int32_t source_line)>* message_written =
      nullptr;
};

/// The progress and the work areas of the pass the check observes.
inline scan_progress& progress(check_state& state) { return state.pass->progress; }
inline fixed_areas& work(check_state& state) { return state.pass->work; }

inline std::size_t report(check_state& state, severity level, std::int32_t line, int column,
                          std::string text, std::string_view code) {
  state.findings.push_back({level, line, column, std::move(text), code, {}});
  return state.findings.size() - 1;
}

inline void add_note(check_state& state, std::size_t at, std::int32_t line, int column,
                     std::string text) {
  state.findings[at].notes.push_back({line, column, std::move(text)});
}

inline char column_char(check_state& state, int col) {
  return work(state).line_text[static_cast<std::size_t>(col - 1)];
}

/// Column (from 1) of the first character of the current line other than a
/// blank or a tab; 1 when there is none.
inline int first_nonblank_column(check_state& state, int from = 1) {
  for (int col = from; col <= line_width; ++col) {
    const char c = column_char(state, col);
    if (c != ' ' && c != '\t') return col;
  }
  return 1;
}

inline int column_after_equals(check_state& state) {
  for (int col = 1; col <= line_width; ++col)
    if (column_char(state, col) == '=')
      return col < line_width ? first_nonblank_column(state, col + 1) : col;
  return 1;
}

struct place {
  std::int32_t line;
  int column;
};

/// The start of the message text under construction.
inline place text_start(check_state& state) {
  if (state.piece_count == 0) return {progress(state).line_count, first_nonblank_column(state)};
  return {state.pieces[0].line, state.pieces[0].first_nonblank};
}

/// The observer of a pass the check drives, its findings kept in `state`.
pass_observer observer_of(check_state& state);

/// Records where message `number` was first given (line, column of its number).
void remember_number(check_state& state, std::int32_t number, std::int32_t line, int column);

/// Once the message before a gap is finished, the gap warning says what a
/// lookup of the skipped numbers gives: nothing (`source` none), a copy of
/// record 2 that no message of the catalogue has filled (`hole`), or the
/// text of message `number`, which starts at `where`.
enum class gap_source { none, hole, message };
void explain_number_gap(check_state& state, gap_source source, std::int32_t number,
                        std::int32_t line, int column);

/// At the end: the listing reads every record up to the last number's, and
/// in a new message file a record past the last one written cannot be read.
void check_last_record(check_state& state);

/// A message as a reader of the compiled file would take it.
struct stored_message {
  std::int32_t line;  // of its text's first piece
  std::string text;
};
using stored_messages = std::map<std::int64_t, stored_message>;

/// The translation against its base; the count of its messages translated.
long long compare_with_base(const stored_messages& base, const stored_messages& translation,
                            std::string_view base_name, std::vector<finding>& findings);

}  // namespace catforge::check_detail
