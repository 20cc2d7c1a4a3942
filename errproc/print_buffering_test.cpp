// Tests of printing through the program's own stdout stream
// (set_print_buffering): the order against the host's stdio and the
// library's other writes, whole messages among threads, the flush at every
// stop, a terminal's message at once, and what an abnormal end loses.
// Every case runs in a child whose standard output is a scratch file, a
// file that cannot take its bytes or a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>
#include <catforge/machconst.h>
#include <catforge/stop.h>
#include "errproc/test_fixture.h"
#include "recio/recio.h"

namespace catforge {
namespace {

class ErrprocPrintBufferingTest : public testing::scratch_test {};

// Bytes written to standard output's file so far, as the file has them.
long long bytes_in_stdout_file() {
  struct stat st {};
  return fstat(STDOUT_FILENO, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Type 6 at the user level, as its layout gives it.
std::string warning(int code, const std::string& text) {
  return crlf_lines({"", " *** WARNING  ERROR " + std::to_string(code) + " from USER.  " + text});
}

// A stop handler that ends the process at once: nothing of stdio's own
// flush at exit helps what the stop did not send itself.
[[noreturn]] void quit_at_once(int status) { _exit(status); }

TEST_F(ErrprocPrintBufferingTest, MessagesKeepTheirPlaceAmongTheHostsPrintfAndWaitInItsStream) {
  const stop_result r = run_in_child([] {
    EXPECT_FALSE(set_print_buffering(true));
    std::printf("before\n");
    E1MES(6, 1, "Held.");
    std::printf("after\n");
    // Nothing has reached the file yet: the message waits with the host's lines.
    if (bytes_in_stdout_file() != 0) _exit(90);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, "before\n" + warning(1, "Held.") + "after\n");
}

TEST_F(ErrprocPrintBufferingTest, TheCInterfaceChoosesTheModeAndGivesThePreviousOne) {
  const stop_result r = run_in_child([] {
    EXPECT_EQ(catforge_set_print_buffering(1), 0);
    EXPECT_EQ(catforge_set_print_buffering(1), 1);
    catforge_e1mes(6, 2, "Held.");
    if (bytes_in_stdout_file() != 0) _exit(90);
    // Turned off, the stream is sent: the next message is written at once.
    EXPECT_EQ(catforge_set_print_buffering(0), 1);
    if (bytes_in_stdout_file() != static_cast<long long>(warning(2, "Held.").size())) _exit(91);
    catforge_e1mes(6, 3, "At once.");
    if (bytes_in_stdout_file() != 2 * static_cast<long long>(warning(2, "Held.").size()) + 3)
      _exit(92);
  });
  EXPECT_EQ(r.status, no_stop);
  EXPECT_EQ(r.out, warning(2, "Held.") + warning(3, "At once."));
}

// Eight threads print two-line messages and lines of their own at once;
// every piece is found whole, once, in each thread's order, and nothing else.
TEST_F(ErrprocPrintBufferingTest, ThreadsPrintingAtOnceGiveEveryMessageWhole) {
  constexpr int threads = 8;
  constexpr int each = 300;
  const auto message = [](int t, int i) {
    return crlf_lines({"",
                       " *** WARNING  ERROR " + std::to_string(t * 1000 + i + 1) +
                           " from USER.  Thread " + std::to_string(t) + " message " +
                           std::to_string(i) + ".",
                       " ***            Its second line."});
  };
  const auto host_line = [](int t, int i) {
    return "host " + std::to_string(t) + " " + std::to_string(i) + "\n";
  };
  const stop_result r = run_in_child([&] {
    set_print_buffering(true);
    std::vector<std::thread> running;
    running.reserve(threads);
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([t] {
        for (int i = 0; i < each; ++i) {
          const std::string text = "Thread " + std::to_string(t) + " message " + std::to_string(i) +
                                   ".%/  Its second line.";
          E1MES(6, t * 1000 + i + 1, text);
          std::printf("host %d %d\n", t, i);
        }
      });
    }
    for (std::thread& t : running) t.join();
  });
  ASSERT_EQ(r.status, no_stop);
  std::size_t total = 0;
  for (int t = 0; t < threads; ++t) {
    std::size_t after = 0;
    for (int i = 0; i < each; ++i) {
      for (const std::string& piece : {message(t, i), host_line(t, i)}) {
        const std::size_t at = r.out.find(piece);
        ASSERT_NE(at, std::string::npos) << piece;
        EXPECT_EQ(r.out.find(piece, at + 1), std::string::npos) << piece;
        EXPECT_GE(at, after) << piece;
        after = at + piece.size();
        total += piece.size();
      }
    }
  }
  EXPECT_EQ(r.out.size(), total);
}

// A stop sends the stopping message and those before it, whether the call
// returns (the file is read before the process ends) or the stop ends the
// process through a handler that leaves stdio's buffers alone.
TEST_F(ErrprocPrintBufferingTest, AStopSendsTheMessagesBeforeIt) {
  const std::string fatal = crlf_lines({"", " *** FATAL    ERROR 3 from F.  Fatal."});
  struct {
    const char* what;
    bool returning;
  } const cases[] = {{"return mode", true}, {"exit mode", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool returning = c.returning;
    const stop_result r = run_in_child([returning] {
      set_print_buffering(true);
      if (returning) set_stop_mode(stop_mode::return_to_caller);
      set_stop_handler(quit_at_once);
      E1MES(6, 1, "First.");
      E1MES(6, 2, "Second.");
      E1PSH("F");
      E1MES(4, 3, "Fatal.");
      E1POP("F");
      _exit(returning && stop_status() == 1 ? 40 : 41);
    });
    EXPECT_EQ(r.status, returning ? 40 : 1);
    EXPECT_EQ(r.out, warning(1, "First.") + warning(2, "Second.") + fatal);
    EXPECT_EQ(r.err, "");
  }
}

// Standard error on the same file as standard output (2>&1): a message sent
// to unit 0 and the error stop's line come after the messages held before.
TEST_F(ErrprocPrintBufferingTest, TheLibrarysStandardErrorFollowsTheMessagesInOneFile) {
  const stop_result r = run_in_child([] {
    if (dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO) _exit(91);
    set_print_buffering(true);
    set_stop_handler(quit_at_once);
    E1MES(6, 1, "On standard output.");
    int unit = unit_stderr;
    UMACH(-3, unit);
    E1MES(6, 2, "On standard error.");
    unit = unit_stdout;
    UMACH(-3, unit);
    E1MES(6, 3, "On standard output again.");
    unit = 9;
    UMACH(-3, unit);
    E1MES(6, 4, "To a unit not connected.");
  });
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.out, warning(1, "On standard output.") + warning(2, "On standard error.") +
                       warning(3, "On standard output again.") +
                       "catforge: FATAL (3): write_output on unit 9 failed: unit not connected "
                       "for this operation\r\n");
}

// A flush that fails at a stop loses the messages it held, as a write that
// fails loses its message: in the return mode the call's status says so.
TEST_F(ErrprocPrintBufferingTest, AFlushThatFailsAtAStopIsTheCallsLoss) {
  const stop_result r = run_in_child([] {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, STDOUT_FILENO) != STDOUT_FILENO) _exit(91);
    set_print_buffering(true);
    set_stop_mode(stop_mode::return_to_caller);
    E1MES(6, 1, "Held.");
    E1PSH("F");
    E1MES(4, 3, "Fatal.");
    E1POP("F");
    std::fprintf(stderr, "status %d\n", stop_status());
    _exit(40);
  });
  EXPECT_EQ(r.status, 40);
  EXPECT_EQ(r.err,
            "catforge: FATAL (5): write_output on unit 6 (standard output) failed: No space left "
            "on device\r\nstatus 2\n");
}

// What an abnormal end loses in the mode: the messages the stream holds,
// as it loses the host's own printf output; without the mode, nothing.
TEST_F(ErrprocPrintBufferingTest, AnAbnormalEndLosesWhatTheStreamHoldsInTheModeOnly) {
  struct {
    const char* what;
    void (*end)();
    int signal;  // 0: _exit
  } const cases[] = {
      {"abort", [] { std::abort(); }, SIGABRT},
      {"SIGTERM", [] { std::raise(SIGTERM); }, SIGTERM},
      {"SIGKILL", [] { std::raise(SIGKILL); }, SIGKILL},
      {"_exit", [] { _exit(33); }, 0},
  };
  for (const auto& c : cases) {
    for (const bool buffered : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (buffered ? ", buffered" : ", one write a message"));
      void (*const end)() = c.end;
      const stop_result r = run_in_child([buffered, end] {
        set_print_buffering(buffered);
        std::printf("host\n");
        E1MES(6, 1, "Before the end.");
        end();
      });
      if (c.signal != 0) {
        EXPECT_EQ(r.status, testing::ended_by_signal);
        EXPECT_EQ(r.signal, c.signal);
      } else {
        EXPECT_EQ(r.status, 33);
      }
      EXPECT_EQ(r.out, buffered ? "" : "host\n" + warning(1, "Before the end."));
    }
  }
}

// A pseudo-terminal as standard output gets each message before its call
// returns, with the mode on: the child waits, its message unread, until the
// parent has read it.
TEST_F(ErrprocPrintBufferingTest, ATerminalGetsEachMessageAtOnce) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  std::array<int, 2> go{};
  ASSERT_EQ(pipe(go.data()), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) _exit(91);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written
    if (tcsetattr(slave, TCSANOW, &raw) != 0 || dup2(slave, STDOUT_FILENO) != STDOUT_FILENO)
      _exit(92);
    set_print_buffering(true);
    E1MES(6, 1, "At once.");
    char done = 0;
    _exit(read(go[0], &done, 1) == 1 ? 0 : 93);
  }
  close(go[0]);
  const std::string expected = warning(1, "At once.");
  std::string got;
  while (got.size() < expected.size()) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1) break;
    std::array<char, 256> piece{};
    const long n = read(master, piece.data(), piece.size());
    if (n <= 0) break;
    got.append(piece.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(go[1]);
  close(master);
}

}  // namespace
}  // namespace catforge
