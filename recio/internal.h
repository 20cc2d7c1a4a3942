// Shared between the record layer's source files and the project's other
// libraries; never installed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <pthread.h>

#include "recio/recio.h"

namespace catforge::recio_detail {

/// Unit number IOSTOP shows as "a text field": the destination of FMTTEXT.
inline constexpr int text_field_unit = -1;

/// The calling thread's output record buffer for `unit`, connecting units 0
/// and 6 on first use. Ends the run when the unit cannot take text output.
std::string& output_record(int unit);

/// Writes the unit's record and its line end in one write, then empties the buffer.
void emit_record(int unit);

/// A unit taking text output, as output_record_target found it: valid while the
/// caller holds the unit lock.
struct record_target {
  int unit;
  int fd;
};

/// Bytes of the line end every text record closes with.
inline constexpr std::size_t line_end_size = 2;

/// Checks that `unit` takes text output as output_record does, and empties
/// the calling thread's record buffer for it as a record begun there would.
/// The caller holds the unit lock already, and until its records are sent.
record_target output_record_target(int unit);
/// Whether `unit` takes text output: io_ok, or the failure output_record_target
/// would stop with.
io_status text_output_status(int unit);

/// Writes the `size` characters at `record` and the line end in one write;
/// the caller leaves line_end_size characters of room behind them. Ends the
/// run when the write fails.
void emit_record(const record_target& out, char* record, std::size_t size);

/// Forgets any formatted or free-form write the calling thread left open (for reset_units).
void reset_writes();

/// Writes the error stop's line through write_diagnostic, naming the file `name`;
/// `context`, when given, comes before the reason ("...failed: CONTEXT: REASON").
void write_stop_diagnostic(io_op op, int unit, std::string_view name, io_status failure,
                           int system_error, std::string_view context = {});
/// The error stop's line for a failure on `unit`, naming its file, without
/// the stop: for a caller that goes on after it.
void write_unit_failure(io_op op, int unit, io_status failure, int system_error);
/// `name` without its leading and trailing blanks.
std::string_view trimmed_name(std::string_view name);

/// Hands `put` the pieces of `name` as a diagnostic shows it: as it is, or in
/// apostrophes with C escapes when it holds a control character.
template <class Put>
void put_shown(std::string_view name, Put put) {
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  bool plain = true;
  for (const char ch : name) plain = plain && !control(static_cast<unsigned char>(ch));
  if (plain) {
    put(name);
    return;
  }
  put("'");
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\\' || c == '\'') {
      const std::array<char, 2> escaped{'\\', static_cast<char>(c)};
      put(std::string_view(escaped.data(), escaped.size()));
    } else if (c == '\n') {
      put("\\n");
    } else if (c == '\t') {
      put("\\t");
    } else if (c == '\r') {
      put("\\r");
    } else if (control(c)) {
      const std::array<char, 4> octal{'\\', static_cast<char>('0' + (c >> 6U)),
                                      static_cast<char>('0' + ((c >> 3U) & 7U)),
                                      static_cast<char>('0' + (c & 7U))};
      put(std::string_view(octal.data(), octal.size()));
    } else {
      put(name.substr(i, 1));
    }
  }
  put("'");
}
/// `name` as a diagnostic shows it: as it is, or quoted with C escapes when
/// it holds a control character, so that the diagnostic stays one line.
std::string shown_name(std::string_view name);
/// `name` in apostrophes, as shown_name shows it (which quotes it already
/// when it holds a control character).
std::string quoted_name(std::string_view name);
/// The record layer's one writer of "catforge: " lines: writes "catforge: ",
/// `text` (the whole line cut at 510 characters) and CR LF in one write where
/// stop texts go (unit 0, or standard error when unit 0 cannot take text),
/// after sending the output gathered so far. Nothing is allocated; a failed
/// write is not reported.
/// With diagnostic_end::text the line ends in a line feed alone and is not
/// cut: the command line's messages, and those of the runs with options
/// that read or write no record file.
enum class diagnostic_end { record, text };
void write_diagnostic(std::string_view text, diagnostic_end end = diagnostic_end::record);

// ---------------------------------------------------------------------------
// What a layer above may ask of the record layer beyond its routines. The
// replacement of the message file (catalogue/replace.cpp) keeps the policy:
// which file stands for which, and when it is renamed; the record layer
// only opens what it is given and calls back at the end of the run.

/// Failure numbers from here up are a caller's own; write_stop_line gives
/// their reason. The record layer's own stay below (io_failure).
inline constexpr io_status first_caller_failure = 8;

/// Writes the error stop's line as write_stop_diagnostic does, with the
/// caller's own `reason` for `failure`. Stops nothing: the caller does.
void write_stop_line(io_op op, int unit, std::string_view name, io_status failure,
                     std::string_view reason);

/// How the error stop's line reads. `record_layer`, the default: "FATAL (N):
/// OP on unit U (NAME) failed: REASON". `command`, for a command line that
/// speaks to its user: "error: NAME: REASON", naming neither unit nor
/// failure number; REASON begins with what could not be done ("cannot be
/// read: ...") for anything but an open, and NAME is "standard output" for
/// unit 6. Both are written through write_diagnostic; the command's ends in
/// a line feed alone, as the command line's messages do.
enum class stop_wording { record_layer, command };
void set_stop_wording(stop_wording wording);

/// A command's failure on one file, in the command wording: "catforge:
/// error: NAME: REASON" and a line feed, NAME as shown_name shows it.
void write_error(std::string_view name, std::string_view reason);

/// OPENRECS of a file that a layer above made to stand in for the file
/// `shown`: opens `path`, which exists already, for reading and writing
/// (never creating it, never falling back to reading only), and names
/// `shown` (as given) wherever a diagnostic names the unit's file.
io_status open_stand_in_records(int unit, const char* path, std::string_view shown,
                                int length_words, io_mode mode = io_mode::stopping);

/// What the end of every run (STOPRUN, IOSTOP, a stop through the handler)
/// hands to the layer above, under the unit lock, in this order: the
/// gathered output and the record batches are sent; `settle(status)` gives
/// the status to end with (a file renamed into place, say); the units are
/// closed; `take_held_signals()` says whether a signal that the layer
/// above held meanwhile asked for the end (the run then exits with its
/// status at once); `release_held_signals()` lets such signals through
/// again before the stop handler is called. Each is handed `context`, what
/// the layer above keeps for the run. A null member is skipped; with no
/// hooks the status goes through unchanged.
struct end_of_run_hooks {
  int (*settle)(void* context, int status) = nullptr;
  bool (*take_held_signals)(void* context) = nullptr;
  void (*release_held_signals)(void* context) = nullptr;
  void* context = nullptr;
};
/// Registers the hooks of the end of the run (the last registered hold).
void set_end_of_run_hooks(const end_of_run_hooks& hooks);

/// Sends the gathered standard output from a signal handler (async-signal-safe).
void send_output_on_signal();

// ---------------------------------------------------------------------------
// The unit lock
//
// What it protects: the unit table (every connection: its descriptor,
// name, line buffer, record batch and read-ahead chunk), the gathered output
// and its descriptor, the end-of-run hooks, and the order of records on each
// descriptor. The calling thread's own output record buffers and open writes
// are per thread and need no lock.
//
// Who takes it, and across what:
// - the record layer: every unit routine, for its own call; the end of the
//   run, across the sends, the hooks and the closing of the units;
// - the message processor (errproc): across one whole message, heading,
//   continuation lines and traceback (message_output), so that no other
//   writer's record lands inside it; the lines are built straight in the
//   layer's record buffer (output_record_target, emit_record), which is
//   only valid under the lock;
// - the fixed layouts (fixed_layout.h, write_fixed): across the records of
//   one write;
// - the compiler (catalogue): the catalogue pass across up to 64 lines
//   (driver.cpp, lines_per_hold) and the listing across one record's read
//   and its message's lines (listing.cpp). The unit routines inside then
//   take it again at the cost of a comparison instead of an exchange: 164
//   instructions a message when it was measured (the whole count a message
//   is in bench/RESULTS.md). Another thread waits at most 64 lines.
// It is recursive, so that these holds nest over the unit routines and a
// stop taken under any of them (STOPRUN, IOSTOP) can end the run, which
// takes it again. A holder waits for nothing but the units' system calls.

/// The lock of the unit table: recursive, and nearly free for the thread
/// that holds it already, so that a caller may hold it across a whole
/// message (or line, or record) and the unit operations inside take it again
/// at the cost of a comparison.
class unit_mutex {
 public:
  // Inlined wherever it is taken (here and in unit_guard): the compiler's
  // limits, which move with unrelated code, had left it out of line, 36
  // instructions a message more (0.7 %, callgrind on 20 000 messages).
  [[gnu::always_inline]] void lock() {
    const pthread_t self = ::pthread_self();
    if (held_by(self)) {
      ++depth_;
      return;
    }
    // Taken in one exchange when free, as it nearly always is; a contended
    // lock waits in the kernel (wait_for_lock).
    int free = 0;
    if (!state_.compare_exchange_strong(free, held, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      wait_for_lock();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  [[gnu::always_inline]] void unlock() {
    if (--depth_ > 0) return;
    owner_.store(pthread_t{}, std::memory_order_relaxed);
    if (state_.exchange(0, std::memory_order_release) == held_with_waiters) state_.notify_one();
  }

 private:
  static constexpr int held = 1;
  static constexpr int held_with_waiters = 2;

  // A waiter marks the lock as waited for, so that its holder wakes one
  // waiter on letting go; a thread woken retakes it in the same marked state,
  // since others may still wait.
  [[gnu::noinline, gnu::cold]] void wait_for_lock() {
    while (state_.exchange(held_with_waiters, std::memory_order_acquire) != 0)
      state_.wait(held_with_waiters, std::memory_order_relaxed);
  }
  // Only the holder stores its own id, and clears it before letting go, so a
  // thread reads its own id here exactly while it holds the lock; depth_ is
  // touched by the holder only.
  [[nodiscard]] bool held_by(pthread_t self) const {
    return ::pthread_equal(owner_.load(std::memory_order_relaxed), self) != 0;
  }
  std::atomic<int> state_{0};  // 0 free, held, or held_with_waiters
  std::atomic<pthread_t> owner_{};
  int depth_ = 0;
};

/// The lock of the unit table (see above for who may hold it).
unit_mutex& unit_lock();

/// Holds the unit lock for its lifetime.
class unit_guard {
 public:
  [[gnu::always_inline]] unit_guard() : lock_(unit_lock()) { lock_.lock(); }
  [[gnu::always_inline]] ~unit_guard() { lock_.unlock(); }
  unit_guard(const unit_guard&) = delete;
  unit_guard& operator=(const unit_guard&) = delete;

 private:
  unit_mutex& lock_;
};

/// Gathers the program's standard output into writes of up to 64 KiB and its
/// records into batches, from here to the end of the run; without
/// `whole_blocks` (a terminal) each line goes out as it is made.
void gather_program_output(bool whole_blocks);
/// Sends the gathered standard output now (before output that bypasses the units).
void send_output();

/// Sends each message for standard output (fd 1) through the host's
/// `stdout` stream in one fwrite from now on, or again in one write of its
/// own (the default). Standard output is looked at now: a terminal keeps
/// the write. Every write of the record layer to a descriptor, a stop
/// included, sends the stream first (send_stdio_messages). Returns what
/// was asked before (a terminal's refusal aside).
bool print_through_stdio(bool on);
/// Whether messages for standard output go through `stdout` now.
bool messages_through_stdio();
/// Flushes `stdout` when messages went into it since the last flush; the
/// system error of a failed flush, 0 otherwise.
int send_stdio_messages();

/// Holds the unit lock and gathers every record written meanwhile, so that
/// one message (its lines and its traceback) goes out in one write at send().
class message_output {
 public:
  message_output();
  ~message_output();
  message_output(const message_output&) = delete;
  message_output& operator=(const message_output&) = delete;
  /// Writes what the message gathered (the program sends it later, with more).
  /// A failed write stops the run in stopping mode; in checked mode nothing
  /// is printed and its system error is returned (0 on success), the
  /// message's bytes dropped.
  int send(io_mode mode = io_mode::stopping);
  /// Whether the message goes through `stdout` should it be for standard
  /// output: the mode as it stood when the lock was taken, kept to the send.
  [[nodiscard]] bool through_stdio() const { return through_stdio_; }

 private:
  std::lock_guard<unit_mutex> held_;
  bool through_stdio_;
};

/// Names the routine the calling thread's next stop comes from (first 32 characters).
void set_stop_origin(std::string_view routine);

}  // namespace catforge::recio_detail
