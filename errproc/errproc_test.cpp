// Tests of the settings by type, the last message and the return stop mode.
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

class ErrprocTest : public testing::scratch_test {};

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
         // Notes are silent at first. Once switched on, they are printed at the return to the user
         // level, like a warning.
         set_type_print(1, true);
         E1PSH("NOTER");
         E1MES(1, 8, "A note.");
         E1POP("NOTER");
       },
       no_stop, crlf_lines({"", " *** NOTE     ERROR 8 from NOTER.  A note."})},
      {"a fatal that goes on",
       [] {
         // Only the stop is switched off; the pop still prints the message and then goes on.
         set_type_stop(4, false);
         E1PSH("F");
         E1MES(4, 9, "Fatal.");
         E1POP("F");
       },
       no_stop, crlf_lines({"", " *** FATAL    ERROR 9 from F.  Fatal."})},
      {"an immediate warning that stops",
       [] {
         // Sets a type through the C call and issues the message through C++, so both must reach
         // the same settings. Type 6 does not stop by itself otherwise.
         catforge_set_type_stop(CATFORGE_WARNING_IMMEDIATE, 1);
         E1PSH("W");
         E1MES(6, 3, "Now.");
         E1POP("W");
       },
       1, crlf_lines({"", " *** WARNING  ERROR 3 from W.  Now."})},
      {"a terminal without traceback",
       [] {
         // B is at level 3, where a terminal message would normally bring a traceback.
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
         // Types outside 1 to 7 must be turned away and not used as an index; the setter for 8
         // below checks the other end.
         catforge_set_type_traceback(0, 0);  // no such type: ignored
         set_type_print(8, true);
         E1MES(7, 2, "Silent.");
       },
       no_stop, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting each row from the initial settings keeps one row's change out of the next.
    const stop_result r = run(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ErrprocTest, LastErrorIsTheLastMessageIssuedOnThisThread) {
  auto r = run([] {
    EXPECT_EQ(last_error().type, 0);
    // Null pointers and a capacity of 0 are allowed; the result alone tells that there was no
    // message.
    EXPECT_EQ(catforge_last_error(nullptr, nullptr, nullptr, 0), 0);
    E1PSH("LINSOL");
    E1MES(3, 7, "Deferred.");
    EXPECT_EQ(last_error().type, 3);
    EXPECT_EQ(last_error().code, 7);
    EXPECT_EQ(last_error().routine(), "LINSOL");
    // Both this call and the next, with code 0, drop the waiting text. That is why the deferred
    // message is issued again further down.
    E1MES(0, 5, "No error.");  // no message: the last one stays
    E1MES(6, 0, "No error.");
    EXPECT_EQ(last_error().code, 7);
    E1MES(3, 7, "Deferred.");
    // Type -1 keeps the 3 and the one-blank text keeps "Deferred.", so only the code changes, from
    // 7 to 9. The last error and the printed heading both show 9.
    E1MES(-1, 9, " ");  // the type kept, a new code
    E1POP("LINSOL");
    int type = 0;
    int code = 0;
    // Room for three characters and the NUL.
    std::array<char, 4> name{};
    EXPECT_EQ(catforge_last_error(&type, &code, name.data(), name.size()), 1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(code, 9);
    EXPECT_STREQ(name.data(), "LIN");  // cut to the room given
    // A new thread starts with its own empty record, whatever this one has issued.
    std::thread([] { EXPECT_EQ(last_error().type, 0); }).join();
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 9 from LINSOL.  Deferred."}));
}

TEST_F(ErrprocTest, ReturnModeGivesTheStopBackToTheCaller) {
  auto r = run([] {
    // Setting the mode returns the one before it, exit at the start.
    EXPECT_EQ(set_stop_mode(stop_mode::return_to_caller), stop_mode::exit);
    E1PSH("SOLVE");
    E1PSH("FACTOR");
    E1MES(5, 2, "Singular.");
    // The message is printed, then the call returns with the stack already at level 1, although
    // SOLVE has not popped yet.
    E1POP("FACTOR");  // the stop: not carried out
    EXPECT_EQ(stop_status(), 1);
    EXPECT_EQ(error_state.stack_level, 1);
    // SOLVE does not know that its level is gone. Its pop is accepted without effect; reporting an
    // empty stack here would turn one stop into two.
    E1POP("SOLVE");  // the caller's pop of its level, which the stop took away
    EXPECT_EQ(error_state.stack_level, 1);
    EXPECT_EQ(catforge_stop_status(), 1);
    catforge_clear_stop();
    EXPECT_EQ(stop_status(), 0);
    // After the clear the processor works as before: the warning is printed and the status stays
    // 0.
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
         // The stop happens inside E1MES while X is still on its way out, so the status is 1
         // before the routine's own pop, which must then pass quietly.
         E1PSH("X");
         E1MES(9, 1, "x");
         EXPECT_EQ(stop_status(), 1);
         E1POP("X");
       },
       crlf_lines({"", " *** UNKNOWN  ERROR 0 from X.  Error from E1MES.  Illegal error type",
                   " ***          specified."})},
      {"a mismatched pop",
       [] {
         // The report of the mismatch is itself a stop, and in this mode it returns to the caller
         // like the others.
         E1PSH("A");
         E1POP("C");
       },
       crlf_lines({"", " *** TERMINAL ERROR 2 from A.  Error condition in E1POP.  C does not match",
                   " ***          the name A in the stack."})},
      {"a scope after the stop pops nothing",
       [] {
         // The inner scope's end moves the fatal message down to OUTER without a stop. The outer
         // scope's end returns to the user level, prints it under OUTER and sets the status
         // checked after the body.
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
      // Set inside the body, because run puts the initial mode back before it starts.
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
    // The numbers are the levels: P2 to P50 fill levels 2 to 50 above USER.
    for (int i = 2; i <= 50; ++i) E1PSH("P" + std::to_string(i));
    E1PSH("DEEP");  // the push that fails
    EXPECT_EQ(stop_status(), 1);
    // 49 routines still have to leave after the failed push. Their pops are counted down one by
    // one, and the count must end at exactly 0, or a later genuine pop would be swallowed.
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
    // The mode set by the main thread governs this one too, since it belongs to the process. The
    // status it leaves is the thread's own, so the main thread still reads 0 after the join.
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

}  // namespace
}  // namespace catforge
