// Tests of the drop-in store, composition and printing: the worked examples,
// the lookup of values, wrapping, and the order against the host's own streams.
// Each case runs from the start-of-program state with its stop caught and its
// standard output captured; a stop that must end the process runs in a child.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>
#include <catforge/machconst.h>
#include "errproc/test_fixture.h"
#include "errproc/testing.h"
#include "recio/recio.h"

namespace catforge {
namespace {

// The buffer's text is taken by param_used, not up to a terminator, so what earlier entries left
// behind the used part stays out of the comparison.
std::string param_text() {
  return {error_state.param_buffer.data(), static_cast<size_t>(error_state.param_used)};
}

class ErrprocMessageTest : public testing::scratch_test {};

// ---------------------------------------------------------------------------
// Worked examples

TEST_F(ErrprocMessageTest, FatalMessageFromUserWrapsAtLastBlank) {
  auto r = run([] {
    E1PRMI(1, 12);
    E1PRMI(2, 3);
    E1MES(7, 5, "Unbalanced '-markers near line %(i1). Saw %(i2) markers.");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, fatal_from_user_output());
}

TEST_F(ErrprocMessageTest, WarningWithMarkerKeepsBlanksAfterIt) {
  // The prefix " 204 from CATFORGE" leaves 41 columns and the marker stands at 46, so the heading
  // breaks at the blank at 39 instead. The next line holds "range." and ends at the marker; the
  // one after follows a marker, so drop_blank is false and its two leading blanks stay.
  auto r = run([] {
    E1PSH("CATFORGE");
    E1MES(6, 204, "Value -7 of argument NCOL is out of range.%/  Use a value between 1 and 100.");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, warning_with_marker_output());
}

TEST_F(ErrprocMessageTest, TerminalAtLevelThreePrintsTracebackAndStopsAtPop) {
  // The two pushes put XYZ at level 3, above USER and CATFORGE. The stop needs the closing E1POP:
  // the reissue test below prints a type 5 message without a pop and ends with no_stop.
  auto r = run([] {
    E1PSH("CATFORGE");
    E1PSH("XYZ");
    E1MES(5, 2,
          "The table has 25 rows, but the requested row index 31 lies beyond the last row and "
          "cannot be used.");
    E1POP("XYZ");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, terminal_with_traceback_output());
}

TEST_F(ErrprocMessageTest, IllegalTypePrintsUnderRecordedTypeAndStops) {
  // Type 9 lies outside the types 1 to 7 that have a name. No E1POP follows, yet the run must end
  // with status 1, unlike a terminal error that waits for its pop.
  auto r = run([] {
    E1PSH("CATFORGE");
    E1MES(9, 3, "ignored");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, illegal_type_output());
}

// ---------------------------------------------------------------------------
// Drop-in store

TEST_F(ErrprocMessageTest, EntryLayoutAndIndexRules) {
  // An entry is "*", the type letter, the index, "*", the value's length, "%" and the value: 42
  // under index 2 gives "*I2*2%42". An index outside 1 to 9 must leave the buffer as it was.
  E1PRMI(2, 42);
  EXPECT_EQ(param_text(), "*I2*2%42");
  for (int bad : {0, 10, -1}) E1PRMI(bad, 5);
  EXPECT_EQ(param_text(), "*I2*2%42");
  E1PRMI(1, -2147483647 - 1);
  EXPECT_EQ(param_text(), "*I2*2%42*I1*11%-2147483648");

  reset_process_state();
  // For character values the index's sign matters: -3 keeps the trailing blanks (length 4), 3
  // drops them (length 2). An empty text is stored as one blank under 1 but with length 0 under
  // -1. Indexes 0 and -10 store nothing.
  E1PRML(-3, "AB  ");
  E1PRML(3, "AB  ");
  E1PRML(1, "");
  E1PRML(-1, "");
  E1PRML(0, "X");
  E1PRML(-10, "X");
  EXPECT_EQ(param_text(), "*L3*4%AB  *L3*2%AB*L1*1% *L1*0%");
}

TEST_F(ErrprocMessageTest, RoomTestUsesTheGivenLength) {
  // The header "*L1*255%" takes 8 characters, so the entry ends at 8 + 255 = 263.
  E1PRML(1, std::string(255, 'a'));
  EXPECT_EQ(error_state.param_used, 263);
  E1PRML(2, "ab" + std::string(28, ' '));  // 263 + 30 + 8 > 300: dropped although "ab" fits
  EXPECT_EQ(error_state.param_used, 263);
  // The room test counts 8 for the header whatever the digits of the length: 263 + 29 + 8 = 300
  // just passes. The header "*L2*29%" really takes 7, hence 299.
  E1PRML(2, std::string(29, 'b'));  // two length digits: the entry ends at 299
  EXPECT_EQ(error_state.param_used, 299);
  EXPECT_EQ(param_text().substr(263), "*L2*29%" + std::string(29, 'b'));

  reset_process_state();
  E1PRML(1, std::string(400, 'c'));  // cut to 255 first
  EXPECT_EQ(error_state.param_used, 263);
}

TEST_F(ErrprocMessageTest, RealAndDoubleValueTexts) {
  // Single values have six decimals and an E exponent, double ones fifteen decimals and a D. An
  // exponent of three digits takes the letter's place, so 1.0e100 ends in "+100" and keeps the
  // length of 21.
  E1PRMR(1, -0.5f);
  E1PRMR(2, 0.0f);
  E1PRMR(3, 1.0f);
  EXPECT_EQ(param_text(), "*R1*13%-5.000000E-01*R2*12%0.000000E+00*R3*12%1.000000E+00");
  reset_process_state();
  E1PRMD(1, 0.0);
  E1PRMD(2, 1.0);
  E1PRMD(3, 1.0e100);
  EXPECT_EQ(param_text(),
            "*D1*21%0.000000000000000D+00*D2*21%1.000000000000000D+00*D3*21%1.000000000000000+100");
}

// ---------------------------------------------------------------------------
// Composition

struct compose_case {
  const char* name;
  // Stores the values the row needs, run on a freshly reset state; some rows also issue an earlier
  // message here to leave old entries in the buffer.
  std::function<void()> set;
  std::string_view text;
  // Expected with the ".  " that composition puts before every text; these three characters count
  // in the message's length and in its line breaks.
  std::string_view composed;
};

TEST_F(ErrprocMessageTest, CompositionTable) {
  const compose_case cases[] = {
      {"lookup is case-blind; unknown keys stay",
       [] {
         E1PRMI(1, 12);
         E1PRMI(2, 3);
       },
       "%(i3) and %(X1) and %(I0) and %(i1)%(I2)", ".  %(i3) and %(X1) and %(I0) and 123"},
      {"first of two values wins",
       [] {
         E1PRMI(1, 1);
         E1PRMI(1, 2);
       },
       "v=%(I1)", ".  v=1"},
      {"a value holding a search key is found first",
       [] {
         // The buffer holds "*L1*7%*I1*1%7*I1*1%5". The search for "*I1*" does not skip over
         // values, so it meets the one inside the L1 text first and yields 7, not 5.
         E1PRML(1, "*I1*1%7");
         E1PRMI(1, 5);
       },
       "%(I1)", ".  7"},
      {"key at the very end is replaced; a cut key is not", [] { E1PRMI(1, 4); }, "a%(I1) b%(I1",
       ".  a4 b%(I1"},
      {"an empty stored value leaves the key", [] { E1PRML(-1, ""); }, "x%(L1)y", ".  x%(L1)y"},
      {"keys of every letter in the set", [] { E1PRML(1, "t"); }, "%(l1)%(a1)", ".  t%(a1)"},
      {"two blanks are a text", [] { E1PRMI(1, 1); }, "  ", ".    "},
      {"a key right after sixteen plain characters", [] { E1PRMI(1, 4); }, "abcdefghijklmnop%(I1)q",
       ".  abcdefghijklmnop4q"},
      {"twenty plain characters", [] { E1PRMI(1, 4); }, "abcdefghijklmnopqrst",
       ".  abcdefghijklmnopqrst"},
      {"plain characters between two keys, the second among the last sixteen", [] { E1PRMI(1, 4); },
       "%(I1)abcdefghijklmnopqrst%(I1)", ".  4abcdefghijklmnopqrst4"},
      {"a key cut by the end of sixteen characters", [] { E1PRMI(1, 4); }, "abcdefghijkl%(I1",
       ".  abcdefghijkl%(I1"},
      {"a key in the last positions of a nearly full buffer",
       [] {
         E1PRML(1, std::string(200, 'a'));  // positions 1 to 208
         E1PRML(2, std::string(70, 'b'));   // 209 to 285
         E1PRMI(3, 9);                      // "*I3*1%9" at 286 to 292
       },
       "%(i3)%(l9)", ".  9%(l9)"},
      {"entries of an earlier message past the stored ones are not found",
       [] {
         // The message empties the buffer by its count alone, without wiping the characters. The
         // search must therefore end at the used length, or %(I2) would find the old 6.
         E1PRMI(1, 5);
         E1PRMI(2, 6);
         E1MES(3, 1, "x");
         E1PRMI(1, 8);  // "*I1*1%8" over the first entry; "*I2*1%6" stays behind it
       },
       "%(I1)%(I2)", ".  8%(I2)"},
      {"length digits followed by other characters count as far as they go",
       [] {
         // The second text leaves 17 characters in use, and "*I1*" is the last four of them. The
         // key is found there, but its length and value are read beyond, from the old "1*%Z": the
         // length "1*" counts as 1, and the value after the "%" is "Z".
         E1PRML(1, "abcdefghij1*%Z");  // value at 8 to 21: "1*%Z" at 18 to 21
         E1MES(3, 1, "x");
         E1PRML(1, "abcdef*I1*");  // 1 to 17, "*I1*" at 14; "1*%Z" stays behind it
       },
       "v %(I1) w", ".  v Z w"},
  };
  for (const auto& c : cases) {
    // Entries and pending messages live in the global error_state, so without this a row would
    // find the values of the row before.
    reset_process_state();
    c.set();
    // A type 3 message stays pending instead of being printed, which lets the composed text be
    // read from error_state.
    E1MES(3, 1, c.text);
    EXPECT_EQ(std::string_view(error_state.message_text.data(),
                               static_cast<size_t>(error_state.message_length)),
              c.composed)
        << c.name;
    // A used count of 1 stands for the emptied buffer: the values serve one message, and the next
    // entry starts again at the first position.
    EXPECT_EQ(error_state.param_used, 1) << c.name;
  }
}

TEST_F(ErrprocMessageTest, CompositionIsCutAt1024Characters) {
  E1PRML(1, std::string(255, 'v'));
  // The leading ".  " and four values make 3 + 4 * 255 = 1023 characters, so the fifth value adds
  // a single "v" at index 1023, and its rest and "tail" are lost.
  E1MES(3, 1, "%(L1)%(L1)%(L1)%(L1)%(L1)tail");
  EXPECT_EQ(error_state.message_length, 1024);
  EXPECT_EQ(error_state.message_text[1023], 'v');

  reset_process_state();
  E1PRMI(1, 1);
  E1MES(3, 1, std::string(1100, 'a'));
  EXPECT_EQ(error_state.message_length, 1024);
}

TEST_F(ErrprocMessageTest, TypeOrCodeZeroDiscardsPendingMessage) {
  E1PRMI(1, 1);
  E1MES(3, 5, "Pending.");
  ASSERT_GT(error_state.message_length, 0);
  // Type 0 drops the pending text and clears the level's type, but the code 9 is still recorded.
  // The negative code further down leaves that 9 in place.
  E1MES(0, 9, "Gone.");
  EXPECT_EQ(error_state.message_length, 0);
  EXPECT_EQ(error_state.level_error_type[1], 0);
  EXPECT_EQ(error_state.level_error_code[1], 9);
  E1MES(3, -4, "Kept code.");
  EXPECT_EQ(error_state.level_error_code[1], 9);
}

TEST_F(ErrprocMessageTest, OneBlankTextReissuesPendingMessageUnderNewType) {
  auto r = run([] {
    E1PRMI(1, 1);
    E1MES(3, 7, "Deferred text.");
    // A text of exactly one blank takes up the pending message; two blanks would be a text of
    // their own, as the composition table shows. The code -1 keeps the 7, and type 5 replaces type
    // 3 in the heading.
    E1MES(5, -1, " ");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, crlf_lines({"", " *** TERMINAL ERROR 7 from USER.  Deferred text."}));
}

// ---------------------------------------------------------------------------
// Wrapping. At level 1 with code 5 the prefix " 5 from USER" leaves R = 47.

struct wrap_case {
  const char* name;
  std::string text;
  // The whole printed output, including the empty line before the heading.
  std::string out;
};

TEST_F(ErrprocMessageTest, WrappingTable) {
  // Forty characters with a blank at each tenth. After the ".  " the last blank is at position 43,
  // so four more letters reach exactly R = 47, and a fifth moves the break back to 43, leaving 39
  // characters of a4 on the heading.
  const std::string a4 = "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa ";
  std::string blocks;
  // Gives 150 characters. Behind ".  w " the blanks fall at 15, 25 and so on: the heading breaks
  // at 45 and drops that blank, the next line may reach 109 and ends with the blank at 105, and
  // the last 50 characters follow.
  for (int i = 0; i < 15; ++i) blocks += "abcdefghi ";
  // Where a line has no text, as after a closing marker or between two markers, " *** " is
  // expected without the further blanks that come before a text.
  const wrap_case cases[] = {
      {"R characters fit the heading", a4 + "bbbb",
       crlf_lines({"", " *** WARNING  ERROR 5 from USER.  " + a4 + "bbbb"})},
      {"R + 1 characters force a continuation", a4 + "bbbbb",
       crlf_lines(
           {"", " *** WARNING  ERROR 5 from USER.  " + a4.substr(0, 39), " ***          bbbbb"})},
      {"marker at position R acts on the continuation", a4 + "bbb%/cc",
       crlf_lines({"", " *** WARNING  ERROR 5 from USER.  " + a4.substr(0, 39), " ***          bbb",
                   " ***          cc"})},
      {"message ending in a marker", "Ends here%/",
       crlf_lines({"", " *** WARNING  ERROR 5 from USER.  Ends here", " *** "})},
      {"marker right at a line start", "one%/%/two",
       crlf_lines({"", " *** WARNING  ERROR 5 from USER.  one", " *** ", " ***          two"})},
      {"a marker the line's end cuts acts on the next line",
       a4 + std::string(30, 'c') + " " + std::string(32, 'd') + "%/ee",
       crlf_lines({"", " *** WARNING  ERROR 5 from USER.  " + a4.substr(0, 39),
                   " ***          " + std::string(30, 'c') + " ",
                   " ***          " + std::string(32, 'd'), " ***          ee"})},
      {"a 65-character word is cut, nothing lost", "w " + std::string(65, 'y') + " z",
       crlf_lines({"", " *** WARNING  ERROR 5 from USER.  w",
                   " ***          " + std::string(64, 'y'), " ***          y z"})},
      {"a continuation breaking at a blank keeps it", "w " + blocks,
       crlf_lines({"", " *** WARNING  ERROR 5 from USER.  w " + blocks.substr(0, 39),
                   " ***          " + blocks.substr(40, 60),
                   " ***          " + blocks.substr(100, 50)})},
  };
  for (const auto& c : cases) {
    auto r = run([&] {
      E1PRMI(1, 1);
      E1MES(6, 5, c.text);
    });
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST_F(ErrprocMessageTest, RoutineNameFirstLetterRule) {
  auto shown = [](std::string_view name) {
    return run([=] {
             E1PSH(name);
             E1MES(6, 1, "x");
           })
        .out;
  };
  // The first letter is raised when it is lower case and the second is upper case, so "xYZ"
  // changes while "xyz" and "q" do not. The name ends at its first blank.
  EXPECT_EQ(shown("xYZ"), crlf_lines({"", " *** WARNING  ERROR 1 from XYZ.  x"}));
  EXPECT_EQ(shown("xyz"), crlf_lines({"", " *** WARNING  ERROR 1 from xyz.  x"}));
  EXPECT_EQ(shown("AB CD"), crlf_lines({"", " *** WARNING  ERROR 1 from AB.  x"}));
  EXPECT_EQ(shown("q"), crlf_lines({"", " *** WARNING  ERROR 1 from q.  x"}));
  EXPECT_EQ(shown("abcdefghijklmnopqrst uv"),
            crlf_lines({"", " *** WARNING  ERROR 1 from abcdefghijklmnopqrst.  x"}));
  // A name filling its 32 places, under the longest code.
  const std::string full = "aBCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  // The prefix is then 1 + 10 + 6 + 32 = 49 characters, exactly what heading_prefix can hold, and
  // leaves 59 - 49 = 10 for the text.
  EXPECT_EQ(run([&] {
              E1PSH(full);
              E1MES(6, 2147483647, "x");
            }).out,
            crlf_lines({"", " *** WARNING  ERROR 2147483647 from A" + full.substr(1) + ".  x"}));
}

TEST_F(ErrprocMessageTest, EmitWithNothingPendingPrintsNothing) {
  auto r = run([] {
    E1PRMI(1, 1);
    E1EMIT();
    // Values stored for a message still to come must survive an E1EMIT that finds nothing to
    // print; a count of 1 would mean they had been cleared.
    EXPECT_NE(error_state.param_used, 1);  // buffer left alone
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------
// The host's streams

// stdout is a file here, so the line waits in the C library's buffer
// until the processor flushes it before its own.
TEST_F(ErrprocMessageTest, HostStdioLinesComeOutBeforeTheMessage) {
  auto r = run_in_child([] {
    std::printf("before\n");
    E1MES(6, 1, "After.");
    std::printf("after\n");
    std::fflush(stdout);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out,
            "before\n" + crlf_lines({"", " *** WARNING  ERROR 1 from USER.  After."}) + "after\n");
}

// Messages sent to standard error (unit 0) follow the host's buffered lines there too.
TEST_F(ErrprocMessageTest, MessagesOnStandardErrorFollowTheHostsLinesThere) {
  auto r = run_in_child([] {
    static char buffer[BUFSIZ];
    // Standard error is normally unbuffered, so full buffering is set to make "before" wait until
    // the message has to flush it. The buffer is static because the stream goes on using it after
    // the lambda returns.
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    std::fprintf(stderr, "before\n");
    int unit = unit_stderr;
    // The negative first argument sets the unit rather than asking for it; the message then goes
    // to standard error and standard output stays empty.
    UMACH(-3, unit);
    E1MES(6, 1, "After.");
    std::fflush(stderr);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "before\n" + crlf_lines({"", " *** WARNING  ERROR 1 from USER.  After."}));
}

}  // namespace
}  // namespace catforge
