#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/internal.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// The pass under test, set back to its start by each test.
compile_pass pass;

// Each test from the start-of-program state.
class AddText : public testing::scratch_test {};
class EndScan : public testing::scratch_test {};
class ScanLine : public testing::scratch_test {};

void set_line(std::string_view text) {
  pass.reset_run();
  std::fill(pass.work.line_text.begin(), pass.work.line_text.end(), ' ');
  std::copy_n(text.begin(), std::min(text.size(), pass.work.line_text.size()),
              pass.work.line_text.begin());
}

std::string held_text() {
  std::string s;
  for (int i = 0; i < pass.progress.is_length; ++i)
    s += static_cast<char>(pass.work.is[static_cast<std::size_t>(i)]);
  return s;
}

TEST_F(ScanLine, Classification) {
  struct Case {
    std::string_view line;
    line_kind kind;
  };
  const Case cases[] = {
      {"MESSAGE_NUMBER=3", line_kind::number},
      {"message_number =3", line_kind::number},
      {"  Message_Number = 7", line_kind::number},
      {"message_number: 3", line_kind::continuation},
      {"message number=7", line_kind::continuation},
      {"\t", line_kind::continuation},
      {"\tmessage_number=1", line_kind::continuation},
      {" message = 'abc'", line_kind::text},
      {"MESSAGE='x'", line_kind::text},
      {"'of %(I2).'", line_kind::continuation},
      {"! a comment", line_kind::continuation},
      // Blanks anywhere in a keyword are squeezed out.
      {"m e s s a g e = 'x'", line_kind::text},
      {"Message _ Number = 4", line_kind::number},
      {"messag e_numb er=4", line_kind::number},
      {"messagex='y'", line_kind::continuation},
      {"message_numbe=3", line_kind::continuation},
      {"message_number 3", line_kind::continuation},
      {"message", line_kind::continuation},
      {"m", line_kind::continuation},
  };
  for (const Case& c : cases) {
    set_line(c.line);
    EXPECT_EQ(pass.SCANLINE(), c.kind) << '"' << c.line << '"';
  }
}

TEST_F(ScanLine, KeywordEndingInTheLastColumn) {
  // 117 blanks, then the 15 characters of the keyword up to column 132.
  set_line(std::string(117, ' ') + "MESSAGE_NUMBER=");
  EXPECT_EQ(pass.SCANLINE(), line_kind::number);
  set_line(std::string(124, ' ') + "message=");
  EXPECT_EQ(pass.SCANLINE(), line_kind::text);
  set_line(std::string(125, ' ') + "message=");  // the "=" cut off
  EXPECT_EQ(pass.SCANLINE(), line_kind::continuation);
}

TEST_F(ScanLine, KeepsRawCodesAndSqueezesLowerCase) {
  // A piece keeps the line's own codes: case as written, bytes unsigned.
  set_line("'Ab \xE9'//&");
  ASSERT_EQ(pass.SCANLINE(), line_kind::continuation);
  pass.ADDCONT();
  ASSERT_EQ(pass.progress.is_length, 4);
  EXPECT_EQ(pass.work.is[0], 'A');
  EXPECT_EQ(pass.work.is[3], 0xE9);  // unsigned, not a negative char

  set_line("Message_Number = 1 2\xE9");
  ASSERT_EQ(pass.SCANLINE(), line_kind::number);
  const std::string_view expected = "message_number=12\xE9";
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(pass.work.work_codes[i], static_cast<unsigned char>(expected[i])) << i;
  for (std::size_t i = expected.size(); i < 132; ++i) EXPECT_EQ(pass.work.work_codes[i], 32) << i;
}

TEST_F(EndScan, MarkerIsFoundAsSubsequenceFromTheRight) {
  struct Case {
    std::string_view line;
    std::string_view piece;  // what ADDCONT appends
  };
  const Case cases[] = {
      {"   'of %(I2).'//&", "of %(I2)."},
      {"'abc' x / y / z &   ", "abc"},
      {"'a'//&'b'//&", "a'//&'b"},
      {"'//&", ""},
      {"                    'far'//&", "far"},  // the apostrophe in column 21
  };
  for (const Case& c : cases) {
    set_line(c.line);
    pass.SCANLINE();
    pass.ADDCONT();
    EXPECT_EQ(held_text(), c.piece) << '"' << c.line << '"';
  }
}

TEST_F(EndScan, WithoutMarkerThePieceRunsToColumn132) {
  set_line("   'abc'");
  pass.SCANLINE();
  EXPECT_EQ(pass.end_scan(1), 132);
  pass.ADDCONT();
  EXPECT_EQ(held_text(), "abc'" + std::string(124, ' '));

  set_line("no apostrophe //&");
  pass.SCANLINE();
  pass.ADDCONT();
  EXPECT_EQ(held_text(), std::string(132, ' ').replace(0, 17, "no apostrophe //&"));
}

TEST_F(EndScan, MarkerIsASubsequenceAtOrAboveTheLowestColumn) {
  struct Case {
    std::string_view line;
    int lowest;
    int end;
  };
  const Case cases[] = {
      {"'//&", 1, 0},    // the apostrophe in column 1
      {"'//&", 2, 132},  // the apostrophe below the lowest column
      {"ab'//&", 3, 2},  // the apostrophe in the lowest column
      {"ab'//&", 4, 132},
      {"a'b/c/ d & e", 1, 1},  // the four characters need not be adjacent
      {"a'b/c/ d & e", 3, 132},
      {"x'/&//&", 1, 1},  // from the right: the last &, two slashes, then an apostrophe
      {"abc", 1, 132},
  };
  for (const Case& c : cases) {
    set_line(c.line);
    pass.SCANLINE();
    EXPECT_EQ(pass.end_scan(c.lowest), c.end) << '"' << c.line << "\" from " << c.lowest;
  }
}

TEST_F(AddText, PieceStartsAfterTheEqualsSign) {
  set_line("message = 'It''s %(I1) '//&");
  ASSERT_EQ(pass.SCANLINE(), line_kind::text);
  pass.ADDTEXT();
  EXPECT_EQ(held_text(), " 'It''s %(I1) ");

  set_line("message          = 'x'//&");  // the "=" in column 18
  ASSERT_EQ(pass.SCANLINE(), line_kind::text);
  pass.ADDTEXT();
  EXPECT_EQ(held_text(), " 'x");
}

// Two passes side by side, one observed: each holds its own line, text and
// count, and the observer hears of its own pass's pieces only, with that pass.
class CompilePass : public testing::scratch_test {};

struct heard_piece {
  const compile_pass* from;
  std::int32_t offset;
  std::int32_t length;
  int first_column;
};
std::vector<heard_piece> heard;
void hear_piece(const compile_pass& from, std::int32_t offset, std::int32_t length,
                int first_column) {
  heard.push_back({&from, offset, length, first_column});
}
void hear_diagnostic(const compile_pass& /*from*/, diagnostic /*which*/,
                     std::span<const std::int32_t> /*values*/) {}

void put_line(compile_pass& p, std::string_view text) {
  p.work.line_text.fill(' ');
  std::copy(text.begin(), text.end(), p.work.line_text.begin());
}

TEST_F(CompilePass, PassesKeepTheirOwnStateAndObserver) {
  const pass_observer observer{hear_diagnostic, hear_piece};
  compile_pass watched(&observer);
  compile_pass quiet;
  heard.clear();
  put_line(watched, "message='ab'//&");
  put_line(quiet, "message='xyz'//&");
  ASSERT_EQ(watched.SCANLINE(), line_kind::text);
  ASSERT_EQ(quiet.SCANLINE(), line_kind::text);
  // The piece ends before the end marker's apostrophe.
  watched.ADDTEXT();  // columns 9 to 11: 'ab
  quiet.ADDTEXT();    // columns 9 to 12: 'xyz
  watched.ADDTEXT();  // the same piece again, after the first
  EXPECT_EQ(watched.progress.is_length, 6);
  EXPECT_EQ(quiet.progress.is_length, 4);
  EXPECT_EQ(std::string(watched.work.is.begin(), watched.work.is.begin() + 6), "'ab'ab");
  EXPECT_EQ(std::string(quiet.work.is.begin(), quiet.work.is.begin() + 4), "'xyz");
  ASSERT_EQ(heard.size(), 2U);
  EXPECT_EQ(heard[0].from, &watched);
  EXPECT_EQ(heard[0].offset, 0);
  EXPECT_EQ(heard[0].length, 3);
  EXPECT_EQ(heard[0].first_column, 9);
  EXPECT_EQ(heard[1].from, &watched);
  EXPECT_EQ(heard[1].offset, 3);
  EXPECT_EQ(heard[1].length, 3);
  EXPECT_EQ(heard[1].first_column, 9);
}

// Two observed passes, one observer table each with its own context: the
// pieces of each pass reach its own context only, through the pass.
void keep_length(const compile_pass& from, std::int32_t /*offset*/, std::int32_t length,
                 int /*first_column*/) {
  static_cast<std::vector<std::int32_t>*>(from.observer->context)->push_back(length);
}

TEST_F(CompilePass, EachObserverContextHearsItsOwnPassOnly) {
  std::vector<std::int32_t> first_lengths;
  std::vector<std::int32_t> second_lengths;
  const pass_observer first_observer{hear_diagnostic, keep_length, nullptr, &first_lengths};
  const pass_observer second_observer{hear_diagnostic, keep_length, nullptr, &second_lengths};
  compile_pass first(&first_observer);
  compile_pass second(&second_observer);
  put_line(first, "message='ab'//&");
  put_line(second, "message='xyz'//&");
  ASSERT_EQ(first.SCANLINE(), line_kind::text);
  ASSERT_EQ(second.SCANLINE(), line_kind::text);
  first.ADDTEXT();   // 'ab: 3 characters
  second.ADDTEXT();  // 'xyz: 4
  first.ADDTEXT();
  EXPECT_EQ(first_lengths, (std::vector<std::int32_t>{3, 3}));
  EXPECT_EQ(second_lengths, (std::vector<std::int32_t>{4}));
}

class ReadNum : public testing::scratch_test {};

int number_diagnostics = 0;
void count_diagnostic(const compile_pass& /*pass*/, diagnostic which,
                      std::span<const std::int32_t> /*values*/) {
  if (which == diagnostic::unreadable_number) ++number_diagnostics;
}
void ignore_piece(const compile_pass& /*pass*/, std::int32_t /*offset*/, std::int32_t /*length*/,
                  int /*first_column*/) {}

TEST_F(ReadNum, ValuesOfTheNumberLine) {
  struct Case {
    std::string_view line;
    bool read;
    std::int32_t number;  // number_read afterwards; it was 5
  };
  // Digits in the last column, and on both sides of blanks squeezed out.
  const std::string last_column = "message_number=" + std::string(116, ' ') + "7";
  const std::string spread = "message_number = 1" + std::string(100, ' ') + "2 3";
  const Case cases[] = {
      {last_column, true, 7},
      {spread, true, 123},
      {"message_number=7", true, 7},
      {"message_number = 1 2", true, 12},  // the blank squeezed out
      {"message_number=000000042", true, 42},
      {"message_number=0000000042", true, 42},
      {"message_number=123456789", true, 123456789},
      {"message_number=2147483646", true, 2147483646},
      {"message_number=2147483647", false, 5},  // its record number would not fit
      {"message_number=-3", false, 5},
      {"message_number=12x", false, 5},
      {"message_number=", false, 5},
      {"message_number=t", false, 5},  // true, -1
      {"message_number=f", true, 0},   // false, 0
      {"message_number=5,6", true, 5},
      {"message_number=2*7", true, 7},  // a repeat count
      {"message_number=4.9", true, 4},
      {"message_number=1e2", true, 100},
      {"message_number=,", true, 5},  // a null value leaves the number
  };
  const pass_observer observer{count_diagnostic, ignore_piece};
  for (const Case& c : cases) {
    set_line(c.line);
    ASSERT_EQ(pass.SCANLINE(), line_kind::number) << c.line;
    pass.progress.number_read = 5;
    number_diagnostics = 0;
    pass.observer = &observer;
    const bool read = pass.READNUM();
    pass.observer = nullptr;
    EXPECT_EQ(read, c.read) << c.line;
    EXPECT_EQ(number_diagnostics, c.read ? 0 : 1) << c.line;
    EXPECT_EQ(pass.progress.number_read, c.number) << c.line;
  }
}

}  // namespace
}  // namespace catforge
