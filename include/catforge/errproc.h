// The error-message processor: routine-name stack, drop-in values, message
// composition and printing, and the text utilities it works with. Every
// thread has a processor of its own (stack, drop-in values, settings by
// type, last message, stop status); the stop handler, the stop mode, the
// message handler and the message file are the process's. The lines of one
// printed message are never mixed with another thread's. This header,
// message_file.h, message_format.h, machconst.h and stop.h (all under
// catforge/) compile as C++17.
//
// Where messages go: to the unit that UMACH gives for index 3, standard
// output (unit 6) unless the program chose another; UMACH(-3, unit) with
// unit 0 sends them to standard error. Before a message is written the C
// library's stdout and stderr are flushed, so a host's own printf lines
// keep their place. set_message_handler() takes the messages as data instead.
//
// What prints when, under the initial settings (each one can be changed by
// type with set_type_print, set_type_stop and set_type_traceback):
//   type 1 note, 2 alert     never printed, never stop
//   type 3 warning           printed when the routine holding it returns to
//                            the caller's own code (a user level)
//   type 4 fatal             printed then, and the program stops
//   type 5 terminal          printed at once; stops when its routine returns
//   type 6 warning_immediate printed at once
//   type 7 fatal_immediate   printed at once; stops at the next return to a
//                            user level
// A message with code 0 (or type 0) is no message: it discards the one
// waiting and the drop-in values, and prints nothing.
//
//   void solve(int n) {
//     catforge::routine_scope scope("LINSOL");  // E1PSH now, E1POP at the end
//     if (n < 1) {
//       catforge::E1PRMI(1, n);
//       catforge::E1MES(catforge::error_type::warning, 2, "The order N = %(I1) is not positive.");
//       return;  // printed when the pop comes back to the caller's own code
//     }
//   }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#if __cplusplus >= 202002L
#include <span>
#endif

#include <catforge/stop.h>

namespace catforge {

// ---------------------------------------------------------------------------
// State and routine-name stack

/// Gives the calling thread's processor its initial values, once per thread.
void E1SETUP();
/// Pushes a routine name (first 32 characters) on the stack.
void E1PSH(std::string_view name);
/// Pops the routine name, which must match the top; prints and stops as the
/// level's error type requires.
void E1POP(std::string_view name);
/// Deferred-stop query for error types 6 and 7: non-zero means stop.
int E1PEND();
/// Turns the printing of error type `type` (1 to 7) on or off for the
/// calling thread; other types are ignored. Set-up runs first.
void set_type_print(std::int32_t type, bool print);
/// Whether error type `type` (1 to 7) stops the program, for the calling
/// thread; other types are ignored. Set-up runs first.
void set_type_stop(std::int32_t type, bool stop);
/// Whether a printed message of type `type` (1 to 7) issued three or more
/// levels deep is followed by a traceback, for the calling thread.
void set_type_traceback(std::int32_t type, bool traceback);
/// How printed messages for standard output go out, for the whole process:
/// by default (false) each in one write of its own before its call returns;
/// with true each in one call into the program's own `stdout` stream, out
/// with its buffer: before every stop and every line of the library to
/// standard error, at a flush of the program's and at exit. An abnormal end
/// (a signal, abort, _exit) loses what the buffer holds, as it loses the
/// program's own printf output (catforge_errproc(3)); a terminal keeps the
/// write. Returns the previous setting.
bool set_print_buffering(bool on);

// ---------------------------------------------------------------------------
// Drop-in parameter store

/// Sets %(I<index>) (index 1 to 9) to `value` for the next message.
void E1PRMI(int index, std::int32_t value);
/// Sets %(R<index>) to `value`, shown as 1P,E14.6.
void E1PRMR(int index, float value);
/// Sets %(D<index>) to `value`, shown as 1P,D24.15.
void E1PRMD(int index, double value);
/// Sets %(L<|index|>) to `text` (first 255 characters); a negative index keeps trailing blanks.
void E1PRML(int index, std::string_view text);
/// Appends one entry "*<letter><k>*<length>%<value>" to the parameter buffer.
void E1ADDPRM(char letter, int index, int length, std::string_view text);

// ---------------------------------------------------------------------------
// Message composition and output

/// Error types, numbered as the calls take them.
enum class error_type : std::int32_t {
  keep_type = -1,
  no_error = 0,
  note = 1,
  alert = 2,
  warning = 3,
  fatal = 4,
  terminal = 5,
  warning_immediate = 6,
  fatal_immediate = 7,
};

/// The number of an error type.
constexpr std::int32_t type_number(error_type type) { return static_cast<std::int32_t>(type); }

/// Records type (-1 to 7) and code at the current level, composes the text
/// with the drop-in values, and prints types 5 to 7 at once.
void E1MES(std::int32_t type, std::int32_t code, std::string_view text);
/// The same with a named type.
inline void E1MES(error_type type, std::int32_t code, std::string_view text) {
  E1MES(type_number(type), code, text);
}
/// Prints the pending message, if any, on the error-message unit.
void E1EMIT();

/// The last message issued on the calling thread: type 0 when none was.
struct issued_message {
  std::int32_t type = 0;  // 1 to 7, as recorded at the level
  std::int32_t code = 0;
  std::array<char, 32> routine_area{};  // the routine's name, blank-filled
  /// The routine's name without its trailing blanks.
  [[nodiscard]] std::string_view routine() const {
    std::size_t n = routine_area.size();
    while (n > 0 && routine_area[n - 1] == ' ') --n;
    return {routine_area.data(), n};
  }
};
/// Type, code and routine of the last E1MES call on this thread that issued
/// a message (type 1 to 7, code not 0); type 0 when there was none.
issued_message last_error();

// ---------------------------------------------------------------------------
// Messages by number
//
//   catforge::set_message_file("/usr/share/linsol/messages.daf");
//   catforge::E1PRMI(1, n);
//   catforge::issue(catforge::error_type::warning, 17, "The order N = %(I1) is not positive.");

/// Names the message file of the process (opened here, read-only; a later
/// call replaces it). Without a call, the file that CATFORGE_MESSAGES names
/// is opened at the first issue(). Safe from any thread.
void set_message_file(std::string_view path);

/// Names a message file and its translations: the base file is
/// directory/name, the file of language L is directory/L/name. Each message
/// takes the text of the first of the user's languages whose file holds its
/// number, else the base file's, else the fallback. The user's languages are
/// those set_language() gave the calling thread, else the environment's
/// (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG; catforge_errproc(3) gives the
/// rules). A language file that is missing or no message file is passed
/// over. Replaces the file set_message_file() named. Safe from any thread.
void set_message_files(std::string_view directory, std::string_view name);
/// The calling thread's languages, a colon-separated list in the order they
/// are tried, in place of the environment's ("" for the base file only).
void set_language(std::string_view languages);
/// The calling thread's languages are the environment's again.
void use_environment_language();

/// Where issue() took its text from: the message file, or why it issued the
/// fallback (or, without one, a text that names the number and the file).
enum class issue_result : int {
  found = 0,             // message `number` of the message file
  no_message = 1,        // the number is in the catalogue, but its record holds no message
  not_in_catalogue = 2,  // the number lies outside 1 to the header's record count - 1
  read_failed = 3,       // the record could not be read (a system error, a file cut short)
  no_message_file = 4,   // no message file was named, or the one named could not be opened
};

/// Reads message `number` and issues it as E1MES(type, number, text) does,
/// with the drop-in values set before; when the file is missing or holds no
/// message under the number, the fallback is issued instead, and without a
/// fallback a text that names the number and the file.
issue_result issue(std::int32_t type, std::int32_t number, std::string_view fallback = {});
/// The same with a named type.
inline issue_result issue(error_type type, std::int32_t number, std::string_view fallback = {}) {
  return issue(type_number(type), number, fallback);
}

/// Why no message file is open, in words ("absent.daf: No such file or
/// directory"), written into text(1..capacity - 1) and NUL-terminated; the
/// length of the whole reason, 0 when the file is open. Looks at
/// CATFORGE_MESSAGES as issue() does when the program named no file.
std::size_t message_file_reason(char* text, std::size_t capacity);
/// Why the file of `language` (a name as the selection tries it: "de",
/// "de_AT", "de_AT@euro") is passed over, in words ("msgs/de/app.daf: No such
/// file or directory"), written as message_file_reason() writes; 0 when that
/// file is open. A file no message has tried yet is opened now and kept, as
/// a message would. Also says so when set_message_files() named no
/// translations, when the name can be no file's, or when the files of 8
/// other languages are kept already.
std::size_t language_file_reason(std::string_view language, char* text, std::size_t capacity);

// ---------------------------------------------------------------------------
// Message handler

/// One traceback row: a level of the routine-name stack, the top first.
struct traceback_row {
  std::string_view routine;  // as printed, without trailing blanks
  std::int32_t type;
  std::int32_t code;
  bool internal;  // called by an internal routine: "(Called internally)"
};

/// A message as it would be printed, handed over as data.
struct message {
  std::int32_t type;          // the type recorded at the level (outside 1..7: illegal-type report)
  std::int32_t code;          // its code
  std::int32_t level;         // the stack level it comes from
  std::string_view routine;   // the routine's name as the heading shows it
  std::string_view text;      // the composed text (without the ".  " that joins it to the heading,
                              // nor the blanks that filled out a stored message's record)
  std::string_view lines;     // every line as printed, each ended by CR LF, the empty line first
  int line_count;             // lines in `lines`, the traceback's included
  const traceback_row* rows;  // the traceback's rows, the top of the stack first
  int row_count;              // 0 when no traceback is printed
  std::string_view language;  // the language whose file gave the text; empty: the base file's
                              // text, the fallback, or no stored text
};

/// Receives each message instead of its being printed. Views are valid for
/// the call only. Messages issued from inside the handler are printed, and
/// so are the fatal messages of IMACH and UMACH, which are not the processor's.
/// A handler that throws at a pop has the pop completed first.
using message_handler = void (*)(const message& m, void* context);

/// Installs `handler` with `context` for the whole process (nullptr: print
/// the messages as always).
void set_message_handler(message_handler handler, void* context = nullptr) noexcept;

// ---------------------------------------------------------------------------
// Stops
//
// Every stop of the processor goes to the stop handler (catforge/stop.h) in
// the default stop mode, stop_mode::exit. When a handler throws, the stop's
// message has been printed as usual, and before the handler is
// called the calling thread's processor is taken back to the user level:
// the stack holds "USER" only, a message waiting at any level and the
// drop-in values are discarded, and the deferred-stop flags are cleared.
// The calls then work as after set-up, with the settings kept.
//
// In stop_mode::return_to_caller the stop is not carried out: the processor
// is taken back to the user level in the same way, the call returns, and
// stop_status() tells the caller, who returns up its own stack. The pops of
// the levels the stop took away (the routines that had called the stopping
// one) are accepted and do nothing, until the next push from the user level.
//
// A message that cannot be written is no stop of the program in that mode:
// its one line goes to standard error, the call returns, and stop_status()
// gives exit_io_failure (2), also where a stop follows in the same call; the
// stack stays as it is, and last_error() names the message lost. Bad
// arguments of IMACH and UMACH and the other input/output failures always go
// to the stop handler.

/// What the processor does at a stop, for the whole process.
enum class stop_mode : int {
  exit = 0,              // hand the stop to the stop handler (by default: end the process)
  return_to_caller = 1,  // record it for stop_status() and return
};
/// Chooses the stop mode; returns the previous one.
stop_mode set_stop_mode(stop_mode mode) noexcept;
/// The exit status of the calling thread's last stop not carried out
/// (return_to_caller): 1, or 2 for a message that could not be written; 0
/// when there was none since clear_stop().
int stop_status() noexcept;
/// Forgets the calling thread's stop status.
void clear_stop() noexcept;

// ---------------------------------------------------------------------------
// Scopes

/// Pushes a routine name for its lifetime: E1PSH at construction, E1POP with
/// the same name (its first 32 characters) at destruction. A scope whose
/// level a caught stop has already taken off the stack pops nothing. When
/// the scope ends by an exception and its pop stops, the stop is handled as
/// always (printed, the process ended by the default handler), but a stop
/// thrown by the handler is swallowed so that the first exception goes on.
class routine_scope {
 public:
  /// Pushes `name`.
  explicit routine_scope(std::string_view name);
  /// Pops the name pushed at construction.
  ~routine_scope() noexcept(false);
  routine_scope(const routine_scope&) = delete;
  routine_scope& operator=(const routine_scope&) = delete;

 private:
  static constexpr std::size_t kept = 32;
  std::array<char, kept> name_{};
  std::size_t size_;
  std::int32_t level_;
  int exceptions_;
};

// ---------------------------------------------------------------------------
// Text utilities. Positions count from 1; 0 means "none".

/// Writes value right-justified into field(1..length); status 0, or the digits lost.
void TXINT(std::int32_t value, char* field, std::size_t length, int& status);
#if __cplusplus >= 202002L
/// The same on a span.
void TXINT(std::int32_t value, std::span<char> field, int& status);
#endif
/// Reads a signed decimal integer; status 0, -1 empty, -2 overflow, or a position.
void TXTOI(std::string_view text, std::int32_t& value, int& status);
/// First position whose character is not in set (0: all are; 1 for empty inputs).
int TXSKIP(std::string_view text, std::string_view set);
/// First position of key in text, letters compared exactly.
int TXFIND(std::string_view text, std::string_view key);
/// First position of key in text, letter case ignored.
int TXFINDI(std::string_view text, std::string_view key);
/// -1, 0 or +1; case ignored; the shorter text blank-padded.
int TXORDI(std::string_view text1, std::string_view text2);
/// Moves source(i1..i2) to dest(j1..j2) of a destination of `length` characters, with blank fill.
void TXMOVE(std::string_view source, int i1, int i2, char* dest, std::size_t length, int j1, int j2,
            int& status);
#if __cplusplus >= 202002L
/// The same on a span.
void TXMOVE(std::string_view source, int i1, int i2, std::span<char> dest, int j1, int j2,
            int& status);
#endif
/// The code of `c` after mapping a lower-case letter to upper case.
int TXUPC(char c);
/// The character code of `c`, 0 to 255.
int TXCODE(char c);
/// The character with code `n` modulo 256; code 0 for a negative `n`.
char TXCHAR(int n);

}  // namespace catforge
