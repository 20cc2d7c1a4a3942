// Shared between the catalogue compiler's own source files: the run state,
// the fixed work areas and the routines that the driver calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include <catforge/catalogue.h>
#include "catalogue/replace.h"
#include "recio/recio.h"

namespace catforge {

/// The compiler's units: the catalogue, read line by line, and the message
/// file's records.
inline constexpr int unit_catalogue = 3;
inline constexpr int unit_messages = 4;

// ---------------------------------------------------------------------------
// Runs with arguments

/// What a compile reads and writes. The defaults are the argument-free run.
struct compile_options {
  std::string_view catalogue = catalogue_file_name;  // for standard input, the name shown
  text_source catalogue_source = text_source::create_missing;
  std::string_view output = message_file_name;
  bool quiet = false;  // no listing, banner or statistics
  // Names from a command line are used as given; only the fixed names of
  // the run without arguments are trimmed.
  name_form names = name_form::trimmed;
  // Only the run without arguments creates a missing message file at once,
  // empty, as its open does; a named output appears at the rename.
  missing_file missing = missing_file::created_empty;
  bool fresh = false;  // the message file is built from nothing, as if none existed
  // A translation of another catalogue: the records of the numbers it lacks
  // are empty, whatever an earlier file held there.
  bool translation = false;
  // The library named in the creation banner; empty: the banner's own name.
  std::string_view title;
};

/// The compile with its files named; never returns.
[[noreturn]] void CATFORGE(const compile_options& options);

/// How a check prints its findings: for people on standard error, or for
/// tools on standard output.
enum class diagnostics_format { text, json, sarif };

/// The check's findings by name, their code without "catforge-"; the
/// warnings can be turned off, or made to fail the check, one by one.
struct check_rule {
  std::string_view name;
  bool warning;
};
inline constexpr std::array<check_rule, 32> check_rules{{
    {"number-without-text", false},
    {"unreadable-number", false},
    {"number-order", false},
    {"unbalanced-quote", false},
    {"raw-text-too-long", false},
    {"undecodable-text", false},
    {"message-too-long", false},
    {"too-many-drop-ins", false},
    {"buffer-overflow", false},
    {"text-without-number", false},
    {"continuation-without-text", false},
    {"gap-without-message-1", false},
    {"last-number-without-record", false},
    {"translation-unknown-number", false},
    {"translation-keys", false},
    {"translation-identical", false},  // a note
    {"number-gap", true},
    {"open-quote", true},
    {"end-marker-in-text", true},
    {"unknown-line", true},
    {"comment", true},
    {"unterminated-line", true},
    {"long-line", true},
    {"ctrl-z", true},
    {"text-after-quote", true},
    {"not-a-key", true},
    {"unset-key", true},
    {"clipped-text", true},
    {"invalid-utf8", true},
    {"split-character", true},
    {"translation-breaks", true},
    {"translation-missing", true},
}};

/// A -W option: -W<name>, -Wno-<name>, -Werror=<name>, -Wno-error=<name>.
enum class warning_action { report, ignore, fail, not_fail };
struct warning_option {
  std::string_view name;
  warning_action action;
};

struct compile_pass;

/// What a check reads and how it reports.
struct check_options {
  std::string_view catalogue = catalogue_file_name;  // for standard input, the name shown
  text_source catalogue_source = text_source::existing;
  std::string_view shown = catalogue_file_name;  // FILE in FILE:LINE:COL
  bool warnings_are_errors = false;
  std::span<const warning_option> warnings{};  // in command-line order, the last one wins
  name_form names = name_form::trimmed;        // as in compile_options
  diagnostics_format format = diagnostics_format::text;
  bool colour = false;            // escape sequences in the text format
  std::string_view version = "";  // of the tool, for SARIF
  std::string_view base;          // the catalogue this one translates; empty: none
  bool translation_only = false;  // only the comparison with the base is reported
  /// When set, told of each message the compile would write, as the
  /// observer's record() is (work.record_words, current_number and
  /// number_read of the pass as there), with the line of the text's first piece.
  std::function<void(const compile_pass& pass, std::int32_t source_line)> message_written;
};
/// Reads the catalogue as the compile does, writes no file, and reports every
/// defect at its line on standard error. Returns the exit status.
int check_catalogue(const check_options& options);

/// Prints each stored message of a message file, one line each; exit status.
int dump_message_file(std::string_view path);
/// Hands each record of a message file that holds a message (number,
/// record data) to `each`, in number order, after the refusals of --dump;
/// exit status, with its message on standard error.
int read_stored_messages(
    std::string_view path,
    const std::function<void(std::int64_t number, const byte_record& data)>& each);
/// Writes a catalogue that compiles back to the same message file; exit status.
int decompile_message_file(std::string_view path);

/// The program with its command line; returns the exit status when it does return.
int command_line(int argc, char** argv);

/// The data bytes of message `number`'s record in the message file (unit 4),
/// for the listing and the copies of the skipped numbers.
io_status read_message_record(std::int64_t number, byte_record& data, io_mode mode);

// ---------------------------------------------------------------------------
// Sizes

inline constexpr int line_width = 132;      // one catalogue line
inline constexpr int code_capacity = 528;   // line_codes, work_codes and is
inline constexpr int raw_text_limit = 256;  // raw characters of one message
inline constexpr int decode_width = 264;    // decoded_text

// ---------------------------------------------------------------------------
// Fixed texts matched against the squeezed, lower-case line

inline constexpr std::string_view number_keyword = "message_number=";
inline constexpr std::string_view text_keyword = "message=";
inline constexpr std::string_view end_marker = "'//&";
inline constexpr std::string_view int_key_pattern = "%(i?)";
inline constexpr std::string_view real_key_pattern = "%(r?)";
inline constexpr std::string_view double_key_pattern = "%(d?)";

// ---------------------------------------------------------------------------
// Run state: members of the pass (compile_pass, below)

/// Kind of a catalogue line; `none` until the first non-blank line.
enum class line_kind : std::int32_t {
  none = -1,
  end_of_input = 0,
  number = 1,
  text = 2,
  continuation = 3,
};

struct scan_progress {
  std::int32_t line_count;
  std::int32_t current_number;
  std::int32_t number_read;
  line_kind kind;           // line_kind of the current line
  line_kind previous_kind;  // kind of the previous non-blank line
  std::int32_t is_length;
  std::int32_t longest_length;
};

/// The fixed work areas. Code arrays hold character codes 0..255; element 0
/// is position 1.
struct fixed_areas {
  std::array<char, line_width> line_text;
  std::array<std::int32_t, code_capacity> line_codes;
  std::array<std::int32_t, code_capacity> work_codes;
  std::array<unsigned char, code_capacity> is;  // the held text, as read
  std::array<char, decode_width> decoded_text;
  word_record record_words;
  byte_record record_bytes;   // record_words as written to disk
  byte_record filler_record;  // copy of record 2
  std::array<char, 8> date_text;
  std::array<char, 10> time_text;
};

// ---------------------------------------------------------------------------
// Line scanning and message assembly

/// The catalogue diagnostics, in the order of their table.
enum class diagnostic : int {
  number_without_text,
  unreadable_number,
  number_out_of_order,
  unbalanced_apostrophes,
  too_many_characters,
  undecodable_text,
  message_too_long,
  too_many_drop_ins,
  text_line_overflow,
  text_line_out_of_place,
  continuation_overflow,
  continuation_out_of_place,
};

struct key_counts {
  std::int32_t int_keys;
  std::int32_t float_keys;
};
/// Counts the drop-in keys in lower-case codes (blanks skipped).
key_counts count_keys(std::span<const std::int32_t> codes);

enum class finish_result { no_text, failed, record_ready };
// ---------------------------------------------------------------------------
// Verification listing

// ---------------------------------------------------------------------------
// The catalogue pass, shared by the compile and the check

/// Whether finished messages are written to the message file, or handed to
/// the observer.
/// A check that recovers reads on past a text that cannot be decoded as if
/// the text had ended before the next number line.
/// A translation is compiled as the catalogue is, except that the numbers it
/// lacks get empty records, so that a reader falls back on the base's text.
enum class pass_mode { compile, translate, check, recover };

/// A check follows where every piece of text came from and takes the
/// diagnostics instead of the error processor; the compile has none. Each
/// is told of the pass it observes.
struct pass_observer {
  /// A diagnostic, with the drop-in values the compile would set.
  void (*diagnostic)(const compile_pass& pass, diagnostic which,
                     std::span<const std::int32_t> values);
  /// Raw columns first..first+length-1 of the current line were appended to
  /// `is` at position offset (from 0).
  void (*piece)(const compile_pass& pass, std::int32_t offset, std::int32_t length,
                int first_column);
  /// A message was finished into work.record_words, still numbered
  /// current_number with `is` as it was finished; the compile would now write
  /// it as record current_number + 1 after copies up to number_read.
  void (*record)(const compile_pass& pass) = nullptr;
  /// What the observer keeps of the run it watches, handed back through
  /// pass.observer; each run has its own.
  void* context = nullptr;
};

/// One catalogue pass: its progress, its work areas and the observer it
/// reports to (none for the compile, which issues its diagnostics through
/// the error processor and writes the message file). Large (the work areas
/// are fixed), so it is handed on by reference.
struct compile_pass {
  scan_progress progress{};
  fixed_areas work{};
  const pass_observer* observer = nullptr;

  /// Initial run state, blank work areas; `watcher` observes the pass.
  explicit compile_pass(const pass_observer* watcher = nullptr) noexcept;
  /// Back to the initial run state and blank work areas; the observer stays.
  void reset_run() noexcept;

  /// Sets the drop-in values %(i1), %(i2), ... and issues the diagnostic.
  void report_diagnostic(diagnostic which, std::span<const std::int32_t> values);

  /// Classifies work.line_text by its squeezed, lowered keyword; gives the kind.
  /// Only a number line is squeezed into work_codes (READNUM reads it), in
  /// full; of any other line work_codes are left as they were.
  line_kind SCANLINE();
  /// Reads number_read from the squeezed number line; false after its diagnostic.
  bool READNUM();
  /// Appends the text piece of a text line to `is`.
  void ADDTEXT();
  /// Appends the text piece of a continuation line to `is`.
  void ADDCONT();
  /// The order check of a number line (or the end of input), text line or
  /// continuation line against previous_kind.
  void check_order(line_kind kind);
  /// End column of a line's text piece: end_marker found as a subsequence from
  /// column 132 down to `lowest`; 132 when it is not there. Reads the line as
  /// SCANLINE left it.
  [[nodiscard]] int end_scan(int lowest) const;
  /// Checks and decodes `is`; on record_ready the packed record is in work.record_words.
  finish_result FINISHMS();

  /// Handles the current line (its kind in progress): a number line or the
  /// end of input finishes the message under construction, a text or
  /// continuation line adds its piece.
  void handle_line(pass_mode mode);

  /// Lists records 2..record_count through the error-message processor,
  /// as many words of each unpacked as the run's longest_length gives.
  void LISTMSGS(std::int32_t record_count);
};

}  // namespace catforge
