// Free-form reads of an integer or a text from a field.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/test_fixture.h"
#include "recio/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

using namespace std::string_literals;

// Runs READINTF and READTXTF over tables of fields and checks both the status and what the
// destination holds afterwards. Each destination starts with a marker value, because a null value
// such as "," returns success too and differs from a real one only in leaving the marker alone.
// expect_outcome turns the expected kind into a check of the status. The last two tests let the
// text destination overlap its source, which takes the copy through its different paths.
enum class outcome_kind { ok, end, failed };

struct int_case {
  const char* field;
  outcome_kind outcome;
  std::int32_t value;  // after the read; 777 is the value before it
};

// No case reads 777 as its value, so finding it afterwards means that nothing was assigned.
constexpr std::int32_t before = 777;

// Fractions are cut before the range check, so 2147483647.9 is accepted. Leading zeros do not
// count as digits, but 3e9 has ten digits, passes the length check and fails on the limit. A huge
// exponent is harmless after a zero mantissa and an error after 1. A repeat count is digits only,
// so "-2*5" is read as a number and fails at the asterisk, while "2* 5" has a blank where its
// value should be and is null.
const int_case int_cases[] = {
    {"12 abc", outcome_kind::ok, 12},
    {"\t12,13", outcome_kind::ok, 12},
    {"12/", outcome_kind::ok, 12},
    {"12)", outcome_kind::ok, 12},
    {"-42", outcome_kind::ok, -42},
    {"+7", outcome_kind::ok, 7},
    {"12abc", outcome_kind::failed, before},
    {"12x3", outcome_kind::failed, before},
    {"'12'", outcome_kind::failed, before},
    {"\"12\"", outcome_kind::failed, before},
    {"12.7", outcome_kind::ok, 12},
    {"-12.7", outcome_kind::ok, -12},
    {"-0.5", outcome_kind::ok, 0},
    {"1e3", outcome_kind::ok, 1000},
    {"1E+3", outcome_kind::ok, 1000},
    {"1d2", outcome_kind::ok, 100},
    {"1Q2", outcome_kind::ok, 100},
    {"2.5e1", outcome_kind::ok, 25},
    {".5", outcome_kind::ok, 0},
    {"7.", outcome_kind::ok, 7},
    {"1e-5", outcome_kind::ok, 0},
    {"0.000000000000000000001e22", outcome_kind::ok, 10},
    {"0e999999999999", outcome_kind::ok, 0},
    {"1.2.3", outcome_kind::failed, before},
    {"1e999999999999", outcome_kind::failed, before},
    {"", outcome_kind::end, before},
    {"   \t ", outcome_kind::end, before},
    {"/", outcome_kind::ok, before},
    {" / 5", outcome_kind::ok, before},
    {" ,5", outcome_kind::ok, before},
    {"99999999999", outcome_kind::failed, before},
    {"2147483647", outcome_kind::ok, INT32_MAX},
    {"2147483648", outcome_kind::failed, before},
    {"-2147483648", outcome_kind::ok, INT32_MIN},
    {"-2147483649", outcome_kind::failed, before},
    {"00000000000000000042", outcome_kind::ok, 42},
    {"2147483647.9", outcome_kind::ok, INT32_MAX},
    {"-2147483648.5", outcome_kind::ok, INT32_MIN},
    {"3e9", outcome_kind::failed, before},
    {"2*5", outcome_kind::ok, 5},
    {"99999999999999999999*5", outcome_kind::ok, 5},
    {"2*", outcome_kind::ok, before},
    {"2* 5", outcome_kind::ok, before},
    {"2*,5", outcome_kind::ok, before},
    {"-2*5", outcome_kind::failed, before},
    {"T", outcome_kind::ok, -1},
    {"true", outcome_kind::ok, -1},
    {"f", outcome_kind::ok, 0},
    {".TRUE.", outcome_kind::ok, -1},
    {".f", outcome_kind::ok, 0},
    {"2*T", outcome_kind::ok, -1},
    {"-", outcome_kind::failed, before},
    {"+", outcome_kind::failed, before},
    {".", outcome_kind::failed, before},
    {"-.", outcome_kind::failed, before},
    {"1e", outcome_kind::failed, before},
    {"1e+", outcome_kind::failed, before},
    {"e5", outcome_kind::failed, before},
    {")", outcome_kind::failed, before},
};

// Success and end of input must match exactly, but a failure may be any positive status: the
// tables do not say whether it is io_missing_quote or io_bad_value.
void expect_outcome(io_status status, outcome_kind kind) {
  switch (kind) {
    case outcome_kind::ok:
      EXPECT_EQ(status, io_ok);
      break;
    case outcome_kind::end:
      EXPECT_EQ(status, io_end);
      break;
    case outcome_kind::failed:
      EXPECT_GT(status, 0);
      break;
  }
}

TEST(RecioReadIntFree, Table) {
  for (const int_case& c : int_cases) {
    SCOPED_TRACE(c.field);
    std::int32_t value = before;
    expect_outcome(READINTF(c.field, value), c.outcome);
    EXPECT_EQ(value, c.value);
  }
}

struct text_case {
  // A std::string, because some fields hold a NUL byte, at which a plain C string would end.
  std::string field;
  outcome_kind outcome;
  std::string value;  // the 12-character destination after the read
};

// Its length is also the size of the destination, and '#' occurs in no field of the table.
const std::string untouched = "############";

// In "'a'''" the first two quotes after the a stand for one and the third closes the value, giving
// a'; in "'abc''" the pair uses up the last quote and none is left to close it. An empty quoted
// text blanks the destination, unlike a null value. A NUL byte ends a text without quotes but
// makes a quoted one fail. The s suffix keeps the bytes after the NUL in the string.
const std::vector<text_case>& text_cases() {
  static const std::vector<text_case> cases{
      {"'It''s'", outcome_kind::ok, "It's        "},
      {"  'It''s %(I1) of %(I2).'", outcome_kind::ok, "It's %(I1) o"},
      {"'abc", outcome_kind::failed, untouched},
      {"'abc''", outcome_kind::failed, untouched},
      {"'ab\0c'"s, outcome_kind::failed, untouched},
      {"'a''b\0'"s, outcome_kind::failed, untouched},  // a NUL after a doubled quote
      {"'a'''", outcome_kind::ok, "a'          "},
      {"hello world", outcome_kind::ok, "hello       "},
      {"'abc'def", outcome_kind::ok, "abc         "},
      {"\"it's\"", outcome_kind::ok, "it's        "},
      {R"("say ""hi""")", outcome_kind::ok, R"(say "hi"    )"},
      {"'  a b  '", outcome_kind::ok, "  a b       "},
      {"''", outcome_kind::ok, "            "},
      {"   ", outcome_kind::end, untouched},
      {"", outcome_kind::end, untouched},
      {",abc", outcome_kind::ok, untouched},
      {" /abc", outcome_kind::ok, untouched},
      {"2*'ab'", outcome_kind::ok, "ab          "},
      {"3*word", outcome_kind::ok, "word        "},
      {"2* word", outcome_kind::ok, untouched},
      {"a,b", outcome_kind::ok, "a           "},
      {"a/b", outcome_kind::ok, "a           "},
      {"\ta\tb", outcome_kind::ok, "a           "},
      {"ab\0cd"s, outcome_kind::ok, "ab          "},
      {"abcdefghijklmnop", outcome_kind::ok, "abcdefghijkl"},
      // Quotes and NUL bytes far into a long value.
      {"'" + std::string(20, 'a') + "\0"s + std::string(20, 'b') + "'", outcome_kind::failed,
       untouched},
      {"'" + std::string(40, 'a') + "''" + std::string(40, 'b'), outcome_kind::failed, untouched},
      {"  '" + std::string(30, 'a') + "''b'", outcome_kind::ok, "aaaaaaaaaaaa"},
  };
  return cases;
}

TEST(RecioReadTextFree, Table) {
  for (const text_case& c : text_cases()) {
    SCOPED_TRACE(c.field);
    std::string dest = untouched;
    expect_outcome(READTXTF(c.field, dest), c.outcome);
    EXPECT_EQ(dest, c.value);
  }
}

// The value starts at or after the place it is copied to, so the copy runs forward within the same
// storage. The blanks that follow must also cover what is left of the old text.
TEST(RecioReadTextFree, SourceIsTheDestination) {
  std::string text = "  'It''s ''quoted'''  tail";
  ASSERT_EQ(READTXTF(text, text), io_ok);
  EXPECT_EQ(text, padded("It's 'quoted'", text.size()));

  const std::string a(20, 'a');
  const std::string b(20, 'b');
  // Each run of 20 moves by only a few places, so its source and destination overlap. The first
  // goes from index 3 to index 0.
  std::string long_text = "  '" + a + "''" + b + "''c'" + std::string(10, ' ');
  ASSERT_EQ(READTXTF(long_text, long_text), io_ok);
  EXPECT_EQ(long_text, padded(a + "'" + b + "'c", long_text.size()));

  // More doubled quotes than are noted while the value is scanned.
  std::string raw;
  std::string value;
  // Twenty doubled quotes are more than the 16 places that find_text_value keeps. The copy finds
  // the last four by searching the field again, while its front is already overwritten.
  for (int i = 0; i < 20; ++i) {
    raw += "x''";
    value += "x'";
  }
  std::string many = "'" + raw + "'   ";
  ASSERT_EQ(READTXTF(many, many), io_ok);
  EXPECT_EQ(many, padded(value, many.size()));

  // A value without quotes is moved in one piece, and the blanks then remove " rest".
  std::string plain = "   word rest";
  ASSERT_EQ(READTXTF(plain, plain), io_ok);
  EXPECT_EQ(plain, padded("word", plain.size()));
}

TEST(RecioReadTextFree, DestinationStartingInsideTheSource) {
  std::string area = "'a''b''c'     ";
  const std::string_view source(area.data(), 9);
  // The destination starts at index 2, after the value's first character at index 1, so
  // put_doubled builds the text in its local area and copies it from there.
  ASSERT_EQ(READTXTF(source, std::span<char>(area.data() + 2, 8)), io_ok);
  // The two characters before the destination and the four after it must keep their old contents.
  EXPECT_EQ(area, "'a" + padded("a'b'c", 8) + "    ");
}

}  // namespace
}  // namespace catforge
