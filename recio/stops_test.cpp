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

// In a command's wording the line names the file and the reason, and what
// could not be done where it was not the opening; no unit, no failure
// number. It ends in a line feed, and a long name is kept whole.
TEST_F(RecioTest, CommandWordingNamesTheFileWhatFailedAndWhy) {
  capture();
  recio_detail::set_stop_wording(recio_detail::stop_wording::command);
  using recio_detail::write_stop_diagnostic;
  write_stop_diagnostic(io_op::open, unit_catalogue, "app.gls", io_system, ENOENT);
  write_stop_diagnostic(io_op::open, unit_messages, "out.daf", io_not_connected, 0);
  write_stop_diagnostic(io_op::read_line, unit_catalogue, "app.gls", io_system, EISDIR);
  write_stop_diagnostic(io_op::read_record, unit_messages, "out.daf", io_beyond_end, 0);
  write_stop_diagnostic(io_op::write_record, unit_messages, "out.daf", io_read_only, 0);
  write_stop_diagnostic(io_op::write_output, unit_stdout, "", io_system, ENOSPC);
  write_stop_diagnostic(io_op::close, unit_messages, "out.daf", io_system, EIO);
  write_stop_diagnostic(io_op::copy, unit_messages, "out.daf", io_system, EIO);
  write_stop_diagnostic(io_op::flush, unit_messages, "out.daf", io_system, EIO);
  write_stop_diagnostic(io_op::replace, unit_messages, "out.daf", io_system, EPERM);
  write_stop_diagnostic(io_op::open, unit_messages, "out.daf", io_system, EACCES,
                        "cannot create a temporary file in 'd'");
  recio_detail::write_stop_line(io_op::open, unit_messages, "app.gls",
                                recio_detail::first_caller_failure, "it is the catalogue itself");
  write_stop_diagnostic(io_op::open, unit_messages, "no\nwhere", io_system, ENOENT);
  write_stop_diagnostic(io_op::open, unit_messages, std::string(600, 'n'), io_system, ENOENT);
  recio_detail::write_error("x.daf", "not a regular file");
  EXPECT_EQ(
      writes_on(2),
      (std::vector<std::string>{
          "catforge: error: app.gls: No such file or directory\n",
          "catforge: error: out.daf: not a regular file\n",
          "catforge: error: app.gls: cannot be read: Is a directory\n",
          "catforge: error: out.daf: cannot be read: record lies beyond the end of the file\n",
          "catforge: error: out.daf: cannot be written: it is read-only\n",
          "catforge: error: standard output: cannot be written: No space left on device\n",
          "catforge: error: out.daf: cannot be closed: Input/output error\n",
          "catforge: error: out.daf: cannot be copied: Input/output error\n",
          "catforge: error: out.daf: cannot be flushed to the disk: Input/output error\n",
          "catforge: error: out.daf: cannot be replaced: Operation not permitted\n",
          "catforge: error: out.daf: cannot create a temporary file in 'd': Permission denied\n",
          "catforge: error: app.gls: it is the catalogue itself\n",
          "catforge: error: 'no\\nwhere': No such file or directory\n",
          "catforge: error: " + std::string(600, 'n') + ": No such file or directory\n",
          "catforge: error: x.daf: not a regular file\n",
      }));
}

// The error stop itself, provoked: a missing file and a full disk end the
// run with status 2 and the command's line; a reset gives the layer's own
// wording back.
TEST_F(RecioTest, AnErrorStopInTheCommandWordingKeepsItsStatus) {
  capture();
  recio_detail::set_stop_wording(recio_detail::stop_wording::command);
  EXPECT_EQ(stop_status([] {
              OPENTEXT(unit_catalogue, "nosuch.gls", text_source::existing, io_mode::stopping,
                       name_form::exact);
            }),
            exit_io_failure);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  test_file_ops().pwrite = [](int, const void*, unsigned long, long long) -> long {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(stop_status([] {
              std::array<unsigned char, 256> area{};
              WRITEREC(unit_messages, 2, area);
            }),
            exit_io_failure);
  test_file_ops().pwrite = default_file_ops().pwrite;
  reset_units();
  std::array<unsigned char, 4> area{};
  EXPECT_EQ(stop_status([&area] { WRITEREC(unit_messages, 1, area); }), exit_io_failure);
  EXPECT_EQ(writes_on(2),
            (std::vector<std::string>{
                "catforge: error: nosuch.gls: No such file or directory\n",
                "catforge: error: messages.daf: cannot be written: No space left on device\n",
                "catforge: FATAL (3): write_record on unit 4 failed: unit not connected for "
                "this operation\r\n",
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

// Each hook writes to the log it is handed as its context.
std::string& log_of(void* context) { return *static_cast<std::string*>(context); }

void note_unit(std::string& log, std::string_view step) {
  std::array<unsigned char, 4> area{};
  log += step;
  log += READREC(unit_messages, 1, area, io_mode::checked) == io_not_connected ? " (unit closed)"
                                                                               : " (unit open)";
}

int settle_to_two(void* context, int status) {
  std::string& log = log_of(context);
  note_unit(log, "settle " + std::to_string(status));
  log += testing::read_file("messages.daf").size() == message_record_bytes ? " (record out); "
                                                                           : " (no record); ";
  return exit_io_failure;
}
bool nothing_held(void* context) {
  std::string& log = log_of(context);
  note_unit(log, "take");
  log += "; ";
  return false;
}
bool signal_held(void* /*context*/) { return true; }
void release(void* context) { log_of(context) += "release"; }

// The end of the run calls the hooks under the unit lock in their order:
// the settling once the gathered records are out and before the units
// close, with the status it gives kept; the held signals once they are
// closed; their release before the stop handler; each with the context
// registered beside them.
TEST_F(RecioTest, TheEndOfTheRunCallsItsHooksInTheirOrder) {
  hook_log.clear();
  recio_detail::gather_program_output(true);
  recio_detail::set_end_of_run_hooks({settle_to_two, nothing_held, release, &hook_log});
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  const std::array<unsigned char, 4> area{1, 2, 3, 4};
  WRITEREC(unit_messages, 1, area);
  capture();
  EXPECT_EQ(stop_status([] { STOPRUN("", exit_error_stop); }), exit_io_failure);
  EXPECT_EQ(hook_log, "settle 1 (unit open) (record out); take (unit closed); release");

  // A signal held meanwhile ends the run at once with the settled status:
  // no release, no stop handler.
  const stop_result r = run_in_child([] {
    recio_detail::set_end_of_run_hooks({settle_to_two, signal_held, release, &hook_log});
    set_stop_handler([](int) { _exit(99); });
    STOPRUN("", exit_normal);
  });
  EXPECT_EQ(r.status, exit_io_failure);
}

}  // namespace
}  // namespace catforge
