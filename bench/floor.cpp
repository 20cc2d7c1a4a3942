// The input/output floor of one catforge run: the system calls that any
// implementation must make for a catalogue, and nothing else. Run in a
// directory holding messages.gls, it
//   - reads messages.gls in large blocks,
//   - writes records 2..N+1 and then the header record 1 of messages.daf,
//     1024 bytes each at its offset (pwrite),
//   - closes and opens messages.daf again and reads records 2..N+1 back,
//     the 256 bytes that carry data (pread),
//   - writes standard output one record (line) per write call, with the
//     lengths catforge's own output had,
// interleaving the record writes with the catalogue reads and the output
// writes with the record reads in proportion, as the program does. The
// time of a run of this program, against catforge's, says how much of
// catforge's time is its own logic.
//
//   catforge_bench_floor N LENGTHS_FILE
//   catforge_bench_floor --lengths STDOUT_FILE LENGTHS_FILE
//
// The second form, run beforehand and outside any timing, turns catforge's
// standard output into the lengths file: one 16-bit length per output line,
// line end included.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t block_bytes = std::size_t{64} * 1024;  // what catforge reads at a time
constexpr long long record_bytes = 1024;
constexpr std::size_t data_bytes = 256;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "catforge_bench_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

int open_or_fail(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) fail(path);
  return fd;
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

int make_lengths(const char* stdout_path, const char* lengths_path) {
  const int in = open_or_fail(stdout_path, O_RDONLY);
  std::vector<std::uint16_t> lengths;
  std::vector<char> block(block_bytes);
  std::size_t line = 0;
  for (;;) {
    const ssize_t n = read(in, block.data(), block.size());
    if (n < 0) fail("read");
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      ++line;
      if (block[static_cast<std::size_t>(i)] == '\n') {
        lengths.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(line, 65535)));
        line = 0;
      }
    }
  }
  if (line > 0) lengths.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(line, 65535)));
  close(in);
  const int out = open_or_fail(lengths_path, O_WRONLY | O_CREAT | O_TRUNC);
  write_all(out, reinterpret_cast<const char*>(lengths.data()),
            lengths.size() * sizeof(std::uint16_t));
  close(out);
  return 0;
}

std::vector<std::uint16_t> read_lengths(const char* path) {
  const int fd = open_or_fail(path, O_RDONLY);
  struct stat st {};
  if (fstat(fd, &st) != 0) fail(path);
  std::vector<std::uint16_t> lengths(static_cast<std::size_t>(st.st_size) / 2);
  auto* to = reinterpret_cast<char*>(lengths.data());
  std::size_t got = 0;
  while (got < lengths.size() * 2) {
    const ssize_t n = read(fd, to + got, lengths.size() * 2 - got);
    if (n <= 0) fail(path);
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return lengths;
}

void write_record(int fd, long long record, const std::array<char, record_bytes>& area) {
  if (pwrite(fd, area.data(), area.size(), (record - 1) * record_bytes) !=
      static_cast<ssize_t>(area.size()))
    fail("pwrite");
}

int open_records() {
  const int fd = open_or_fail("messages.daf", O_RDWR | O_CREAT);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail("messages.daf");
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--lengths") == 0) return make_lengths(argv[2], argv[3]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s N LENGTHS_FILE | --lengths STDOUT_FILE LENGTHS_FILE\n",
                 argv[0]);
    return 2;
  }
  const long long count = std::atoll(argv[1]);
  const std::vector<std::uint16_t> lengths = read_lengths(argv[2]);

  // Catalogue pass: records follow the input, as messages are finished.
  const int gls = open_or_fail("messages.gls", O_RDONLY | O_CREAT);
  struct stat gst {};
  if (fstat(gls, &gst) != 0) fail("messages.gls");
  const long long gls_size = std::max<long long>(gst.st_size, 1);
  int daf = open_records();
  std::array<char, record_bytes> record{};
  record[0] = 'x';
  std::vector<char> block(block_bytes);
  long long consumed = 0;
  long long written = 0;  // message records written so far
  for (;;) {
    const ssize_t n = read(gls, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    consumed += n;
    const long long due = n == 0 ? count : count * consumed / gls_size;
    for (; written < due; ++written) write_record(daf, written + 2, record);
    if (n == 0) break;
  }
  close(gls);
  write_record(daf, 1, record);  // the header, last
  close(daf);

  // Listing: each record read back, then its share of the output lines.
  daf = open_records();
  std::array<char, data_bytes> area{};
  std::vector<char> line(65536, ' ');
  std::size_t printed = 0;
  for (long long r = 1; r <= count; ++r) {
    if (pread(daf, area.data(), area.size(), r * record_bytes) != static_cast<ssize_t>(area.size()))
      fail("pread");
    const auto due = static_cast<std::size_t>(static_cast<long double>(lengths.size()) * r / count);
    for (; printed < due; ++printed) write_all(STDOUT_FILENO, line.data(), lengths[printed]);
  }
  for (; printed < lengths.size(); ++printed)
    write_all(STDOUT_FILENO, line.data(), lengths[printed]);
  close(daf);
  return 0;
}
