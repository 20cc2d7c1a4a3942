// Finishing a message: its record, the apostrophes and the drop-in keys of
// its text.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <catforge/catalogue.h>
#include "catalogue/internal.h"
#include "catalogue/test_fixture.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// Each test from the start-of-program state.
class KeyCount : public testing::scratch_test {};
class FinishMs : public testing::scratch_test {};

using testing::image_of;

// The pass under test, set back to its start by each test.
compile_pass pass;

std::vector<std::int32_t> codes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(KeyCount, Table) {
  struct Case {
    std::string_view lowered_text;
    std::int32_t ints;
    std::int32_t floats;
  };
  const Case cases[] = {
      {"%(i1)", 1, 0},
      {"%(i9)", 1, 0},
      {"%( i 3 )", 1, 0},
      {"%(r2)", 0, 1},
      {"%(d1)", 0, 1},
      {"%(l1)", 0, 0},
      {"%(i12)", 0, 0},
      {"%(ix1)", 1, 0},
      {"%(i?)", 1, 0},
      {"%%(i1)", 0, 0},  // the second % is not tried against the first pattern character
      {"it's %(i1) of %(i2).", 2, 0},
      {"%(i1)%(r1)%(d2)%(i3)", 2, 2},
      {"%(x1)%(i2)", 1, 0},  // an unknown letter leaves both counters at rest
      {"%(i1", 0, 0},
      {"%(i %(r1)", 1, 1},  // the integer key still waits for its digit when the "%" comes
  };
  for (const Case& c : cases) {
    const auto v = codes(c.lowered_text);
    const key_counts k = count_keys(v);
    EXPECT_EQ(k.int_keys, c.ints) << c.lowered_text;
    EXPECT_EQ(k.float_keys, c.floats) << c.lowered_text;
  }
}

// Finishes a message whose raw text is the quoted `text`.
void finish(std::string_view text) {
  pass.reset_run();
  std::size_t n = 0;
  pass.work.is[n++] = '\'';
  for (const char c : text) pass.work.is[n++] = static_cast<unsigned char>(c);
  pass.work.is[n++] = '\'';
  pass.progress.is_length = static_cast<std::int32_t>(n);
  ASSERT_EQ(pass.FINISHMS(), finish_result::record_ready) << text;
}

// The 256 positions of the record the pass finished, as written and read back.
std::vector<std::int32_t> record_positions() {
  byte_record bytes{};
  words_to_bytes(pass.work.record_words, bytes);
  std::array<char, image_positions> chars{};
  UNPACKRC(bytes, record_word_count, chars);
  std::vector<std::int32_t> positions;
  positions.reserve(chars.size());
  for (const char c : chars) positions.push_back(static_cast<unsigned char>(c));
  return positions;
}

int words_used() {
  int used = 0;
  for (std::size_t w = 0; w < pass.work.record_words.size(); ++w)
    if (pass.work.record_words[w] != 0) used = static_cast<int>(w) + 1;
  return used;
}

TEST_F(FinishMs, StoredLengthAndWordsUsed) {
  struct Case {
    std::size_t text_length;
    std::int32_t stored_length;
    int words;
    std::int32_t longest_length;
  };
  const Case cases[] = {
      {0, 4, 1, 4},   {1, 4, 1, 4},   {2, 8, 2, 8},        {5, 8, 2, 8},
      {6, 12, 3, 12}, {9, 12, 3, 12}, {250, 255, 64, 256}, {253, 255, 64, 256},
  };
  for (const Case& c : cases) {
    finish(std::string(c.text_length, 'x'));
    const auto w1 = static_cast<std::uint32_t>(pass.work.record_words[0]);
    EXPECT_EQ(w1 >> 24, 0U) << c.text_length;
    EXPECT_EQ(w1 >> 8 & 0xFFU, static_cast<std::uint32_t>(c.stored_length)) << c.text_length;
    EXPECT_EQ(w1 & 0xFFU, c.text_length == 0 ? 32U : static_cast<std::uint32_t>('x'))
        << c.text_length;
    EXPECT_EQ(words_used(), c.words) << c.text_length;
    EXPECT_EQ(pass.progress.longest_length, c.longest_length) << c.text_length;
  }
}

TEST_F(FinishMs, Message17RecordAndLowerCaseKeyCount) {
  finish("It''s %(I1) of %(I2).");
  const std::vector<std::int32_t> positions = record_positions();
  const auto expected = image_of(2, 0, 24, "It's %(I1) of %(I2).", 24);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(positions[i], expected[i]) << i;
  for (std::size_t i = expected.size(); i < 256; ++i) EXPECT_EQ(positions[i], 0) << i;
}

TEST_F(FinishMs, RoundingTakesInBlanksNotLeftovers) {
  pass.reset_run();
  pass.work.is.fill('z');  // leftovers of an earlier, longer message
  // Unquoted, so whatever the rounding takes in would join the value.
  pass.work.is[0] = 'a';
  pass.work.is[1] = 'b';
  pass.progress.is_length = 2;  // rounded to 4
  ASSERT_EQ(pass.FINISHMS(), finish_result::record_ready);
  EXPECT_EQ(pass.progress.is_length, 4);
  EXPECT_EQ(pass.work.record_words[0], 0 * (1 << 24) + 0 * (1 << 16) + 8 * (1 << 8) + 'a');
  EXPECT_EQ(pass.work.record_words[1], 'b' * (1 << 24) + 32 * (1 << 16) + 32 * (1 << 8) + 32);
}

// A value that is no value (a first comma or slash, a repeat count before a
// separator) leaves the raw text as the message, whatever came before it.
TEST_F(FinishMs, NullValuesKeepTheRawText) {
  struct Case {
    std::string_view raw;     // the held text, as it stood after "="
    std::string_view stored;  // the text of the record image, blanks to its last word
  };
  const Case cases[] = {
      {",", ","},         {" /usr/lib", " /usr/lib"}, {"  ,x", "  ,x "},
      {" 3*,", " 3*, "},  {" 3* x", " 3* x"},         {" 12*/", " 12*/"},
      {"\t,a", "\t,a  "}, {" 2*abc", "abc  "},        {" 0*x", "x"},
      {" *", "*"},
  };
  for (const Case& c : cases) {
    finish(std::string(120, 'q'));  // a longer value decoded just before
    pass.reset_run();
    for (std::size_t i = 0; i < c.raw.size(); ++i)
      pass.work.is[i] = static_cast<unsigned char>(c.raw[i]);
    pass.progress.is_length = static_cast<std::int32_t>(c.raw.size());
    ASSERT_EQ(pass.FINISHMS(), finish_result::record_ready) << c.raw;
    const std::size_t v = c.stored.size() + 3;
    const std::vector<std::int32_t> positions = record_positions();
    const auto expected = image_of(0, 0, static_cast<std::int32_t>(v), c.stored, v);
    for (std::size_t i = 0; i < v; ++i) EXPECT_EQ(positions[i], expected[i]) << c.raw << " " << i;
    for (std::size_t i = v; i < 256; ++i) EXPECT_EQ(positions[i], 0) << c.raw << " " << i;
  }
}

TEST_F(FinishMs, AllBlankTextIsNoText) {
  pass.reset_run();
  pass.progress.is_length = 40;  // blanks only
  EXPECT_EQ(pass.FINISHMS(), finish_result::no_text);
  EXPECT_EQ(pass.progress.is_length, 0);
}

// The apostrophes of held texts short and long (beyond the decoded field, and
// more than 255 of them): an odd count is reported with the count.
std::vector<std::int32_t> apostrophe_reports;
void note_diagnostic(const compile_pass& /*pass*/, diagnostic which,
                     std::span<const std::int32_t> values) {
  if (which == diagnostic::unbalanced_apostrophes) apostrophe_reports.push_back(values[1]);
}
void note_piece(const compile_pass&, std::int32_t, std::int32_t, int) {}

TEST_F(FinishMs, ApostrophesCounted) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> apostrophes;  // positions from 0
    std::vector<std::int32_t> reported;
  };
  std::vector<std::size_t> many(260);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = i;
  std::vector<std::size_t> many_and_one = many;
  many_and_one.push_back(350);
  const Case cases[] = {
      {3, {1}, {1}},       {4, {1, 2}, {}},
      {300, {0, 299}, {}}, {300, {10, 270, 299}, {3}},
      {400, many, {}},     {400, many_and_one, {261}},
  };
  const pass_observer observer{note_diagnostic, note_piece};
  for (const Case& c : cases) {
    pass.reset_run();
    for (std::size_t i = 0; i < c.length; ++i) pass.work.is[i] = 'x';
    for (const std::size_t p : c.apostrophes) pass.work.is[p] = '\'';
    pass.progress.is_length = static_cast<std::int32_t>(c.length);
    apostrophe_reports.clear();
    pass.observer = &observer;
    (void)pass.FINISHMS();
    pass.observer = nullptr;
    EXPECT_EQ(apostrophe_reports, c.reported) << c.length;
  }
}

TEST_F(FinishMs, ApostrophesPastTheHeldTextAreNotCounted) {
  // Leftovers of an earlier message: all apostrophes. Of the held text
  // "x'x" (and of 19 characters, one step and three more) only its own count.
  const pass_observer observer{note_diagnostic, note_piece};
  for (const std::size_t length : {std::size_t{3}, std::size_t{19}}) {
    pass.reset_run();
    pass.work.is.fill('\'');
    for (std::size_t i = 0; i < length; ++i) pass.work.is[i] = 'x';
    pass.work.is[1] = '\'';
    pass.progress.is_length = static_cast<std::int32_t>(length);
    apostrophe_reports.clear();
    pass.observer = &observer;
    (void)pass.FINISHMS();
    pass.observer = nullptr;
    EXPECT_EQ(apostrophe_reports, std::vector<std::int32_t>{1}) << length;
  }
}

// Held texts of 'x' followed by blanks, some of them past the raw-text
// limit: the text ends at its last non-blank code, wherever the blanks stop.
// A diagnostic is noted with its first value.
std::vector<std::pair<diagnostic, std::int32_t>> length_reports;
void note_length_diagnostic(const compile_pass& /*pass*/, diagnostic which,
                            std::span<const std::int32_t> values) {
  length_reports.emplace_back(which, values[0]);
}

TEST_F(FinishMs, TextEndsAtItsLastNonBlankCode) {
  using report = std::pair<diagnostic, std::int32_t>;
  constexpr std::int32_t line = 0;  // no line read
  const report too_long{diagnostic::message_too_long, line};
  struct Case {
    std::size_t last;   // last non-blank position, from 1
    std::size_t held;   // held length, blanks after `last`
    std::int32_t kept;  // held length after the finish
    std::vector<report> reports;
  };
  const Case cases[] = {
      {1, 40, 4, {}},
      {15, 40, 16, {}},
      {16, 40, 16, {}},
      {17, 40, 20, {}},
      {17, 300, 20, {}},
      {253, 300, 256, {}},
      {256, 300, 256, {too_long}},
      {257, 300, 256, {{diagnostic::too_many_characters, 260}, too_long}},
      {299, 300, 256, {{diagnostic::too_many_characters, 300}, too_long}},
  };
  const pass_observer observer{note_length_diagnostic, note_piece};
  for (const Case& c : cases) {
    pass.reset_run();
    pass.work.is.fill('z');  // past the held text: leftovers, never part of it
    for (std::size_t i = 0; i < c.held; ++i)
      pass.work.is[i] = i < c.last ? std::int32_t{'x'} : std::int32_t{' '};
    pass.progress.is_length = static_cast<std::int32_t>(c.held);
    length_reports.clear();
    pass.observer = &observer;
    const finish_result result = pass.FINISHMS();
    pass.observer = nullptr;
    EXPECT_EQ(result, finish_result::record_ready) << c.last;
    EXPECT_EQ(pass.progress.is_length, c.kept) << c.last;
    EXPECT_EQ(length_reports, c.reports) << c.last;
  }
}

// Keys anywhere in a text of 252 characters, at its start and end and
// after long runs without one, written in capitals: each counts once, and
// ten of a kind are reported.
std::vector<std::vector<std::int32_t>> key_reports;
void note_key_diagnostic(const compile_pass& /*pass*/, diagnostic which,
                         std::span<const std::int32_t> values) {
  if (which == diagnostic::too_many_drop_ins)
    key_reports.emplace_back(values.begin(), values.end());
}

TEST_F(FinishMs, KeysCountedAnywhereInTheText) {
  struct Case {
    std::vector<std::size_t> ints;    // where "%(I1)" is written, from 0
    std::vector<std::size_t> floats;  // where "%(R1)" is written
    std::int32_t int_keys;
    std::int32_t float_keys;
  };
  const Case cases[] = {
      {{}, {}, 0, 0},       {{0}, {}, 1, 0},
      {{59, 64}, {}, 2, 0}, {{60}, {}, 1, 0},
      {{}, {63}, 0, 1},     {{127}, {132}, 1, 1},
      {{247}, {}, 1, 0},    {{0, 5, 10, 15, 20, 25, 30, 35, 40, 45}, {200}, 10, 1},
  };
  const pass_observer observer{note_key_diagnostic, note_piece};
  for (const Case& c : cases) {
    std::string text(252, 'x');
    for (const std::size_t p : c.ints) text.replace(p, 5, "%(I1)");
    for (const std::size_t p : c.floats) text.replace(p, 5, "%(R1)");
    key_reports.clear();
    pass.observer = &observer;
    finish(text);
    pass.observer = nullptr;
    const auto w1 = static_cast<std::uint32_t>(pass.work.record_words[0]);
    EXPECT_EQ(static_cast<std::int32_t>(w1 >> 24), c.int_keys) << text;
    EXPECT_EQ(static_cast<std::int32_t>(w1 >> 16 & 0xFFU), c.float_keys) << text;
    const auto expected = c.int_keys > 9 ? std::vector<std::vector<std::int32_t>>{{10, 1, 0}}
                                         : std::vector<std::vector<std::int32_t>>{};
    EXPECT_EQ(key_reports, expected) << text;
  }
}

}  // namespace
}  // namespace catforge
