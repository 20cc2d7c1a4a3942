// Shared between the error processor's own source files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errproc/errproc.h"
#include "errproc/errproc_c.h"

namespace catforge {

/// The 32-character name slot of a stack level, trailing blanks included.
std::string_view routine_name_at(int level);

/// Stops the program for the processor: takes the stack back to the user
/// level and forgets what is pending; then, in the exit stop mode, names the
/// routine on top of the stack as the stop's origin and ends the run through
/// the stop handler. In the return mode it records the stop status and
/// returns; the callers' pops of levels 2 to `unwound_top` are still to come.
void stop_processor(int unwound_top);

/// E1MES with `data_size` characters of `text` from `data_at` (counted from
/// 0) taken as data: the text before and after them is composed, they are
/// placed as they are, and a line-break marker among them breaks no line.
void issue_with_data(std::int32_t type, std::int32_t code, std::string_view text,
                     std::size_t data_at, std::size_t data_size);

/// Clears the calling thread's in-handler mark when the handler it records
/// can no longer be running, as after a jump out of it.
void forget_left_handler() noexcept;

/// Installs a C message handler in the one handler slot the C++ handler uses.
void set_c_message_handler(catforge_message_handler handler, void* context) noexcept;

/// The C layer's side of a handed message: `m` as the C handler takes it.
void hand_to_c(const message& m, catforge_message_handler handler, void* context);

}  // namespace catforge
