// The error-message processor: routine-name stack, drop-in values, message
// composition and printing, and the text utilities it works with.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace catforge {

// ---------------------------------------------------------------------------
// Process-wide state

inline constexpr int stack_slots = 51;
inline constexpr int name_width = 32;
inline constexpr int message_capacity = 1024;
inline constexpr int param_capacity = 300;

/// The one error-processor record of the process. Arrays are indexed from 1
/// (slot 0 unused) so that levels and error types read as they are numbered.
struct error_state_t {
  bool set_up;
  std::int32_t stack_level;
  std::int32_t stack_limit;
  std::array<std::array<char, name_width>, stack_slots + 1> routine_name;
  std::array<std::int32_t, stack_slots + 1> level_error_type;
  std::array<std::int32_t, stack_slots + 1> level_error_code;
  std::array<bool, stack_slots + 1> level_is_user;
  std::array<std::int32_t, 8> type_print;
  std::array<std::int32_t, 8> type_stop;
  std::array<std::int32_t, 8> type_traceback;
  std::int32_t pending_type6;
  std::int32_t pending_type7;
  std::array<char, message_capacity> message_text;
  std::int32_t message_length;
  std::array<char, param_capacity> param_buffer;
  std::int32_t param_used;
};

/// Zero-filled at program start; E1SETUP gives it its initial values.
extern error_state_t error_state;

/// Zero-fills the record again, as at program start (for tests and fuzzers).
void reset_error_state();

// ---------------------------------------------------------------------------
// State and routine-name stack

/// Gives error_state its initial values, once per process.
void E1SETUP();
/// Pushes a routine name (first 32 characters) on the stack.
void E1PSH(std::string_view name);
/// Pops the routine name, which must match the top; prints and stops as the
/// level's error type requires.
void E1POP(std::string_view name);
/// Deferred-stop query for error types 6 and 7: non-zero means stop.
int E1PEND();

// ---------------------------------------------------------------------------
// Drop-in parameter store

void E1PRMI(int index, std::int32_t value);
void E1PRMR(int index, float value);
void E1PRMD(int index, double value);
/// A negative index keeps the text's trailing blanks.
void E1PRML(int index, std::string_view text);
/// Appends one entry "*<letter><k>*<length>%<value>" to the parameter buffer.
void E1ADDPRM(char letter, int index, int length, std::string_view text);

// ---------------------------------------------------------------------------
// Message composition and output

/// Error types.
enum error_type : std::int32_t {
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

/// Records type and code at the current level, composes the text with the
/// drop-in values, and prints types 5 to 7 at once.
void E1MES(std::int32_t type, std::int32_t code, std::string_view text);
/// Prints the pending message, if any, on the error-message unit.
void E1EMIT();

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
int TXUPC(char c);
int TXCODE(char c);
char TXCHAR(int n);

}  // namespace catforge
