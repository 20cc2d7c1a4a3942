/*
 * Checks the shared text helpers of the reference by calling them directly on literals and small
 * hand-built books, without a catalogue or an output format. The cases go from splitting a text
 * into segments and lines, through the wording of keys, to the counts and notes of a whole book.
 * Segments hold views into the text they were cut from, so the inputs here are literals, which
 * outlive them.
 */
#include "catalogue/reference_content.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace catforge {
namespace {

TEST(ReferenceContent, KeysAreCaseFreeLettersTheProcessorReplacesWithDigitsOneToNine) {
  // %(i1) is I1; %(X1), %(I0) and a cut %( are text; %/ breaks.
  const std::vector<segment> s = segments_of("a%(i1)%/%(X1)%(I0)%(z9)%(L");
  ASSERT_EQ(s.size(), 6U);
  EXPECT_EQ(s[0].what, segment::kind::text);
  EXPECT_EQ(s[0].text, "a");
  EXPECT_EQ(s[1].what, segment::kind::key);
  EXPECT_EQ(s[1].letter, 'I');
  EXPECT_EQ(s[1].index, 1);
  EXPECT_EQ(s[2].what, segment::kind::line_break);
  EXPECT_EQ(s[3].what, segment::kind::text);
  // Rejected keys are not flushed one by one: plain text runs on until a valid key, a break or the
  // end, so both land in one segment.
  EXPECT_EQ(s[3].text, "%(X1)%(I0)");
  EXPECT_EQ(s[4].what, segment::kind::key);
  EXPECT_EQ(s[4].letter, 'Z');
  EXPECT_EQ(s[4].index, 9);
  EXPECT_EQ(s[5].text, "%(L");
}

TEST(ReferenceContent, LinesLoseTheirOuterBlanksAndOnlyTheMessagesOuterEmptyLines) {
  // "  a " | " " | "b  " I1 " " | "" : the blank line inside stays, empty;
  // the empty line at the end goes; blanks next to a key stay.
  const auto lines = lines_of("  a %/ %/b  %(I1) %/");
  // Three breaks give four lines; only the last is dropped.
  ASSERT_EQ(lines.size(), 3U);
  ASSERT_EQ(lines[0].size(), 1U);
  EXPECT_EQ(lines[0][0].text, "a");
  EXPECT_TRUE(lines[1].empty());
  // The blank after the key is trimmed to nothing and its segment removed; trimming then stops at
  // the key.
  ASSERT_EQ(lines[2].size(), 2U);
  EXPECT_EQ(lines[2][0].text, "b  ");
  EXPECT_EQ(lines[2][1].what, segment::kind::key);
  EXPECT_TRUE(lines_of("   %/  %/").empty());
}

TEST(ReferenceContent, PlaceholdersNameTheSetterOrSayNoneSetsTheKey) {
  struct row {
    char letter;
    int index;
    std::string_view shown;
  };
  const row rows[] = {
      {'I', 1, "{integer value 1}"},          {'R', 2, "{single-precision value 2}"},
      {'D', 3, "{double-precision value 3}"}, {'L', 9, "{text value 9}"},
      {'K', 4, "{value K4, never set}"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(placeholder({segment::kind::key, {}, r.letter, r.index}), r.shown) << r.letter;
  }
}

TEST(ReferenceContent, ValuesToSetEachKeyOnceInTheSettersOrder) {
  // The output follows a fixed letter order, not the text's, and the repeated I2 marks the same
  // flag twice.
  EXPECT_EQ(values_to_set("%(z3) %(I2) %(d1) %(i1) %(I2) %(R1)"),
            "2 integer (I1, I2), 1 single-precision (R1), 1 double-precision (D1), "
            "1 never set (Z3)");
  EXPECT_EQ(values_to_set("100% %(I0)"), "none");
}

TEST(ReferenceContent, SummaryCountsMessagesAndFillersApart) {
  reference_book book;
  book.source = "lib.gls";
  EXPECT_EQ(summary(book), "0 messages, in number order.");
  book.entries.push_back({1, "x", 3, -1});
  EXPECT_EQ(summary(book), "1 message, in number order.");
  book.entries.push_back({2, "x", 0, 1});
  // Copy number 0 still means a filler; only a negative one counts as a message.
  book.entries.push_back({3, "y", 0, 0});
  book.entries.push_back({4, "z", 8, -1});
  EXPECT_EQ(summary(book), "2 messages and 2 fillers, in number order.");
  EXPECT_EQ(filler_note(book.entries[1]),
            "Filler: the catalogue skips this number; its record is a copy of message 1.");
  EXPECT_EQ(filler_note(book.entries[2]),
            "Filler: the catalogue skips this number; its record is a copy of the text before "
            "the first number line.");
  EXPECT_EQ(source_of(book, book.entries[3]), "lib.gls, line 8");
  EXPECT_EQ(titled(book), "lib.gls");
  book.title = "Lib";
  EXPECT_EQ(titled(book), "Lib");
}

}  // namespace
}  // namespace catforge
