// What happens when the library ends the run: after a FATAL or TERMINAL
// message, a failed push or pop, a bad argument of IMACH or UMACH, or an
// input/output failure. By default the process ends with the status; a C++
// host can choose to catch the stop instead:
//
//   catforge::set_stop_handler(catforge::throw_on_stop);
//   try {
//     solve();
//   } catch (const catforge::stopped& stop) {
//     std::cerr << stop.what() << '\n';  // "catforge: stop with status 1 from LINSOL"
//   }
#pragma once

#include <array>
#include <exception>
#include <string_view>

namespace catforge {

/// Called at every stop with the exit status, after every unit is closed (the
/// standard streams connect again at their next use); a handler that returns
/// ends the process with the status.
using stop_handler = void (*)(int status);

/// Installs `handler` for the whole process (nullptr: the default) and returns the previous one.
stop_handler set_stop_handler(stop_handler handler) noexcept;

/// The default handler: ends the process with `status`.
[[noreturn]] void exit_on_stop(int status);

/// A ready handler: throws catforge::stopped, so the caller can catch the stop and go on.
[[noreturn]] void throw_on_stop(int status);

/// What throw_on_stop throws: the exit status the run would have ended with,
/// and the routine the stop came from.
class stopped : public std::exception {
 public:
  /// A stop with `status` coming from `routine`.
  stopped(int status, std::string_view routine) noexcept;
  /// The exit status the stop would have ended the process with.
  [[nodiscard]] int status() const noexcept { return status_; }
  /// "catforge: stop with status <status> from <routine>".
  [[nodiscard]] const char* what() const noexcept override { return text_.data(); }

 private:
  int status_;
  std::array<char, 96> text_{};
};

}  // namespace catforge
