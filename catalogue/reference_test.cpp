#include "catalogue/reference.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/fixture.h"

namespace catforge {
namespace {

// Messages 1 and 4 of t.gls, number 2 a filler copy of 1, number 3 skipped;
// between them: a placeholder of each kind, breaks, and every character
// that one of the formats must escape.
reference_book small_book() {
  reference_book book;
  book.source = "t.gls";
  const std::string one = "N = %(I1) < 5 & m | k%/  -1. ok %(d2)";
  book.entries.push_back({1, one, 2, -1});
  book.entries.push_back({2, one, 0, 1});
  book.entries.push_back({4, "\\fB x%/.TH y%/'q %(L1)%/3. z", 5, -1});
  return book;
}

constexpr std::string_view intro_markdown =
    "2 messages and 1 filler, in number order. A placeholder in braces stands for a value that "
    "the caller sets before the message is issued, such as *{integer value 1}* for the key "
    "%(I1); a forced line break of the message starts a new line here.\n";

TEST(Reference, MarkdownEscapesInlineAndBlockMarkupAndBreaksWithBackslashes) {
  const std::string expected = std::string("# Error messages of t.gls\n\n") +
                               std::string(intro_markdown) +
                               "\n## Message 1\n\n"
                               "N = *{integer value 1}* \\< 5 \\& m \\| k\\\n"
                               "\\-1. ok *{double-precision value 2}*\n"
                               "\n- Values to set: 1 integer (I1), 1 double-precision (D2)\n"
                               "- Source: t.gls, line 2\n"
                               "\n## Message 2\n\n"
                               "*Filler: the catalogue skips this number; its record is a copy "
                               "of message 1.*\n\n"
                               "N = *{integer value 1}* \\< 5 \\& m \\| k\\\n"
                               "\\-1. ok *{double-precision value 2}*\n"
                               "\n- Values to set: 1 integer (I1), 1 double-precision (D2)\n"
                               "\n## Message 4\n\n"
                               "\\\\fB x\\\n"
                               ".TH y\\\n"
                               "'q *{text value 1}*\\\n"
                               "3\\. z\n"
                               "\n- Values to set: 1 text (L1)\n"
                               "- Source: t.gls, line 5\n";
  EXPECT_EQ(render_reference(small_book(), reference_format::markdown), expected);
}

TEST(Reference, ManPageGuardsEveryLineAndEscapesGroffCharacters) {
  const std::string expected =
      ".\\\" The message reference, written by catforge --reference=man.\n"
      ".TH T 7 \"\" \"catforge\" \"Error messages\"\n"
      ".SH NAME\n"
      "\\&t \\- error messages of t.gls\n"
      ".SH DESCRIPTION\n"
      "\\&2 messages and 1 filler, in number order.\n"
      "\\&A placeholder in braces stands for a value that the caller sets before the message is "
      "issued, such as \\fI{integer value 1}\\fP for the key %(I1); a forced line break of the "
      "message starts a new line here.\n"
      ".SH MESSAGES\n"
      ".SS \"Message 1\"\n"
      "\\&N = \\fI{integer value 1}\\fP < 5 & m | k\n"
      ".br\n"
      "\\&\\-1. ok \\fI{double\\-precision value 2}\\fP\n"
      ".PP\n"
      "\\&Values to set: 1 integer (I1), 1 double\\-precision (D2).\n"
      ".br\n"
      "\\&Source: t.gls, line 2.\n"
      ".SS \"Message 2\"\n"
      "\\&\\fIFiller: the catalogue skips this number; its record is a copy of message 1.\\fP\n"
      ".br\n"
      "\\&N = \\fI{integer value 1}\\fP < 5 & m | k\n"
      ".br\n"
      "\\&\\-1. ok \\fI{double\\-precision value 2}\\fP\n"
      ".PP\n"
      "\\&Values to set: 1 integer (I1), 1 double\\-precision (D2).\n"
      ".SS \"Message 4\"\n"
      "\\&\\efB x\n"
      ".br\n"
      "\\&.TH y\n"
      ".br\n"
      "\\&'q \\fI{text value 1}\\fP\n"
      ".br\n"
      "\\&3. z\n"
      ".PP\n"
      "\\&Values to set: 1 text (L1).\n"
      ".br\n"
      "\\&Source: t.gls, line 5.\n";
  EXPECT_EQ(render_reference(small_book(), reference_format::man), expected);
}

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

TEST(Reference, KeysThatAreNotKeysStayTextAndBytesBeyondAsciiAreShown) {
  reference_book book;
  book.source = "u.gls";
  book.from_catalogue = false;
  // %(I0) and %(X1) are no keys; %(a1) is one that no setter writes;
  // \xE9 alone is part of no UTF-8 character (shown as \xE9, its backslash
  // escaped for the format), \xC3\xA9 UTF-8, \x01 a control character.
  book.entries.push_back({7, "%(I0) %(X1) %(a1) \xE9 \xC3\xA9 \x01", 0, -1});
  const std::string md = render_reference(book, reference_format::markdown);
  EXPECT_NE(md.find("%(I0) %(X1) *{value A1, never set}* \\\\xE9 \xC3\xA9 \xE2\x90\x81\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("- Values to set: 1 never set (A1)\n"), std::string::npos) << md;
  EXPECT_EQ(md.find("- Source"), std::string::npos);
  const std::string man = render_reference(book, reference_format::man);
  EXPECT_NE(man.find("\\exE9 \\[u00E9] \\[u2401]\n"), std::string::npos) << man;
  EXPECT_NE(man.find(".TH U 7"), std::string::npos);
}

TEST(Reference, EmptyTextAndEmptyLinesAtTheEdgesLeaveNoDanglingBreak) {
  reference_book book;
  book.source = "e.gls";
  book.entries.push_back({1, "", 1, -1});
  book.entries.push_back({2, "%/a%/%/b%/", 3, -1});
  const std::string md = render_reference(book, reference_format::markdown);
  EXPECT_NE(md.find("## Message 1\n\n*(no text)*\n\n- Values to set: none\n"), std::string::npos)
      << md;
  // A hard break at the end of a paragraph would show as a backslash.
  EXPECT_NE(md.find("## Message 2\n\na\\\n\\\nb\n\n"), std::string::npos) << md;
}

// A title names the library in each format's title, escaped as the format
// needs; the page's name and every source line still name the file.
TEST(Reference, TitleTakesTheFileNamesPlaceInTheTitlesOnly) {
  reference_book book;
  book.source = "t.gls";
  book.title = "Solver <Lib> & *x* - 2";
  book.entries.push_back({1, "One.", 2, -1});
  const std::string md = render_reference(book, reference_format::markdown);
  EXPECT_EQ(md.substr(0, md.find('\n') + 1),
            "# Error messages of Solver \\<Lib\\> \\& \\*x\\* - 2\n");
  EXPECT_NE(md.find("\n- Source: t.gls, line 2\n"), std::string::npos) << md;
  const std::string man = render_reference(book, reference_format::man);
  EXPECT_NE(man.find("\n.TH T 7 \"\" \"catforge\" \"Error messages\"\n.SH NAME\n"
                     "\\&t \\- error messages of Solver <Lib> & *x* \\- 2\n"),
            std::string::npos)
      << man;
  EXPECT_NE(man.find("\n\\&Source: t.gls, line 2.\n"), std::string::npos) << man;
  const std::string page = render_reference(book, reference_format::html);
  EXPECT_NE(page.find("<title>Error messages of Solver &lt;Lib&gt; &amp; *x* - 2</title>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<h1>Error messages of Solver &lt;Lib&gt; &amp; *x* - 2</h1>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<td data-label='Source' role='cell'>t.gls, line 2</td>"), std::string::npos);
  EXPECT_EQ(page.find("Error messages of t.gls"), std::string::npos);
}

class ReferenceRun : public testing::scratch_test {};

// Numbers 1, 2, 5: the compile writes copies of message 1 for 3 and 4.
TEST_F(ReferenceRun, GapsInTheCatalogueShowAsFillersOfMessageOne) {
  write_file("gap.gls",
             "message_number = 1\nmessage = 'One.'\nmessage_number = 2\nmessage = 'Two %(R1).'\n"
             "\nmessage_number = 5\nmessage = 'Five.'\n");
  reference_options options;
  options.catalogue = "gap.gls";
  options.shown = "gap.gls";
  options.output = "out.md";
  EXPECT_EQ(write_reference(options), 0);
  const std::string fill =
      "*Filler: the catalogue skips this number; its record is a copy of message 1.*\n\n"
      "One.\n\n- Values to set: none\n";
  const std::string expected =
      "# Error messages of gap.gls\n\n"
      "3 messages and 2 fillers, in number order. A placeholder in braces stands for a value "
      "that the caller sets before the message is issued, such as *{integer value 1}* for the "
      "key %(I1); a forced line break of the message starts a new line here.\n"
      "\n## Message 1\n\nOne.\n\n- Values to set: none\n- Source: gap.gls, line 2\n"
      "\n## Message 2\n\nTwo *{single-precision value 1}*.\n\n"
      "- Values to set: 1 single-precision (R1)\n- Source: gap.gls, line 4\n"
      "\n## Message 3\n\n" +
      fill + "\n## Message 4\n\n" + fill +
      "\n## Message 5\n\nFive.\n\n- Values to set: none\n- Source: gap.gls, line 7\n";
  EXPECT_EQ(read_file("out.md"), expected);
}

TEST_F(ReferenceRun, TitleOfTheCommandLineNamesTheLibrary) {
  write_file("one.gls", "message_number = 1\nmessage = 'One.'\n");
  reference_options options;
  options.catalogue = "one.gls";
  options.shown = "one.gls";
  options.output = "out.md";
  options.title = "Solver Library";
  EXPECT_EQ(write_reference(options), 0);
  EXPECT_EQ(read_file("out.md"),
            "# Error messages of Solver Library\n\n"
            "1 message, in number order. A placeholder in braces stands for a value that the "
            "caller sets before the message is issued, such as *{integer value 1}* for the key "
            "%(I1); a forced line break of the message starts a new line here.\n"
            "\n## Message 1\n\nOne.\n\n- Values to set: none\n- Source: one.gls, line 2\n");
}

}  // namespace
}  // namespace catforge
