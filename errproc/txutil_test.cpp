#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <catforge/errproc.h>

namespace catforge {
namespace {

using namespace std::string_view_literals;

struct txint_case {
  std::int32_t value;
  std::string_view field;  // expected contents; its length is the field's
  int status;
};

TEST(TextUtilities, TxintWritesRightJustified) {
  constexpr std::array<txint_case, 13> cases{{
      {0, "0", 0},
      {0, "   0", 0},
      {42, "   42", 0},
      {-42, "-42", 0},
      {-42, "  -42", 0},
      {-5, "5", 1},  // no room for the sign
      {123456, "456", 3},
      {-123456, "456", 4},
      {2147483647, "2147483647", 0},
      {INT32_MIN, "   -2147483648", 0},
      {INT32_MIN, "-2147483648", 0},
      {INT32_MIN, "2147483648", 1},
      {INT32_MIN, "648", 8},
  }};
  for (const txint_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " into " + std::to_string(c.field.size()));
    std::array<char, 16> area{};
    area.fill('x');  // every position of the field must be written
    int status = 99;
    TXINT(c.value, std::span(area).first(c.field.size()), status);
    EXPECT_EQ(std::string_view(area.data(), c.field.size()), c.field);
    EXPECT_EQ(area[c.field.size()], 'x');  // nothing beyond the field
    EXPECT_EQ(status, c.status);
  }
}

TEST(TextUtilities, TxintOfEmptyFieldWritesNothing) {
  std::array<char, 2> area{'x', 'x'};
  int status = 99;
  TXINT(7, std::span(area).first(0), status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(area, (std::array<char, 2>{'x', 'x'}));
}

struct txtoi_case {
  std::string_view text;
  std::optional<std::int32_t> value;  // unchecked where the status says overflow
  int status;
};

TEST(TextUtilities, TxtoiReadsSignedDecimal) {
  constexpr std::array<txtoi_case, 24> cases{{
      {" -  42", -42, 0},
      {"12a", 12, 3},
      {"12 ", 12, 3},  // a trailing blank stops the digits like any character
      {"+", 0, 1},
      {"  - ", 0, 3},  // only blanks after the sign
      {"007", 7, 0},
      {"000", 0, 0},
      {"-0", 0, 0},
      {"  +0", 0, 0},
      {"x", 0, 1},
      {"  -x", 0, 3},  // nothing read, no zeros: the first non-blank
      {"0x", 0, 2},    // zeros read: the character that stopped them
      {"-00x", 0, 4},
      {"+0 5", 0, 3},
      {"0012a", 12, 5},
      {"", 0, -1},
      {"   ", 0, 1},
      {"2147483647", 2147483647, 0},
      {"-2147483647", -2147483647, 0},
      {"0002147483647", 2147483647, 0},
      {"2147483648", std::nullopt, -2},
      {"-2147483648", std::nullopt, -2},
      {"2147483650", std::nullopt, -2},
      {"99999999999999999999", std::nullopt, -2},
  }};
  for (const txtoi_case& c : cases) {
    SCOPED_TRACE("text \"" + std::string(c.text) + "\"");
    std::int32_t value = 12345;
    int status = 99;
    TXTOI(c.text, value, status);
    EXPECT_EQ(status, c.status);
    if (c.value) {
      EXPECT_EQ(value, *c.value);
    }
  }
}

TEST(TextUtilities, Txskip) {
  EXPECT_EQ(TXSKIP("", " "), 1);
  EXPECT_EQ(TXSKIP("abc", ""), 1);
  EXPECT_EQ(TXSKIP("    ", " "), 0);
  EXPECT_EQ(TXSKIP("  x ", " "), 3);
  EXPECT_EQ(TXSKIP("x", " "), 1);
  EXPECT_EQ(TXSKIP("abcabd", "cba"), 6);
  EXPECT_EQ(TXSKIP("aA", "a"), 2);  // exact comparison
}

struct find_case {
  std::string_view text;
  std::string_view key;
  int exact;   // TXFIND
  int folded;  // TXFINDI
};

TEST(TextUtilities, TxfindAndTxfindi) {
  constexpr std::array<find_case, 22> cases{{
      {"ab", "abc", 0, 0},  // key longer than the text
      {"xxABC", "abc", 0, 3},
      {"xxabc", "ABC", 0, 3},
      {"xxABC", "ABC", 3, 3},
      {"abcabc", "ca", 3, 3},
      {"aaab", "ab", 3, 3},
      {"abc", "abc", 1, 1},
      {"abc", "c", 3, 3},
      {"abc", "", 0, 0},
      {"", "a", 0, 0},
      {"x[y", "X{", 0, 0},       // only a to z fold
      {"\xe4xA", "\xc4", 0, 0},  // no folding outside ASCII
      {"a%(i1)b", "%(I1)", 0, 2},
      {"*i2*3%*I1*", "*i1*", 0, 7},  // a first candidate that fails, then a match
      {"ab*", "*c", 0, 0},           // a candidate too near the end
      // Longer texts, searched eight positions at a time: a match after
      // several candidates, one in the last block, a letter in either case.
      {"*D1*21%1.000000000000000D+00*I1*1%1", "*i1*", 0, 29},
      {"................*I3*", "*i3*", 0, 17},
      {"0123456789abcdefghXyZ", "xYz", 0, 19},
      {"*I1*1%1*I2*1%2*I3*1%3*I4*1%4", "*i5*", 0, 0},
      {"01*Ia*iB*................", "*Ib*", 0, 6},  // the third character decides, in either case
      {"*R1*12%1.000000E+00*D1*21%1.000000000000000D+00*r2*12%2.000000E+00", "*R2*", 0, 48},
      {"*R1*12%1.000000E+00*D1*21%1.000000000000000D+00*r2*12%2.000000E+00", "*r2*1", 48, 48},
  }};
  for (const find_case& c : cases) {
    SCOPED_TRACE("\"" + std::string(c.text) + "\" / \"" + std::string(c.key) + "\"");
    EXPECT_EQ(TXFIND(c.text, c.key), c.exact);
    EXPECT_EQ(TXFINDI(c.text, c.key), c.folded);
  }
}

struct order_case {
  std::string_view text1;
  std::string_view text2;
  int result;
};

TEST(TextUtilities, Txordi) {
  constexpr std::array<order_case, 16> cases{{
      {"abc", "ABC  ", 0},
      {"ABC  ", "abc", 0},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "   ", -1},  // an empty text is not blank-padded
      {"   ", "", 1},
      {"", "", 0},
      {"abd", "ABC", 1},
      {"abc", "abd", -1},
      {"_", "a", 1},     // a folds to 65, below 95
      {"[", "{", -1},    // brackets do not fold
      {"\xe9", "e", 1},  // codes above 127 compare as 128..255
      {"abc\t", "abc", -1},
      {"abc", "abc\t", 1},
      {"abc  \xe9", "abc", 1},
      {"abc", "abc  \xe9", -1},
  }};
  for (const order_case& c : cases) {
    SCOPED_TRACE("\"" + std::string(c.text1) + "\" vs \"" + std::string(c.text2) + "\"");
    EXPECT_EQ(TXORDI(c.text1, c.text2), c.result);
  }
}

struct move_case {
  std::string_view source;
  int i1, i2;
  std::string_view dest_before;
  int j1, j2;
  std::string_view dest_after;
  int status;
};

TEST(TextUtilities, Txmove) {
  constexpr std::array<move_case, 14> cases{{
      {"abcdefghij", 1, 10, "......", 2, 5, ".abcd.", -6},
      {"ab", 1, 2, ".......", 2, 6, ".ab   .", 0},
      {"abcde", 1, 5, "....", 1, 4, "abcd", -1},
      {"abcde", 1, 5, "....", 1, 3, "abc.", -2},
      {"abc", 1, 3, "...", 1, 3, "abc", 0},
      {"abcdef", 3, 4, "......", 1, 4, "cd  ..", 0},
      // Rejected arguments leave the destination as it was.
      {"abc", 1, 3, "....", 3, 2, "....", -2},  // j2 < j1
      {"abc", 1, 3, "....", 0, 2, "....", -2},  // j1 <= 0
      {"abc", 1, 4, "....", 1, 2, "....", -2},  // i2 > ns
      {"abc", 0, 2, "....", 1, 2, "....", -2},  // i1 <= 0
      {"abc", 3, 2, "....", 1, 2, "....", -2},  // i2 < i1
      {"abc", 1, 3, "....", 2, 5, "....", -1},  // j2 > nd
      {"abc", 1, 4, "....", 2, 5, "....", -2},  // -2 tested first
      {"abc", INT_MIN, INT_MAX, "....", INT_MIN, INT_MAX, "....", -2},
  }};
  for (const move_case& c : cases) {
    SCOPED_TRACE("source \"" + std::string(c.source) + "\" " + std::to_string(c.i1) + ".." +
                 std::to_string(c.i2) + " to " + std::to_string(c.j1) + ".." +
                 std::to_string(c.j2));
    std::string dest(c.dest_before);
    int status = 99;
    TXMOVE(c.source, c.i1, c.i2, dest, c.j1, c.j2, status);
    EXPECT_EQ(dest, c.dest_after);
    EXPECT_EQ(status, c.status);
  }
}

TEST(TextUtilities, TxmoveWithinOneAreaGoesLeftToRight) {
  std::string area = "abcdef";
  int status = 99;
  TXMOVE(std::string_view(area), 1, 4, area, 2, 5, status);
  EXPECT_EQ(area, "aaaaaf");
  EXPECT_EQ(status, 0);
}

TEST(TextUtilities, CharacterCodes) {
  EXPECT_EQ(TXUPC('a'), 65);
  EXPECT_EQ(TXUPC('z'), 90);
  EXPECT_EQ(TXUPC('A'), 65);
  EXPECT_EQ(TXUPC('`'), 96);
  EXPECT_EQ(TXUPC('{'), 123);
  EXPECT_EQ(TXUPC('\xe0'), 224);
  EXPECT_EQ(TXCODE('\0'), 0);
  EXPECT_EQ(TXCODE('\xff'), 255);
  EXPECT_EQ(TXCODE('a'), 97);

  EXPECT_EQ(TXCODE(TXCHAR(321)), 65);
  EXPECT_EQ(TXCODE(TXCHAR(-1)), 0);
  EXPECT_EQ(TXCODE(TXCHAR(INT_MIN)), 0);
  EXPECT_EQ(TXCODE(TXCHAR(255)), 255);
  EXPECT_EQ(TXCODE(TXCHAR(256)), 0);
  EXPECT_EQ(TXCODE(TXCHAR(INT_MAX)), 255);
}

}  // namespace
}  // namespace catforge
