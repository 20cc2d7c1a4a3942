#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <string>
#include <string_view>

#include "catalogue/reference.h"
#include "catalogue/reference_page.h"
#include "catalogue/reference_test_book.h"

namespace catforge {
namespace {

TEST(Reference, WebPageHasOneRowPerNumberWithAnchorsAndHeaderCells) {
  const std::string page = render_reference(small_book(), reference_format::html);
  // Attributes in apostrophes, so that no quotation mark needs escaping.
  constexpr std::string_view row_1 =
      "<tr id='message-1' data-number='1' role='row'><th scope='row' role='rowheader'>"
      "<a href='#message-1'>1</a></th><td class='text' role='cell'>N = <var>{integer value "
      "1}</var> &lt; 5 &amp; m | k<br>-1. ok <var>{double-precision value 2}</var></td>"
      "<td data-label='Values to set' role='cell'>1 integer (I1), 1 double-precision (D2)</td>"
      "<td data-label='Source' role='cell'>t.gls, line 2</td></tr>\n";
  constexpr std::string_view filler_2 =
      "<td class='text' role='cell'><p class='filler'>Filler: the catalogue skips this "
      "number; its record is a copy of message 1.</p>N = ";
  constexpr std::string_view text_4 =
      R"(<td class='text' role='cell'>\fB x<br>.TH y<br>'q <var>{text value 1}</var><br>3. z</td>)";
  const std::string_view lines[] = {
      "<!DOCTYPE html>\n<html lang='en'>\n",
      "<title>Error messages of t.gls</title>\n",
      "<label for='filter'>Show only messages with this number or these words</label>\n",
      "<thead><tr role='row'><th scope='col' role='columnheader'>Number</th>",
      row_1,
      filler_2,
      "<tr id='message-4' data-number='4' role='row'>",
      text_4,
  };
  for (const std::string_view line : lines) EXPECT_NE(page.find(line), std::string::npos) << line;
  EXPECT_EQ(page.find("message-3"), std::string::npos);
  // Nothing is fetched: no source, no external link.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);
}

// A translation's page: its own words stay English, only the texts carry
// the language, and the English placeholders among them say so again.
TEST(Reference, WebPageOfATranslationMarksItsTextsWithTheLanguage) {
  reference_book book = small_book();
  book.language = "de-AT";
  const std::string page = render_reference(book, reference_format::html);
  const std::string_view parts[] = {
      "<!DOCTYPE html>\n<html lang='en'>\n",
      "<p>The texts of the messages are in the language de-AT.</p>\n<div id='search'",
      "<td class='text' role='cell'><span lang='de-AT'>N = <var lang='en'>{integer value "
      "1}</var> &lt; 5 &amp; m | k<br>-1. ok <var lang='en'>{double-precision value 2}</var>"
      "</span></td>",
      // A filler's note is the page's own words, outside the span.
      "<p class='filler'>Filler: the catalogue skips this number; its record is a copy of "
      "message 1.</p><span lang='de-AT'>N = ",
  };
  for (const std::string_view part : parts) EXPECT_NE(page.find(part), std::string::npos) << part;
  // The introduction's example is the page's own words: its <var> alone has no lang.
  EXPECT_EQ(page.find("<var>"), page.rfind("<var>"));
  EXPECT_LT(page.find("<var>"), page.find("<table"));
  // Without a language nothing of this is written.
  const std::string plain = render_reference(small_book(), reference_format::html);
  EXPECT_EQ(plain.find("<span"), std::string::npos);
  EXPECT_EQ(plain.find("language"), std::string::npos);
}

std::string source_file(const std::string& name) {
  std::ifstream in(std::string(CATFORGE_SOURCE_DIR) + "/catalogue/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The style and the script are built in byte for byte as their files hold
// them, and the page carries each once, inline, in its place.
TEST(Reference, WebPageCarriesItsStyleAndScriptFilesAsTheyAre) {
  const std::string style = source_file("reference_page.css");
  const std::string script = source_file("reference_page.js");
  ASSERT_FALSE(style.empty());
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(reference_page_style, style);
  EXPECT_EQ(reference_page_script, script);
  const std::string page = render_reference(small_book(), reference_format::html);
  const std::string head_end = "<style>\n" + style + "</style>\n</head>\n<body>\n";
  const std::string page_end = "</main>\n<script>\n" + script + "</script>\n</body>\n</html>\n";
  EXPECT_NE(page.find(head_end), std::string::npos);
  EXPECT_TRUE(page.ends_with(page_end));
  EXPECT_EQ(page.find("<style>"), page.rfind("<style>"));
  EXPECT_EQ(page.find("<script>"), page.rfind("<script>"));
}

}  // namespace
}  // namespace catforge
