#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalogue/reference.h"
#include "catalogue/reference_test_book.h"

namespace catforge {
namespace {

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

TEST(Reference, MarkdownOfATranslationSaysItsLanguageAfterTheIntroduction) {
  reference_book book = small_book();
  book.language = "ja";
  const std::string expected = std::string("# Error messages of t.gls\n\n") +
                               std::string(intro_markdown) +
                               "\nThe texts of the messages are in the language ja.\n"
                               "\n## Message 1\n\n";
  EXPECT_TRUE(render_reference(book, reference_format::markdown).starts_with(expected));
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

}  // namespace
}  // namespace catforge
