// Shared between the error processor's own source files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recio/recio.h"

namespace catforge {

/// The 32-character name slot of a stack level, trailing blanks included.
std::string_view routine_name_at(int level);

/// E1MES for a text whose last `padding` characters are blanks that only fill
/// out the record it was stored in: composed and printed as E1MES does, but
/// a message handler gets the text without them.
void issue_stored_text(std::int32_t type, std::int32_t code, std::string_view text,
                       std::size_t padding);

/// Stops the program for the processor: takes the stack back to the user
/// level and forgets what is pending; then, in the exit stop mode, names the
/// routine on top of the stack as the stop's origin and ends the run through
/// the stop handler. In the return mode it records the stop status and
/// returns; the callers' pops of levels 2 to `unwound_top` are still to come.
void stop_processor(int unwound_top);

/// Whether the stops return to the caller (stop_mode::return_to_caller).
bool stops_return();
/// A message that could not be written to `unit`, in the return mode: the
/// failure's one line, as the error stop would write it, and the calling
/// thread's stop status becomes exit_io_failure; the stack stays as it is.
void message_lost(int unit, io_status failure, int system_error);

}  // namespace catforge
