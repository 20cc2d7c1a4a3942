// Fixed-length records: single reads and writes, and the program's records
// gathered into batches written together and chunks read back together.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/unit_table.h"

namespace catforge {

using namespace recio_detail;

namespace {

// Record n starts at (n - 1) x record_bytes; false when that is past any file offset.
bool record_offset(std::int32_t record, std::int64_t record_bytes, std::int64_t& offset) {
  const std::int64_t index = static_cast<std::int64_t>(record) - 1;
  if (index > std::numeric_limits<std::int64_t>::max() / record_bytes) return false;
  offset = index * record_bytes;
  return true;
}

// Writes all `size` bytes at `offset`, going on after short writes and interrupts.
outcome write_at(int fd, const unsigned char* data, std::size_t size, std::int64_t offset) {
  const long long done = transfer_whole(size, [&](std::size_t from, std::size_t left) {
    return active_file_ops().pwrite(fd, data + from, left,
                                    offset + static_cast<std::int64_t>(from));
  });
  if (done < 0) return {io_system, errno};
  if (static_cast<std::size_t>(done) != size) return {io_system, EIO};
  return {};
}

}  // namespace

namespace recio_detail {

// Writes the gathered records of `c` at their place in the file.
outcome send_batch(connection& c) {
  if (c.batch_records == 0) return {};
  const std::size_t size = c.batch_records * static_cast<std::size_t>(c.record_bytes);
  c.batch_records = 0;
  std::int64_t offset = 0;
  if (!record_offset(c.batch_first, c.record_bytes, offset)) return {io_system, EFBIG};
  return write_at(c.fd, c.batch.data(), size, offset);
}

}  // namespace recio_detail

namespace {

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
    const long n = retry_interrupted(
        [&] { return active_file_ops().pread(c.fd, c.chunk.data(), c.chunk.size(), offset); });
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
    if (active_file_ops().fstat(c->fd, &st) != 0) return {io_system, errno};
    return {offset < st.st_size ? io_ok : io_beyond_end};
  }
  const long long read = transfer_whole(area.size(), [&](std::size_t from, std::size_t left) {
    return active_file_ops().pread(c->fd, area.data() + from, left,
                                   offset + static_cast<std::int64_t>(from));
  });
  if (read < 0) return {io_system, errno};
  const auto got = static_cast<std::size_t>(read);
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

}  // namespace

void truncate_records(int unit) {
  const recio_detail::unit_guard guard;
  connection* c = record_connection(unit);
  if (c == nullptr) IOSTOP(io_op::write_record, unit, io_not_connected);
  if (c->read_only) IOSTOP(io_op::write_record, unit, io_read_only);
  if (active_file_ops().ftruncate(c->fd, 0) != 0)
    IOSTOP(io_op::write_record, unit, io_system, errno);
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
  if (active_file_ops().fstat(c->fd, &st) != 0 || offset >= st.st_size) return record;
  std::int64_t data = active_file_ops().lseek(c->fd, offset, SEEK_DATA);
  if (data < 0) {
    if (errno != ENXIO) return record;  // no hole information: every record may hold data
    // Nothing but hole up to the end: the first record starting at or after it.
    data = st.st_size + c->record_bytes - 1;
  }
  const std::int64_t next = data / c->record_bytes + 1;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace catforge
