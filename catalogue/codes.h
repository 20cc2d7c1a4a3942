// Character codes as the scanner and the finishing of a message see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytes/kernels.h"

namespace catforge {

inline constexpr std::int32_t blank = 32;

inline constexpr std::int32_t lowered(std::int32_t c) { return c >= 65 && c <= 90 ? c + 32 : c; }

inline constexpr std::int32_t code_of(char c) { return static_cast<unsigned char>(c); }

/// Position (from 1) of the last character of text other than a blank, 0 if
/// none: the end of a number line, of the held text, of a decoded value.
inline std::size_t last_nonblank(std::string_view text) {
  return kernels::last_nonblank(text.data(), text.size());
}

}  // namespace catforge
