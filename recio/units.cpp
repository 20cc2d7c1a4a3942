// Units and their connections: the unit table, the file operations in
// force, opening and closing a unit.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/unit_table.h"

namespace catforge {

using namespace recio_detail;

namespace recio_detail {

std::array<connection, unit_count> connections;

}  // namespace recio_detail

namespace {

recio_detail::unit_mutex table_lock;

constexpr std::int64_t record_word_bytes = 4;
constexpr unsigned create_mode = 0666;

}  // namespace

namespace recio_detail {

int release(connection& c) {
  int error = 0;
  if (c.fd >= 0 && !c.standard && active_file_ops().close(c.fd) != 0 && errno != EINTR)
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

}  // namespace recio_detail

namespace {

bool refused_for_rights(int error) { return error == EACCES || error == EROFS || error == EPERM; }

int open_retrying(const char* path, int flags, unsigned mode) {
  return retry_interrupted([&] { return active_file_ops().open(path, flags, mode); });
}

// Puts the trimmed name into the connection (so a failure names it) and
// checks it can be handed to the system.
outcome take_name(connection& c, std::string_view name, name_form form) {
  if (form == name_form::trimmed) name = recio_detail::trimmed_name(name);
  c.name.assign(name);
  if (c.name.find('\0') != std::string::npos) return {io_system, EINVAL};
  return {};
}

// Sends what the connection still gathers and closes its file. Gives the
// first failure, with `failed` set to its operation; a connection that
// failed so is kept (a stop names its file), any other is forgotten.
outcome close_connection(connection& c, io_op& failed) {
  if (const outcome sent = send_batch(c); sent.status != io_ok) {
    failed = io_op::write_record;
    return sent;
  }
  const int fd = c.standard ? -1 : c.fd;
  c.fd = -1;
  if (fd >= 0 && active_file_ops().close(fd) != 0 && errno != EINTR) {
    failed = io_op::close;
    return {io_system, errno};
  }
  release(c);
  return {};
}

// The unit's connection, emptied for a new open of `name`; null when the
// unit number is out of range. The unit's earlier file is closed first: its
// failure stops the run, or in checked mode is the open's outcome.
connection* slot_for_open(int unit, std::string_view name, name_form form, io_mode mode,
                          outcome& result) {
  connection* c = slot(unit);
  if (c == nullptr) {
    result = {io_bad_record};
    return nullptr;
  }
  if (c->kind != conn_kind::none) {
    io_op failed = io_op::close;
    if (const outcome closed = close_connection(*c, failed); closed.status != io_ok) {
      if (mode == io_mode::stopping) IOSTOP(failed, unit, closed.status, closed.error);
      result = closed;
      return c;
    }
  }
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
      fd = active_file_ops().fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
      break;
  }
  if (fd < 0) return {io_system, errno};
  c.kind = conn_kind::text;
  c.fd = fd;
  c.read_only = true;
  return {};
}

// Opens `path` for the records of `c`: created when missing, and for reading
// only where the user may not write it; a stand-in, which a layer above has
// made already, for reading and writing or not at all.
outcome open_records(connection& c, const char* path, int length_words, bool stand_in = false) {
  if (length_words < 1) return {io_bad_record};
  bool read_only = false;
  int fd = stand_in ? open_retrying(path, O_RDWR | O_CLOEXEC, 0)
                    : open_retrying(path, O_RDWR | O_CREAT | O_CLOEXEC, create_mode);
  if (fd < 0 && !stand_in && refused_for_rights(errno)) {
    const int refused = errno;
    fd = open_retrying(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return {io_system, refused};
    read_only = true;
  }
  if (fd < 0) return {io_system, errno};
  c.fd = fd;  // from here a failure's release closes it
  struct stat st {};
  if (active_file_ops().fstat(fd, &st) != 0) return {io_system, errno};
  if (!S_ISREG(st.st_mode)) return {io_not_connected};
  c.kind = conn_kind::records;
  c.read_only = read_only;
  c.record_bytes = record_word_bytes * length_words;
  c.gathered = gather.records && !read_only && c.record_bytes > 0 &&
               static_cast<std::size_t>(c.record_bytes) <= batch_bytes;
  return {};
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
  connection* c = slot_for_open(unit, name, form, mode, result);
  if (result.status == io_ok) result = open(*c);
  return opened(unit, c, result, mode);
}

}  // namespace

namespace recio_detail {

std::string_view trimmed_name(std::string_view name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

unit_mutex& unit_lock() { return table_lock; }

}  // namespace recio_detail

io_status OPENTEXT(int unit, std::string_view name, text_source source, io_mode mode,
                   name_form form) {
  return open_unit(unit, name, mode, form,
                   [source](connection& c) { return open_text(c, source); });
}

io_status OPENRECS(int unit, std::string_view name, int length_words, io_mode mode,
                   name_form form) {
  return open_unit(unit, name, mode, form, [length_words](connection& c) {
    return open_records(c, c.name.c_str(), length_words);
  });
}

namespace recio_detail {

io_status open_stand_in_records(int unit, const char* path, std::string_view shown,
                                int length_words, io_mode mode) {
  return open_unit(unit, shown, mode, name_form::exact, [path, length_words](connection& c) {
    return open_records(c, path, length_words, true);
  });
}

}  // namespace recio_detail

void CLOSEU(int unit) {
  const recio_detail::unit_guard guard;
  connection* c = slot(unit);
  if (c == nullptr || c->kind == conn_kind::none) return;
  io_op failed = io_op::close;
  if (const outcome closed = close_connection(*c, failed); closed.status != io_ok)
    IOSTOP(failed, unit, closed.status, closed.error);
}

}  // namespace catforge
