// The stops: STOPRUN with and without text, and the error stop.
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

// Every "catforge: " line of the layer is one write, cut to 510 characters
// before its CR LF: a note, and an error stop's line naming a long file
// ("catforge: FATAL (5): open on unit 4 (" is 37 of them).
TEST_F(RecioTest, DiagnosticLinesAreOneWriteCutToTheirLength) {
  capture();
  recio_detail::write_diagnostic("a note");
  recio_detail::write_diagnostic(std::string(600, 'x'));
  recio_detail::write_stop_diagnostic(io_op::open, unit_messages, std::string(600, 'n'), io_system,
                                      ENOENT);
  EXPECT_EQ(writes_on(2),
            (std::vector<std::string>{
                "catforge: a note\r\n",
                "catforge: " + std::string(500, 'x') + "\r\n",
                "catforge: FATAL (5): open on unit 4 (" + std::string(473, 'n') + "\r\n",
            }));
}

// A command's message ends in a line feed and keeps all its text: in one write
// while it fits the writer's area, in its three pieces beyond.
TEST_F(RecioTest, CommandMessagesEndInALineFeedUncut) {
  capture();
  using recio_detail::diagnostic_end;
  recio_detail::write_diagnostic("bad option\nTry it.", diagnostic_end::text);
  recio_detail::write_diagnostic(std::string(4085, 'y'), diagnostic_end::text);
  recio_detail::write_diagnostic(std::string(4086, 'z'), diagnostic_end::text);
  EXPECT_EQ(writes_on(2), (std::vector<std::string>{
                              "catforge: bad option\nTry it.\n",
                              "catforge: " + std::string(4085, 'y') + "\n",
                              "catforge: ",
                              std::string(4086, 'z'),
                              "\n",
                          }));
}

// The default stop handler ends the process: these run in a child.
TEST_F(RecioTest, StopWithTextEndsTheProcess) {
  const stop_result r = run_in_child([] { STOPRUN("Direct access read failure occurred."); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Direct access read failure occurred.\r\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(RecioTest, StopWithoutTextEndsTheProcess) {
  const stop_result plain = run_in_child([] { STOPRUN(""); });
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  const stop_result error = run_in_child([] { STOPRUN({}, exit_error_stop); });
  EXPECT_EQ(error.status, 1);
  EXPECT_EQ(error.err, "");
}

TEST_F(RecioTest, StopClosesUnitsBeforeTheHook) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  capture();
  EXPECT_EQ(stop_status([] { STOPRUN("bye", 0); }), 0);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{"bye\r\n"});
  std::array<unsigned char, 4> area{};
  EXPECT_EQ(WRITEREC(unit_messages, 1, area, io_mode::checked), io_not_connected);
}

TEST_F(RecioTest, ErrorStopEndsTheProcess) {
  const stop_result r = run_in_child([] {
    std::array<unsigned char, 4> area{};
    WRITEREC(unit_messages, 1, area);
  });
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (3): write_record on unit 4 failed: unit not connected for "
            "this operation\r\n");
}

// What the end-of-run hooks saw, in order.
std::string hook_log;

void note_unit(std::string_view step) {
  std::array<unsigned char, 4> area{};
  hook_log += step;
  hook_log += READREC(unit_messages, 1, area, io_mode::checked) == io_not_connected
                  ? " (unit closed)"
                  : " (unit open)";
}

int settle_to_two(int status) {
  note_unit("settle " + std::to_string(status));
  hook_log += testing::read_file("messages.daf").size() == message_record_bytes ? " (record out); "
                                                                                : " (no record); ";
  return exit_io_failure;
}
bool nothing_held() {
  note_unit("take");
  hook_log += "; ";
  return false;
}
bool signal_held() { return true; }
void release() { hook_log += "release"; }

// The end of the run calls the hooks under the unit lock in their order:
// the settling once the gathered records are out and before the units
// close, with the status it gives kept; the held signals once they are
// closed; their release before the stop handler.
TEST_F(RecioTest, TheEndOfTheRunCallsItsHooksInTheirOrder) {
  hook_log.clear();
  recio_detail::gather_program_output(true);
  recio_detail::set_end_of_run_hooks({settle_to_two, nothing_held, release});
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  const std::array<unsigned char, 4> area{1, 2, 3, 4};
  WRITEREC(unit_messages, 1, area);
  capture();
  EXPECT_EQ(stop_status([] { STOPRUN("", exit_error_stop); }), exit_io_failure);
  EXPECT_EQ(hook_log, "settle 1 (unit open) (record out); take (unit closed); release");

  // A signal held meanwhile ends the run at once with the settled status:
  // no release, no stop handler.
  const stop_result r = run_in_child([] {
    recio_detail::set_end_of_run_hooks({settle_to_two, signal_held, release});
    set_stop_handler([](int) { _exit(99); });
    STOPRUN("", exit_normal);
  });
  EXPECT_EQ(r.status, exit_io_failure);
}

}  // namespace
}  // namespace catforge
