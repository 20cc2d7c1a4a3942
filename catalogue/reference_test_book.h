// The small reference book the writers' unit tests share.
#pragma once

#include <string>

#include "catalogue/reference.h"

namespace catforge {

// Messages 1 and 4 of t.gls, number 2 a filler copy of 1, number 3 skipped;
// between them: a placeholder of each kind, breaks, and every character
// that one of the formats must escape.
inline reference_book small_book() {
  reference_book book;
  book.source = "t.gls";
  const std::string one = "N = %(I1) < 5 & m | k%/  -1. ok %(d2)";
  book.entries.push_back({1, one, 2, -1});
  book.entries.push_back({2, one, 0, 1});
  book.entries.push_back({4, "\\fB x%/.TH y%/'q %(L1)%/3. z", 5, -1});
  return book;
}

}  // namespace catforge
