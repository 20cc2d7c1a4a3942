// Text output gathered into blocks, and what a signal ending the run lets out.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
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

// Fills the pipe whose writing end is `fd`; returns the bytes it took.
std::size_t fill_pipe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::array<char, 4096> block = [] {
    std::array<char, 4096> b{};
    b.fill('f');
    return b;
  }();
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = write(fd, block.data(), block.size());
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  fcntl(fd, F_SETFL, flags);
  return filled;
}

// Everything the pipe holds now, read without waiting.
std::string drain_pipe(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string all;
  std::array<char, 4096> buffer{};
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
    all.append(buffer.data(), static_cast<std::size_t>(n));
  return all;
}

// Status codes of the children below.
constexpr int child_passed = 0;
constexpr int child_failed = 8;
constexpr int child_hung = 6;

std::atomic<bool> drain_started{false};
std::atomic<int> handled_before_drain{0};

extern "C" void note_signal(int /*signal*/) {
  if (!drain_started.load()) handled_before_drain.store(1);
}

// A block of the program's output larger than the room a full pipe leaves:
// the write blocks after part of it. A signal comes meanwhile; its handler
// runs at once and returns, and the write goes on from the bytes written,
// so that the reader gets every byte once, in order.
TEST_F(RecioTest, ASendBlockedOnAFullPipeLetsASignalInAndGoesOnAfterIt) {
  const stop_result r = run_in_child([] {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0 || dup2(ends[1], STDOUT_FILENO) != STDOUT_FILENO) _exit(9);
    const std::size_t filled = fill_pipe(STDOUT_FILENO);
    std::array<char, 4096> room{};
    if (read(ends[0], room.data(), room.size()) != 4096) _exit(9);
    struct sigaction action {};
    action.sa_handler = note_signal;  // no SA_RESTART: the write is cut short
    sigaction(SIGALRM, &action, nullptr);
    // The reader takes nothing for 3 s, then everything; it never gets the signal.
    std::string got;
    std::thread reader([&] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      for (int tenth = 0; tenth < 30; ++tenth) usleep(100'000);
      drain_started.store(true);
      for (int tenth = 0; tenth < 100 && got.size() < filled - 4096 + 10'000; ++tenth) {
        got += drain_pipe(ends[0]);
        usleep(100'000);
      }
    });
    std::thread([] {  // a send that never comes back ends the child
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      sleep(30);
      _exit(child_hung);
    })
        .detach();
    recio_detail::gather_program_output(true);
    std::string expected(filled - 4096, 'f');
    const std::string record(98, 'x');
    for (int i = 0; i < 100; ++i) {
      put_record(unit_stdout, record);
      expected += record + "\r\n";
    }
    alarm(1);
    recio_detail::send_output();
    reader.join();
    _exit(handled_before_drain.load() == 1 && got == expected ? child_passed : child_failed);
  });
  EXPECT_EQ(r.status, child_passed);
}

// The last send of a signal ending the run waits a while for a reader that
// takes nothing, then drops what it holds; with room, it sends all of it.
TEST_F(RecioTest, ASignalsSendGivesUpOnAPipeThatStaysFull) {
  const stop_result r = run_in_child([] {
    alarm(30);  // a send that never comes back ends the child by the signal
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0 || dup2(ends[1], STDOUT_FILENO) != STDOUT_FILENO) _exit(9);
    const std::size_t filled = fill_pipe(STDOUT_FILENO);
    recio_detail::gather_program_output(true);
    put_record(unit_stdout, "dropped");
    recio_detail::send_output_on_signal();
    const bool full_dropped = drain_pipe(ends[0]) == std::string(filled, 'f');
    recio_detail::send_output();  // nothing is held for later
    put_record(unit_stdout, "one");
    put_record(unit_stdout, std::string(5000, 'y'));  // more than one piece
    recio_detail::send_output_on_signal();
    const bool with_room_sent = drain_pipe(ends[0]) == "one\r\n" + std::string(5000, 'y') + "\r\n";
    _exit(full_dropped && with_room_sent ? child_passed : child_failed);
  });
  EXPECT_EQ(r.status, child_passed);
}

}  // namespace
}  // namespace catforge
