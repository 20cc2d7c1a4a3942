#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalogue/reference.h"
#include "catalogue/reference_test_book.h"

namespace catforge {
namespace {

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

TEST(Reference, ManPageOfATranslationSaysItsLanguageInTheDescription) {
  reference_book book = small_book();
  book.language = "pt-BR";
  const std::string page = render_reference(book, reference_format::man);
  const std::string_view expected =
      "message starts a new line here.\n"
      ".PP\n"
      "\\&The texts of the messages are in the language pt\\-BR.\n"
      ".SH MESSAGES\n";
  EXPECT_NE(page.find(expected), std::string::npos) << page;
}

}  // namespace
}  // namespace catforge
