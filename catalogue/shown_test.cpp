#include "catalogue/shown.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace catforge {
namespace {

using namespace std::string_view_literals;

TEST(Shown, ControlCharactersBecomeTheirPicturesAndStrayBytesHexEscapes) {
  struct row {
    std::string_view bytes;
    std::string_view shown;
  };
  const row rows[] = {
      {"plain text, 100% ASCII"sv, "plain text, 100% ASCII"sv},
      // ESC ] 0 ; t BEL and ESC [ 2 J: the pictures of ESC (U+241B) and BEL (U+2407).
      {"\x1b]0;t\x07\x1b[2J"sv, "\xE2\x90\x9B]0;t\xE2\x90\x87\xE2\x90\x9B[2J"sv},
      // CR LF, NUL, DEL, a tab.
      {"a\r\nb\0c\x7f\t"sv,
       "a\xE2\x90\x8D\xE2\x90\x8A\x62\xE2\x90\x80\x63\xE2\x90\xA1\xE2\x90\x89"sv},
      // Well-formed UTF-8 of two, three and four bytes stays.
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv, "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv},
      // A lone byte, a cut sequence, an overlong form, a surrogate.
      {"\xFF"sv, R"(\xFF)"sv},
      {"x\xC3"sv, R"(x\xC3)"sv},
      {"\xE6\xBC\x61"sv, R"(\xE6\xBCa)"sv},
      {"\xC0\xAF"sv, R"(\xC0\xAF)"sv},
      {"\xED\xA0\x80"sv, R"(\xED\xA0\x80)"sv},
      // A control character of the upper half, well-formed as it is (CSI).
      {"\xC2\x9B\x32J"sv, R"(\xC2\x9B2J)"sv},
  };
  for (const row& r : rows) EXPECT_EQ(shown_text(r.bytes), r.shown) << r.shown;
}

TEST(Shown, WidthsAreTerminalColumns) {
  EXPECT_EQ(display_width("abc"), 3);
  EXPECT_EQ(display_width("\xE6\xBC\xA2\xE5\xAD\x97"), 4);  // two wide characters
  EXPECT_EQ(display_width("e\xCC\x81"), 1);                 // e and a combining acute
  EXPECT_EQ(display_width("\xE2\x90\x9B"), 1);              // the picture of ESC
  EXPECT_EQ(display_width("\\xFF"), 4);
  EXPECT_EQ(display_width(""), 0);
}

TEST(Shown, CharactersBeforeAByteCountEachSequenceOnce) {
  // a (byte 0), e acute (1-2), a wide character (3-5), b (6).
  const std::string_view s = "a\xC3\xA9\xE6\xBC\xA2\x62";
  EXPECT_EQ(characters_before(s, 0), 0U);
  EXPECT_EQ(characters_before(s, 1), 1U);
  EXPECT_EQ(characters_before(s, 2), 1U);  // inside the e acute
  EXPECT_EQ(characters_before(s, 3), 2U);
  EXPECT_EQ(characters_before(s, 6), 3U);
  EXPECT_EQ(characters_before(s, 7), 4U);
  EXPECT_EQ(characters_before(s, 9), 6U);  // two bytes past the end
  // A byte that is part of no sequence is one character.
  EXPECT_EQ(characters_before("\xFF\xFE\x61", 3), 3U);
}

}  // namespace
}  // namespace catforge
