// The error processor's record of the calling thread; never installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace catforge {

inline constexpr int stack_slots = 51;
inline constexpr int name_width = 32;
inline constexpr int message_capacity = 1024;
inline constexpr int param_capacity = 300;
/// The longest language name a language file is looked for under, in bytes.
inline constexpr std::size_t language_name_limit = 32;

/// The error-processor record of one thread. Arrays are indexed from 1
/// (slot 0 unused) so that levels and error types read as they are numbered.
struct processor_state {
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
  // Characters data_from .. data_to - 1 of message_text are data: no line-break marker there.
  std::int32_t data_from;
  std::int32_t data_to;
  std::int32_t message_padding;  // last characters of the pending message that only filled
                                 // out a stored record: printed, but not handed to a handler
  std::array<char, language_name_limit> message_language;  // whose file gave the pending text
  std::int32_t language_length;
  std::array<char, param_capacity> param_buffer;
  std::int32_t param_used;

  // What the host can ask after a call; a caught or returned stop keeps it.
  std::int32_t last_type;  // of the last message issued; 0: none
  std::int32_t last_code;
  std::array<char, name_width> last_routine;
  std::int32_t stop_status;     // of the last stop not carried out; 0: none
  std::int32_t unwound_levels;  // levels 2.. a returned stop took away, their pops still to come
  bool refused_pop_awaited;     // the pop of a returned push's name, kept in the slot above them
  // The frame the message handler was called from while it runs (messages issued now are
  // printed); 0 when it does not. A handler left by a jump leaves it set.
  std::uintptr_t handler_frame;
};

/// Zero-filled when its thread starts; E1SETUP gives it its initial values.
extern constinit thread_local processor_state error_state;

/// Zero-fills the calling thread's record again, as when the thread started.
void reset_error_state();

}  // namespace catforge
