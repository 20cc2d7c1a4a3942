// Tests of the routine-name stack and the stops: pushes, pops, the types that
// print and stop at a return to the user level, the default stop and scopes.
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

class ErrprocStateTest : public testing::scratch_test {};

// ---------------------------------------------------------------------------
// Stack

TEST_F(ErrprocStateTest, FiftiethPushFailsNamingTheLimit) {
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

TEST_F(ErrprocStateTest, PopAsFirstCallReportsEmptyStackFromE1pop) {
  auto r = run([] { E1POP("XYZ"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      crlf_lines({"",
                  " *** TERMINAL ERROR 1 from E1POP.  Error condition in E1POP.  Cannot pop from",
                  " ***          XYZ because stack is empty."}));
}

TEST_F(ErrprocStateTest, PopAtLevelOneReportsEmptyStack) {
  auto r = run([] {
    E1PSH("A");
    E1POP("A");
    E1POP("A");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Cannot pop from\r\n ***          A because stack is empty."),
            std::string::npos);
}

TEST_F(ErrprocStateTest, NameComparisonPadsWithBlanksAndIsCaseSensitive) {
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

TEST_F(ErrprocStateTest, MismatchNamesBothWithoutTrailingBlanks) {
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

TEST_F(ErrprocStateTest, DeferredWarningMovesUpAndPrintsAtReturnToUser) {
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

TEST_F(ErrprocStateTest, PrintingAndStoppingByTypeAtReturnToUser) {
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

TEST_F(ErrprocStateTest, PendingFatalStopsAtNextPopOfImmediateType) {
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
// Stops and scopes

TEST_F(ErrprocStateTest, DefaultStopEndsTheProcess) {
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

TEST_F(ErrprocStateTest, CaughtStopLeavesTheProcessorAtTheUserLevel) {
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

TEST_F(ErrprocStateTest, CHandlerThatReturnsEndsTheProcess) {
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

TEST_F(ErrprocStateTest, ThrowingHandlerCannotCrossTheCInterface) {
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

TEST_F(ErrprocStateTest, ScopePopsAtItsEnd) {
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

TEST_F(ErrprocStateTest, ScopesAfterACaughtStopPopNothing) {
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

TEST_F(ErrprocStateTest, ScopeEndingByAnExceptionSwallowsTheStopOfItsPop) {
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

TEST_F(ErrprocStateTest, ScopeEndingByAnExceptionStillStopsUnderTheDefaultHandler) {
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

}  // namespace
}  // namespace catforge
