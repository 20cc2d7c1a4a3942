// Tests of the message handler: a message handed over as data in place of
// being printed, from C++ and from C, and a handler left by a throw or a jump.
// Each case runs from the start-of-program state with its stop caught and its
// standard output captured; a C handler that writes runs in a child.
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>
#include "errproc/test_fixture.h"
#include "errproc/testing.h"

namespace catforge {
namespace {

// Runs each message through the processor with a handler installed and compares what the handler
// was given with what the printer writes. The recording handlers put what they get into an object
// named by the context pointer, and the test reads it after run() has returned. Other handlers
// issue a message, throw or jump out, to show that the in-handler mark and the level stack come
// out right. The C handler's output goes to descriptor 1 and is compared as text.
class ErrprocHandlerTest : public testing::scratch_test {};

// What a handler was given, copied out of the call.
struct handled {
  std::int32_t type = 0;
  std::int32_t code = 0;
  // Counted with USER as level 1, so a routine pushed on top of CATFORGE stands at level 3.
  std::int32_t level = 0;
  std::string routine;
  std::string text;
  std::string lines;
  int line_count = 0;
  // One string a traceback row, innermost first: name, type and code, with " internal" added where
  // the row is marked so. Stays empty when no traceback was due.
  std::vector<std::string> rows;
  void* context = nullptr;
};

// The views and the row pointer in `m` refer to local arrays of hand_over(), which end with the
// call, so everything is copied into strings here.
void record_message(const message& m, void* context) {
  auto& out = *static_cast<std::vector<handled>*>(context);
  handled h{m.type,
            m.code,
            m.level,
            std::string(m.routine),
            std::string(m.text),
            std::string(m.lines),
            m.line_count,
            {},
            context};
  for (int i = 0; i < m.row_count; ++i) {
    const auto& row = m.rows[i];
    h.rows.push_back(std::string(row.routine) + " " + std::to_string(row.type) + " " +
                     std::to_string(row.code) + (row.internal ? " internal" : ""));
  }
  out.push_back(std::move(h));
}

TEST_F(ErrprocHandlerTest, HandlerReceivesTheMessageAsData) {
  std::vector<handled> got;
  auto r = run([&] {
    set_message_handler(record_message, &got);
    E1PSH("CATFORGE");
    E1PSH("XYZ");
    E1MES(5, 2,
          "The table has 25 rows, but the requested row index 31 lies beyond the last row and "
          "cannot be used.");
    E1POP("XYZ");
  });
  EXPECT_EQ(r.status, 1);  // the stop is the usual one
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(got.size(), 1U);
  const handled& h = got[0];
  EXPECT_EQ(h.type, 5);
  EXPECT_EQ(h.code, 2);
  EXPECT_EQ(h.level, 3);
  EXPECT_EQ(h.routine, "XYZ");
  EXPECT_EQ(h.text,
            "The table has 25 rows, but the requested row index 31 lies beyond the last row and "
            "cannot be used.");
  EXPECT_EQ(h.lines, terminal_with_traceback_output());
  // One blank line, two lines of wrapped message, three lines of traceback heading and three rows.
  EXPECT_EQ(h.line_count, 9);
  // A row is internal when the level below it is not the user's: XYZ was called from CATFORGE,
  // CATFORGE from USER, and the bottom row never is.
  EXPECT_EQ(h.rows, (std::vector<std::string>{"XYZ 5 2 internal", "CATFORGE 0 0", "USER 0 0"}));
  EXPECT_EQ(h.context, &got);
}

// The lines handed over are the bytes the printer writes, whatever the wrap.
TEST_F(ErrprocHandlerTest, HandledLinesAreThePrintedBytes) {
  const std::function<void()> bodies[] = {
      [] {
        // The values are set inside the body because it runs twice, and a message handed over uses
        // them up just as a printed one does.
        E1PRMI(1, 12);
        E1PRMI(2, 3);
        E1MES(7, 5, "Unbalanced '-markers near line %(i1). Saw %(i2) markers.");
      },
      [] {
        E1PSH("CATFORGE");
        // The marker gives a continuation line, and at level 2 there is no traceback:
        // add_traceback() wants a level above 2.
        E1MES(6, 204,
              "Value -7 of argument NCOL is out of range.%/  Use a value between 1 and 100.");
      },
      [] {
        E1PSH("CATFORGE");
        // Type 9 lies outside 1 to 7, the range for which add_traceback() consults the type's own
        // setting.
        E1MES(9, 3, "ignored");
      },
      [] {
        E1PSH("xAlpha");
        E1PSH("xBeta");
        E1PSH("gamma");
        // Covers a wrap, an empty line between two markers, and a code of seven digits, which does
        // not fit the six columns of add_i6() and shows as six asterisks in the traceback.
        E1MES(6, 1234567, std::string(70, 'w') + " and an end%/%/  kept%/");
      },
      [] {
        E1PSH("S");
        E1MES(6, 1, std::string(1024, ' '));
      },
      [] {
        // A marker in the file's name breaks no line of the notice.
        set_message_file("a%/b%/c%/d/messages.daf");
        issue(error_type::warning_immediate, 2);
      },
  };
  for (std::size_t i = 0; i < std::size(bodies); ++i) {
    SCOPED_TRACE(i);
    // The reference run, with no handler. It relies on run() starting afresh: a handler left over
    // from the previous pass would swallow the output and write to a vector that is gone.
    const stop_result printed = run(bodies[i]);
    std::vector<handled> got;
    const stop_result quiet = run([&] {
      set_message_handler(record_message, &got);
      bodies[i]();
    });
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, printed.status);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].lines, printed.out);
    // end_line() adds the line end and raises the count together, so the newlines in the printed
    // bytes must give the same number.
    EXPECT_EQ(got[0].line_count,
              static_cast<int>(std::count(printed.out.begin(), printed.out.end(), '\n')));
  }
}

// The nested message is printed, since hand_to_handler() refuses it while the handler's frame is
// marked. Without that mark the handler would call itself without end.
void issue_from_handler(const message& m, void* context) {
  ++*static_cast<int*>(context);
  E1MES(6, m.code + 1, "From the handler.");
}

TEST_F(ErrprocHandlerTest, MessagesFromTheHandlerArePrintedAndNullRestoresPrinting) {
  int calls = 0;
  auto r = run([&] {
    set_message_handler(issue_from_handler, &calls);
    E1MES(6, 1, "Handled.");
    set_message_handler(nullptr);
    E1MES(6, 3, "Printed.");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 2 from USER.  From the handler.", "",
                               " *** WARNING  ERROR 3 from USER.  Printed."}));
}

// A type of its own, so that EXPECT_THROW does not accept some other runtime_error.
struct handler_threw : std::runtime_error {
  handler_threw() : std::runtime_error("handler threw") {}
};

void throwing_handler(const message& /*m*/, void* context) {
  ++*static_cast<int*>(context);
  throw handler_threw();
}

// The pop whose message a throwing handler took is completed: the stack is
// as before the routine's push, and later messages print with true rows.
TEST_F(ErrprocHandlerTest, ThrowingHandlerLeavesTheStackAsBeforeThePush) {
  struct {
    const char* what;
    std::function<void()> body;
  } const cases[] = {
      {"a deferred warning at the pop",
       [] {
         E1PSH("FACTOR");
         E1MES(3, 1, "Deferred.");
         E1POP("FACTOR");
       }},
      {"a fatal at a scope's pop",
       [] {
         const routine_scope scope("SCOPED");
         E1MES(4, 2, "Fatal.");
       }},
      {"a warning passed up two levels",
       [] {
         E1PSH("OUTER");
         E1PSH("INNER");
         E1MES(3, 3, "Passed up.");
         E1POP("INNER");
         // The throw has to come from this pop: had INNER's pop thrown, OUTER would still be on
         // the stack and the level would be 2, not 1.
         E1POP("OUTER");
       }},
      {"the report of a pop at level 1", [] { E1POP("NONE"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    const stop_result r = run([&] {
      set_message_handler(throwing_handler, &calls);
      EXPECT_THROW(c.body(), handler_threw);
      EXPECT_EQ(error_state.stack_level, 1);
      set_message_handler(nullptr);
      E1PSH("NEXT");
      E1MES(3, 9, "Next.");
      E1POP("NEXT");
      // Two pushes reach level 3, the lowest with a traceback, so a level left behind by the throw
      // would show up as an extra row.
      E1PSH("A");
      E1PSH("B");
      E1MES(6, 8, "Deep.");
      E1POP("B");
      E1POP("A");
    });
    EXPECT_EQ(calls, 1);
    // Holds for the type 4 message too: the exception leaves the call before a stop is made.
    EXPECT_EQ(r.status, no_stop);
    EXPECT_EQ(r.out,
              crlf_lines({"", " *** WARNING  ERROR 9 from NEXT.  Next.", "",
                          " *** WARNING  ERROR 8 from B.  Deep."}) +
                  traceback_head() +
                  crlf_lines({traceback_row("B", 6, 8, true), traceback_row("A", 0, 0, false),
                              traceback_row("USER", 3, 9, false)}));  // NEXT's, passed up
  }
}

// Takes the text and the lines by their lengths, but the routine names as strings ended by NUL.
extern "C" void c_message_handler(const catforge_message* m, void* context) {
  std::string line = std::string(static_cast<const char*>(context)) + " " +
                     std::to_string(m->type) + " " + std::to_string(m->code) + " " + m->routine +
                     " " + std::string(m->text, m->text_length) + " rows " +
                     std::to_string(m->row_count);
  for (int i = 0; i < m->row_count; ++i)
    line += std::string(" ") + m->rows[i].routine + (m->rows[i].internal != 0 ? "*" : "");
  line += " lines " + std::to_string(m->line_count) + "\r\n";
  (void)!write(1, line.data(), line.size());
  (void)!write(1, m->lines, m->lines_length);
}

TEST_F(ErrprocHandlerTest, CHandlerReceivesTheMessageAsData) {
  static char context[] = "seen";
  auto r = run_in_child([] {
    catforge_set_message_handler(c_message_handler, context);
    catforge_e1psh("OUTER");
    // Reported as INNER in the heading and the rows: the handler gets names as they are shown, not
    // as they were pushed.
    catforge_e1psh("iNNER");
    catforge_e1mes(CATFORGE_WARNING_IMMEDIATE, 4, "Data.");
    catforge_set_message_handler(nullptr, nullptr);
    // Both routines are still on the stack, so this printed message carries the same three rows,
    // now with code 5.
    catforge_e1mes(CATFORGE_WARNING_IMMEDIATE, 5, "Printed.");
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out,
            crlf_lines({"seen 6 4 INNER Data. rows 3 INNER* OUTER USER lines 8", "",
                        " *** WARNING  ERROR 4 from INNER.  Data."}) +
                traceback_head() +
                crlf_lines({traceback_row("INNER", 6, 4, true), traceback_row("OUTER", 0, 0, false),
                            traceback_row("USER", 0, 0, false), "",
                            " *** WARNING  ERROR 5 from INNER.  Printed."}) +
                traceback_head() +
                crlf_lines({traceback_row("INNER", 6, 5, true), traceback_row("OUTER", 0, 0, false),
                            traceback_row("USER", 0, 0, false)}));
}

std::jmp_buf handler_exit;

// Takes message 1 by a jump out; issues message 3 from inside message 2.
extern "C" void jumping_handler(const catforge_message* m, void* context) {
  static_cast<std::vector<int>*>(context)->push_back(m->code);
  // The jump skips the rest of hand_over(), so the in-handler mark stays set. No lock is left
  // held, because installed_handler() copies the slot and releases it before the handler is
  // called.
  if (m->code == 1) std::longjmp(handler_exit, 1);
  if (m->code == 2) catforge_e1mes(CATFORGE_WARNING_IMMEDIATE, 3, "From inside.");
}

TEST_F(ErrprocHandlerTest, CHandlerLeftByAJumpServesTheNextMessage) {
  static std::vector<int> seen;
  // The vector is static and outlives the test body, so a repeated run would otherwise start with
  // old codes.
  seen.clear();
  const stop_result r = run([] {
    catforge_set_message_handler(jumping_handler, &seen);
    // Gives 0 on the direct call and 1 after the jump, which then passes over the block.
    if (setjmp(handler_exit) == 0) {
      catforge_e1mes(CATFORGE_WARNING_IMMEDIATE, 1, "Left by a jump.");
      ADD_FAILURE() << "the handler returned";
    }
    // Reaches the handler only if the mark left by message 1 has been cleared; otherwise it would
    // count as coming from inside and be printed.
    catforge_e1mes(CATFORGE_WARNING_IMMEDIATE, 2, "Served.");
    catforge_set_message_handler(nullptr, nullptr);
    EXPECT_EQ(error_state.handler_frame, 0U);
  });
  EXPECT_EQ(r.status, no_stop);
  // Code 3 is absent because that message was printed, not handed over.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  // Still printed: a message from inside the handler.
  EXPECT_EQ(r.out, crlf_lines({"", " *** WARNING  ERROR 3 from USER.  From inside."}));
}

}  // namespace
}  // namespace catforge
