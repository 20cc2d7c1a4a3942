// Counting the drop-in keys of a message's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogue/internal.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

class KeyCount : public testing::scratch_test {};

std::vector<std::int32_t> codes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(KeyCount, Table) {
  struct Case {
    std::string_view lowered_text;
    std::int32_t ints;
    std::int32_t floats;
  };
  const Case cases[] = {
      {"%(i1)", 1, 0},
      {"%(i9)", 1, 0},
      {"%( i 3 )", 1, 0},
      {"%(r2)", 0, 1},
      {"%(d1)", 0, 1},
      {"%(l1)", 0, 0},
      {"%(i12)", 0, 0},
      {"%(ix1)", 1, 0},
      {"%(i?)", 1, 0},
      {"%%(i1)", 0, 0},  // the second % is not tried against the first pattern character
      {"it's %(i1) of %(i2).", 2, 0},
      {"%(i1)%(r1)%(d2)%(i3)", 2, 2},
      {"%(x1)%(i2)", 1, 0},  // an unknown letter leaves both counters at rest
      {"%(i1", 0, 0},
      {"%(i %(r1)", 1, 1},  // the integer key still waits for its digit when the "%" comes
  };
  for (const Case& c : cases) {
    const auto v = codes(c.lowered_text);
    const key_counts k = count_keys(v);
    EXPECT_EQ(k.int_keys, c.ints) << c.lowered_text;
    EXPECT_EQ(k.float_keys, c.floats) << c.lowered_text;
  }
}

}  // namespace
}  // namespace catforge
