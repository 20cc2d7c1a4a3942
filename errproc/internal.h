// Shared between the error processor's own source files only.
#pragma once

#include <string_view>

namespace catforge {

/// The 32-character name slot of a stack level, trailing blanks included.
std::string_view routine_name_at(int level);

/// Stops the program for the processor: names the routine on top of the
/// stack as the stop's origin, takes the stack back to the user level,
/// forgets what is pending, and ends the run through the stop handler.
[[noreturn]] void stop_processor();

}  // namespace catforge
