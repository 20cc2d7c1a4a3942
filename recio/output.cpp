// Text output: the records of each unit, gathered so that one message or
// a block of the program's output goes out in one write.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/unit_table.h"

namespace catforge {

using namespace recio_detail;

namespace {

constexpr std::size_t output_reserve = 256;
// How long a signal's last send waits for a reader to take the next piece.
constexpr int signal_send_wait_ms = 1000;

// Each thread builds its output records in buffers of its own, so that a
// write left open between calls never shares a buffer with another thread;
// the finished record goes out in one write under the unit lock.
thread_local std::array<std::string, unit_count> record_buffers;

}  // namespace

namespace recio_detail {

output_gather gather;  // NOLINT(cppcoreguidelines-pro-type-member-init): size says what is set

}  // namespace recio_detail

namespace {

// Messages printed through the host's `stdout` (print_through_stdio): the
// mode, off where standard output is a terminal, and whether the stream may
// hold messages that every write of ours to a descriptor must follow.
std::atomic<bool> stdio_mode{false};
std::atomic<bool> stdio_holds{false};
bool stdio_requested = false;  // as the program asked it; under the unit lock

}  // namespace

namespace recio_detail {

void keep_stdio_failure(int error) {
  if (error == 0 || gather.failed_error != 0) return;
  gather.failed_error = error;
  gather.unit = unit_stdout;
}

int send_stdio_messages() {
  if (!stdio_holds.load(std::memory_order_relaxed)) return 0;
  stdio_holds.store(false, std::memory_order_relaxed);
  return std::fflush(stdout) == 0 ? 0 : errno;
}

// Writes all of `data`, going on after short writes and interrupts.
int write_all(int fd, const char* data, std::size_t size) {
  // Messages left in the host's stream come first, wherever this goes
  // (standard error may be the same file); a failure is kept for the end.
  if (stdio_holds.load(std::memory_order_relaxed)) keep_stdio_failure(send_stdio_messages());
  const long long done = transfer_whole(size, [&](std::size_t from, std::size_t left) {
    return active_file_ops().write(fd, data + from, left);
  });
  if (done < 0) return errno;
  // No progress: treat as a device failure rather than spin.
  return static_cast<std::size_t>(done) == size ? 0 : EIO;
}

}  // namespace recio_detail

namespace {

// Sends the gathered bytes. The signals stay deliverable meanwhile, so that
// a reader that takes nothing cannot hold off the end of the run: `sending`
// tells a handler that these bytes are on their way already, so that it
// never sends them a second time, and after a handler that returns the write
// goes on from the bytes written. The flags are set in the order a handler
// on this thread reads them; no mask is needed for that. Returns the system
// error, 0 on success.
int send_gathered() {
  const std::size_t n = gather.size.load(std::memory_order_relaxed);
  if (n == 0) return 0;
  gather.sending.store(true, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int error = write_all(gather.fd, gather.data.data(), n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gather.size.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gather.sending.store(false, std::memory_order_relaxed);
  return error;
}

}  // namespace

namespace recio_detail {

// Sends what is gathered before bytes go to another place. A failure is
// kept for the end of the run, which reports it: the caller is on its way to
// a stop or writing to standard error already.
void send_gathered_first() {
  if (const int error = send_gathered(); error != 0 && gather.failed_error == 0)
    gather.failed_error = error;
}

std::string& record_buffer(int unit) { return record_buffers[static_cast<std::size_t>(unit)]; }

}  // namespace recio_detail

namespace {

bool gathers(int fd) { return gather.messages > 0 || (gather.program && fd == STDOUT_FILENO); }

// One text record (line end included) for unit `unit` on `fd`: gathered or
// written. Returns the system error of a write, 0 on success.
int send_record(int unit, int fd, const char* data, std::size_t size) {
  // The common case first: one more record for the descriptor being gathered
  // (46 instructions a message fewer, 1 %, callgrind on 20 000 messages).
  const std::size_t held = gather.size.load(std::memory_order_relaxed);
  if (fd == gather.fd && size <= gather_capacity - held && gathers(fd)) {
    std::memcpy(gather.data.data() + held, data, size);
    gather.unit = unit;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gather.size.store(held + size, std::memory_order_relaxed);
    return 0;
  }
  if (gather.size.load(std::memory_order_relaxed) > 0 &&
      (fd != gather.fd || size > gather_capacity - gather.size.load(std::memory_order_relaxed))) {
    const int unit_before = gather.unit;
    if (const int error = send_gathered(); error != 0) {
      IOSTOP(io_op::write_output, unit_before, io_system, error);
    }
  }
  if (!gathers(fd) || size > gather_capacity) return write_all(fd, data, size);
  const std::size_t at = gather.size.load(std::memory_order_relaxed);
  std::memcpy(gather.data.data() + at, data, size);
  gather.fd = fd;
  gather.unit = unit;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gather.size.store(at + size, std::memory_order_relaxed);
  return gather.messages > 0 || gather.program ? 0 : send_gathered();
}

}  // namespace

namespace recio_detail {

void gather_program_output(bool whole_blocks) {
  const unit_guard guard;
  gather.program = whole_blocks;
  gather.records = true;
}

void send_output() {
  const unit_guard guard;
  send_gathered_first();
}

void send_output_on_signal() {
  // Only what a send in progress is not writing already; whole records only.
  if (gather.sending.load(std::memory_order_relaxed)) return;
  const int saved_errno = errno;
  const std::size_t n = gather.size.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const char* p = gather.data.data();
  std::size_t left = n;
  while (left > 0) {
    // A reader that takes nothing for a while (a pipe that stays full) does
    // not keep the signal from ending the run: what it would not take is
    // dropped. A piece of at most PIPE_BUF bytes fits a pipe that has room.
    pollfd ready{gather.fd, POLLOUT, 0};
    const int polled = retry_interrupted([&] { return ::poll(&ready, 1, signal_send_wait_ms); });
    if (polled <= 0 || (ready.revents & POLLOUT) == 0) break;
    const long w = retry_interrupted([&] {
      return active_file_ops().write(gather.fd, p, std::min<std::size_t>(left, PIPE_BUF));
    });
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  gather.size.store(0, std::memory_order_relaxed);
  errno = saved_errno;
}

bool print_through_stdio(bool on) {
  const unit_guard guard;
  const bool previous = std::exchange(stdio_requested, on);
  // A terminal is looked at once, here: its messages keep their one write.
  stdio_mode.store(on && ::isatty(STDOUT_FILENO) == 0, std::memory_order_relaxed);
  if (!on) keep_stdio_failure(send_stdio_messages());
  return previous;
}

bool messages_through_stdio() { return stdio_mode.load(std::memory_order_relaxed); }

message_output::message_output()
    : held_(unit_lock()), through_stdio_(stdio_mode.load(std::memory_order_relaxed)) {
  ++gather.messages;
}

message_output::~message_output() { --gather.messages; }

namespace {

// The gathered message into the host's `stdout` in one call, which holds
// the stream's lock across it: whole among the host's own calls. A write
// that stdio makes and that fails shows in a short count.
int send_through_stdio() {
  const std::size_t n = gather.size.load(std::memory_order_relaxed);
  if (n == 0) return 0;
  stdio_holds.store(true, std::memory_order_relaxed);
  errno = 0;
  const std::size_t put = std::fwrite(gather.data.data(), 1, n, stdout);
  gather.size.store(0, std::memory_order_relaxed);
  if (put == n) return 0;
  return errno != 0 ? errno : EIO;
}

}  // namespace

int message_output::send(io_mode mode) {
  if (gather.messages != 1 || gather.program) return 0;
  const int unit = gather.unit;
  const int error =
      gather.fd == STDOUT_FILENO && through_stdio_ ? send_through_stdio() : send_gathered();
  if (error != 0 && mode == io_mode::stopping) IOSTOP(io_op::write_output, unit, io_system, error);
  return error;
}

std::string& output_record(int unit) {
  const unit_guard guard;
  connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text)
    IOSTOP(io_op::write_output, unit, io_not_connected);
  if (c->read_only) IOSTOP(io_op::write_output, unit, io_read_only);
  std::string& out = record_buffers[static_cast<std::size_t>(unit)];
  if (out.capacity() < output_reserve) out.reserve(output_reserve);
  return out;
}

void emit_record(int unit) {
  const unit_guard guard;
  connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text)
    IOSTOP(io_op::write_output, unit, io_not_connected);
  std::string& out = record_buffers[static_cast<std::size_t>(unit)];
  out.append("\r\n");
  const int error = send_record(unit, c->fd, out.data(), out.size());
  out.clear();
  if (error != 0) IOSTOP(io_op::write_output, unit, io_system, error);
}

record_target output_record_target(int unit) {
  connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text)
    IOSTOP(io_op::write_output, unit, io_not_connected);
  if (c->read_only) IOSTOP(io_op::write_output, unit, io_read_only);
  record_buffers[static_cast<std::size_t>(unit)].clear();
  return {unit, c->fd};
}

io_status text_output_status(int unit) {
  const unit_guard guard;
  const connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text) return io_not_connected;
  return c->read_only ? io_read_only : io_ok;
}

void emit_record(const record_target& out, char* record, std::size_t size) {
  record[size] = '\r';
  record[size + 1] = '\n';
  const int error = send_record(out.unit, out.fd, record, size + line_end_size);
  if (error != 0) IOSTOP(io_op::write_output, out.unit, io_system, error);
}

}  // namespace recio_detail

}  // namespace catforge
