// The ending signals while a file is replaced: the handler removes the copy
// and lets the signal end the run as it would have; during a commit they wait.
#include "catalogue/replace_signals.h"

#include <pthread.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>

#include <unistd.h>

#include "recio/file_ops.h"
#include "recio/internal.h"

namespace catforge::replace_detail {

// Namespace-level because the signal handler reads them: a handler is
// handed no argument of ours, so what it removes must lie where it can reach.
volatile std::sig_atomic_t signal_armed = 0;
int signal_dir_fd = -1;
std::array<char, 256> signal_temp_name{};

namespace {

// Every signal whose default action ends the process, bar those that cannot
// be caught: the copy goes, then the signal ends the run as it would have.
// SIGPIPE among them: a reader of the listing that goes away ends the run as
// ever, and the copy goes with it. The real-time signals are added at run time.
constexpr std::array<int, 22> ending_signals{
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Indexed by signal number; written before the handler is installed.
// previous_actions is namespace-level because the handler reads it, to end
// the run with the action it replaced. handled and handlers_installed say
// which of the process's own actions install_handlers changed, so that
// restore_handlers puts back those and no others: they describe
// previous_actions, of which a process has one, and so live beside it.
std::array<struct sigaction, NSIG> previous_actions{};
std::array<bool, NSIG> handled{};
bool handlers_installed = false;

// A fault of the program's own making (not one sent by kill or raise) comes
// back when the faulting instruction runs again, with what the earlier
// handler needs to know about it.
bool is_own_fault(int signal, const siginfo_t* info) {
  return (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) &&
         info != nullptr && info->si_code > 0;
}

extern "C" void remove_copy_and_end(int signal, siginfo_t* info, void* /*context*/) {
  // A host's own handler, taken next, may return to code that reads errno.
  const int saved_errno = errno;
  // What the run printed before the signal comes out as it would have.
  recio_detail::send_output_on_signal();
  if (signal_armed != 0) active_file_ops().unlinkat(signal_dir_fd, signal_temp_name.data(), 0);
  ::sigaction(signal, &previous_actions[static_cast<std::size_t>(signal)], nullptr);
  if (!is_own_fault(signal, info))
    ::raise(signal);  // delivered with the earlier action once the handler returns
  errno = saved_errno;
}

// The ending signals, the real-time ones included.
sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : ending_signals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

}  // namespace

void install_handlers() {
  const sigset_t set = ending_set();
  struct sigaction action {};
  action.sa_sigaction = remove_copy_and_end;
  action.sa_flags = SA_SIGINFO;
  action.sa_mask = set;
  for (int s = 1; s < NSIG; ++s) {
    const auto i = static_cast<std::size_t>(s);
    handled[i] = false;
    if (sigismember(&set, s) != 1 || ::sigaction(s, nullptr, &previous_actions[i]) != 0) continue;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    const struct sigaction& previous = previous_actions[i];
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
    // Beyond the four that a run has always handled, a signal the host
    // program handles itself (a timer's SIGALRM, say) may not end it: the
    // host's handler keeps it, and the copy with it.
    const bool by_default = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
    const bool always = s == SIGINT || s == SIGTERM || s == SIGHUP || s == SIGPIPE;
    if (!by_default && !always) continue;
    handled[i] = ::sigaction(s, &action, nullptr) == 0;
  }
  handlers_installed = true;
}

void restore_handlers() {
  if (!handlers_installed) return;
  for (int s = 1; s < NSIG; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (handled[i]) ::sigaction(s, &previous_actions[i], nullptr);
    handled[i] = false;
  }
  handlers_installed = false;
}

// From the start of the commit to its end a signal waits: the run ends with
// the new file in place and its own status, never between the two.
void hold_signals(signal_hold& hold) {
  const sigset_t set = ending_set();
  hold.holding = ::pthread_sigmask(SIG_BLOCK, &set, &hold.mask_before) == 0;
}

bool take_held_signals(const signal_hold& hold) {
  if (!hold.holding) return false;
  // Only a signal that would end the run is taken: one the host program
  // handles itself (a timer's SIGALRM) stays pending for its handler, which
  // gets it once the mask is released, and the run goes on.
  sigset_t set = ending_set();
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction current {};
    if (sigismember(&set, s) != 1 || ::sigaction(s, nullptr, &current) != 0) continue;
    const bool ours = (current.sa_flags & SA_SIGINFO) != 0
                          ? current.sa_sigaction == remove_copy_and_end
                          : current.sa_handler == SIG_DFL;
    if (!ours) sigdelset(&set, s);
  }
  sigset_t pending;
  sigemptyset(&pending);
  bool any = false;
  if (::sigpending(&pending) == 0)
    for (int s = 1; s < NSIG; ++s)
      any = any || (sigismember(&set, s) == 1 && sigismember(&pending, s) == 1);
  // Taken here, so that letting them through later does not end the run after all.
  const timespec now{0, 0};
  if (any)
    while (::sigtimedwait(&set, nullptr, &now) > 0) {
    }
  return any;
}

void release_held_signals(signal_hold& hold) {
  if (!hold.holding) return;
  hold.holding = false;
  ::pthread_sigmask(SIG_SETMASK, &hold.mask_before, nullptr);
}

}  // namespace catforge::replace_detail
