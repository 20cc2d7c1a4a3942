// The drop-in texts of whole numbers, which E1PRMR and E1PRMD take from a
// table, against the general conversion of the same layouts; and entries of
// every size laid into the area exactly.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <catforge/errproc.h>
#include "errproc/testing.h"
#include "recio/recio.h"

namespace catforge {
namespace {

std::string stored_params() {
  return {error_state.param_buffer.data(), static_cast<std::size_t>(error_state.param_used)};
}

// The field FMTTEXT writes under `lay`, from its first non-blank on.
template <std::size_t Width>
std::string general_text(layout lay, const fmt_value& v) {
  std::array<char, Width> field{};
  FMTTEXT(field, lay, v);
  const std::string_view text(field.data(), field.size());
  return std::string(text.substr(text.find_first_not_of(' ')));
}

TEST(WholeNumberValues, AgreeWithTheGeneralConversion) {
  constexpr layout_item real_layout[] = {fmt_p(1), fmt_e(14, 6)};
  constexpr layout_item double_layout[] = {fmt_p(1), fmt_d(24, 15)};
  for (int i = 1; i <= 9; ++i) {
    reset_error_state();
    E1PRMR(1, static_cast<float>(i));
    E1PRMD(2, static_cast<double>(i));
    const std::string r = general_text<14>(real_layout, val_r4(static_cast<float>(i)));
    const std::string d = general_text<24>(double_layout, val_r8(static_cast<double>(i)));
    std::string expected = "*R1*12%";
    expected += r;
    expected += "*D2*21%";
    expected += d;
    EXPECT_EQ(stored_params(), expected) << i;
  }
}

TEST(WholeNumberValues, WrittenOut) {
  reset_error_state();
  E1PRMR(9, 9.0f);
  E1PRMD(3, 4.0);
  E1PRMR(10, 1.0f);  // keys 1 to 9 only: nothing stored
  E1PRMD(-3, 4.0);
  EXPECT_EQ(stored_params(), "*R9*12%9.000000E+00*D3*21%4.000000000000000D+00");
}

TEST(WholeNumberValues, OtherValuesTakeTheGeneralConversion) {
  reset_error_state();
  E1PRMR(1, 10.0f);
  E1PRMR(2, 0.5f);
  E1PRMD(3, 9.5);
  E1PRMD(4, -1.0);
  EXPECT_EQ(stored_params(),
            "*R1*12%1.000000E+01*R2*12%5.000000E-01*D3*21%9.500000000000000D+00"
            "*D4*22%-1.000000000000000D+00");
}

// Values around every size the entry is moved in: the entry is stored
// whole, and nothing past it is written.
TEST(StoredEntries, WrittenExactlyWhateverTheLength) {
  for (const std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 10, 15, 16, 17, 31, 32, 33, 99, 100, 180}) {
    reset_error_state();
    E1SETUP();
    error_state.param_buffer.fill('#');
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    E1PRML(4, text);
    EXPECT_EQ(error_state.param_buffer[static_cast<std::size_t>(error_state.param_used)], '#') << n;
    E1PRML(-5, "xy");
    EXPECT_EQ(stored_params(), "*L4*" + std::to_string(n) + "%" + text + "*L5*2%xy") << n;
    EXPECT_EQ(error_state.param_buffer[static_cast<std::size_t>(error_state.param_used)], '#') << n;
  }
}

}  // namespace
}  // namespace catforge
