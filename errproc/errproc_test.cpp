// Tests of the routine-name stack, the drop-in store, composition and printing.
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
#include "errproc/testing.h"
#include "recio/recio.h"
#include "tests/support/fixture.h"
#include "tests/support/worked_examples.h"

namespace catforge {
namespace {

using testing::crlf_lines;
using testing::fatal_from_user_output;
using testing::illegal_type_output;
using testing::no_stop;
using testing::run_in_child;
using testing::stop_result;
using testing::terminal_with_traceback_output;
using testing::traceback_head;
using testing::traceback_row;
using testing::warning_with_marker_output;

// A run from the start-of-program state, its stop caught.
stop_result run(const std::function<void()>& body) {
  testing::reset_all();
  return testing::run_until_stop(body);
}

std::string param_text() {
  return {error_state.param_buffer.data(), static_cast<size_t>(error_state.param_used)};
}

class ErrprocTest : public testing::scratch_test {};

// ---------------------------------------------------------------------------
// Worked examples

TEST_F(ErrprocTest, FatalMessageFromUserWrapsAtLastBlank) {
  auto r = run([] {
    E1PRMI(1, 12);
    E1PRMI(2, 3);
    E1MES(7, 5, "Unbalanced '-markers near line %(i1). Saw %(i2) markers.");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, fatal_from_user_output());
}

TEST_F(ErrprocTest, WarningWithMarkerKeepsBlanksAfterIt) {
  auto r = run([] {
    E1PSH("CATFORGE");
    E1MES(6, 204, "Value -7 of argument NCOL is out of range.%/  Use a value between 1 and 100.");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, warning_with_marker_output());
}

TEST_F(ErrprocTest, TerminalAtLevelThreePrintsTracebackAndStopsAtPop) {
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

TEST_F(ErrprocTest, IllegalTypePrintsUnderRecordedTypeAndStops) {
  auto r = run([] {
    E1PSH("CATFORGE");
    E1MES(9, 3, "ignored");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, illegal_type_output());
}

// ---------------------------------------------------------------------------
// Stack

TEST_F(ErrprocTest, FiftiethPushFailsNamingTheLimit) {
  auto r = run([] {
    for (int i = 1; i <= 49; ++i) E1PSH("R" + std::to_string(i));
    EXPECT_EQ(error_state.stack_level, 50);
    E1PSH("ONE_TOO_MANY");
  });
  EXPECT_EQ(r.status, 1);
  const std::string head = crlf_lines(
      {"", " *** TERMINAL ERROR 1 from R49.  Error condition in E1PSH.  Push would cause",
       " ***          stack level to exceed 50. ",
       "     Here is a traceback of subprogram calls in reverse order:",
       "     Routine name                    Error type  Error code",
       "     ------------                    ----------  ----------",
       "     R49                                  5           1    (Called internally)"});
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("     USER                                 0           0\r\n"),
            std::string::npos);
}

TEST_F(ErrprocTest, PopAsFirstCallReportsEmptyStackFromE1pop) {
  auto r = run([] { E1POP("XYZ"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      crlf_lines({"",
                  " *** TERMINAL ERROR 1 from E1POP.  Error condition in E1POP.  Cannot pop from",
                  " ***          XYZ because stack is empty."}));
}

TEST_F(ErrprocTest, PopAtLevelOneReportsEmptyStack) {
  auto r = run([] {
    E1PSH("A");
    E1POP("A");
    E1POP("A");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Cannot pop from\r\n ***          A because stack is empty."),
            std::string::npos);
}

TEST_F(ErrprocTest, NameComparisonPadsWithBlanksAndIsCaseSensitive) {
  auto matches = [](std::string_view pushed, std::string_view popped) {
    const stop_result r = run([=] {
      E1PSH(pushed);
      E1POP(popped);
    });
    return r.status == no_stop && error_state.stack_level == 1;
  };
  const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  EXPECT_TRUE(matches("CATFORGE", "CATFORGE   "));
  EXPECT_TRUE(matches("CATFORGE   ", "CATFORGE"));
  EXPECT_FALSE(matches("catforge", "CATFORGE"));
  EXPECT_TRUE(matches(name32 + "6", name32 + " "));
  EXPECT_FALSE(matches(name32 + "6", name32 + "6"));
}

TEST_F(ErrprocTest, MismatchNamesBothWithoutTrailingBlanks) {
  auto r = run([] {
    E1PSH("ABC");
    E1POP("ABD");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      crlf_lines({"", " *** TERMINAL ERROR 2 from ABC.  Error condition in E1POP.  ABD does not",
                  " ***          match the name ABC in the stack."}));
}

TEST_F(ErrprocTest, DeferredWarningMovesUpAndPrintsAtReturnToUser) {
  auto r = run([] {
    E1PSH("OUTER");
    E1PSH("INNER");
    E1MES(3, 7, "Deferred warning.");
    E1POP("INNER");
    EXPECT_EQ(error_state.level_error_type[2], 3);
    EXPECT_EQ(error_state.level_error_code[2], 7);
    EXPECT_EQ(error_state.level_error_type[3], 3);  // stays until level 2 is popped
    E1POP("OUTER");
    EXPECT_EQ(error_state.level_error_type[3], -1);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 7 from OUTER.  Deferred warning."}));
}

// One message issued inside A, which is then popped back to the user level.
struct pop_case {
  std::int32_t type;
  std::string_view out;  // everything printed, at the message or at the pop
  int status;
  std::int32_t passed_on;  // type recorded at level 1 afterwards
};

TEST_F(ErrprocTest, PrintingAndStoppingByTypeAtReturnToUser) {
  auto block = [](std::string_view name) {
    return crlf_lines({"", " *** " + std::string(name) + " ERROR 8 from A.  Text."});
  };
  const std::string fatal = block("FATAL   ");
  const std::string warning = block("WARNING ");
  const std::string terminal = block("TERMINAL");
  const pop_case cases[] = {
      {1, "", no_stop, 0},       // never printed, not passed on
      {2, "", no_stop, 2},       // not printed, passed on
      {3, warning, no_stop, 3},  // printed at the pop
      {4, fatal, 1, 4},          // printed at the pop, then stops
      {5, terminal, 1, 5},       // printed once, at once; stops at the pop
      {6, warning, no_stop, 6},  // printed at once; no stop
      {7, fatal, 1, 7},          // printed at once; stops at the pop
  };
  for (const auto& c : cases) {
    auto r = run([&] {
      E1PSH("A");
      E1MES(c.type, 8, "Text.");
      E1POP("A");
      EXPECT_EQ(error_state.level_error_type[1], c.passed_on) << "type " << c.type;
    });
    EXPECT_EQ(r.out, c.out) << "type " << c.type;
    EXPECT_EQ(r.status, c.status) << "type " << c.type;
  }
}

TEST_F(ErrprocTest, PendingFatalStopsAtNextPopOfImmediateType) {
  // A type-7 message at the user level, then a type-6 message inside A:
  // the pop of A asks E1PEND, which answers with the type-7 flag.
  auto r = run([] {
    E1PRMI(1, 1);
    E1MES(7, 1, "First.");
    E1PSH("A");
    E1MES(6, 2, "Second.");
    E1POP("A");
  });
  EXPECT_EQ(r.status, 1);
  // A type-6 message alone does not stop.
  auto r6 = run([] {
    E1PSH("A");
    E1MES(6, 2, "Only a warning.");
    E1POP("A");
  });
  EXPECT_EQ(r6.status, no_stop);
}

// ---------------------------------------------------------------------------
// Drop-in store

TEST_F(ErrprocTest, EntryLayoutAndIndexRules) {
  E1PRMI(2, 42);
  EXPECT_EQ(param_text(), "*I2*2%42");
  for (int bad : {0, 10, -1}) E1PRMI(bad, 5);
  EXPECT_EQ(param_text(), "*I2*2%42");
  E1PRMI(1, -2147483647 - 1);
  EXPECT_EQ(param_text(), "*I2*2%42*I1*11%-2147483648");

  reset_process_state();
  E1PRML(-3, "AB  ");
  E1PRML(3, "AB  ");
  E1PRML(1, "");
  E1PRML(-1, "");
  E1PRML(0, "X");
  E1PRML(-10, "X");
  EXPECT_EQ(param_text(), "*L3*4%AB  *L3*2%AB*L1*1% *L1*0%");
}

TEST_F(ErrprocTest, RoomTestUsesTheGivenLength) {
  E1PRML(1, std::string(255, 'a'));
  EXPECT_EQ(error_state.param_used, 263);
  E1PRML(2, "ab" + std::string(28, ' '));  // 263 + 30 + 8 > 300: dropped although "ab" fits
  EXPECT_EQ(error_state.param_used, 263);
  E1PRML(2, std::string(29, 'b'));  // two length digits: the entry ends at 299
  EXPECT_EQ(error_state.param_used, 299);
  EXPECT_EQ(param_text().substr(263), "*L2*29%" + std::string(29, 'b'));

  reset_process_state();
  E1PRML(1, std::string(400, 'c'));  // cut to 255 first
  EXPECT_EQ(error_state.param_used, 263);
}

TEST_F(ErrprocTest, RealAndDoubleValueTexts) {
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
  std::function<void()> set;
  std::string_view text;
  std::string_view composed;
};

TEST_F(ErrprocTest, CompositionTable) {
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
         E1PRMI(1, 5);
         E1PRMI(2, 6);
         E1MES(3, 1, "x");
         E1PRMI(1, 8);  // "*I1*1%8" over the first entry; "*I2*1%6" stays behind it
       },
       "%(I1)%(I2)", ".  8%(I2)"},
      {"length digits followed by other characters count as far as they go",
       [] {
         E1PRML(1, "abcdefghij1*%Z");  // value at 8 to 21: "1*%Z" at 18 to 21
         E1MES(3, 1, "x");
         E1PRML(1, "abcdef*I1*");  // 1 to 17, "*I1*" at 14; "1*%Z" stays behind it
       },
       "v %(I1) w", ".  v Z w"},
  };
  for (const auto& c : cases) {
    reset_process_state();
    c.set();
    E1MES(3, 1, c.text);
    EXPECT_EQ(std::string_view(error_state.message_text.data(),
                               static_cast<size_t>(error_state.message_length)),
              c.composed)
        << c.name;
    EXPECT_EQ(error_state.param_used, 1) << c.name;
  }
}

TEST_F(ErrprocTest, CompositionIsCutAt1024Characters) {
  E1PRML(1, std::string(255, 'v'));
  E1MES(3, 1, "%(L1)%(L1)%(L1)%(L1)%(L1)tail");
  EXPECT_EQ(error_state.message_length, 1024);
  EXPECT_EQ(error_state.message_text[1023], 'v');

  reset_process_state();
  E1PRMI(1, 1);
  E1MES(3, 1, std::string(1100, 'a'));
  EXPECT_EQ(error_state.message_length, 1024);
}

TEST_F(ErrprocTest, TypeOrCodeZeroDiscardsPendingMessage) {
  E1PRMI(1, 1);
  E1MES(3, 5, "Pending.");
  ASSERT_GT(error_state.message_length, 0);
  E1MES(0, 9, "Gone.");
  EXPECT_EQ(error_state.message_length, 0);
  EXPECT_EQ(error_state.level_error_type[1], 0);
  EXPECT_EQ(error_state.level_error_code[1], 9);
  E1MES(3, -4, "Kept code.");
  EXPECT_EQ(error_state.level_error_code[1], 9);
}

TEST_F(ErrprocTest, OneBlankTextReissuesPendingMessageUnderNewType) {
  auto r = run([] {
    E1PRMI(1, 1);
    E1MES(3, 7, "Deferred text.");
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
  std::string out;
};

TEST_F(ErrprocTest, WrappingTable) {
  const std::string a4 = "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa ";
  std::string blocks;
  for (int i = 0; i < 15; ++i) blocks += "abcdefghi ";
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

TEST_F(ErrprocTest, RoutineNameFirstLetterRule) {
  auto shown = [](std::string_view name) {
    return run([=] {
             E1PSH(name);
             E1MES(6, 1, "x");
           })
        .out;
  };
  EXPECT_EQ(shown("xYZ"), crlf_lines({"", " *** WARNING  ERROR 1 from XYZ.  x"}));
  EXPECT_EQ(shown("xyz"), crlf_lines({"", " *** WARNING  ERROR 1 from xyz.  x"}));
  EXPECT_EQ(shown("AB CD"), crlf_lines({"", " *** WARNING  ERROR 1 from AB.  x"}));
  EXPECT_EQ(shown("q"), crlf_lines({"", " *** WARNING  ERROR 1 from q.  x"}));
  EXPECT_EQ(shown("abcdefghijklmnopqrst uv"),
            crlf_lines({"", " *** WARNING  ERROR 1 from abcdefghijklmnopqrst.  x"}));
  // A name filling its 32 places, under the longest code.
  const std::string full = "aBCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  EXPECT_EQ(run([&] {
              E1PSH(full);
              E1MES(6, 2147483647, "x");
            }).out,
            crlf_lines({"", " *** WARNING  ERROR 2147483647 from A" + full.substr(1) + ".  x"}));
}

TEST_F(ErrprocTest, EmitWithNothingPendingPrintsNothing) {
  auto r = run([] {
    E1PRMI(1, 1);
    E1EMIT();
    EXPECT_NE(error_state.param_used, 1);  // buffer left alone
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------
// Stops and scopes

TEST_F(ErrprocTest, DefaultStopEndsTheProcess) {
  auto r = run_in_child([] {
    if (set_stop_handler(nullptr) != &exit_on_stop) _exit(10);  // the default all along
    E1PSH("LINSOL");
    E1PRMI(1, 0);
    E1MES(4, 2, "The order %(I1) is not positive.");
    E1POP("LINSOL");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            crlf_lines({"", " *** FATAL    ERROR 2 from LINSOL.  The order 0 is not positive."}));
}

TEST_F(ErrprocTest, CaughtStopLeavesTheProcessorAtTheUserLevel) {
  auto r = run([] {
    set_stop_handler(throw_on_stop);
    try {
      E1PSH("OUTER");
      E1PSH("INNER");
      E1MES(7, 9, "Immediate fatal.");  // printed now; the stop waits for the user level
      E1POP("INNER");
      E1PRMI(1, 5);  // still waiting when the stop comes
      E1POP("OUTER");
      ADD_FAILURE() << "the pop did not stop";
    } catch (const stopped& stop) {
      EXPECT_EQ(stop.status(), 1);
      EXPECT_STREQ(stop.what(), "catforge: stop with status 1 from OUTER");
    }
    const auto& s = error_state;
    EXPECT_EQ(s.stack_level, 1);
    EXPECT_EQ(s.message_length, 0);
    EXPECT_EQ(s.param_used, 1);
    EXPECT_EQ(s.pending_type6, 0);
    EXPECT_EQ(s.pending_type7, 0);
    EXPECT_EQ(s.level_error_type[2], -1);
    E1MES(6, 3, "Value %(I1).");  // the value set before the stop is gone
    E1PSH("AGAIN");
    E1POP("AGAIN");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out,
            crlf_lines({"", " *** FATAL    ERROR 9 from INNER.  Immediate fatal."}) +
                traceback_head() +
                crlf_lines({traceback_row("INNER", 7, 9, true), traceback_row("OUTER", 0, 0, false),
                            traceback_row("USER", 0, 0, false), "",
                            " *** WARNING  ERROR 3 from USER.  Value %(I1)."}));
}

extern "C" void c_handler(int status) {
  const std::string line = "handler saw " + std::to_string(status) + "\r\n";
  (void)!write(1, line.data(), line.size());
}

TEST_F(ErrprocTest, CHandlerThatReturnsEndsTheProcess) {
  auto r = run_in_child([] {
    if (catforge_set_stop_handler(c_handler) != &exit_on_stop) _exit(11);
    catforge_e1psh("LINSOL");
    catforge_e1mes(5, 4, "Terminal.");
    catforge_e1pop("LINSOL");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            crlf_lines({"", " *** TERMINAL ERROR 4 from LINSOL.  Terminal.", "handler saw 1"}));
}

TEST_F(ErrprocTest, ThrowingHandlerCannotCrossTheCInterface) {
  auto r = run_in_child([] {
    set_stop_handler(throw_on_stop);
    catforge_e1mes(9, 1, "x");  // illegal type: printed, then a stop
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      crlf_lines({"", " *** UNKNOWN  ERROR 0 from USER.  Error from E1MES.  Illegal error type",
                  " ***          specified."}));
}

TEST_F(ErrprocTest, ScopePopsAtItsEnd) {
  auto r = run([] {
    {
      const routine_scope scope("LINSOL");
      E1MES(3, 1, "Deferred.");
      EXPECT_EQ(error_state.stack_level, 2);
    }
    EXPECT_EQ(error_state.stack_level, 1);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 1 from LINSOL.  Deferred."}));
}

TEST_F(ErrprocTest, ScopesAfterACaughtStopPopNothing) {
  auto r = run([] {
    set_stop_handler(throw_on_stop);
    try {
      const routine_scope outer("OUTER");
      {
        const routine_scope inner("INNER");
        E1MES(5, 1, "Terminal.");
      }  // the pop stops; the outer scope finds its level gone
      ADD_FAILURE() << "the pop did not stop";
    } catch (const stopped& stop) {
      EXPECT_STREQ(stop.what(), "catforge: stop with status 1 from INNER");
    }
    EXPECT_EQ(error_state.stack_level, 1);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out,
            crlf_lines({"", " *** TERMINAL ERROR 1 from INNER.  Terminal."}) + traceback_head() +
                crlf_lines({traceback_row("INNER", 5, 1, true), traceback_row("OUTER", 0, 0, false),
                            traceback_row("USER", 0, 0, false)}));
}

TEST_F(ErrprocTest, ScopeEndingByAnExceptionSwallowsTheStopOfItsPop) {
  auto r = run([] {
    set_stop_handler(throw_on_stop);
    try {
      const routine_scope scope("LINSOL");
      E1MES(4, 2, "Fatal.");
      throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(error_state.stack_level, 1);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, crlf_lines({"", " *** FATAL    ERROR 2 from LINSOL.  Fatal."}));
}

TEST_F(ErrprocTest, ScopeEndingByAnExceptionStillStopsUnderTheDefaultHandler) {
  auto r = run_in_child([] {
    try {
      const routine_scope scope("LINSOL");
      E1MES(4, 2, "Fatal.");
      throw std::runtime_error("first");
    } catch (const std::runtime_error&) {
      _exit(60);
    }
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, crlf_lines({"", " *** FATAL    ERROR 2 from LINSOL.  Fatal."}));
}

// ---------------------------------------------------------------------------
// Settings by type, the last message, the return stop mode

TEST_F(ErrprocTest, SettingsByTypeChangePrintingStoppingAndTraceback) {
  struct {
    const char* what;
    std::function<void()> body;
    int status;
    std::string out;
  } const cases[] = {
      {"a note printed",
       [] {
         set_type_print(1, true);
         E1PSH("NOTER");
         E1MES(1, 8, "A note.");
         E1POP("NOTER");
       },
       no_stop, crlf_lines({"", " *** NOTE     ERROR 8 from NOTER.  A note."})},
      {"a fatal that goes on",
       [] {
         set_type_stop(4, false);
         E1PSH("F");
         E1MES(4, 9, "Fatal.");
         E1POP("F");
       },
       no_stop, crlf_lines({"", " *** FATAL    ERROR 9 from F.  Fatal."})},
      {"an immediate warning that stops",
       [] {
         catforge_set_type_stop(CATFORGE_WARNING_IMMEDIATE, 1);
         E1PSH("W");
         E1MES(6, 3, "Now.");
         E1POP("W");
       },
       1, crlf_lines({"", " *** WARNING  ERROR 3 from W.  Now."})},
      {"a terminal without traceback",
       [] {
         set_type_traceback(5, false);
         E1PSH("A");
         E1PSH("B");
         E1MES(5, 1, "No rows.");
         E1POP("B");
       },
       1, crlf_lines({"", " *** TERMINAL ERROR 1 from B.  No rows."})},
      {"an immediate fatal kept silent",
       [] {
         catforge_set_type_print(CATFORGE_FATAL_IMMEDIATE, 0);
         catforge_set_type_traceback(0, 0);  // no such type: ignored
         set_type_print(8, true);
         E1MES(7, 2, "Silent.");
       },
       no_stop, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const stop_result r = run(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ErrprocTest, LastErrorIsTheLastMessageIssuedOnThisThread) {
  auto r = run([] {
    EXPECT_EQ(last_error().type, 0);
    EXPECT_EQ(catforge_last_error(nullptr, nullptr, nullptr, 0), 0);
    E1PSH("LINSOL");
    E1MES(3, 7, "Deferred.");
    EXPECT_EQ(last_error().type, 3);
    EXPECT_EQ(last_error().code, 7);
    EXPECT_EQ(last_error().routine(), "LINSOL");
    E1MES(0, 5, "No error.");  // no message: the last one stays
    E1MES(6, 0, "No error.");
    EXPECT_EQ(last_error().code, 7);
    E1MES(3, 7, "Deferred.");
    E1MES(-1, 9, " ");  // the type kept, a new code
    E1POP("LINSOL");
    int type = 0;
    int code = 0;
    std::array<char, 4> name{};
    EXPECT_EQ(catforge_last_error(&type, &code, name.data(), name.size()), 1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(code, 9);
    EXPECT_STREQ(name.data(), "LIN");  // cut to the room given
    std::thread([] { EXPECT_EQ(last_error().type, 0); }).join();
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 9 from LINSOL.  Deferred."}));
}

TEST_F(ErrprocTest, ReturnModeGivesTheStopBackToTheCaller) {
  auto r = run([] {
    EXPECT_EQ(set_stop_mode(stop_mode::return_to_caller), stop_mode::exit);
    E1PSH("SOLVE");
    E1PSH("FACTOR");
    E1MES(5, 2, "Singular.");
    E1POP("FACTOR");  // the stop: not carried out
    EXPECT_EQ(stop_status(), 1);
    EXPECT_EQ(error_state.stack_level, 1);
    E1POP("SOLVE");  // the caller's pop of its level, which the stop took away
    EXPECT_EQ(error_state.stack_level, 1);
    EXPECT_EQ(catforge_stop_status(), 1);
    catforge_clear_stop();
    EXPECT_EQ(stop_status(), 0);
    E1PSH("AGAIN");
    E1MES(3, 4, "Deferred.");
    E1POP("AGAIN");
    EXPECT_EQ(stop_status(), 0);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out,
            crlf_lines({"", " *** TERMINAL ERROR 2 from FACTOR.  Singular."}) + traceback_head() +
                crlf_lines({traceback_row("FACTOR", 5, 2, true),
                            traceback_row("SOLVE", 0, 0, false), traceback_row("USER", 0, 0, false),
                            "", " *** WARNING  ERROR 4 from AGAIN.  Deferred."}));
}

TEST_F(ErrprocTest, ReturnModeTable) {
  struct {
    const char* what;
    std::function<void()> body;
    std::string out;
  } const cases[] = {
      {"a fatal at the return to the user",
       [] {
         E1PSH("F");
         E1MES(4, 1, "F.");
         E1POP("F");
       },
       crlf_lines({"", " *** FATAL    ERROR 1 from F.  F."})},
      {"an illegal type: the routine still pops its level",
       [] {
         E1PSH("X");
         E1MES(9, 1, "x");
         EXPECT_EQ(stop_status(), 1);
         E1POP("X");
       },
       crlf_lines({"", " *** UNKNOWN  ERROR 0 from X.  Error from E1MES.  Illegal error type",
                   " ***          specified."})},
      {"a mismatched pop",
       [] {
         E1PSH("A");
         E1POP("C");
       },
       crlf_lines({"", " *** TERMINAL ERROR 2 from A.  Error condition in E1POP.  C does not match",
                   " ***          the name A in the stack."})},
      {"a scope after the stop pops nothing",
       [] {
         const routine_scope outer("OUTER");
         {
           const routine_scope inner("INNER");
           E1MES(4, 3, "Fatal.");
         }
         EXPECT_EQ(stop_status(), 0);  // INNER returned to OUTER, not to the user
       },
       crlf_lines({"", " *** FATAL    ERROR 3 from OUTER.  Fatal."})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const stop_result r = run([&] {
      catforge_set_stop_mode(CATFORGE_STOP_RETURN);
      c.body();
      EXPECT_EQ(stop_status(), 1);
      EXPECT_EQ(error_state.stack_level, 1);
      // Everything works again from the user level.
      E1PSH("NEXT");
      E1POP("NEXT");
      EXPECT_EQ(error_state.stack_level, 1);
    });
    EXPECT_EQ(r.status, no_stop);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ErrprocTest, ReturnModeAfterAFullStackAcceptsEveryCallersPop) {
  auto r = run([] {
    set_stop_mode(stop_mode::return_to_caller);
    for (int i = 2; i <= 50; ++i) E1PSH("P" + std::to_string(i));
    E1PSH("DEEP");  // the push that fails
    EXPECT_EQ(stop_status(), 1);
    for (int i = 50; i >= 2; --i) E1POP("P" + std::to_string(i));
    EXPECT_EQ(error_state.stack_level, 1);
    EXPECT_EQ(error_state.unwound_levels, 0);
  });
  EXPECT_EQ(r.status, no_stop);
  // The stack-full message and its traceback only: no pop complained.
  EXPECT_EQ(r.out.find(" *** TERMINAL ERROR 1 from P50.  Error condition in E1PSH."), 2U);
  EXPECT_EQ(r.out.find("E1POP"), std::string::npos);
}

// A scope in each of `depth` calls, R1 outermost; the fiftieth push is refused.
void scoped_calls(int depth, int deepest) {
  const routine_scope scope("R" + std::to_string(depth));
  if (depth < deepest) scoped_calls(depth + 1, deepest);
}

TEST_F(ErrprocTest, ReturnModeRefusedPushPopsWithItsCallersUnderOneReport) {
  // The one report: the refused push of R50, issued at R49 on level 50.
  std::string report = crlf_lines({"",
                                   " *** TERMINAL ERROR 1 from R49.  Error condition in E1PSH.  "
                                   "Push would cause",
                                   " ***          stack level to exceed 50. "}) +
                       traceback_head() + crlf_lines({traceback_row("R49", 5, 1, true)});
  for (int i = 48; i >= 2; --i)
    report += crlf_lines({traceback_row("R" + std::to_string(i), 0, 0, true)});
  report += crlf_lines({traceback_row("R1", 0, 0, false), traceback_row("USER", 0, 0, false)});

  const std::function<void()> bodies[] = {
      [] {
        for (int i = 1; i <= 50; ++i) E1PSH("R" + std::to_string(i));
        EXPECT_EQ(stop_status(), 1);
        for (int i = 50; i >= 1; --i) E1POP("R" + std::to_string(i));
      },
      [] { scoped_calls(1, 50); },
  };
  for (std::size_t b = 0; b < std::size(bodies); ++b) {
    SCOPED_TRACE(b);
    const stop_result r = run([&] {
      set_stop_mode(stop_mode::return_to_caller);
      bodies[b]();
      EXPECT_EQ(stop_status(), 1);
      EXPECT_EQ(error_state.stack_level, 1);
    });
    EXPECT_EQ(r.status, no_stop);
    EXPECT_EQ(r.out, report);
  }
}

// Standard output on /dev/full, or closed, for the rest of the process.
void full_stdout() {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0 || dup2(full, STDOUT_FILENO) != STDOUT_FILENO) _exit(9);
  close(full);
}
void closed_stdout() { close(STDOUT_FILENO); }
void unconnected_unit() {
  int unit = 9;
  catforge_umach(-3, &unit);
}

// The stop status and last error, as a host would print them.
void print_status() {
  int type = 0;
  int code = 0;
  std::array<char, 33> name{};
  const int issued = catforge_last_error(&type, &code, name.data(), name.size());
  std::fprintf(stderr, "status %d, last %d: %d %d %s\n", catforge_stop_status(), issued, type, code,
               name.data());
}

constexpr int host_status = 4;

// In the return mode a message that cannot be written ends nothing: the
// call returns with the failure as its stop status, the lost message is the
// last error, the stack stays as it is, and the host goes on to its own end.
TEST_F(ErrprocTest, ReturnModeMessageThatCannotBeWrittenIsTheCallsStop) {
  constexpr std::string_view on_unit_6 =
      "catforge: FATAL (5): write_output on unit 6 (standard "
      "output) failed: ";
  struct {
    const char* what;
    void (*output_state)();
    std::string line;
  } const cases[] = {
      {"standard output full", full_stdout, std::string(on_unit_6) + "No space left on device"},
      {"standard output closed", closed_stdout, std::string(on_unit_6) + "Bad file descriptor"},
      {"messages to a unit not connected", unconnected_unit,
       "catforge: FATAL (3): write_output on unit 9 failed: unit not connected for this "
       "operation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const stop_result r = run_in_child([&] {
      c.output_state();
      catforge_set_stop_mode(CATFORGE_STOP_RETURN);
      catforge_e1psh("HOST");
      catforge_e1mes(6, 17, "Lost.");
      print_status();
      std::fprintf(stderr, "level %d\n", error_state.stack_level);
      catforge_clear_stop();
      int unit = 0;
      catforge_umach(-3, &unit);  // the next message to standard error, which works
      catforge_e1mes(6, 18, "Seen.");
      catforge_e1pop("HOST");
      print_status();
      _exit(host_status);
    });
    EXPECT_EQ(r.status, host_status);
    EXPECT_EQ(r.err, c.line + "\r\nstatus 2, last 1: 6 17 HOST\nlevel 2\n" +
                         crlf_lines({"", " *** WARNING  ERROR 18 from HOST.  Seen."}) +
                         "status 0, last 1: 6 18 HOST\n");
  }
}

// A lost message outranks the stop that follows it in the same call, as it
// would have ended the run first in the exit mode.
TEST_F(ErrprocTest, ReturnModeLostMessageBeforeAStopKeepsItsStatus) {
  const stop_result r = run_in_child([] {
    full_stdout();
    set_stop_mode(stop_mode::return_to_caller);
    E1PSH("F");
    E1MES(4, 3, "Fatal.");
    E1POP("F");  // prints, which fails, then stops
    print_status();
    std::fprintf(stderr, "level %d\n", error_state.stack_level);
    _exit(host_status);
  });
  EXPECT_EQ(r.status, host_status);
  EXPECT_EQ(r.err,
            "catforge: FATAL (5): write_output on unit 6 (standard output) failed: No space left "
            "on device\r\nstatus 2, last 1: 4 3 F\nlevel 1\n");
}

// In the exit mode the same failure ends the process with status 2, as ever.
TEST_F(ErrprocTest, ExitModeMessageThatCannotBeWrittenEndsTheProcess) {
  const stop_result r = run_in_child([] {
    full_stdout();
    set_stop_handler(nullptr);
    E1PSH("HOST");
    E1MES(6, 17, "Lost.");
    _exit(host_status);
  });
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (5): write_output on unit 6 (standard output) failed: No space left "
            "on device\r\n");
}

TEST_F(ErrprocTest, StopStatusBelongsToTheThreadAndTheModeToTheProcess) {
  auto r = run([] {
    set_stop_mode(stop_mode::return_to_caller);
    std::thread([] {
      E1PSH("T");
      E1MES(4, 1, "Fatal in a thread.");
      E1POP("T");
      EXPECT_EQ(stop_status(), 1);
    }).join();
    EXPECT_EQ(stop_status(), 0);
    EXPECT_EQ(set_stop_mode(stop_mode::exit), stop_mode::return_to_caller);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, crlf_lines({"", " *** FATAL    ERROR 1 from T.  Fatal in a thread."}));
}

// ---------------------------------------------------------------------------
// The host's streams

// stdout is a file here, so the line waits in the C library's buffer
// until the processor flushes it before its own.
TEST_F(ErrprocTest, HostStdioLinesComeOutBeforeTheMessage) {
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
TEST_F(ErrprocTest, MessagesOnStandardErrorFollowTheHostsLinesThere) {
  auto r = run_in_child([] {
    static char buffer[BUFSIZ];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    std::fprintf(stderr, "before\n");
    int unit = unit_stderr;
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
