// What the catalogue's unit tests share: the record image a finished
// message is expected to unpack to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace catforge::testing {

/// Positions 1 to v of a record: the two key counts, the stored length and
/// the text, blanks after it.
inline std::vector<std::int32_t> image_of(std::int32_t ints, std::int32_t floats,
                                          std::int32_t stored, std::string_view text,
                                          std::size_t v) {
  std::vector<std::int32_t> image(v, 32);
  image[0] = ints;
  image[1] = floats;
  image[2] = stored;
  for (std::size_t i = 0; i < text.size(); ++i) image[3 + i] = static_cast<unsigned char>(text[i]);
  return image;
}

}  // namespace catforge::testing
