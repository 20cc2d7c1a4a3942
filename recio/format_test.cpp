// Formatted writes, free-form writes, writes into a text field, date and time.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "recio/recio.h"
#include "recio/testing.h"
#include "tests/support/allocations.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

using testing::run_in_child;
using testing::stop_result;
using testing::stop_status;

constexpr int unit_catalogue = 3;  // a unit reading text, as the compiler's catalogue

// Each record as it must be written: its text and CR LF, in one write call.
std::vector<std::string> records(std::vector<std::string> texts) {
  for (std::string& t : texts) t += "\r\n";
  return texts;
}

// Letters run A to Z and start over, and `from` is a position in that endless run, so letters(a +
// b) equals letters(a) followed by letters(b, a). The tests use this to name the tail of a longer
// text: letters(1, 64) is character 64 of letters(65), and since 64 % 26 = 12 it is 'M'.
std::string letters(std::size_t n, std::size_t from = 0) {
  std::string s;
  for (std::size_t i = from; i < from + n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// Captures descriptor output for each test, after the base class has set itself up. Tests that
// loop over cases call clear_output() before each one, so that writes_on() gives the records of
// the current case alone.
class RecioFormatTest : public testing::scratch_test {
 protected:
  void SetUp() override {
    testing::scratch_test::SetUp();
    capture();
  }
};

// ---------------------------------------------------------------------------
// Real conversions, through FMTTEXT into a field of exactly the field width

struct real_case {
  std::vector<layout_item> lay;
  fmt_value value;
  // Its length also sets the size of the destination field, so it must be exactly as long as the
  // field in `lay` is wide, blanks included.
  std::string expected;
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

const std::vector<real_case>& real_cases() {
  // With no scale factor 1.5 is 0.150000E+01; fmt_p(1) moves one digit before the point and lowers
  // the exponent by one, giving 1.500000E+00. That shift decides the exponent's form too: 1.0e-100
  // is 0.1 times ten to the -99 and keeps its E, but scaled by one it needs -100 and loses the
  // letter. In the narrow rows, .150000E+01 takes 11 characters, so width 11 still works without
  // the leading 0 and width 10 does not; the 1 in 1.500000E+00 is a real digit and can't be
  // dropped, so width 11 gives asterisks there.
  static const std::vector<real_case> cases{
      {{fmt_e(14, 6)}, val_r8(1.5), "  0.150000E+01"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r8(1.5), "  1.500000E+00"},
      {{fmt_d(24, 15)}, val_r8(1.5), "   0.150000000000000D+01"},
      {{fmt_e(14, 6)}, val_r8(-1.5), " -0.150000E+01"},
      {{fmt_d(24, 15)}, val_r8(1.0e-101), "   0.100000000000000-100"},
      {{fmt_p(1), fmt_d(24, 15)}, val_r8(1.0e100), "   1.000000000000000+100"},
      {{fmt_p(1), fmt_d(24, 15)}, val_r8(1.2345678901234567), "   1.234567890123457D+00"},
      {{fmt_p(1), fmt_d(24, 15)}, val_r8(4.9406564584124654e-324), "   4.940656458412465-324"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r4(-1.0e-5f), " -1.000000E-05"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r4(1.2345678f), "  1.234568E+00"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r4(-0.5f), " -5.000000E-01"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r4(3.4028235e38f), "  3.402823E+38"},
      {{fmt_e(14, 6)}, val_r4(0.0f), "  0.000000E+00"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r8(0.0), "  0.000000E+00"},
      {{fmt_d(24, 15)}, val_r8(0.0), "   0.000000000000000D+00"},
      // Rounding that carries into the exponent.
      {{fmt_p(1), fmt_e(14, 6)}, val_r8(9.9999996), "  1.000000E+01"},
      {{fmt_e(14, 6)}, val_r8(0.99999996), "  0.100000E+01"},
      {{fmt_e(14, 6)}, val_r8(123456.75), "  0.123457E+06"},
      // Two exponent digits up to 99, then three without the letter.
      {{fmt_e(14, 6)}, val_r8(1.0e-100), "  0.100000E-99"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r8(1.0e-100), "  1.000000-100"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r8(1.0e99), "  1.000000E+99"},
      {{fmt_e(14, 6)}, val_r8(1.0e99), "  0.100000+100"},
      // Narrow fields: the leading 0 goes first, then asterisks.
      {{fmt_e(12, 6)}, val_r8(-1.5), "-.150000E+01"},
      {{fmt_e(11, 6)}, val_r8(1.5), ".150000E+01"},
      {{fmt_e(10, 6)}, val_r8(1.5), "**********"},
      {{fmt_p(1), fmt_e(11, 6)}, val_r8(1.5), "***********"},
      // Other scale factors.
      {{fmt_p(2), fmt_e(14, 6)}, val_r8(1.5), "  15.00000E-01"},
      {{fmt_p(-1), fmt_e(14, 6)}, val_r8(1.5), "  0.015000E+02"},
      // Not-a-number and infinities, right-justified.
      {{fmt_e(14, 6)}, val_r8(nan), "           NaN"},
      {{fmt_p(1), fmt_e(14, 6)}, val_r8(inf), "      Infinity"},
      {{fmt_p(1), fmt_d(24, 15)}, val_r8(-inf), std::string(15, ' ') + "-Infinity"},
      {{fmt_e(5, 1)}, val_r8(inf), "  Inf"},
      {{fmt_e(4, 1)}, val_r8(-inf), "-Inf"},
      {{fmt_e(3, 1)}, val_r8(-inf), "***"},
      {{fmt_e(2, 1)}, val_r8(nan), "**"},
  };
  return cases;
}

TEST_F(RecioFormatTest, RealFields) {
  for (const real_case& c : real_cases()) {
    SCOPED_TRACE(c.expected);
    // Filled with '?' so that a position the write leaves untouched shows up in the comparison;
    // blanks would hide it.
    std::string field(c.expected.size(), '?');
    FMTTEXT(field, c.lay, c.value);
    EXPECT_EQ(field, c.expected);
  }
  // Checked once after the loop, with no clear_output() in between, so it covers all the cases: a
  // write into a text field must not reach a descriptor.
  EXPECT_TRUE(nothing_written());
}

// The edit field is 10 wide and the text field 14, so the last four '?' must have become blanks.
TEST_F(RecioFormatTest, TextFieldIsOneBlankFilledRecord) {
  constexpr layout_item narrow[] = {fmt_e(10, 3)};
  std::string field(14, '?');
  FMTTEXT(field, narrow, val_r8(1.5));
  EXPECT_EQ(field, " 0.150E+01    ");
}

// Two ways to overrun a field of 14: a single edit field of 30, and a field that fits exactly but
// is followed by rec_end(), which starts a second record the text field has no room for. Both must
// stop with the same message, sent to descriptor 2 in one write.
TEST_F(RecioFormatTest, OutputBeyondTheTextFieldStops) {
  constexpr layout_item too_wide[] = {fmt_e(30, 6)};
  constexpr layout_item two_records[] = {fmt_e(14, 6), rec_end()};
  const std::string line =
      "catforge: FATAL (1): write_output on a text field failed: output longer than the text "
      "field\r\n";
  for (const layout lay : {layout(too_wide), layout(two_records)}) {
    clear_output();
    std::string field(14, ' ');
    EXPECT_EQ(stop_status([&] { FMTTEXT(field, lay, val_r8(1.5)); }), exit_io_failure);
    EXPECT_EQ(writes_on(2), std::vector<std::string>{line});
  }
}

// ---------------------------------------------------------------------------
// Single fields on unit 6

struct field_case {
  layout_item item;
  fmt_value value;
  std::string expected;
};

const std::vector<field_case>& field_cases() {
  // Width 6 counts the sign: -12345 just fits, while 1234567 and -123456 need seven characters and
  // become asterisks. The smallest 32-bit integer needs 11, and its magnitude does not fit a
  // positive std::int32_t, so it also checks how the sign is taken off. Text differs from numbers:
  // when too long it is cut to its leftmost characters ("abc" in 2 gives "ab"), and when short it
  // is right-justified.
  static const std::vector<field_case> cases{
      {fmt_i(6), val(42), "    42"},
      {fmt_i(6), val(0), "     0"},
      {fmt_i(6), val(-12345), "-12345"},
      {fmt_i(6), val(1234567), "******"},
      {fmt_i(6), val(-123456), "******"},
      {fmt_i(11), val(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {fmt_i(12), val(std::numeric_limits<std::int32_t>::min()), " -2147483648"},
      {fmt_i(1), val(-1), "*"},
      {fmt_aw(5), val("abc"), "  abc"},
      {fmt_aw(3), val("abc"), "abc"},
      {fmt_aw(2), val("abc"), "ab"},
      {fmt_a(), val("abc"), "abc"},
      {fmt_a(), val(""), ""},
      {fmt_e(14, 6), val_r8(-1.5), " -0.150000E+01"},
      // An item of the wrong kind for its field.
      {fmt_i(3), val("12"), "***"},
      {fmt_aw(3), val(12), "***"},
  };
  return cases;
}

TEST_F(RecioFormatTest, SingleFields) {
  for (const field_case& c : field_cases()) {
    SCOPED_TRACE(c.expected);
    clear_output();
    const layout_item lay[] = {c.item};
    const fmt_value items[] = {c.value};
    WRITEFMT(unit_stdout, lay, items);
    // An empty expected text still means one record, holding just CR LF.
    EXPECT_EQ(writes_on(1), records({c.expected}));
  }
}

// ---------------------------------------------------------------------------
// Whole layouts

struct layout_case {
  // Shown by SCOPED_TRACE when a case fails; it plays no part in the write.
  const char* name;
  std::vector<layout_item> lay;
  std::vector<fmt_value> items;
  // One entry for each record, without its CR LF. Empty entries count: a closing rec_end() leaves
  // an empty record after it.
  std::vector<std::string> expected;
};

constexpr std::string_view banner_text = " This ZQ Library F90 error message file created: ";

const std::vector<layout_case>& layout_cases() {
  // Declared before `cases` so that it is built first and destroyed last, and the values made from
  // it can't outlive its characters.
  static const std::string text32 = letters(32);
  // Items drive the layout. When it runs out with items left, a new record starts and the layout
  // is taken from its beginning: four items in fmt_aw(2, 3) give " a b c" and then " d". When the
  // items run out, the write goes on through literals and record ends up to the next field that
  // wants an item: with one item, " 1|" is written, but not the "!" behind the second field. A
  // layout without fields is taken once, however many items there are. A scale factor survives the
  // return to the beginning, so the first field of the second record is scaled although fmt_p(1)
  // stands after it.
  static const std::vector<layout_case> cases{
      {"columns",
       {fmt_tr(5), fmt_a(), fmt_i(6), fmt_tr(6), fmt_i(6)},
       {val(text32), val(1), val(2)},
       {"     " + text32 + "     1" + "      " + "     2"}},
      {"columns_with_aw",
       {fmt_tr(5), fmt_aw(32), fmt_i(6), fmt_tr(6), fmt_i(6)},
       {val("X"), val(-3), val(2)},
       {std::string(36, ' ') + "X" + "    -3" + "      " + "     2"}},
      {"banner",
       {rec_end(), rec_end(), lit(banner_text), rec_end(), lit(" ccyymmdd = "), fmt_a(),
        lit(" hhmmss.sss = "), fmt_a(), rec_end(), rec_end()},
       {val("20240131"), val("235959.999")},
       {"", "", std::string(banner_text), " ccyymmdd = 20240131 hhmmss.sss = 235959.999", "", ""}},
      {"two_record_ends_at_the_end",
       {lit("x"), fmt_i(3), rec_end(), rec_end()},
       {val(7)},
       {"x  7", "", ""}},
      {"layout_taken_again_for_items_left",
       {lit("<"), fmt_i(2), lit(">")},
       {val(1), val(2), val(3)},
       {"< 1>", "< 2>", "< 3>"}},
      {"ends_at_a_field_item_without_an_item",
       {fmt_i(2), lit("|"), fmt_i(2), lit("!")},
       {val(1)},
       {" 1|"}},
      {"no_items_no_fields", {lit("a"), rec_end(), lit("b")}, {}, {"a", "b"}},
      {"items_but_no_fields", {lit("a")}, {val(1), val(2)}, {"a"}},
      {"repeat_count", {fmt_aw(2, 3)}, {val("a"), val("b"), val("c"), val("d")}, {" a b c", " d"}},
      {"scale_factor_lasts_the_write",
       {fmt_e(14, 6), fmt_p(1), fmt_e(14, 6)},
       {val_r8(1.5), val_r8(1.5), val_r8(1.5), val_r8(1.5)},
       {"  0.150000E+01  1.500000E+00", "  1.500000E+00  1.500000E+00"}},
      {"move_at_the_end_adds_nothing", {lit("ab"), fmt_tr(5)}, {}, {"ab"}},
      {"move_then_literal", {lit("a"), fmt_tr(3), lit("b")}, {}, {"a   b"}},
      {"fatal_message_shape",
       {rec_end(), lit(" ***  N = "), fmt_i(6), lit("."), rec_end()},
       {val(13)},
       {"", " ***  N =     13.", ""}},
  };
  return cases;
}

TEST_F(RecioFormatTest, Layouts) {
  for (const layout_case& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    clear_output();
    WRITEFMT(unit_stdout, c.lay, c.items);
    EXPECT_EQ(writes_on(1), records(c.expected));
  }
}

// Runs the same table as Layouts through open, item and end calls, so both ways of writing must
// give identical records. In cases without items everything has to come out between write_fmt_open
// and write_fmt_end.
TEST_F(RecioFormatTest, LayoutsWithItemsHandedOverOneByOne) {
  for (const layout_case& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    clear_output();
    write_fmt_open(unit_stdout, c.lay);
    for (const fmt_value& v : c.items) write_fmt_item(v);
    write_fmt_end();
    EXPECT_EQ(writes_on(1), records(c.expected));
  }
}

// A record holds 5 characters of literal, 9 of movement and up to 64 one-character fields, 78 in
// all.
constexpr layout_item message_line[] = {lit(" *** "), fmt_tr(9), fmt_aw(1, 64)};

void write_message_line(const std::string& text) {
  write_fmt_open(unit_stdout, message_line);
  // `c` must be a reference: the view then points into `text` itself and not at a loop variable
  // that is gone after each step.
  for (const char& c : text) write_fmt_item(val(std::string_view(&c, 1)));
  write_fmt_end();
}

// The counts sit around the 64 fields of one record. With no characters the move has nothing after
// it and adds no blanks, so just the literal is left. With 65 the layout is taken again, and the
// second record repeats the whole prefix before its single letter.
TEST_F(RecioFormatTest, MessageLineLayout) {
  const std::string prefix = " ***          ";
  struct message_case {
    std::size_t characters;
    std::vector<std::string> expected;
  };
  const message_case cases[] = {
      {0, {" *** "}},
      {64, {prefix + letters(64)}},
      {65, {prefix + letters(64), prefix + letters(1, 64)}},
      {100, {prefix + letters(64), prefix + letters(36, 64)}},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.characters);
    clear_output();
    write_message_line(letters(c.characters));
    EXPECT_EQ(writes_on(1), records(c.expected));
  }
  EXPECT_EQ(prefix.size() + 64, 78U);
}

// Reports every byte as written, so the writer sees complete writes while nothing reaches a
// descriptor.
long discarding_write(int, const void*, unsigned long count) { return static_cast<long>(count); }

TEST_F(RecioFormatTest, CharacterItemsAllocateNothing) {
  test_file_ops().write = discarding_write;
  const std::string text = letters(1000);
  write_fmt_open(unit_stdout, message_line);
  // The first item goes out before counting starts, so whatever the open and the first item set up
  // is not counted.
  write_fmt_item(val(std::string_view(text.data(), 1)));
  testing::allocations = 0;
  testing::counting_allocations = true;
  // The 999 counted items cross into a new record 15 times (at characters 64, 128, up to 960), so
  // changing records must not allocate either.
  for (std::size_t i = 1; i < text.size(); ++i) write_fmt_item(val(std::string_view(&text[i], 1)));
  // Counting ends before write_fmt_end() and before the expectation, whose own allocations would
  // otherwise be added.
  testing::counting_allocations = false;
  write_fmt_end();
  EXPECT_EQ(testing::allocations, 0);
}

// ---------------------------------------------------------------------------
// Free-form writes

TEST_F(RecioFormatTest, FreeFormStatistics) {
  const fmt_value available[] = {val(" The maximum available is "), val(64)};
  const fmt_value used[] = {val(" The maximum number of full words used was "), val(0)};
  WRITELST(unit_stdout, used);
  WRITELST(unit_stdout, available);
  // A free-form line begins with a blank of its own, and an integer takes 12 columns. The text has
  // 43 characters with its outer blanks, so the line is 1 + 43 + 12 = 56 long; the text's last
  // blank and 11 of padding make the 12 before the 0.
  const std::string first =
      "  The maximum number of full words used was" + std::string(12, ' ') + "0";
  const std::string second = "  The maximum available is           64";
  EXPECT_EQ(first.size(), 56U);
  EXPECT_EQ(second.size(), 39U);
  EXPECT_EQ(writes_on(1), records({first, second}));
}

// Text items follow each other with no separator. A line holds 80 characters, the opening blank
// and 79 of text, so 272 items fill three lines and leave 272 - 237 = 35 for the fourth.
TEST_F(RecioFormatTest, FreeFormOneCharacterItems) {
  const std::string text = letters(272);
  write_list_open(unit_stdout);
  for (const char& c : text) write_list_item(val(std::string_view(&c, 1)));
  write_list_end();
  EXPECT_EQ(writes_on(1), records({" " + text.substr(0, 79), " " + text.substr(79, 79),
                                   " " + text.substr(158, 79), " " + text.substr(237)}));
}

TEST_F(RecioFormatTest, FreeFormLineBreaks) {
  const std::string long_text = letters(200);
  const std::string seventy = letters(70);
  const std::string full = letters(79);
  struct list_case {
    const char* name;
    std::vector<fmt_value> items;
    std::vector<std::string> expected;
  };
  // An item that does not fit in what is left of the line starts a new one: after 1 + 70
  // characters an integer of 12 would end at 83, past 80, so it moves down whole. Text longer than
  // a line also starts on a fresh line and is then split, 200 characters into 79, 79 and 42. A
  // write without items still gives a line with its opening blank.
  const list_case cases[] = {
      {"nothing", {}, {" "}},
      {"text_longer_than_a_line",
       {val("ab"), val(long_text)},
       {" ab", " " + long_text.substr(0, 79), " " + long_text.substr(79, 79),
        " " + long_text.substr(158)}},
      {"integer_that_does_not_fit",
       {val(seventy), val(5)},
       {" " + seventy, std::string(12, ' ') + "5"}},
      {"full_line", {val(full), val("x")}, {" " + full, " x"}},
      {"negative_integer", {val(-12)}, {std::string(10, ' ') + "-12"}},
      {"real", {val_r4(1.5f)}, {"   1.500000E+00"}},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_output();
    WRITELST(unit_stdout, c.items);
    EXPECT_EQ(writes_on(1), records(c.expected));
  }
}

// ---------------------------------------------------------------------------
// Output failures and the write path

int slow_calls = 0;
// Fails with EINTR on the first call and every third one after it, and otherwise passes on at most
// three bytes. The caller must retry after the one and continue from the right byte after the
// other.
long slow_write(int fd, const void* buf, unsigned long count) {
  if (slow_calls++ % 3 == 0) {
    errno = EINTR;
    return -1;
  }
  return default_file_ops().write(fd, buf, std::min(count, 3UL));
}

TEST_F(RecioFormatTest, ShortAndInterruptedWritesComplete) {
  const testing::descriptor_capture out(1);
  // The counter is global, so it is reset here for the pattern to begin with a failing call.
  slow_calls = 0;
  test_file_ops().write = slow_write;
  constexpr layout_item lay[] = {lit("first line"), rec_end(), lit("second"), fmt_i(4)};
  const fmt_value items[] = {val(42)};
  WRITEFMT(unit_stdout, lay, items);
  EXPECT_EQ(out.text(), "first line\r\nsecond  42\r\n");
  // The two records are 24 bytes, which takes at least 8 successful calls of three bytes, with
  // interrupted calls among them; the bound shows that slow_write was really in use.
  EXPECT_GT(slow_calls, 10);
}

// The unit is connected, but for reading, so the write is refused with a message that gives both
// the unit number and the file name.
TEST_F(RecioFormatTest, WriteToAReadOnlyTextUnitStops) {
  OPENTEXT(unit_catalogue, "messages.gls");
  constexpr layout_item lay[] = {lit("x")};
  EXPECT_EQ(stop_status([&] { WRITEFMT(unit_catalogue, lay); }), exit_io_failure);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{
                              "catforge: FATAL (4): write_output on unit 3 (messages.gls) failed: "
                              "file is open for reading only\r\n"});
}

TEST_F(RecioFormatTest, ThrowingHandlerNamesWhereTheStopCameFrom) {
  // The handler outlives this test unless it is put back, so the previous one is kept for the last
  // line.
  const stop_handler previous = set_stop_handler(throw_on_stop);
  OPENTEXT(unit_catalogue, "messages.gls");
  constexpr layout_item lay[] = {lit("x")};
  struct {
    std::function<void()> body;
    int status;
    std::string_view what;
  } const cases[] = {
      {[&] { WRITEFMT(unit_catalogue, lay); }, exit_io_failure,
       "catforge: stop with status 2 from write_output"},
      {[] { STOPRUN("Direct access read failure occurred.", exit_error_stop); }, exit_error_stop,
       "catforge: stop with status 1 from STOPRUN"},
      {[] { STOPRUN({}, exit_normal); }, exit_normal, "catforge: stop with status 0 from STOPRUN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.body();
      // Reached just when the body returns, which means that the stop handler was not called.
      ADD_FAILURE() << "the run did not stop";
    } catch (const catforge::stopped& stop) {
      EXPECT_EQ(stop.status(), c.status);
      EXPECT_EQ(std::string_view(stop.what()), c.what);
    }
  }
  set_stop_handler(previous);
}

// The default stop handler ends the process: these run in a child.
TEST_F(RecioFormatTest, FullStandardOutputEndsTheProcess) {
  // /dev/full refuses each write with ENOSPC, whose text ends the expected message. It is put in
  // place of descriptor 1 in the child, so the parent's output is untouched.
  const stop_result r = run_in_child([] {
    set_stop_handler(nullptr);
    const int full = open("/dev/full", O_WRONLY);
    // Leaves with a status other than exit_io_failure, so a failed set-up can't pass for the
    // expected stop.
    if (full < 0 || dup2(full, 1) != 1) std::_Exit(9);
    constexpr layout_item lay[] = {lit("lost")};
    WRITEFMT(unit_stdout, lay);
  });
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (5): write_output on unit 6 (standard output) failed: No space "
            "left on device\r\n");
}

// Unit 9 has not been opened, so the message has a number but no name, and nothing may appear on
// standard output.
TEST_F(RecioFormatTest, UnconnectedUnitEndsTheProcess) {
  const stop_result r = run_in_child([] {
    set_stop_handler(nullptr);
    const fmt_value items[] = {val(" text")};
    WRITELST(9, items);
  });
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (3): write_output on unit 9 failed: unit not connected for "
            "this operation\r\n");
  EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------
// Date and time

long milliseconds_of(const timespec& t) { return t.tv_nsec / 1'000'000; }

// Takes the clock before and after DATETIME and compares against both. The date, hours, minutes
// and seconds can be checked exactly if both readings fall in the same second; otherwise the
// attempt is thrown away and made again, up to ten times.
TEST(RecioDateTime, LocalDateAndTimeOfDay) {
  std::array<char, 8> date{};
  std::array<char, 10> time{};
  for (int attempt = 0; attempt < 10; ++attempt) {
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_REALTIME, &before);
    DATETIME(date, time);
    clock_gettime(CLOCK_REALTIME, &after);
    if (before.tv_sec != after.tv_sec) continue;
    std::tm local{};
    localtime_r(&before.tv_sec, &local);
    std::array<char, 16> expected{};
    // The array has room for the closing NUL, which the count returned by strftime leaves out.
    ASSERT_EQ(std::strftime(expected.data(), expected.size(), "%Y%m%d", &local), 8U);
    EXPECT_EQ(std::string_view(date.data(), 8), std::string_view(expected.data(), 8));
    ASSERT_EQ(std::strftime(expected.data(), expected.size(), "%H%M%S", &local), 6U);
    EXPECT_EQ(std::string_view(time.data(), 6), std::string_view(expected.data(), 6));
    EXPECT_EQ(time[6], '.');
    // An ASSERT, since the arithmetic below makes sense only for digits.
    ASSERT_TRUE(
        std::all_of(time.begin() + 7, time.end(), [](char c) { return c >= '0' && c <= '9'; }));
    const long ms = (time[7] - '0') * 100 + (time[8] - '0') * 10 + (time[9] - '0');
    // Milliseconds are cut off, not rounded, on both sides: 456.7 ms counts as 456. Bounds taken
    // the same way hold even when all three readings share one millisecond.
    EXPECT_GE(ms, milliseconds_of(before));
    EXPECT_LE(ms, milliseconds_of(after));
    return;
  }
  FAIL() << "the clock kept crossing second boundaries";
}

}  // namespace
}  // namespace catforge
