// Shared between the error processor's own source files only.
#pragma once

#include <string_view>

namespace catforge {

/// The 32-character name slot of a stack level, trailing blanks included.
std::string_view routine_name_at(int level);

}  // namespace catforge
