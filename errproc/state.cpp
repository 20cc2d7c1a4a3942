// The error-processor record, its set-up and the routine-name stack.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string_view>

#include <catforge/errproc.h>
#include "errproc/internal.h"
#include "errproc/state.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

// Keeps, for each thread, a stack of routine names with an error type and code per level. E1PSH
// opens a level; E1POP closes it, hands its error up to the caller's level and decides whether to
// print or stop. A stop goes through stop_processor, which puts the stack back to the user level
// and then either ends in STOPRUN or returns. Threads share only the stop mode, so the record
// itself needs no lock.
constinit thread_local processor_state error_state{};

void reset_error_state() { error_state = processor_state{}; }

namespace {

// Defaults by error type 1..7 (slot 0 unused).
constexpr std::array<std::int32_t, 8> default_print{0, 0, 0, 1, 1, 1, 1, 1};
// Indexed by error type: by default types 4, 5 and 7 stop, while type 6 prints without stopping.
constexpr std::array<std::int32_t, 8> default_stop{0, 0, 0, 0, 1, 1, 0, 1};
constexpr std::array<std::int32_t, 8> default_traceback{0, 1, 1, 1, 1, 1, 1, 1};

constexpr std::string_view push_full_text =
    "Error condition in E1PSH.  Push would cause stack level to exceed %(I1). ";
constexpr std::string_view pop_empty_text =
    "Error condition in E1POP.  Cannot pop from %(L1) because stack is empty.";
constexpr std::string_view pop_mismatch_text =
    "Error condition in E1POP.  %(L1) does not match the name %(L2) in the stack.";

// Cuts a longer name to name_width and fills a shorter one with blanks, so nothing of the slot's
// former name remains.
void store_name(std::array<char, name_width>& slot, std::string_view name) {
  slot.fill(' ');
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), name_width), slot.begin());
}

// The shorter text is blank-padded to the longer; exact, case-sensitive.
bool same_name(std::string_view given, std::string_view stored) {
  const std::size_t n = std::max(given.size(), stored.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char a = i < given.size() ? given[i] : ' ';
    const char b = i < stored.size() ? stored[i] : ' ';
    if (a != b) return false;
  }
  return true;
}

constexpr std::int32_t terminal = type_number(error_type::terminal);
constexpr std::int32_t warning_immediate = type_number(error_type::warning_immediate);
constexpr std::int32_t fatal_immediate = type_number(error_type::fatal_immediate);

// Process-wide, like the stop handler it stands beside.
std::atomic<int> current_stop_mode{static_cast<int>(stop_mode::exit)};

// The processor as a caught stop leaves it: the user level only, nothing pending.
void back_to_user_level() {
  // Level 1 keeps its error type and code, and the last message, stop status and unwound levels
  // also stay, so the host can still ask for them afterwards. A param_used of 1 means an empty
  // area.
  auto& s = error_state;
  if (!s.set_up) return;
  for (std::size_t l = 2; l < s.level_error_type.size(); ++l) {
    s.level_error_type[l] = -1;
    s.level_error_code[l] = -1;
  }
  s.stack_level = 1;
  s.pending_type6 = 0;
  s.pending_type7 = 0;
  s.message_length = 0;
  s.param_used = 1;
}

// The range test comes first because a level's type can be -1, which must not become an index.
bool type_flag(const std::array<std::int32_t, 8>& flags, std::int32_t type) {
  return type >= 1 && type <= 7 && flags[static_cast<std::size_t>(type)] == 1;
}

// At the user level after a returned stop: a pop the stop left to come is
// accepted and does nothing. The routine whose push was refused pops first,
// if it pops at all; then the callers, innermost first.
bool accept_unwound_pop(std::string_view name) {
  auto& s = error_state;
  if (s.refused_pop_awaited) {
    s.refused_pop_awaited = false;
    if (same_name(name, routine_name_at(s.unwound_levels + 2))) return true;
  }
  if (s.unwound_levels > 0 && same_name(name, routine_name_at(s.unwound_levels + 1))) {
    --s.unwound_levels;
    return true;
  }
  return false;
}

// Steps the stack down from `level` as a pop that prints and stops nothing does.
void lower_stack(std::int32_t level) {
  auto& s = error_state;
  if (level < s.stack_limit) {
    s.level_error_type[static_cast<std::size_t>(level) + 1] = -1;
    s.level_error_code[static_cast<std::size_t>(level) + 1] = -1;
  }
  s.stack_level = level - 1;
}

// The message of the level being popped goes out. A message handler that
// throws has taken it: the pop is completed before the exception goes on.
void emit_at_pop(std::int32_t level) {
  try {
    E1EMIT();
  } catch (...) {
    if (error_state.stack_level == level) lower_stack(level);
    throw;
  }
}

}  // namespace

void stop_processor(int unwound_top) {
  auto& s = error_state;
  if (current_stop_mode.load(std::memory_order_relaxed) ==
      static_cast<int>(stop_mode::return_to_caller)) {
    // The messages before the stop are out when the caller sees it.
    if (const int error = recio_detail::send_stdio_messages(); error != 0)
      message_lost(unit_stdout, io_system, error);
    if (s.set_up) {
      // A message lost before it (status 2) outranks the stop, as it would
      // have ended the run first in the exit mode.
      s.stop_status = std::max(s.stop_status, exit_error_stop);
      s.unwound_levels = std::clamp(unwound_top - 1, 0, stack_slots - 1);
      s.refused_pop_awaited = false;
    }
    back_to_user_level();
    return;
  }
  if (s.stack_level >= 1 && s.stack_level <= stack_slots) {
    std::string_view name = routine_name_at(s.stack_level);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    recio_detail::set_stop_origin(name);
  }
  back_to_user_level();
  STOPRUN({}, exit_error_stop);
}

bool stops_return() {
  return current_stop_mode.load(std::memory_order_relaxed) ==
         static_cast<int>(stop_mode::return_to_caller);
}

void message_lost(int unit, io_status failure, int system_error) {
  recio_detail::write_unit_failure(io_op::write_output, unit, failure, system_error);
  error_state.stop_status = exit_io_failure;
}

routine_scope::routine_scope(std::string_view name)
    : size_(std::min(name.size(), kept)), exceptions_(std::uncaught_exceptions()) {
  std::copy_n(name.begin(), size_, name_.begin());
  E1PSH(name);
  // Taken after the push, so that the destructor can tell whether this level is still on the
  // stack.
  level_ = error_state.stack_level;
}

// May throw, because the pop can itself cause a stop.
routine_scope::~routine_scope() noexcept(false) {
  // A caught stop has taken this level off the stack already.
  if (error_state.stack_level < level_) return;
  const std::string_view name(name_.data(), size_);
  // Compared with the count at construction rather than with zero, so a scope opened while another
  // exception is already unwinding still pops normally.
  if (std::uncaught_exceptions() > exceptions_) {
    // Throwing now would end the program: the exception on its way wins.
    try {
      E1POP(name);
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
    return;
  }
  E1POP(name);
}

// The view is the full blank-padded slot in the thread's record, so a later push to that level
// changes what it shows.
std::string_view routine_name_at(int level) {
  const auto& slot = error_state.routine_name[static_cast<std::size_t>(level)];
  return {slot.data(), slot.size()};
}

void E1SETUP() {
  auto& s = error_state;
  if (s.set_up) return;
  s.stack_level = 1;
  // One below stack_slots, so every level up to the limit has a slot in the arrays.
  s.stack_limit = 50;
  for (auto& slot : s.routine_name) slot.fill(' ');
  store_name(s.routine_name[1], "USER");
  s.level_error_type.fill(-1);
  s.level_error_code.fill(-1);
  s.level_error_type[1] = 0;
  s.level_error_code[1] = 0;
  s.level_is_user.fill(false);
  s.level_is_user[1] = true;
  s.type_print = default_print;
  s.type_stop = default_stop;
  s.type_traceback = default_traceback;
  s.pending_type6 = 0;
  s.pending_type7 = 0;
  s.message_length = 0;
  s.param_buffer.fill('\0');
  s.param_used = 1;
  s.set_up = true;
}

void E1PSH(std::string_view name) {
  E1SETUP();
  forget_left_handler();
  auto& s = error_state;
  if (s.stack_level >= s.stack_limit) {
    const std::int32_t refused_at = s.stack_level + 1;
    E1PRMI(1, s.stack_limit);
    E1MES(terminal, 1, push_full_text);
    stop_processor(s.stack_level);
    // The stop returned: the refused routine's pop may come before its callers'.
    if (refused_at <= stack_slots) {
      store_name(s.routine_name[static_cast<std::size_t>(refused_at)], name);
      s.refused_pop_awaited = true;
    }
    return;
  }
  // A new call from the user level: the pops a returned stop left are no longer awaited.
  if (s.stack_level == 1) {
    s.unwound_levels = 0;
    s.refused_pop_awaited = false;
  }
  ++s.stack_level;
  const auto level = static_cast<std::size_t>(s.stack_level);
  store_name(s.routine_name[level], name);
  s.level_error_type[level] = 0;
  s.level_error_code[level] = 0;
}

void E1POP(std::string_view name) {
  forget_left_handler();
  auto& s = error_state;
  const std::int32_t level = s.stack_level;
  if (level <= 1) {
    if (level == 1 && accept_unwound_pop(name)) return;
    E1PSH("E1POP");
    const std::int32_t reporting = s.stack_level;
    E1PRML(1, name);
    try {
      E1MES(terminal, 1, pop_empty_text);
    } catch (...) {
      // A handler that throws takes the report; its level goes with it.
      if (s.stack_level == reporting) lower_stack(reporting);
      throw;
    }
    stop_processor(1);
    return;
  }
  const auto l = static_cast<std::size_t>(level);
  if (!same_name(name, routine_name_at(level))) {
    E1PRML(1, name);
    E1PRML(2, routine_name_at(level));
    E1MES(terminal, 2, pop_mismatch_text);
    stop_processor(level - 1);
    return;
  }

  const std::int32_t t = s.level_error_type[l];
  if (t != 0) {
    const bool caller_is_user = s.level_is_user[l - 1];
    if (t >= 2 && t <= 7) {
      s.level_error_type[l - 1] = t;
      s.level_error_code[l - 1] = s.level_error_code[l];
    }
    bool stop = false;
    if (t <= 4) {
      if (type_flag(s.type_print, t) && caller_is_user) emit_at_pop(level);
      stop = type_flag(s.type_stop, t) && caller_is_user;
    } else {
      if (type_flag(s.type_print, t)) emit_at_pop(level);
      stop = (t == terminal && type_flag(s.type_stop, t)) ||
             ((t == warning_immediate || t == fatal_immediate) && caller_is_user && E1PEND() != 0);
    }
    if (stop) {
      stop_processor(level - 1);
      return;
    }
  }
  lower_stack(level);
}

// Asking also clears the pending counts, so a second call gives 0. When both types are pending,
// the stop flag of type 7 decides: with the defaults the result is 1, against 0 for type 6 alone.
int E1PEND() {
  auto& s = error_state;
  int result = 0;
  if (s.pending_type6 > 0) {
    result = s.type_stop[6];
    s.pending_type6 = 0;
  }
  if (s.pending_type7 > 0) {
    result = s.type_stop[7];
    s.pending_type7 = 0;
  }
  return result;
}

namespace {

void set_type_flag(std::array<std::int32_t, 8> processor_state::*flags, std::int32_t type,
                   bool on) {
  // Set up first, or a later first E1SETUP would overwrite the chosen flag with the defaults.
  E1SETUP();
  if (type >= 1 && type <= 7) (error_state.*flags)[static_cast<std::size_t>(type)] = on ? 1 : 0;
}

}  // namespace

void set_type_print(std::int32_t type, bool print) {
  set_type_flag(&processor_state::type_print, type, print);
}

void set_type_stop(std::int32_t type, bool stop) {
  set_type_flag(&processor_state::type_stop, type, stop);
}

void set_type_traceback(std::int32_t type, bool traceback) {
  set_type_flag(&processor_state::type_traceback, type, traceback);
}

issued_message last_error() {
  const auto& s = error_state;
  issued_message m;
  // With no message issued, the result is a default issued_message.
  if (s.last_type == 0) return m;
  m.type = s.last_type;
  m.code = s.last_code;
  m.routine_area = s.last_routine;
  return m;
}

// Gives back the former mode so that a caller can restore it; the change applies to all threads.
stop_mode set_stop_mode(stop_mode mode) noexcept {
  return static_cast<stop_mode>(current_stop_mode.exchange(static_cast<int>(mode)));
}

int stop_status() noexcept { return error_state.stop_status; }

// Leaves unwound_levels alone, so pops still to come after a returned stop are matched as before.
void clear_stop() noexcept { error_state.stop_status = 0; }

}  // namespace catforge
