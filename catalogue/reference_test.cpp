#include "catalogue/reference.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/fixture.h"

namespace catforge {
namespace {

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

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share a suite name.
class ReferenceRun : public testing::scratch_test {};

// Numbers 1, 2, 5: the compile writes copies of message 1 for 3 and 4.
TEST_F(ReferenceRun, GapsInTheCatalogueShowAsFillersOfMessageOne) {
  write_file("gap.gls",
             "message_number = 1\nmessage = 'One.'\nmessage_number = 2\nmessage = 'Two %(R1).'\n"
             "\nmessage_number = 5\nmessage = 'Five.'\n");
  // The format stays at its default, Markdown, and message_file stays empty, so the catalogue is
  // what gets read. The options hold views, so the names must outlive the call, as these literals
  // do.
  reference_options options;
  options.catalogue = "gap.gls";
  options.shown = "gap.gls";
  options.output = "out.md";
  EXPECT_EQ(write_reference(options), 0);
  // Serves for both 3 and 4: each copies message 1, not the nearer message 2, and has no source
  // line.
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
