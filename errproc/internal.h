// Shared between the error processor's own source files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>
#include "recio/recio.h"

namespace catforge {

/// The 32-character name slot of a stack level, trailing blanks included.
std::string_view routine_name_at(int level);

/// Records of the message file that issue() keeps at most (288 bytes each).
inline constexpr std::size_t kept_record_limit = 256;

/// Language files of set_message_files() opened at most: names tried beyond
/// them are passed over.
inline constexpr std::size_t language_file_limit = 8;

/// What of a text given to issue_text() is not plain message text.
struct text_parts {
  /// `data_size` characters from `data_at` (counted from 0) are data: the
  /// text before and after them is composed, they are placed as they are,
  /// and a line-break marker among them breaks no line.
  std::size_t data_at = 0;
  std::size_t data_size = 0;
  /// The last `padding` characters are blanks that only fill out the record
  /// the text was stored in: composed and printed, but a message handler gets
  /// the text without them.
  std::size_t padding = 0;
  /// The language whose file gave the text (empty: the base file, or none).
  std::string_view language;
};

/// E1MES for a text with data in it or padding at its end (E1MES itself is
/// this with no parts).
void issue_text(std::int32_t type, std::int32_t code, std::string_view text,
                const text_parts& parts);

/// Stops the program for the processor: takes the stack back to the user
/// level and forgets what is pending; then, in the exit stop mode, names the
/// routine on top of the stack as the stop's origin and ends the run through
/// the stop handler. In the return mode it records the stop status and
/// returns; the callers' pops of levels 2 to `unwound_top` are still to come.
void stop_processor(int unwound_top);

/// Clears the calling thread's in-handler mark when the handler it records
/// can no longer be running, as after a jump out of it.
void forget_left_handler() noexcept;

/// Hands the pending message to the installed handler, unless none is
/// installed or the message comes from inside it; true when handed over.
bool hand_to_handler();

/// Installs a C message handler in the one handler slot the C++ handler uses.
void set_c_message_handler(catforge_message_handler handler, void* context) noexcept;

/// The C layer's side of a handed message: `m` as the C handler takes it.
void hand_to_c(const message& m, catforge_message_handler handler, void* context);

/// Whether the stops return to the caller (stop_mode::return_to_caller).
bool stops_return();
/// A message that could not be written to `unit`, in the return mode: the
/// failure's one line, as the error stop would write it, and the calling
/// thread's stop status becomes exit_io_failure; the stack stays as it is.
void message_lost(int unit, io_status failure, int system_error);

}  // namespace catforge
