// The two ways of ending a run (STOPRUN and the error stop IOSTOP), their
// diagnostics and notes, and the handler a stop ends in.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/unit_table.h"

namespace catforge {

using namespace recio_detail;

namespace {

std::atomic<stop_handler> current_handler{exit_on_stop};

// The routine the calling thread's next stop comes from, and that of the
// stop being handled, for catforge::stopped.
constexpr std::size_t origin_capacity = 32;
struct origin_name {
  std::array<char, origin_capacity> text{};
  std::size_t size = 0;
};
thread_local origin_name next_origin;
thread_local origin_name handled_origin;

// What the layer above does at the end of the run (set_end_of_run_hooks).
end_of_run_hooks end_hooks;

// Where stop texts go: unit 0, or fd 2 should unit 0 have been opened on a
// file that cannot take text.
int stop_fd() {
  const connection* c = connected(unit_stderr);
  const bool usable = c->kind == conn_kind::text && !c->read_only && c->fd >= 0;
  return usable ? c->fd : STDERR_FILENO;
}

// What is still gathered goes out before the run ends: the records only when
// the run keeps its file, the text always. A failure turns the end into the
// error stop, with its one line.
int send_before_end(int status) {
  if (status == 0 || status == 1) {
    for (std::size_t unit = 0; unit < connections.size(); ++unit) {
      connection& c = connections[unit];
      if (c.kind != conn_kind::records || c.batch_records == 0) continue;
      if (const outcome r = send_batch(c); r.status != io_ok) {
        recio_detail::write_stop_diagnostic(io_op::write_record, static_cast<int>(unit), c.name,
                                            r.status, r.error);
        status = exit_io_failure;
      }
    }
  }
  keep_stdio_failure(send_stdio_messages());
  send_gathered_first();
  if (gather.failed_error != 0) {
    const int error = std::exchange(gather.failed_error, 0);
    const connection* c = slot(gather.unit);
    recio_detail::write_stop_diagnostic(io_op::write_output, gather.unit,
                                        c != nullptr ? std::string_view(c->name) : "", io_system,
                                        error);
    status = exit_io_failure;
  }
  return status;
}

[[noreturn]] void end_run(int status) {
  bool signalled = false;
  end_of_run_hooks hooks;
  {
    const unit_guard guard;
    hooks = end_hooks;
    status = send_before_end(status);
    if (hooks.settle != nullptr) status = hooks.settle(hooks.context, status);
    close_all();
    signalled = hooks.take_held_signals != nullptr && hooks.take_held_signals(hooks.context);
  }
  // A signal that came during the commit asked for the end: the run ends
  // here, with the new file in place and its own status. So does a run
  // whose handler would only exit, the signals still held, so that none can
  // end it by the signal once the new file is in place.
  const stop_handler handler = current_handler.load();
  if (signalled || handler == exit_on_stop) std::exit(status);
  if (hooks.release_held_signals != nullptr) hooks.release_held_signals(hooks.context);
  handled_origin = std::exchange(next_origin, origin_name{});
  handler(status);
  std::exit(status);  // the handler returned
}

// A fixed line for the error stop: nothing is allocated on the way out.
template <std::size_t capacity = 512>
struct stop_line {
  static constexpr std::string_view line_end = "\r\n";
  std::array<char, capacity> text{};
  std::size_t size = 0;

  void add(std::string_view s) {
    const std::size_t n = std::min(s.size(), text.size() - line_end.size() - size);
    std::copy_n(s.begin(), n, text.begin() + static_cast<std::ptrdiff_t>(size));
    size += n;
  }
  void add(long long v) {
    std::array<char, 24> digits{};
    const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), v);
    add(std::string_view(digits.data(), static_cast<std::size_t>(r.ptr - digits.data())));
  }
  // A name with a control character in it is quoted, with C escapes, so
  // that the line stays one line.
  void add_name(std::string_view name) {
    recio_detail::put_shown(name, [this](std::string_view piece) { add(piece); });
  }
  [[nodiscard]] std::string_view view() const { return {text.data(), size}; }
  std::string_view with_line_end() {
    std::copy(line_end.begin(), line_end.end(), text.begin() + static_cast<std::ptrdiff_t>(size));
    return {text.data(), size + line_end.size()};
  }
};

constexpr std::array<std::string_view, 9> op_names{"open",        "close",        "read_line",
                                                   "read_record", "write_record", "write_output",
                                                   "copy",        "flush",        "rename"};

std::string_view failure_reason(io_op op, io_status failure) {
  switch (failure) {
    case io_end:
      return "end of input";
    case io_bad_record:
      if (op == io_op::open) return "unit number or record length out of range";
      if (op == io_op::write_output) return "output longer than the text field";
      return "record number below 1 or area longer than the record";
    case io_beyond_end:
      return "record lies beyond the end of the file";
    case io_not_connected:
      if (op == io_op::open) return "not a regular file";
      return "unit not connected for this operation";
    case io_read_only:
      return "file is open for reading only";
    case io_bad_value:
      return "value cannot be read";
    case io_missing_quote:
      return "closing quote missing";
    default:
      return "operating system failure";
  }
}

// Writes `line`, its line end included, in one write where stop texts go,
// after the output gathered so far; a failure cannot be reported any more.
void write_stop_text(std::string_view line) {
  const recio_detail::unit_guard guard;
  send_gathered_first();
  write_all(stop_fd(), line.data(), line.size());
}

}  // namespace

namespace recio_detail {

std::string shown_name(std::string_view name) {
  std::string shown;
  put_shown(name, [&shown](std::string_view piece) { shown += piece; });
  return shown;
}

std::string quoted_name(std::string_view name) {
  std::string shown = shown_name(name);
  return shown == name ? "'" + shown + "'" : shown;
}

namespace {

std::atomic<stop_wording> current_wording{stop_wording::record_layer};

// What the command wording says could not be done; an open's reason stands alone.
std::string_view action_of(io_op op) {
  switch (op) {
    case io_op::open:
      return {};
    case io_op::close:
      return "cannot be closed";
    case io_op::read_line:
    case io_op::read_record:
      return "cannot be read";
    case io_op::write_record:
    case io_op::write_output:
      return "cannot be written";
    case io_op::copy:
      return "cannot be copied";
    case io_op::flush:
      return "cannot be flushed to the disk";
    case io_op::replace:
      return "cannot be replaced";
  }
  return {};
}

// A unit without a file name is a standard stream or a text field.
std::string_view unnamed_unit(int unit) {
  if (unit == unit_stdout) return "standard output";
  if (unit == unit_stderr) return "standard error";
  if (unit == text_field_unit) return "a text field";
  return "an unconnected unit";
}

// "error: NAME: [ACTION: ][CONTEXT: ]REASON", the name in full, as long as
// a path may be: a fixed area of its own.
void send_error_line(std::string_view name, std::string_view action, std::string_view context,
                     std::string_view reason) {
  stop_line<4608> line;
  line.add("error: ");
  line.add_name(name);
  line.add(": ");
  for (const std::string_view piece : {action, context}) {
    if (piece.empty()) continue;
    line.add(piece);
    line.add(": ");
  }
  line.add(reason);
  write_diagnostic(line.view(), diagnostic_end::text);
}

void send_stop_line(io_op op, int unit, std::string_view name, io_status failure,
                    std::string_view context, std::string_view reason) {
  if (current_wording.load(std::memory_order_relaxed) == stop_wording::command) {
    send_error_line(name.empty() ? unnamed_unit(unit) : name, action_of(op), context, reason);
    return;
  }
  stop_line<> line;
  line.add("FATAL (");
  line.add(static_cast<long long>(failure));
  line.add("): ");
  line.add(op_names[static_cast<std::size_t>(op)]);
  if (unit == text_field_unit) {
    line.add(" on a text field");
  } else {
    line.add(" on unit ");
    line.add(static_cast<long long>(unit));
    if (!name.empty()) {
      line.add(" (");
      line.add_name(name);
      line.add(")");
    }
  }
  line.add(" failed: ");
  if (!context.empty()) {
    line.add(context);
    line.add(": ");
  }
  line.add(reason);
  write_diagnostic(line.view());
}

}  // namespace

void write_stop_diagnostic(io_op op, int unit, std::string_view name, io_status failure,
                           int system_error, std::string_view context) {
  std::string_view reason = system_error != 0 ? std::string_view(std::strerror(system_error))
                                              : failure_reason(op, failure);
  // The user never asked for a connection for reading only: the file is.
  if (failure == io_read_only &&
      current_wording.load(std::memory_order_relaxed) == stop_wording::command)
    reason = "it is read-only";
  send_stop_line(op, unit, name, failure, context, reason);
}

void write_unit_failure(io_op op, int unit, io_status failure, int system_error) {
  const connection* c = slot(unit);
  write_stop_diagnostic(op, unit, c != nullptr ? std::string_view(c->name) : "", failure,
                        system_error);
}

void write_stop_line(io_op op, int unit, std::string_view name, io_status failure,
                     std::string_view reason) {
  send_stop_line(op, unit, name, failure, {}, reason);
}

void set_stop_wording(stop_wording wording) {
  current_wording.store(wording, std::memory_order_relaxed);
}

void write_error(std::string_view name, std::string_view reason) {
  send_error_line(name, {}, {}, reason);
}

void write_diagnostic(std::string_view text, diagnostic_end end) {
  if (end == diagnostic_end::record) {
    stop_line<> line;
    line.add("catforge: ");
    line.add(text);
    write_stop_text(line.with_line_end());
    return;
  }
  // A command's message is not cut: one write where it fits the area, its
  // three pieces in turn where it does not.
  constexpr std::string_view prefix = "catforge: ";
  std::array<char, 4096> area{};
  const recio_detail::unit_guard guard;
  send_gathered_first();
  if (prefix.size() + text.size() + 1 <= area.size()) {
    auto* at = std::copy(prefix.begin(), prefix.end(), area.begin());
    at = std::copy(text.begin(), text.end(), at);
    *at++ = '\n';
    write_all(stop_fd(), area.data(), static_cast<std::size_t>(at - area.data()));
    return;
  }
  write_all(stop_fd(), prefix.data(), prefix.size());
  write_all(stop_fd(), text.data(), text.size());
  write_all(stop_fd(), "\n", 1);
}

void set_stop_origin(std::string_view routine) {
  next_origin.size = std::min(routine.size(), origin_capacity);
  std::copy_n(routine.begin(), next_origin.size, next_origin.text.begin());
}

void set_end_of_run_hooks(const end_of_run_hooks& hooks) {
  const unit_guard guard;
  end_hooks = hooks;
}

}  // namespace recio_detail

void STOPRUN(std::string_view text, int status) {
  if (!text.empty()) {
    // One write for the text and its line end, built in the thread's record
    // buffer of unit 0 under the lock.
    const recio_detail::unit_guard guard;
    std::string& line = record_buffer(unit_stderr);
    line.assign(text);
    line.append("\r\n");
    write_stop_text(line);
    line.clear();
  }
  end_run(status);
}

// The diagnostic reads, for example:
//   catforge: FATAL (5): write_record on unit 4 (messages.daf) failed: Permission denied
// naming the system's reason when there is one and the failure's otherwise.
void IOSTOP(io_op op, int unit, io_status failure, int system_error) {
  recio_detail::set_stop_origin(op_names[static_cast<std::size_t>(op)]);
  recio_detail::write_unit_failure(op, unit, failure, system_error);
  end_run(exit_io_failure);
}

stop_handler set_stop_handler(stop_handler handler) noexcept {
  return current_handler.exchange(handler != nullptr ? handler : exit_on_stop);
}

void exit_on_stop(int status) { std::exit(status); }

void throw_on_stop(int status) {
  const origin_name& o = handled_origin;
  throw stopped(status, o.size > 0 ? std::string_view(o.text.data(), o.size) : "STOPRUN");
}

stopped::stopped(int status, std::string_view routine) noexcept : status_(status) {
  stop_line<> line;
  line.add("catforge: stop with status ");
  line.add(static_cast<long long>(status));
  line.add(" from ");
  line.add(routine);
  const std::size_t n = std::min(line.size, text_.size() - 1);
  std::copy_n(line.text.begin(), n, text_.begin());
  text_[n] = '\0';
}

}  // namespace catforge
