// Line input: a window read ahead over a text unit, and the lines taken from it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bytes/kernels.h"
#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/unit_table.h"

namespace catforge {

using namespace recio_detail;

namespace {

constexpr std::size_t read_ahead_bytes = std::size_t{64} * 1024;
constexpr unsigned char ctrl_z = 26;

// Refills the empty read-ahead window; false at end of file.
bool refill(int unit, connection& c) {
  const long n = retry_interrupted(
      [&] { return active_file_ops().read(c.fd, c.read_ahead.get(), read_ahead_bytes); });
  if (n < 0) IOSTOP(io_op::read_line, unit, io_system, errno);
  c.ahead_begin = 0;
  c.ahead_end = static_cast<std::size_t>(n);
  return n > 0;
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

bool resume_after_ctrl_z(int unit) {
  const recio_detail::unit_guard guard;
  connection* c = connected(unit);
  if (c == nullptr || c->kind != conn_kind::text || !c->ctrl_z_end) return false;
  c->ctrl_z_end = false;
  c->at_end = false;
  return true;
}

}  // namespace catforge
