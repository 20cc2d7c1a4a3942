// The record layer's unit table and the state its source files share: the
// connections, the gathered output, and the outcome of a unit operation.
// Included by the record layer's own sources only.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge::recio_detail {

constexpr int unit_count = 100;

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

/// Every unit's connection, by unit number.
extern std::array<connection, unit_count> connections;

// Outcome of an operation that may fail with a system error.
struct outcome {
  io_status status = io_ok;
  int error = 0;
};

inline connection* slot(int unit) {
  if (unit < 0 || unit >= unit_count) return nullptr;
  return &connections[static_cast<std::size_t>(unit)];
}

// The unit's connection, connecting the standard streams on first use.
inline connection* connected(int unit) {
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

inline connection* record_connection(int unit) {
  connection* c = connected(unit);
  return c != nullptr && c->kind == conn_kind::records ? c : nullptr;
}

// The end of a unit operation: a stop naming the unit in stopping mode, or the status.
inline io_status finish(io_op op, int unit, outcome result, io_mode mode) {
  if (result.status != io_ok && mode == io_mode::stopping)
    IOSTOP(op, unit, result.status, result.error);
  if (result.error != 0) errno = result.error;
  return result.status;
}

// Forgets the connection; the output buffer object stays so that a writer
// holding it never dangles. Returns the close error, if any.
int release(connection& c);
/// Forgets every connection.
void close_all();

/// Writes all of `data`, going on after short writes and interrupts.
int write_all(int fd, const char* data, std::size_t size);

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
extern output_gather gather;

/// Sends what is gathered before bytes go to another place, keeping a
/// failure for the end of the run.
void send_gathered_first();

/// Keeps a failed flush of the messages in `stdout` for the end of the run.
void keep_stdio_failure(int error);

/// The calling thread's output record buffer for `unit`, as it stands.
std::string& record_buffer(int unit);

/// Writes the gathered records of `c` at their place in the file.
outcome send_batch(connection& c);

}  // namespace catforge::recio_detail
