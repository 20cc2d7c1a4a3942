/*
 * Checks the text report on hand-made findings and source lines: how places, excerpts and carets
 * are laid out, where colour goes and how the total is worded. Short reports are compared whole;
 * where one part matters, just the start or the end is.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"

namespace catforge {
namespace {

TEST(CheckText, EachFindingAndNoteWithItsLineAndACaretTabsExpanded) {
  // The caret stands under the 'a' after the tab (terminal column 9); the
  // note's column lies past the end of "x", one byte past it.
  const std::vector<std::string> lines{"\tab", "x"};
  std::vector<finding> findings;
  // The escape byte must come out as the visible symbol U+241B. The note's column 3 is offset 2 in
  // a one-byte line of width 1, so its caret gets 1 + (2 - 1) = 2 spaces.
  findings.push_back({severity::error, 1, 2, "bad\x1b", "unbalanced-quote", {{2, 3, "past"}}});
  const std::string expected =
      "m.gls:1:2: error: bad\xE2\x90\x9B [catforge-unbalanced-quote]\n"
      "    1 |         ab\n"
      "      |         ^\n"
      "m.gls:2:3: note: past\n"
      "    2 | x\n"
      "      |   ^\n"
      "1 error generated.\n";
  EXPECT_EQ(text_findings({"m.gls", lines}, findings, false), expected);
}

TEST(CheckText, ColoursOnlyWhenAsked) {
  const std::vector<std::string> lines{"x"};
  std::vector<finding> findings;
  findings.push_back({severity::warning, 1, 1, "w", "comment", {}});
  // Place, level, code and caret are each painted and reset on their own; the message, the
  // brackets and the source line stay plain.
  const std::string expected =
      "\x1b[1mm.gls:1:1:\x1b[m \x1b[1;35mwarning:\x1b[m w [\x1b[1;35mcatforge-comment\x1b[m]\n"
      "    1 | x\n"
      "      | \x1b[1;32m^\x1b[m\n"
      "1 warning generated.\n";
  EXPECT_EQ(text_findings({"m.gls", lines}, findings, true), expected);
}

TEST(CheckText, TheClosingCount) {
  struct row {
    int errors;
    int warnings;
    std::string_view total;
  };
  const row rows[] = {
      {0, 0, ""},
      {1, 0, "1 error generated.\n"},
      {0, 2, "2 warnings generated.\n"},
      {2, 1, "2 errors and 1 warning generated.\n"},
  };
  for (const row& r : rows) {
    std::vector<finding> findings;
    findings.reserve(static_cast<std::size_t>(r.errors) + static_cast<std::size_t>(r.warnings));
    for (int i = 0; i < r.errors; ++i)
      findings.push_back({severity::error, 1, 1, "e", "number-order", {}});
    for (int i = 0; i < r.warnings; ++i)
      findings.push_back({severity::warning, 1, 1, "w", "comment", {}});
    const std::string out = text_findings({"m.gls", {}}, findings, false);
    EXPECT_TRUE(out.ends_with(r.total)) << out;
    // Every string ends with an empty one, so the row without findings needs this exact
    // comparison.
    if (r.total.empty()) {
      EXPECT_EQ(out, "");
    }
  }
}

TEST(CheckText, TheFileNameAndLineNumbersAsShownAndWide) {
  // Six digits outgrow the five-column gutter, and the blank gutter above the caret must widen
  // with it to keep the bars aligned.
  const std::vector<std::string> lines(123456, "");
  std::vector<finding> findings;
  findings.push_back({severity::error, 123456, 1, "e", "number-order", {}});
  const std::string out = text_findings({"a\x07.gls", lines}, findings, false);
  EXPECT_TRUE(
      out.starts_with("a\xE2\x90\x87.gls:123456:1: error: e [catforge-number-order]\n"
                      "123456 | \n"
                      "       | ^\n"))
      << out;
}

}  // namespace
}  // namespace catforge
