// Units and their connections, line input, fixed-length records, free-form
// reads of one value, and the two ways of ending a run.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cstdio>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <csignal>

#include "recio/internal.h"
#include "recio/kernels.h"
#include "recio/recio.h"
#include "recio/testing.h"

namespace catforge {

namespace {

constexpr int unit_count = 100;
constexpr std::size_t read_ahead_bytes = std::size_t{64} * 1024;
constexpr std::int64_t record_word_bytes = 4;
constexpr std::size_t output_reserve = 256;
constexpr unsigned create_mode = 0666;
constexpr unsigned char ctrl_z = 26;

enum class conn_kind : std::uint8_t { none, text, records };

struct connection {
  conn_kind kind = conn_kind::none;
  int fd = -1;
  bool read_only = false;
  bool standard = false;  // fd 1 or 2: output only, never closed here
  std::string name;       // as passed, without leading and trailing blanks
  std::int64_t record_bytes = 0;

  // Text input: a fixed window over the file, refilled with read() so that
  // pipes work; a line longer than the window keeps only its first bytes.
  std::unique_ptr<char[]> read_ahead;
  std::size_t ahead_begin = 0;
  std::size_t ahead_end = 0;
  bool at_end = false;
  bool tail_lost = false;   // the input ended in a line without a line feed
  bool ctrl_z_end = false;  // the input ended at a line holding only Ctrl-Z
  std::string line_head;

  std::vector<unsigned char> record;  // one whole binary record for WRITEREC
  std::size_t record_data = 0;        // leading bytes of `record` that may be non-zero

  // The program's records go out gathered: consecutive records written
  // since the last batch, and a chunk of the file read ahead for the
  // records read back. Only a file the program alone can see is opened so.
  bool gathered = false;
  std::vector<unsigned char> batch;  // whole records, batch_first onward
  std::int32_t batch_first = 0;
  std::size_t batch_records = 0;
  std::size_t batch_data = 0;        // bytes of each slot that may be non-zero
  std::vector<unsigned char> chunk;  // file bytes from chunk_first's offset on
  std::int32_t chunk_first = 0;
  std::size_t chunk_bytes = 0;
};

std::array<connection, unit_count> connections;
recio_detail::unit_mutex table_lock;

// Each thread builds its output records in buffers of its own, so that a
// write left open between calls never shares a buffer with another thread;
// the finished record goes out in one write under the unit lock.
thread_local std::array<std::string, unit_count> record_buffers;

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

int sys_open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
int sys_close(int fd) { return ::close(fd); }
long sys_read(int fd, void* buf, unsigned long count) { return ::read(fd, buf, count); }
long sys_write(int fd, const void* buf, unsigned long count) { return ::write(fd, buf, count); }
long sys_pread(int fd, void* buf, unsigned long count, long long offset) {
  return ::pread(fd, buf, count, static_cast<off_t>(offset));
}
long sys_pwrite(int fd, const void* buf, unsigned long count, long long offset) {
  return ::pwrite(fd, buf, count, static_cast<off_t>(offset));
}
long sys_copy_file_range(int fd_in, long long offset_in, int fd_out, long long offset_out,
                         unsigned long count) {
  auto in = static_cast<off_t>(offset_in);
  auto out = static_cast<off_t>(offset_out);
  return ::copy_file_range(fd_in, &in, fd_out, &out, count, 0);
}
int sys_fdatasync(int fd) { return ::fdatasync(fd); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
int sys_flock(int fd, int operation) { return ::flock(fd, operation); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
long long sys_lseek(int fd, long long offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}
int sys_ftruncate(int fd, long long length) { return ::ftruncate(fd, static_cast<off_t>(length)); }
int sys_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

constexpr file_ops system_file_ops{
    sys_open,   sys_close,           sys_read,      sys_write,     sys_pread,
    sys_pwrite, sys_copy_file_range, sys_fdatasync, sys_fsync,     sys_renameat,
    sys_flock,  sys_fstat,           sys_lseek,     sys_ftruncate, sys_fchmod};
file_ops current_file_ops = system_file_ops;

// Outcome of an operation that may fail with a system error.
struct outcome {
  io_status status = io_ok;
  int error = 0;
};

connection* slot(int unit) {
  if (unit < 0 || unit >= unit_count) return nullptr;
  return &connections[static_cast<std::size_t>(unit)];
}

// The unit's connection, connecting the standard streams on first use.
connection* connected(int unit) {
  connection* c = slot(unit);
  if (c == nullptr) return nullptr;
  if (c->kind == conn_kind::none && (unit == unit_stderr || unit == unit_stdout)) {
    c->kind = conn_kind::text;
    c->fd = unit == unit_stderr ? STDERR_FILENO : STDOUT_FILENO;
    c->standard = true;
    c->name = unit == unit_stderr ? "standard error" : "standard output";
  }
  return c->kind == conn_kind::none ? nullptr : c;
}

// Forgets the connection; the output buffer object stays so that a writer
// holding it never dangles. Returns the close error, if any.
int release(connection& c) {
  int error = 0;
  if (c.fd >= 0 && !c.standard && current_file_ops.close(c.fd) != 0 && errno != EINTR)
    error = errno;
  c.kind = conn_kind::none;
  c.fd = -1;
  c.read_only = false;
  c.standard = false;
  c.name.clear();
  c.record_bytes = 0;
  c.read_ahead.reset();
  c.ahead_begin = c.ahead_end = 0;
  c.at_end = false;
  c.tail_lost = false;
  c.ctrl_z_end = false;
  c.line_head = std::string();
  c.record = std::vector<unsigned char>();
  c.record_data = 0;
  c.gathered = false;
  c.batch = std::vector<unsigned char>();
  c.batch_records = 0;
  c.batch_data = 0;
  c.chunk = std::vector<unsigned char>();
  c.chunk_bytes = 0;
  return error;
}

void close_all() {
  for (connection& c : connections) release(c);
}

// Writes all of `data`, going on after short writes and interrupts.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const long n = current_file_ops.write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress: treat as a device failure rather than spin
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Text records on their way out, gathered so that each goes out with its
// neighbours in one write. The library gathers one message (its lines and
// its traceback) so that no other writer lands inside it; the program
// gathers its standard output until the area is full, or a line at a time
// on a terminal. Anything for another descriptor sends the gathered bytes
// first, so the order across standard output and standard error stays.
constexpr std::size_t gather_capacity = std::size_t{64} * 1024;
constexpr std::size_t batch_bytes = std::size_t{64} * 1024;        // records written together
constexpr std::size_t chunk_read_bytes = std::size_t{256} * 1024;  // records read back together
struct output_gather {
  std::array<char, gather_capacity> data;
  // Whole records only; a signal handler may send them (send_on_signal).
  std::atomic<std::size_t> size{0};
  int fd = -1;
  int unit = -1;
  int messages = 0;      // open message batches (begin_message_output)
  bool program = false;  // the program's standard output, whole areas at a time
  bool records = false;  // the program's records, in batches
  std::atomic<bool> sending{false};
  int failed_error = 0;  // a send that failed where no stop could be made
};
output_gather gather;  // NOLINT(cppcoreguidelines-pro-type-member-init): size says what is set

// Sends the gathered bytes; the signals are held meanwhile, so that a handler
// never sends them a second time. Returns the system error, 0 on success.
int send_gathered() {
  const std::size_t n = gather.size.load(std::memory_order_relaxed);
  if (n == 0) return 0;
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) ::sigdelset(&all, s);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  gather.sending.store(true, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int error = write_all(gather.fd, gather.data.data(), n);
  gather.size.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gather.sending.store(false, std::memory_order_relaxed);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

// Sends what is gathered before bytes go to another place. A failure is
// kept for the end of the run, which reports it: the caller is on its way to
// a stop or writing to standard error already.
void send_gathered_first() {
  if (const int error = send_gathered(); error != 0 && gather.failed_error == 0)
    gather.failed_error = error;
}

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

// Where stop texts go: unit 0, or fd 2 should unit 0 have been opened on a
// file that cannot take text.
int stop_fd() {
  const connection* c = connected(unit_stderr);
  const bool usable = c->kind == conn_kind::text && !c->read_only && c->fd >= 0;
  return usable ? c->fd : STDERR_FILENO;
}

// Record n starts at (n - 1) x record_bytes; false when that is past any file offset.
bool record_offset(std::int32_t record, std::int64_t record_bytes, std::int64_t& offset) {
  const std::int64_t index = static_cast<std::int64_t>(record) - 1;
  if (index > std::numeric_limits<std::int64_t>::max() / record_bytes) return false;
  offset = index * record_bytes;
  return true;
}

// Writes all `size` bytes at `offset`, going on after short writes and interrupts.
outcome write_at(int fd, const unsigned char* data, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const long n = current_file_ops.pwrite(fd, data + done, size - done,
                                           offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {io_system, errno};
    }
    if (n == 0) return {io_system, EIO};
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes the gathered records of `c` at their place in the file.
outcome send_batch(connection& c) {
  if (c.batch_records == 0) return {};
  const std::size_t size = c.batch_records * static_cast<std::size_t>(c.record_bytes);
  c.batch_records = 0;
  std::int64_t offset = 0;
  if (!record_offset(c.batch_first, c.record_bytes, offset)) return {io_system, EFBIG};
  return write_at(c.fd, c.batch.data(), size, offset);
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
  {
    const recio_detail::unit_guard guard;
    status = send_before_end(status);
    status = recio_detail::settle_replacement(status);
    close_all();
    signalled = recio_detail::take_held_signals();
  }
  // A signal that came during the commit asked for the end: the run ends
  // here, with the new file in place and its own status. So does a run
  // whose handler would only exit, the signals still held, so that none can
  // end it by the signal once the new file is in place.
  const stop_handler handler = current_handler.load();
  if (signalled || handler == exit_on_stop) std::exit(status);
  recio_detail::release_held_signals();
  handled_origin = std::exchange(next_origin, origin_name{});
  handler(status);
  std::exit(status);  // the handler returned
}

// A fixed line for the error stop: nothing is allocated on the way out.
struct stop_line {
  static constexpr std::string_view line_end = "\r\n";
  std::array<char, 512> text{};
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
    case io_same_file:
      return "it is the catalogue itself";
    default:
      return "operating system failure";
  }
}

bool refused_for_rights(int error) { return error == EACCES || error == EROFS || error == EPERM; }

int open_retrying(const char* path, int flags, unsigned mode) {
  for (;;) {
    const int fd = current_file_ops.open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Puts the trimmed name into the connection (so a failure names it) and
// checks it can be handed to the system.
outcome take_name(connection& c, std::string_view name, name_form form) {
  if (form == name_form::trimmed) name = recio_detail::trimmed_name(name);
  c.name.assign(name);
  if (c.name.find('\0') != std::string::npos) return {io_system, EINVAL};
  return {};
}

// The unit's connection, emptied for a new open of `name`; null when the
// unit number is out of range.
connection* slot_for_open(int unit, std::string_view name, name_form form, outcome& result) {
  connection* c = slot(unit);
  if (c == nullptr) {
    result = {io_bad_record};
    return nullptr;
  }
  if (c->kind != conn_kind::none) CLOSEU(unit);
  result = take_name(*c, name, form);
  return c;
}

// Text units only read: one open(O_RDONLY | O_CREAT) creates a missing file,
// never truncates, and holds no write end of a FIFO (whose reader would then
// never see end of input).
outcome open_text(connection& c, text_source source) {
  int fd = -1;
  switch (source) {
    case text_source::create_missing:
      fd = open_retrying(c.name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, create_mode);
      break;
    case text_source::existing:
      fd = open_retrying(c.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
      break;
    case text_source::standard_input:
      // A descriptor of its own, so that closing the unit leaves fd 0 alone.
      fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
      break;
  }
  if (fd < 0) return {io_system, errno};
  c.kind = conn_kind::text;
  c.fd = fd;
  c.read_only = true;
  return {};
}

outcome open_records(connection& c, int length_words) {
  if (length_words < 1) return {io_bad_record};
  bool read_only = false;
  // While the file is being replaced, its name stands for the replacement,
  // which exists already: it is never created here.
  const char* replacement = recio_detail::replacement_path(c.name);
  int fd = replacement != nullptr
               ? open_retrying(replacement, O_RDWR | O_CLOEXEC, 0)
               : open_retrying(c.name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, create_mode);
  if (fd < 0 && replacement == nullptr && refused_for_rights(errno)) {
    const int refused = errno;
    fd = open_retrying(c.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return {io_system, refused};
    read_only = true;
  }
  if (fd < 0) return {io_system, errno};
  c.fd = fd;  // from here a failure's release closes it
  struct stat st {};
  if (current_file_ops.fstat(fd, &st) != 0) return {io_system, errno};
  if (!S_ISREG(st.st_mode)) return {io_not_connected};
  c.kind = conn_kind::records;
  c.read_only = read_only;
  c.record_bytes = record_word_bytes * length_words;
  c.gathered = gather.records && !read_only && c.record_bytes > 0 &&
               static_cast<std::size_t>(c.record_bytes) <= batch_bytes;
  return {};
}

connection* record_connection(int unit) {
  connection* c = connected(unit);
  return c != nullptr && c->kind == conn_kind::records ? c : nullptr;
}

// Records gathered at a time: a record of the batch is taken from it; any
// other is read from the file after the batch went out, through a chunk of
// consecutive records read ahead, so that reading back costs one call a chunk.

outcome read_gathered_record(connection& c, std::int32_t record, std::span<unsigned char> area) {
  const auto record_size = static_cast<std::size_t>(c.record_bytes);
  if (c.batch_records > 0 && record >= c.batch_first &&
      static_cast<std::size_t>(record - c.batch_first) < c.batch_records) {
    const std::size_t at = static_cast<std::size_t>(record - c.batch_first) * record_size;
    std::copy_n(c.batch.begin() + static_cast<std::ptrdiff_t>(at), area.size(), area.begin());
    return {};
  }
  if (const outcome sent = send_batch(c); sent.status != io_ok) return sent;
  std::int64_t offset = 0;
  if (!record_offset(record, c.record_bytes, offset)) return {io_beyond_end};
  // A record is taken from the chunk when all of what is asked lies in it;
  // otherwise the chunk is read again from this record, in one call: a
  // short read is the end of the file (or a record read as far as it goes).
  std::size_t at = 0;
  const bool in_chunk = c.chunk_bytes > 0 && record >= c.chunk_first &&
                        (at = static_cast<std::size_t>(record - c.chunk_first) * record_size,
                         at + area.size() <= c.chunk_bytes);
  if (!in_chunk) {
    try {
      c.chunk.resize(std::max(chunk_read_bytes, record_size));
    } catch (const std::bad_alloc&) {
      return {io_system, ENOMEM};
    }
    c.chunk_bytes = 0;
    long n = 0;
    do {
      n = current_file_ops.pread(c.fd, c.chunk.data(), c.chunk.size(), offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return {io_system, errno};
    if (n == 0) return {io_beyond_end};
    c.chunk_first = record;
    c.chunk_bytes = static_cast<std::size_t>(n);
    at = 0;
  }
  if (area.empty()) return {};
  const std::size_t there = std::min(area.size(), c.chunk_bytes - at);
  std::copy_n(c.chunk.begin() + static_cast<std::ptrdiff_t>(at), there, area.begin());
  std::fill(area.begin() + static_cast<std::ptrdiff_t>(there), area.end(), 0);
  return {};
}

// Places a record among the gathered ones: in the batch when it is one of
// them or the next, otherwise after the batch went out as the first of a new one.
outcome write_gathered_record(connection& c, std::int32_t record,
                              std::span<const unsigned char> area) {
  const auto record_size = static_cast<std::size_t>(c.record_bytes);
  c.chunk_bytes = 0;  // what was read ahead may be older than this record
  const bool inside = c.batch_records > 0 && record >= c.batch_first &&
                      static_cast<std::size_t>(record - c.batch_first) <= c.batch_records;
  if (!inside || static_cast<std::size_t>(record - c.batch_first) * record_size >= batch_bytes) {
    if (const outcome sent = send_batch(c); sent.status != io_ok) return sent;
    c.batch_first = record;
  }
  try {
    if (c.batch.size() < batch_bytes) c.batch.resize(batch_bytes);  // zero, as records end
  } catch (const std::bad_alloc&) {
    return {io_system, ENOMEM};
  }
  const auto index = static_cast<std::size_t>(record - c.batch_first);
  auto at = c.batch.begin() + static_cast<std::ptrdiff_t>(index * record_size);
  std::copy(area.begin(), area.end(), at);
  // Every slot is zero past the longest area ever placed: only that much of
  // the rest needs clearing (nothing, when every area is as long; 62
  // instructions a message, 1.4 %).
  if (c.batch_data > area.size())
    std::fill(at + static_cast<std::ptrdiff_t>(area.size()),
              at + static_cast<std::ptrdiff_t>(c.batch_data), 0);
  c.batch_data = std::max(c.batch_data, area.size());
  c.batch_records = std::max(c.batch_records, index + 1);
  return {};
}

outcome read_record(int unit, std::int32_t record, std::span<unsigned char> area) {
  connection* c = record_connection(unit);
  if (c == nullptr) return {io_not_connected};
  if (record < 1 || static_cast<std::int64_t>(area.size()) > c->record_bytes)
    return {io_bad_record};
  if (c->gathered) return read_gathered_record(*c, record, area);
  std::int64_t offset = 0;
  if (!record_offset(record, c->record_bytes, offset)) return {io_beyond_end};
  if (area.empty()) {
    struct stat st {};
    if (current_file_ops.fstat(c->fd, &st) != 0) return {io_system, errno};
    return {offset < st.st_size ? io_ok : io_beyond_end};
  }
  std::size_t got = 0;
  while (got < area.size()) {
    const long n = current_file_ops.pread(c->fd, area.data() + got, area.size() - got,
                                          offset + static_cast<std::int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {io_system, errno};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return {io_beyond_end};
  std::fill(area.begin() + static_cast<std::ptrdiff_t>(got), area.end(), 0);
  return {};
}

outcome write_record(int unit, std::int32_t record, std::span<const unsigned char> area) {
  connection* c = record_connection(unit);
  if (c == nullptr) return {io_not_connected};
  if (record < 1 || static_cast<std::int64_t>(area.size()) > c->record_bytes)
    return {io_bad_record};
  if (c->read_only) return {io_read_only};
  std::int64_t offset = 0;
  if (!record_offset(record, c->record_bytes, offset)) return {io_system, EFBIG};
  if (c->gathered) return write_gathered_record(*c, record, area);
  try {
    c->record.resize(static_cast<std::size_t>(c->record_bytes));
  } catch (const std::bad_alloc&) {
    return {io_system, ENOMEM};
  }
  // The rest of the record is zero: only what an earlier, longer area left
  // there needs clearing.
  std::copy(area.begin(), area.end(), c->record.begin());
  if (c->record_data > area.size())
    std::fill(c->record.begin() + static_cast<std::ptrdiff_t>(area.size()),
              c->record.begin() + static_cast<std::ptrdiff_t>(c->record_data), 0);
  c->record_data = area.size();
  return write_at(c->fd, c->record.data(), c->record.size(), offset);
}

io_status finish(io_op op, int unit, outcome result, io_mode mode) {
  if (result.status != io_ok && mode == io_mode::stopping)
    IOSTOP(op, unit, result.status, result.error);
  if (result.error != 0) errno = result.error;
  return result.status;
}

// The end of an open: a stop naming the file, or in checked mode the status,
// with nothing left half open.
io_status opened(int unit, connection* c, outcome result, io_mode mode) {
  if (result.status != io_ok && mode == io_mode::checked && c != nullptr) release(*c);
  return finish(io_op::open, unit, result, mode);
}

// Opens `unit` on `name` under the unit lock; `open` takes the steps of the
// connection's kind.
template <typename Open>
io_status open_unit(int unit, std::string_view name, io_mode mode, name_form form, Open open) {
  const recio_detail::unit_guard guard;
  outcome result;
  connection* c = slot_for_open(unit, name, form, result);
  if (result.status == io_ok) result = open(*c);
  return opened(unit, c, result, mode);
}

// Refills the empty read-ahead window; false at end of file.
bool refill(int unit, connection& c) {
  for (;;) {
    const long n = current_file_ops.read(c.fd, c.read_ahead.get(), read_ahead_bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      IOSTOP(io_op::read_line, unit, io_system, errno);
    }
    c.ahead_begin = 0;
    c.ahead_end = static_cast<std::size_t>(n);
    return n > 0;
  }
}

// Delivers a complete line of `total` bytes whose first bytes are in `head`.
io_status deliver_line(connection& c, std::span<char> field, std::string_view head,
                       std::uint64_t total, unsigned char first, unsigned char last) {
  const std::uint64_t length = total > 0 && last == '\r' ? total - 1 : total;
  if (length == 1 && first == ctrl_z) {
    c.at_end = true;
    c.ctrl_z_end = true;
    return io_end;
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, field.size()));
  std::copy_n(head.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
  return io_ok;
}

bool ends_integer(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')'; }
bool ends_text(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0'; }

// Position of the first `quote` or NUL byte of field at or after `from`;
// field.size() when there is neither.
std::size_t find_quote_or_nul(std::string_view field, std::size_t from, char quote) {
  return from + kernels::find_either(field.data() + from, field.size() - from, quote, '\0');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks, tabs and a repeat count "r*", leaving `pos` at the value.
// Without a value, gives what the read returns instead: the end of input, or
// success for a null value (a comma or slash), which leaves the destination alone.
std::optional<io_status> skip_to_value(std::string_view field, std::size_t& pos,
                                       bool (*ends_value)(char)) {
  pos = field.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return io_end;
  if (field[pos] == '/' || field[pos] == ',') return io_ok;
  std::size_t after = pos;
  while (after < field.size() && is_digit(field[after])) ++after;
  if (after > pos && after < field.size() && field[after] == '*') {
    pos = after + 1;
    if (pos == field.size() || ends_value(field[pos])) return io_ok;
  }
  return std::nullopt;
}

// Reads [sign] digits [. digits] [exponent] and truncates it toward zero.
// The integer part is taken from the decimal digits themselves, so no
// rounding of a binary real can move it across an integer.
bool read_number(std::string_view v, std::int32_t& result) {
  std::size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) ++i;
  const std::size_t int_from = i;
  while (i < v.size() && is_digit(v[i])) ++i;
  const std::size_t int_digits = i - int_from;
  std::size_t frac_from = i;
  std::size_t frac_digits = 0;
  if (i < v.size() && v[i] == '.') {
    frac_from = ++i;
    while (i < v.size() && is_digit(v[i])) ++i;
    frac_digits = i - frac_from;
  }
  if (int_digits + frac_digits == 0) return false;
  std::int64_t exponent = 0;
  if (i < v.size() && std::string_view("EeDdQq").find(v[i]) != std::string_view::npos) {
    ++i;
    const bool exp_negative = i < v.size() && v[i] == '-';
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    const std::size_t exp_from = i;
    constexpr std::int64_t exponent_cap = 1'000'000'000;
    while (i < v.size() && is_digit(v[i])) {
      exponent = std::min(exponent * 10 + (v[i] - '0'), exponent_cap);
      ++i;
    }
    if (i == exp_from) return false;
    if (exp_negative) exponent = -exponent;
  }
  if (i != v.size()) return false;

  // Digit k of the mantissa with the point removed.
  const std::size_t count = int_digits + frac_digits;
  auto digit = [&](std::size_t k) {
    return k < int_digits ? v[int_from + k] - '0' : v[frac_from + k - int_digits] - '0';
  };
  std::size_t first_nonzero = 0;
  while (first_nonzero < count && digit(first_nonzero) == 0) ++first_nonzero;
  const std::int64_t point = static_cast<std::int64_t>(int_digits) + exponent;
  std::int64_t magnitude = 0;
  if (first_nonzero < count && point > static_cast<std::int64_t>(first_nonzero)) {
    if (point - static_cast<std::int64_t>(first_nonzero) > 10) return false;
    for (auto k = static_cast<std::int64_t>(first_nonzero); k < point; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      magnitude = magnitude * 10 + (uk < count ? digit(uk) : 0);
    }
  }
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  if (magnitude > limit) return false;
  result = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// ---------------------------------------------------------------------------

namespace recio_detail {

std::string_view trimmed_name(std::string_view name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string shown_name(std::string_view name) {
  std::string shown;
  put_shown(name, [&shown](std::string_view piece) { shown += piece; });
  return shown;
}

std::string quoted_name(std::string_view name) {
  std::string shown = shown_name(name);
  return shown == name ? "'" + shown + "'" : shown;
}

void write_stop_diagnostic(io_op op, int unit, std::string_view name, io_status failure,
                           int system_error, std::string_view context) {
  stop_line line;
  line.add("catforge: FATAL (");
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
  line.add(system_error != 0 ? std::string_view(std::strerror(system_error))
                             : failure_reason(op, failure));
  const std::string_view bytes = line.with_line_end();
  const unit_guard guard;
  send_gathered_first();
  write_all(stop_fd(), bytes.data(), bytes.size());
}

void write_note(std::string_view text) {
  stop_line line;
  line.add("catforge: ");
  line.add(text);
  const std::string_view bytes = line.with_line_end();
  const unit_guard guard;
  send_gathered_first();
  write_all(stop_fd(), bytes.data(), bytes.size());
}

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
  const std::size_t n = gather.size.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const char* p = gather.data.data();
  std::size_t left = n;
  while (left > 0) {
    const ssize_t w = ::write(gather.fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  gather.size.store(0, std::memory_order_relaxed);
}

message_output::message_output() : held_(unit_lock()) { ++gather.messages; }

message_output::~message_output() { --gather.messages; }

void message_output::send() {
  if (gather.messages == 1 && !gather.program) {
    const int unit = gather.unit;
    if (const int error = send_gathered(); error != 0)
      IOSTOP(io_op::write_output, unit, io_system, error);
  }
}

unit_mutex& unit_lock() { return table_lock; }

void set_stop_origin(std::string_view routine) {
  next_origin.size = std::min(routine.size(), origin_capacity);
  std::copy_n(routine.begin(), next_origin.size, next_origin.text.begin());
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

void emit_record(const record_target& out, char* record, std::size_t size) {
  record[size] = '\r';
  record[size + 1] = '\n';
  const int error = send_record(out.unit, out.fd, record, size + line_end_size);
  if (error != 0) IOSTOP(io_op::write_output, out.unit, io_system, error);
}

}  // namespace recio_detail

io_status OPENTEXT(int unit, std::string_view name, text_source source, io_mode mode,
                   name_form form) {
  return open_unit(unit, name, mode, form,
                   [source](connection& c) { return open_text(c, source); });
}

io_status OPENRECS(int unit, std::string_view name, int length_words, io_mode mode,
                   name_form form) {
  return open_unit(unit, name, mode, form,
                   [length_words](connection& c) { return open_records(c, length_words); });
}

void CLOSEU(int unit) {
  const recio_detail::unit_guard guard;
  connection* c = slot(unit);
  if (c == nullptr || c->kind == conn_kind::none) return;
  if (const outcome sent = send_batch(*c); sent.status != io_ok)
    IOSTOP(io_op::write_record, unit, sent.status, sent.error);
  const int fd = c->standard ? -1 : c->fd;
  c->fd = -1;
  if (fd >= 0 && current_file_ops.close(fd) != 0 && errno != EINTR)
    IOSTOP(io_op::close, unit, io_system, errno);
  release(*c);
}

namespace {

// Offset of the first line feed in the `avail` bytes at `from`; avail when
// there is none.
std::size_t line_feed_offset(const char* from, std::size_t avail) {
  return kernels::find_byte(from, avail, '\n');
}

// A line that continues past the window (or the first line, before there is
// one): its first bytes are gathered across refills.
[[gnu::noinline]] io_status read_line_across(int unit, connection& conn, std::span<char> field) {
  connection* const c = &conn;
  if (!c->read_ahead) c->read_ahead = std::make_unique<char[]>(read_ahead_bytes);
  std::string& head = c->line_head;
  head.clear();
  std::uint64_t total = 0;
  unsigned char first = 0;
  unsigned char last = 0;
  for (;;) {
    if (c->ahead_begin == c->ahead_end && !refill(unit, *c)) {
      c->at_end = true;  // an unterminated last line is not delivered
      c->tail_lost = total > 0;
      return io_end;
    }
    const char* from = c->read_ahead.get() + c->ahead_begin;
    const std::size_t avail = c->ahead_end - c->ahead_begin;
    const std::size_t len = line_feed_offset(from, avail);
    const bool ends = len < avail;
    if (len > 0) {
      if (total == 0) first = static_cast<unsigned char>(from[0]);
      last = static_cast<unsigned char>(from[len - 1]);
    }
    c->ahead_begin += ends ? len + 1 : len;
    if (ends && total == 0)  // the whole line is in the window
      return deliver_line(*c, field, {from, len}, len, first, last);
    if (head.size() < field.size()) head.append(from, std::min(len, field.size() - head.size()));
    total += len;
    if (ends) return deliver_line(*c, field, head, total, first, last);
  }
}

}  // namespace

io_status READLINE(int unit, std::span<char> field) {
  const recio_detail::unit_guard guard;
  connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text || c->standard)
    IOSTOP(io_op::read_line, unit, io_not_connected);
  if (c->at_end) return io_end;

  // Nearly always the whole line is in the window.
  const std::size_t begin = c->ahead_begin;
  if (begin != c->ahead_end) {
    const char* const from = c->read_ahead.get() + begin;
    const std::size_t avail = c->ahead_end - begin;
    const std::size_t len = line_feed_offset(from, avail);
    if (len < avail) {
      c->ahead_begin = begin + len + 1;
      const unsigned char first = len > 0 ? static_cast<unsigned char>(from[0]) : 0;
      const unsigned char last = len > 0 ? static_cast<unsigned char>(from[len - 1]) : 0;
      return deliver_line(*c, field, {from, len}, len, first, last);
    }
  }
  return read_line_across(unit, *c, field);
}

std::string_view unterminated_line(int unit) {
  const connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text || !c->tail_lost) return {};
  return c->line_head;
}

void truncate_records(int unit) {
  const recio_detail::unit_guard guard;
  connection* c = record_connection(unit);
  if (c == nullptr) IOSTOP(io_op::write_record, unit, io_not_connected);
  if (c->read_only) IOSTOP(io_op::write_record, unit, io_read_only);
  if (current_file_ops.ftruncate(c->fd, 0) != 0)
    IOSTOP(io_op::write_record, unit, io_system, errno);
}

bool resume_after_ctrl_z(int unit) {
  const recio_detail::unit_guard guard;
  connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text || !c->ctrl_z_end) return false;
  c->ctrl_z_end = false;
  c->at_end = false;
  return true;
}

io_status READREC(int unit, std::int32_t record, std::span<unsigned char> area, io_mode mode) {
  const recio_detail::unit_guard guard;
  return finish(io_op::read_record, unit, read_record(unit, record, area), mode);
}

io_status WRITEREC(int unit, std::int32_t record, std::span<const unsigned char> area,
                   io_mode mode) {
  const recio_detail::unit_guard guard;
  return finish(io_op::write_record, unit, write_record(unit, record, area), mode);
}

std::int32_t next_data_record(int unit, std::int32_t record) {
  const recio_detail::unit_guard guard;
  const connection* c = record_connection(unit);
  std::int64_t offset = 0;
  if (c == nullptr || record < 1 || !record_offset(record, c->record_bytes, offset)) return record;
  struct stat st {};
  if (current_file_ops.fstat(c->fd, &st) != 0 || offset >= st.st_size) return record;
  std::int64_t data = current_file_ops.lseek(c->fd, offset, SEEK_DATA);
  if (data < 0) {
    if (errno != ENXIO) return record;  // no hole information: every record may hold data
    // Nothing but hole up to the end: the first record starting at or after it.
    data = st.st_size + c->record_bytes - 1;
  }
  const std::int64_t next = data / c->record_bytes + 1;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
}

io_status READINTF(std::string_view field, std::int32_t& value) {
  std::size_t pos = 0;
  if (const std::optional<io_status> no_value = skip_to_value(field, pos, ends_integer))
    return *no_value;
  std::size_t stop = pos;
  while (stop < field.size() && !ends_integer(field[stop])) ++stop;
  const std::string_view v = field.substr(pos, stop - pos);

  const std::size_t letter = !v.empty() && v[0] == '.' ? 1 : 0;
  if (letter < v.size()) {
    const char c = v[letter];
    if (c == 'T' || c == 't') {
      value = -1;
      return io_ok;
    }
    if (c == 'F' || c == 'f') {
      value = 0;
      return io_ok;
    }
  }
  std::int32_t result = 0;
  if (!read_number(v, result)) return io_bad_value;
  value = result;
  return io_ok;
}

io_status READTXTF(std::string_view field, std::span<char> dest) {
  // A value that opens with a quote after its blanks, as almost every one
  // does, has no null form or repeat count to look for.
  std::size_t pos = 0;
  while (pos < field.size() && (field[pos] == ' ' || field[pos] == '\t')) ++pos;
  if (pos == field.size() || (field[pos] != '\'' && field[pos] != '"')) {
    pos = 0;
    if (const std::optional<io_status> no_value = skip_to_value(field, pos, ends_text))
      return *no_value;
  }
  const char quote = field[pos];
  const bool quoted = quote == '\'' || quote == '"';
  std::size_t from = pos;
  std::size_t stop = pos;
  std::size_t length = 0;
  bool doubled = false;
  // Where the first doubled quotes stand, so that the copy need not search
  // for them again; any after these are searched for.
  std::array<std::size_t, 16> doubled_at;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t doubled_count = 0;
  if (quoted) {
    from = stop = pos + 1;
    // From quote to quote; a NUL byte before the closing quote ends the
    // field as the end of the text would.
    for (;;) {
      const std::size_t next = find_quote_or_nul(field, stop, quote);
      if (next == field.size() || field[next] == '\0') return io_missing_quote;
      length += next - stop;
      stop = next;
      if (stop + 1 == field.size() || field[stop + 1] != quote) break;
      doubled = true;  // two quotes stand for one character of the value
      if (doubled_count < doubled_at.size()) doubled_at[doubled_count] = stop;
      ++doubled_count;
      stop += 2;
      ++length;
    }
  } else {
    while (stop < field.size() && !ends_text(field[stop])) ++stop;
    length = stop - from;
  }
  const std::size_t n = std::min(length, dest.size());

  if (!doubled) {
    if (n > 0) std::memmove(dest.data(), field.data() + from, n);
  } else {
    // Characters are taken left to right, each from at or after the place it
    // goes to, so copying forward is safe when the destination does not start
    // after the value; otherwise the value goes through a local area first.
    const bool overlap = address(dest.data()) < address(field.data() + field.size()) &&
                         address(field.data()) < address(dest.data() + dest.size());
    const bool forward = !overlap || address(dest.data()) <= address(field.data() + from);
    std::array<char, 1024>
        local;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
    if (!forward && n > local.size()) return io_bad_value;
    char* to = forward ? dest.data() : local.data();
    // From quote to quote a run at a time; each run is taken before any of
    // it is overwritten, as the single characters would be.
    std::size_t s = from;
    const std::size_t recorded = std::min(doubled_count, doubled_at.size());
    for (std::size_t k = 0, d = 0; k < n; ++d) {
      // A doubled quote, or the closing one (at stop); there is no NUL byte
      // before it.
      const std::size_t q = d < recorded         ? doubled_at[d]
                            : d == doubled_count ? stop
                                                 : find_quote_or_nul(field, s, quote);
      const std::size_t run = std::min(q - s, n - k);
      std::memmove(to + k, field.data() + s, run);
      k += run;
      if (k == n) break;
      to[k++] = quote;
      s = q + 2;
    }
    if (!forward) std::copy_n(local.begin(), n, dest.begin());
  }
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(), ' ');
  return io_ok;
}

void STOPRUN(std::string_view text, int status) {
  if (!text.empty()) {
    // One write for the text and its line end; a failure cannot be reported any more.
    const recio_detail::unit_guard guard;
    std::string& line = record_buffers[unit_stderr];
    line.assign(text);
    line.append("\r\n");
    send_gathered_first();
    write_all(stop_fd(), line.data(), line.size());
    line.clear();
  }
  end_run(status);
}

// The diagnostic reads, for example:
//   catforge: FATAL (5): write_record on unit 4 (messages.daf) failed: Permission denied
// naming the system's reason when there is one and the failure's otherwise.
void IOSTOP(io_op op, int unit, io_status failure, int system_error) {
  recio_detail::set_stop_origin(op_names[static_cast<std::size_t>(op)]);
  const connection* c = slot(unit);
  recio_detail::write_stop_diagnostic(op, unit, c != nullptr ? std::string_view(c->name) : "",
                                      failure, system_error);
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
  stop_line line;
  line.add("catforge: stop with status ");
  line.add(static_cast<long long>(status));
  line.add(" from ");
  line.add(routine);
  const std::size_t n = std::min(line.size, text_.size() - 1);
  std::copy_n(line.text.begin(), n, text_.begin());
  text_[n] = '\0';
}

file_ops& active_file_ops() { return current_file_ops; }
const file_ops& default_file_ops() { return system_file_ops; }

void reset_units() {
  const recio_detail::unit_guard guard;
  gather.size.store(0, std::memory_order_relaxed);
  gather.messages = 0;
  gather.program = false;
  gather.records = false;
  gather.failed_error = 0;
  close_all();
  recio_detail::reset_writes();
}

}  // namespace catforge
