// The ending signals while a file is replaced: every signal whose default
// action ends the process (bar those that cannot be caught) first removes
// the copy, if one stands armed, then ends the process as it would have;
// from the start of a commit to its end they wait. Never installed;
// replace.cpp and the unit tests use it.
#pragma once

#include <array>
#include <csignal>

namespace catforge::replace_detail {

// What the signal handler needs, set before the copy exists: while
// `signal_armed`, it removes `signal_temp_name` from the directory open as
// `signal_dir_fd`.
extern volatile std::sig_atomic_t signal_armed;
extern int signal_dir_fd;
extern std::array<char, 256> signal_temp_name;

/// Installs the handler for the ending signals, the real-time ones included,
/// but for one the process ignores, and (SIGINT, SIGTERM, SIGHUP and SIGPIPE
/// aside) one it handles itself.
void install_handlers();
/// The actions before install_handlers.
void restore_handlers();

/// Whether the ending signals are held for a commit, and the thread's mask
/// before it, which release_held_signals gives back; kept by the replacement.
struct signal_hold {
  bool holding = false;
  sigset_t mask_before{};
};

/// From the start of the commit to its end a signal waits: the run ends with
/// the new file in place and its own status, never between the two.
void hold_signals(signal_hold& hold);
/// Whether an ending signal came while they were held; it is taken, so that
/// letting them through does not end the run after all.
bool take_held_signals(const signal_hold& hold);
/// The signal mask as before hold_signals.
void release_held_signals(signal_hold& hold);

}  // namespace catforge::replace_detail
