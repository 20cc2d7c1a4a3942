// Opening and closing units: failures named, checked opens that leave nothing open.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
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

// The opens here run in stopping mode, so a failure must end the run with one diagnostic on
// descriptor 2 that names both unit and file. Between them the cases reach the steps in order: the
// name, the record length, the system's open, then the check for a regular file.
TEST_F(RecioTest, OpenFailuresStopNamingTheFile) {
  ASSERT_EQ(mkdir("messages.daf", 0700), 0);
  ASSERT_EQ(mkdir("messages.gls", 0700), 0);
  // A FIFO opened with O_RDWR does not block on Linux, so open_records gets as far as fstat, and
  // its S_ISREG check gives io_not_connected.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  struct open_case {
    const char* name;
    void (*open)();
    std::string line;
  };
  // The number in parentheses is the status: 5 for io_system, followed by the system's text for
  // errno, 3 for io_not_connected and 1 for io_bad_record. A directory gives EISDIR even to the
  // text open, because O_CREAT is among its flags.
  const open_case cases[] = {
      {"records_on_a_directory", [] { OPENRECS(unit_messages, "messages.daf", 256); },
       "catforge: FATAL (5): open on unit 4 (messages.daf) failed: Is a directory\r\n"},
      {"text_on_a_directory", [] { OPENTEXT(unit_catalogue, " messages.gls"); },
       "catforge: FATAL (5): open on unit 3 (messages.gls) failed: Is a directory\r\n"},
      {"records_on_a_pipe", [] { OPENRECS(unit_messages, "pipe", 256); },
       "catforge: FATAL (3): open on unit 4 (pipe) failed: not a regular file\r\n"},
      {"missing_directory", [] { OPENRECS(unit_messages, "nowhere/messages.daf", 256); },
       "catforge: FATAL (5): open on unit 4 (nowhere/messages.daf) failed: No such file or "
       "directory\r\n"},
      {"zero_record_length", [] { OPENRECS(unit_messages, "messages.new", 0); },
       "catforge: FATAL (1): open on unit 4 (messages.new) failed: unit number or record length "
       "out of range\r\n"},
      // A stand-in is named as the file it stands for, and never created.
      {"missing_stand_in",
       [] { recio_detail::open_stand_in_records(unit_messages, ".copy", "shown.daf", 256); },
       "catforge: FATAL (5): open on unit 4 (shown.daf) failed: No such file or directory\r\n"},
      {"stand_in_on_a_pipe",
       [] { recio_detail::open_stand_in_records(unit_messages, "pipe", "shown.daf", 256); },
       "catforge: FATAL (3): open on unit 4 (shown.daf) failed: not a regular file\r\n"},
      // A name that holds a line end or another control character is quoted
      // with C escapes: the diagnostic stays one line.
      {"name_holding_line_ends",
       [] { OPENTEXT(unit_catalogue, "no\r\nwhere/it's\x01.gls", text_source::existing); },
       "catforge: FATAL (5): open on unit 3 ('no\\r\\nwhere/it\\'s\\001.gls') failed: No such "
       "file or directory\r\n"},
      {"name_holding_a_tab", [] { OPENRECS(unit_messages, "no/\tback\\slash\x7f", 256); },
       "catforge: FATAL (5): open on unit 4 ('no/\\tback\\\\slash\\177') failed: No such file "
       "or directory\r\n"},
      // As given: the blanks are part of the name.
      {"exact_name",
       [] {
         // Trimmed, this name would be the directory made above, which O_RDONLY without O_CREAT
         // can open; with its blanks kept it matches nothing, hence ENOENT.
         OPENTEXT(unit_catalogue, " messages.gls ", text_source::existing, io_mode::stopping,
                  name_form::exact);
       },
       "catforge: FATAL (5): open on unit 3 ( messages.gls ) failed: No such file or "
       "directory\r\n"},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output is compared whole below, so what an earlier case wrote has to go first.
    clear_output();
    capture();
    EXPECT_EQ(stop_status(c.open), exit_io_failure);
    EXPECT_EQ(writes_on(2), std::vector<std::string>{c.line});
    EXPECT_TRUE(writes_on(1).empty());
  }
  EXPECT_FALSE(std::filesystem::exists(".copy"));
  EXPECT_FALSE(std::filesystem::exists("shown.daf"));
}

// Counts the entries of /proc/self/fd, which needs Linux. The descriptor that reads the directory
// is in the count too; it is there each time, so it cancels when two counts are compared.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// In checked mode a failure comes back as a status with errno set for system failures, and the
// unit must end unconnected with its descriptors closed.
TEST_F(RecioTest, CheckedOpenFailuresReturnTheirStatus) {
  ASSERT_EQ(mkdir("messages.daf", 0700), 0);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // The file has to exist beforehand, since the text open below uses text_source::existing.
  write_file("good.daf", std::string(message_record_bytes, '\x05'));
  capture();
  struct checked_case {
    const char* name;
    io_status (*open)();
    io_status status;
    int error;  // errno afterwards, for a system failure
  };
  // An error of 0 marks a status that carries no errno, and the loop then leaves errno unchecked.
  const checked_case cases[] = {
      {"records_on_a_directory",
       [] { return OPENRECS(unit_messages, "messages.daf", 256, io_mode::checked); }, io_system,
       EISDIR},
      {"text_that_must_exist",
       [] { return OPENTEXT(unit_catalogue, "mine.gls", text_source::existing, io_mode::checked); },
       io_system, ENOENT},
      {"records_on_a_pipe", [] { return OPENRECS(unit_messages, "pipe", 256, io_mode::checked); },
       io_not_connected, 0},
      {"zero_record_length",
       [] { return OPENRECS(unit_messages, "messages.new", 0, io_mode::checked); }, io_bad_record,
       0},
      {"unit_out_of_range", [] { return OPENRECS(100, "messages.new", 256, io_mode::checked); },
       io_bad_record, 0},
      {"name_holding_a_nul",
       [] {
         // The s suffix keeps the bytes after the NUL. Without the check in take_name, c_str()
         // would end at the NUL and the open would create a file named a.
         return OPENTEXT(unit_catalogue, "a\0b"s, text_source::create_missing, io_mode::checked);
       },
       io_system, EINVAL},
  };
  for (const checked_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both units hold a file before: the one that fails to open is left
    // unconnected, with no descriptor of the old file or of the new one.
    ASSERT_EQ(OPENRECS(unit_messages, "good.daf", message_record_words, io_mode::checked), io_ok);
    ASSERT_EQ(OPENTEXT(unit_catalogue, "good.daf", text_source::existing, io_mode::checked), io_ok);
    // Counted while both units are open, so the baseline holds exactly two descriptors that must
    // be gone at the end.
    const std::size_t descriptors = open_descriptors();
    // Cleared so that a value left from earlier calls cannot pass for the one expected.
    errno = 0;
    EXPECT_EQ(c.open(), c.status);
    // Saved at once, because the checks and closes that follow may change errno.
    const int error = errno;
    if (c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    // CLOSEU does nothing on an unconnected unit, so both calls suit every case. A failed open has
    // already closed its unit's earlier file; for unit 100 no slot is found and both files are
    // still open here. Either way the count drops by two.
    CLOSEU(unit_messages);
    CLOSEU(unit_catalogue);
    EXPECT_EQ(open_descriptors(), descriptors - 2) << "a descriptor was left open";
  }
  EXPECT_TRUE(nothing_written());
  // After a failed records open the unit takes no record operation.
  EXPECT_EQ(OPENRECS(unit_messages, "pipe", 256, io_mode::checked), io_not_connected);
  // The failed open had stored the FIFO's descriptor before fstat was asked; release must have
  // closed it and left the kind at none.
  std::array<unsigned char, 4> area{};
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_not_connected);
}

// A unit opened again closes its earlier file first. A failure there (its
// gathered records not written, its close refused) is what a checked open
// returns, the unit left unconnected; a stopping open stops naming the earlier file.
long full_disk_pwrite(int, const void*, unsigned long, long long) {
  // Writes nothing and fails as a full disk would; errno is what send_batch's failure is expected
  // to carry.
  errno = ENOSPC;
  return -1;
}
// Really closes the descriptor first, so the test leaks none, and sets errno last because the real
// close may change it. EIO is used since close_connection passes over EINTR.
int refused_close(int fd) {
  default_file_ops().close(fd);
  errno = EIO;
  return -1;
}

// slot_for_open calls close_connection, which sends the gathered records and only then closes. The
// first case fails at the sending and is named write_record; the second gets past it and fails at
// the close.
TEST_F(RecioTest, ReopeningAUnitWhoseEarlierFileFailsToClose) {
  struct reopen_case {
    const char* name;
    bool gathered;
    void (*fail)();
    int error;
    std::string line;
  };
  const reopen_case cases[] = {
      {"gathered_records_not_written", true, [] { test_file_ops().pwrite = full_disk_pwrite; },
       ENOSPC,
       "catforge: FATAL (5): write_record on unit 4 (messages.daf) failed: No space left on "
       "device\r\n"},
      {"close_refused", false, [] { test_file_ops().close = refused_close; }, EIO,
       "catforge: FATAL (5): close on unit 4 (messages.daf) failed: Input/output error\r\n"},
  };
  capture();
  for (const reopen_case& c : cases) {
    for (const io_mode mode : {io_mode::checked, io_mode::stopping}) {
      SCOPED_TRACE(std::string(c.name) + (mode == io_mode::checked ? " checked" : " stopping"));
      // open_records fixes whether a connection gathers when it opens, so the setting must come
      // before the open.
      recio_detail::gather_program_output(c.gathered);
      ASSERT_EQ(OPENRECS(unit_messages, "messages.daf", message_record_words), io_ok);
      std::array<unsigned char, 4> area{1, 2, 3, 4};
      ASSERT_EQ(WRITEREC(unit_messages, 1, area), io_ok);
      // Installed only after the record is accepted, so that the reopen is the first call to meet
      // the fault.
      c.fail();
      clear_output();
      if (mode == io_mode::checked) {
        errno = 0;
        EXPECT_EQ(OPENRECS(unit_messages, "other.daf", message_record_words, io_mode::checked),
                  io_system);
        // The error of the earlier file's close travels through the outcome of the new open.
        // close_connection sets fd to -1 before closing, so the release that follows cannot close
        // the same number twice.
        EXPECT_EQ(errno, c.error);
        EXPECT_TRUE(nothing_written());
        EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_not_connected);
      } else {
        EXPECT_EQ(stop_status([] { OPENRECS(unit_messages, "other.daf", message_record_words); }),
                  exit_io_failure);
        // The line names messages.daf, not other.daf, because a connection that fails to close
        // keeps its name and take_name has not run yet.
        EXPECT_EQ(writes_on(2), std::vector<std::string>{c.line});
      }
      // In both modes the open step is skipped after a failed close; had it run, O_CREAT would
      // have made this file.
      EXPECT_FALSE(std::filesystem::exists("other.daf"));
      // Both operations are put back whichever was replaced, or the next pass would fail while
      // setting up.
      test_file_ops().pwrite = default_file_ops().pwrite;
      test_file_ops().close = default_file_ops().close;
    }
  }
}

// An error stop on one unit must close the others as well, including a unit that had no fault of
// its own.
TEST_F(RecioTest, ErrorStopClosesEveryUnit) {
  OPENTEXT(unit_catalogue, "messages.gls");
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  capture();
  std::array<unsigned char, 256> area{};
  // Asking for record 0 is the error that sets off the stop.
  ASSERT_EQ(stop_status([&] { READREC(unit_messages, 0, area, io_mode::stopping); }),
            exit_io_failure);
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_not_connected);
  std::array<char, line_width> field{};
  // The text unit took no part in the failure, yet it must now be unconnected too.
  EXPECT_EQ(stop_status([&] { READLINE(unit_catalogue, field); }), exit_io_failure);
  // Only the last line is compared, since the first stop has already written its own diagnostic.
  EXPECT_EQ(writes_on(2).back(),
            "catforge: FATAL (3): read_line on unit 3 failed: unit not connected for this "
            "operation\r\n");
}

}  // namespace
}  // namespace catforge
