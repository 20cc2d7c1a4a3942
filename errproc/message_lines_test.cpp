// Tests of the line breaks of text that is not all ASCII: what the limits in
// bytes do, a routine name in UTF-8, bytes of no UTF-8 character, and the
// handler's lines against the printed ones. The wrap of whole catalogues in
// UTF-8 is checked against Python's Unicode data by tests/wrap/wrap_test.py.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <catforge/errproc.h>
#include "errproc/columns.h"
#include "errproc/test_fixture.h"

namespace catforge {
namespace {

class ErrprocMessageLinesTest : public testing::scratch_test {};

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ErrprocColumns, ColumnsOfCharactersAndStrayBytes) {
  struct row {
    std::string_view text;
    int columns;
  };
  const row rows[] = {
      {"abc", 3},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // two wide ideographs
      {"e\xCC\x81", 1},                 // a combining acute takes none
      {"\xEF\xBC\xA1", 2},              // a full-width A
      {"\xE2\x80\x8B", 0},              // a zero-width space
      {"caf\xE9", 4},                   // a Latin-1 byte counts one
      {"\xE6\x97", 2},                  // a sequence cut short: two bytes, two columns
      {"\xC0\xAF", 2},                  // an overlong form is no character
      {"", 0},
  };
  for (const row& r : rows) EXPECT_EQ(text_columns(r.text), r.columns) << r.text;
}

TEST(ErrprocColumns, Utf8TextHasNoStrayByte) {
  struct row {
    std::string_view text;
    bool utf8;
  };
  const row rows[] = {
      {"plain", true},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       true},
      {"caf\xE9", true},            // a first byte alone: a character cut short
      {"\xE6\x97 ", true},          // two bytes of three, then a blank
      {"\xE6\xBC\xA2\x80", false},  // a continuation byte of no character
      {"a\xFF", false},             // a byte that starts no character
      {"\xE0\x80\x80", false},      // an overlong form
      {"\xED\xA0\x80", false},      // a surrogate
  };
  for (const row& r : rows) EXPECT_EQ(is_utf8_text(r.text), r.utf8) << r.text;
}

// "Zähler" is six columns in seven bytes: the heading prefix " 5 from Zähler"
// takes 14 columns and leaves 45, so the blank at position 45 ends the first
// line (77 columns); counted in bytes, the room would end before it.
TEST_F(ErrprocMessageLinesTest, RoutineNameInUtf8CountsItsColumns) {
  auto r = run([] {
    E1PSH("Z\xC3\xA4hler");
    E1MES(6, 5, repeated("a", 41) + " bbbb");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out,
            crlf_lines({"", " *** WARNING  ERROR 5 from Z\xC3\xA4hler.  " + repeated("a", 41),
                        " ***          bbbb"}));
}

// A routine name with a byte of no character is not UTF-8 text: the heading
// is measured in bytes, whatever the message, so no line passes 78 bytes.
// Counted in columns, the name's four two-byte letters would leave the first
// line four bytes more room than it has.
TEST_F(ErrprocMessageLinesTest, RoutineNameWithAStrayByteKeepsTheHeadingToItsBytes) {
  auto r = run([] {
    E1PSH("\xCE\xBA\xCE\xBA\xCE\xBA\xCE\xBA\xB0");
    E1MES(6, 5, repeated("a ", 60));
  });
  EXPECT_EQ(r.status, no_stop);
  std::string_view out = r.out;
  while (!out.empty()) {
    const std::size_t end = out.find("\r\n");
    ASSERT_NE(end, std::string_view::npos);
    EXPECT_LE(end, 78U) << out.substr(0, end);
    out.remove_prefix(end + 2);
  }
}

// Two bytes of a three-byte character, as a limit in bytes leaves them, stay
// together: no line's text begins with the continuation byte of a character
// begun on the line before. (Units of three columns against lines of 64
// would put a line's end between the two bytes of every third line.)
TEST_F(ErrprocMessageLinesTest, ACharacterCutShortStaysWholeOnItsLine) {
  auto r = run([] {
    E1PSH("CATFORGE");
    E1MES(6, 1, repeated("\xE0\xA0z", 70));
  });
  std::string_view out = r.out;
  int lines = 0;
  while (!out.empty()) {
    const std::size_t end = out.find("\r\n");
    ASSERT_NE(end, std::string_view::npos);
    const std::string_view line = out.substr(0, end);
    if (line.starts_with(" ***          ") && line.size() > 14) {
      ++lines;
      EXPECT_NE(static_cast<unsigned char>(line[14]) & 0xC0U, 0x80U) << line;
    }
    out.remove_prefix(end + 2);
  }
  EXPECT_GE(lines, 2);
}

// U+1D400 is one column in four bytes: 64 of them would be 256 bytes, so a
// line holds the 60 that fit in its 242, and the next goes on the next line.
TEST_F(ErrprocMessageLinesTest, LineOfFourByteCharactersStopsAtItsBytes) {
  const std::string bold_a = "\xF0\x9D\x90\x80";
  auto r = run([&] {
    E1PSH("CATFORGE");
    E1MES(6, 1, "X: " + repeated(bold_a, 70));
  });
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 1 from CATFORGE.  X:",
                               " ***          " + repeated(bold_a, 60),
                               " ***          " + repeated(bold_a, 10)}));
}

// A letter with more marks than a line's bytes hold can end nowhere but
// before a mark: the line is cut there, between two characters, never
// inside one.
TEST_F(ErrprocMessageLinesTest, MarksBeyondTheLineAreCutBetweenCharacters) {
  const std::string acute = "\xCC\x81";
  auto r = run([&] {
    E1PSH("CATFORGE");
    E1MES(6, 1, "Y: e" + repeated(acute, 150) + " end");
  });
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 1 from CATFORGE.  Y:",
                               " ***          e" + repeated(acute, 120),
                               " ***          " + repeated(acute, 30) + " end"}));
}

// Latin-1 letters are bytes of no UTF-8 character: the worked example
// breaks where it always broke with them in it.
TEST_F(ErrprocMessageLinesTest, Latin1TextBreaksAsBefore) {
  auto r = run([] {
    E1PRMI(1, 12);
    E1PRMI(2, 3);
    E1MES(7, 5, "Unbalanced '-m\xE4rkers near line %(i1). Saw %(i2) m\xE4rkers.");
  });
  EXPECT_EQ(
      r.out,
      crlf_lines({"",
                  " *** FATAL    ERROR 5 from USER.  Unbalanced '-m\xE4rkers near line 12. Saw 3",
                  " ***          m\xE4rkers."}));
}

// 漢 takes two columns in three bytes: ".  漢x " + 34 letters + " b" is 44
// bytes in 43 columns and fits the heading's room of 43. With a stray byte
// in place of the x the text is no UTF-8 text and breaks byte by byte, at
// the blank at position 43, as it always did.
TEST_F(ErrprocMessageLinesTest, AStrayByteLeavesTheWholeTextToTheBytes) {
  const std::string kan = "\xE6\xBC\xA2";
  const std::string letters = repeated("a", 34);
  auto r = run([&] {
    E1PSH("CATFORGE");
    E1MES(6, 1, kan + "x " + letters + " b");
    E1MES(6, 2, kan + "\xFF " + letters + " b");
  });
  EXPECT_EQ(r.out,
            crlf_lines({"", " *** WARNING  ERROR 1 from CATFORGE.  " + kan + "x " + letters + " b",
                        "", " *** WARNING  ERROR 2 from CATFORGE.  " + kan + "\xFF " + letters,
                        " ***          b"}));
}

void keep_lines(const message& m, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(m.lines);
}

// The handler gets the lines that printing writes, broken the same way.
TEST_F(ErrprocMessageLinesTest, HandlerLinesAreThePrintedLines) {
  const std::string text = "\xE8\xA1\x8C\xE5\x88\x97\xE3\x81\xAE\xE6\xAC\xA1\xE6\x95\xB0 %(I1) " +
                           repeated("\xE3\x81\x82", 40);  // 行列の次数, a value, 40 times あ
  const auto issue = [&] {
    E1PSH("CATFORGE");
    E1PRMI(1, 7);
    E1MES(6, 3, text);
  };
  const auto printed = run(issue);
  std::vector<std::string> handled;
  const auto quiet = run([&] {
    set_message_handler(keep_lines, &handled);
    issue();
    set_message_handler(nullptr);
  });
  EXPECT_EQ(quiet.out, "");
  ASSERT_EQ(handled.size(), 1U);
  EXPECT_EQ(handled[0], printed.out);
  // 行列の次数 7 and 13 of the あ fill 39 of the heading's 40 columns; 27 follow.
  EXPECT_EQ(printed.out,
            crlf_lines({"",
                        " *** WARNING  ERROR 3 from CATFORGE.  \xE8\xA1\x8C\xE5\x88\x97\xE3\x81\xAE"
                        "\xE6\xAC\xA1\xE6\x95\xB0 7 " +
                            repeated("\xE3\x81\x82", 13),
                        " ***          " + repeated("\xE3\x81\x82", 27)}));
}

}  // namespace
}  // namespace catforge
