// Record I/O layer: numbered units, line input into fixed-width fields,
// fixed-length binary records, free-form reads of one value, formatted and
// free-form text output, and the two ways of ending a run. The unit table is
// shared by the process and locked: any thread may call these routines, and
// the records of one write go out together.
//
//   using namespace catforge;
//   constexpr layout_item lay[] = {lit(" Records: "), fmt_i(6)};
//   const fmt_value items[] = {val(42)};
//   WRITEFMT(unit_stdout, lay, items);  // " Records:     42" CR LF
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <catforge/stop.h>

namespace catforge {

// ---------------------------------------------------------------------------
// Units and status

/// The units connected to standard error and standard output on first use.
inline constexpr int unit_stderr = 0;
inline constexpr int unit_stdout = 6;

/// Result of a checked operation: 0 success, -1 end of input, >0 other failure.
using io_status = std::int32_t;
inline constexpr io_status io_ok = 0;
inline constexpr io_status io_end = -1;

/// Positive failure numbers of checked operations.
enum io_failure : io_status {
  io_bad_record = 1,     // record number below 1, or area longer than the record
  io_beyond_end = 2,     // record lies wholly beyond the end of the file
  io_not_connected = 3,  // unit has no connection of the needed kind
  io_read_only = 4,      // write to a connection opened read-only
  io_system = 5,         // the operating system refused (errno kept)
  io_bad_value = 6,      // free-form value that cannot be read
  io_missing_quote = 7,  // quoted free-form text without its closing quote
};

/// How a failing operation reacts: return the status, or end the run.
/// Every call below either ends the run on a failure (through IOSTOP) or
/// returns its status, never both; a call taking io_mode does the one its
/// mode names. Each says which.
enum class io_mode { checked, stopping };

/// Exit statuses of the program.
inline constexpr int exit_normal = 0;
inline constexpr int exit_error_stop = 1;  // stopped by an error condition
inline constexpr int exit_io_failure = 2;  // input/output failure (IOSTOP)

/// Where OPENTEXT finds its text.
enum class text_source {
  create_missing,  // the named file, created empty when missing
  existing,        // the named file, which must exist
  standard_input,  // the process's standard input; the name is only shown
};
/// How an open takes the file name.
enum class name_form {
  trimmed,  // leading and trailing blanks removed
  exact,    // as given (a name from a command line)
};
/// Opens a text file for line input, closing the unit's earlier file first.
/// Stops on a failure (of that close too); in checked mode returns its status
/// instead, the unit left unconnected.
io_status OPENTEXT(int unit, std::string_view name,
                   text_source source = text_source::create_missing,
                   io_mode mode = io_mode::stopping, name_form form = name_form::trimmed);
/// Opens a regular file of fixed-length records of `length_words` x 4 bytes,
/// closing the unit's earlier file first. Stops on a failure (of that close
/// too); in checked mode returns its status instead, the unit left unconnected.
io_status OPENRECS(int unit, std::string_view name, int length_words,
                   io_mode mode = io_mode::stopping, name_form form = name_form::trimmed);
/// Writes the unit's gathered records, releases its file and forgets the
/// connection. Stops on a failure.
void CLOSEU(int unit);

/// Reads the next line into `field` (blank-filled or cut to its width).
/// Returns 0, or -1 at end of input (not a failure); stops on a failure.
io_status READLINE(int unit, std::span<char> field);

/// After READLINE has returned -1: the first bytes (up to the field width) of
/// a last line that had no line feed and was therefore not delivered; empty
/// when the input ended on a line feed. Cannot fail.
std::string_view unterminated_line(int unit);

/// After READLINE has returned -1 at a line holding only Ctrl-Z: lets the
/// following READLINE calls read on past it, and gives true; false (and no
/// change) when the input did not end so. Cannot fail.
bool resume_after_ctrl_z(int unit);

/// Reads record `record` (from 1) and copies its first area.size() bytes.
/// Stops on a failure; in checked mode returns its status instead.
io_status READREC(int unit, std::int32_t record, std::span<unsigned char> area, io_mode mode);
/// Writes `area` at the start of record `record`, zero-filling the rest of it.
/// Stops on a failure; in checked mode returns its status instead.
io_status WRITEREC(int unit, std::int32_t record, std::span<const unsigned char> area,
                   io_mode mode = io_mode::stopping);

/// Empties the record file on `unit` (it then holds no record). Stops on a failure.
void truncate_records(int unit);

/// Smallest record number >= `record` that may hold non-zero bytes: records
/// lying wholly in a hole of the file are passed over; a record at or beyond
/// the end of the file is returned as it is (its read then fails). Cannot
/// fail: without hole information every record may hold data, and `record`
/// is returned; a file that cannot be read fails at the read that follows.
std::int32_t next_data_record(int unit, std::int32_t record);

/// Reads one free-form integer value from the start of `field`. Returns its
/// status; never stops.
io_status READINTF(std::string_view field, std::int32_t& value);
/// Reads one free-form text value from `field` into `dest` (the two may
/// overlap). Returns its status; never stops.
io_status READTXTF(std::string_view field, std::span<char> dest);

/// Ends the run: writes `text` (if any) as one line on standard error,
/// closes every unit and hands `status` to the stop handler. A failed write
/// of the text is not reported: the run is ending.
[[noreturn]] void STOPRUN(std::string_view text, int status = exit_normal);

/// The operations that IOSTOP can name.
enum class io_op {
  open,
  close,
  read_line,
  read_record,
  write_record,
  write_output,
  copy,     // a file copied into another
  flush,    // a file's data or a directory to the disk
  replace,  // a file renamed over another
};
/// Error stop: one diagnostic line on standard error naming the operation,
/// the unit, its file and the system's reason; closes every unit; stops with status 2.
[[noreturn]] void IOSTOP(io_op op, int unit, io_status failure, int system_error = 0);

// ---------------------------------------------------------------------------
// Formatted text output: every write here stops on a failure (the write
// refused, a unit that takes no text).

/// Kinds of layout items.
enum class item_kind : std::uint8_t {
  record_end,  // /    complete the record, start a new one
  literal,     // 'x'  write the text
  a,           // A    next text item in full
  aw,          // rAw  next text item in w columns
  iw,          // Iw   next integer in w columns
  ew,          // Ew.d next real, exponent letter E
  dw,          // Dw.d next real, exponent letter D
  scale,       // kP   k digits before the point from here on
  tr,          // TRn  move right n columns
};

/// One item of a layout. `w` is the width (or k of kP, n of TRn), `d` the
/// digits after the point, `repeat` the repeat count of a field item.
struct layout_item {
  item_kind kind;
  int w = 0;
  int d = 0;
  int repeat = 1;
  std::string_view text{};
};

/// "/": ends the record.
constexpr layout_item rec_end() { return {item_kind::record_end}; }
/// A literal text.
constexpr layout_item lit(std::string_view t) { return {item_kind::literal, 0, 0, 1, t}; }
/// A: the next text item in full.
constexpr layout_item fmt_a() { return {item_kind::a}; }
/// rAw: `repeat` text items in `w` columns each.
constexpr layout_item fmt_aw(int w, int repeat = 1) { return {item_kind::aw, w, 0, repeat}; }
/// Iw: the next integer right-justified in `w` columns.
constexpr layout_item fmt_i(int w) { return {item_kind::iw, w}; }
/// Ew.d: the next real with exponent letter E.
constexpr layout_item fmt_e(int w, int d) { return {item_kind::ew, w, d}; }
/// Dw.d: the next real with exponent letter D.
constexpr layout_item fmt_d(int w, int d) { return {item_kind::dw, w, d}; }
/// kP: k digits before the point in the real fields that follow.
constexpr layout_item fmt_p(int k) { return {item_kind::scale, k}; }
/// TRn: moves n columns to the right.
constexpr layout_item fmt_tr(int n) { return {item_kind::tr, n}; }

using layout = std::span<const layout_item>;

/// One value of a write's item list.
struct fmt_value {
  enum class kind : std::uint8_t { text, integer, real4, real8 } k;
  std::string_view text{};
  std::int32_t integer = 0;
  double real = 0.0;
};
/// A text item.
constexpr fmt_value val(std::string_view t) { return {fmt_value::kind::text, t}; }
/// An integer item.
constexpr fmt_value val(std::int32_t i) { return {fmt_value::kind::integer, {}, i}; }
/// A single-precision real item.
constexpr fmt_value val_r4(float r) { return {fmt_value::kind::real4, {}, 0, r}; }
/// A double-precision real item.
constexpr fmt_value val_r8(double r) { return {fmt_value::kind::real8, {}, 0, r}; }

/// Opens a formatted write handed over in several calls (one open write per thread).
void write_fmt_open(int unit, layout lay);
/// Hands the open formatted write its next item.
void write_fmt_item(const fmt_value& item);
/// Completes the open formatted write.
void write_fmt_end();
/// Formatted write with the whole item list at once.
void WRITEFMT(int unit, layout lay, std::span<const fmt_value> items = {});

/// Opens a free-form write (80-character lines) handed over in several calls.
void write_list_open(int unit);
/// Hands the open free-form write its next item.
void write_list_item(const fmt_value& item);
/// Completes the open free-form write.
void write_list_end();
/// Free-form write with the whole item list at once.
void WRITELST(int unit, std::span<const fmt_value> items);

/// Formatted write of one real item into a text field, which acts as the
/// record. Stops when the output is longer than the field.
void FMTTEXT(std::span<char> dest, layout lay, const fmt_value& item);

/// Local date as ccyymmdd and time as hhmmss.sss (milliseconds truncated). Cannot fail.
void DATETIME(std::span<char, 8> date_text, std::span<char, 10> time_text);

}  // namespace catforge
