// Text output gathered into blocks, and what a signal ending the run lets out.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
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

void put_record(int unit, std::string_view text) {
  recio_detail::output_record(unit).assign(text);
  recio_detail::emit_record(unit);
}

TEST_F(RecioTest, GatheredOutputGoesOutInBlocksInItsOrderAgainstStandardError) {
  capture();
  recio_detail::gather_program_output(true);
  put_record(unit_stdout, "one");
  put_record(unit_stdout, "two");
  EXPECT_TRUE(nothing_written());
  recio_detail::write_diagnostic("a note");  // what was printed comes out first
  put_record(unit_stdout, "three");
  // A block holds whole records only: after "three" (7 bytes with its line
  // end), 655 records of 100 bytes fit in 65 536.
  const std::string hundred(98, 'x');
  for (int i = 0; i < 700; ++i) put_record(unit_stdout, hundred);
  EXPECT_EQ(stop_status([] { STOPRUN("", 0); }), 0);

  const std::vector<testing::captured_write> writes = take_writes();
  ASSERT_EQ(writes.size(), 4U);
  EXPECT_EQ(writes[0].fd, STDOUT_FILENO);
  EXPECT_EQ(writes[0].bytes, "one\r\ntwo\r\n");
  EXPECT_EQ(writes[1].fd, STDERR_FILENO);
  EXPECT_EQ(writes[1].bytes, "catforge: a note\r\n");
  EXPECT_EQ(writes[2].fd, STDOUT_FILENO);
  EXPECT_EQ(writes[2].bytes.size(), 7U + 655 * 100);  // "three" and 655 records: 65 507 bytes
  EXPECT_EQ(writes[3].bytes.size(), 45U * 100);       // the other 45, at the stop
}

TEST_F(RecioTest, OnATerminalEveryLineGoesOutAsItIsMade) {
  capture();
  recio_detail::gather_program_output(false);
  put_record(unit_stdout, "one");
  put_record(unit_stdout, "two");
  EXPECT_EQ(writes_on(STDOUT_FILENO), (std::vector<std::string>{"one\r\n", "two\r\n"}));
}

}  // namespace
}  // namespace catforge
