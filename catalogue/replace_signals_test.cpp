#include "catalogue/replace_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <string>

#include "tests/support/fixture.h"

namespace catforge {
namespace {

namespace rd = replace_detail;

class ReplaceSignals : public testing::scratch_test {
 protected:
  // Runs `body` in a child process with the copy ".copy" of the scratch
  // directory armed for removal; how the child ended (waitpid's status).
  static int in_child(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
      const std::string name = ".copy";
      std::copy_n(name.c_str(), name.size() + 1, rd::signal_temp_name.begin());
      rd::signal_dir_fd = dir;
      rd::signal_armed = 1;
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  static bool copy_exists() {
    struct stat st {};
    return ::stat(".copy", &st) == 0;
  }
};

TEST_F(ReplaceSignals, AnEndingSignalRemovesTheArmedCopyThenEndsTheProcessByIt) {
  for (const int s : {SIGTERM, SIGINT, SIGUSR1, SIGRTMIN + 1}) {
    SCOPED_TRACE(::strsignal(s));
    write_file(".copy", "partial");
    const int status = in_child([s] {
      ::signal(s, SIG_DFL);
      rd::install_handlers();
      ::raise(s);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), s);
    EXPECT_FALSE(copy_exists());
  }
}

TEST_F(ReplaceSignals, ASignalTheProcessIgnoresStaysIgnoredAndTheCopyStays) {
  write_file(".copy", "partial");
  const int status = in_child([] {
    ::signal(SIGUSR2, SIG_IGN);
    rd::install_handlers();
    ::raise(SIGUSR2);
    rd::restore_handlers();
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(copy_exists());
}

TEST_F(ReplaceSignals, RestoringGivesBackTheActionsBefore) {
  const int status = in_child([] {
    ::signal(SIGTERM, SIG_DFL);
    rd::install_handlers();
    struct sigaction during {};
    ::sigaction(SIGTERM, nullptr, &during);
    rd::restore_handlers();
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    const bool installed = (during.sa_flags & SA_SIGINFO) != 0;
    const bool back = (after.sa_flags & SA_SIGINFO) == 0 && after.sa_handler == SIG_DFL;
    ::_exit(installed && back ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A signal sent during the commit waits; taken, it never ends the process,
// and the mask is as it was afterwards.
TEST_F(ReplaceSignals, AHeldSignalWaitsAndOnceTakenNeverArrives) {
  const int status = in_child([] {
    ::signal(SIGUSR1, SIG_DFL);
    rd::signal_armed = 0;
    rd::signal_hold hold;
    rd::hold_signals(hold);
    const bool nothing_yet = !rd::take_held_signals(hold);
    ::raise(SIGUSR1);  // the default action would end the process
    const bool taken = rd::take_held_signals(hold);
    rd::release_held_signals(hold);
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    const bool unblocked = sigismember(&mask, SIGUSR1) == 0;
    // Not holding any more: nothing to take.
    const bool not_holding = !rd::take_held_signals(hold);
    ::_exit(nothing_yet && taken && unblocked && not_holding ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A signal the host handles itself, sent during the commit, is not the
// run's to take: it waits for the host's handler and the run goes on.
std::atomic<int> host_alarms{0};
extern "C" void count_host_alarm(int /*signal*/) { host_alarms.fetch_add(1); }

TEST_F(ReplaceSignals, AHeldSignalTheHostHandlesIsLeftToTheHost) {
  const int status = in_child([] {
    ::signal(SIGALRM, count_host_alarm);
    ::signal(SIGUSR2, SIG_DFL);
    rd::install_handlers();
    rd::signal_armed = 0;
    rd::signal_hold hold;
    rd::hold_signals(hold);
    ::raise(SIGALRM);
    const bool left = !rd::take_held_signals(hold);
    const bool not_yet = host_alarms.load() == 0;
    rd::release_held_signals(hold);  // the host's handler runs here
    const bool host_got_it = host_alarms.load() == 1;
    rd::restore_handlers();
    ::_exit(left && not_yet && host_got_it ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace catforge
