// The error-message processor: routine-name stack, drop-in values, message
// composition and printing, and the text utilities it works with. Every
// thread has a processor of its own; the lines of one printed message are
// never mixed with another thread's. Headers need C++20.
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
#include <cstdint>
#include <span>
#include <string_view>

#include "recio/stop.h"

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

// ---------------------------------------------------------------------------
// Stops
//
// Every stop of the processor goes to the stop handler (recio/stop.h). When
// a handler throws, the stop's message has been printed as the rules say,
// and before the handler is called the calling thread's processor is taken
// back to the user level: the stack holds "USER" only, a message waiting at
// any level and the drop-in values are discarded, and the deferred-stop flags
// are cleared. The calls then work as after set-up, with the settings kept.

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

/// Writes value right-justified into field; status 0, or the digits lost.
void TXINT(std::int32_t value, std::span<char> field, int& status);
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
/// Moves source(i1..i2) to dest(j1..j2) with blank fill.
void TXMOVE(std::string_view source, int i1, int i2, std::span<char> dest, int j1, int j2,
            int& status);
/// The code of `c` after mapping a lower-case letter to upper case.
int TXUPC(char c);
/// The character code of `c`, 0 to 255.
int TXCODE(char c);
/// The character with code `n` modulo 256; code 0 for a negative `n`.
char TXCHAR(int n);

}  // namespace catforge
