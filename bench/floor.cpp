// The input/output floor of one catforge run: the system calls that any
// implementation with the same safe replacement of the message file must
// make for a catalogue, and nothing else. Run in a directory holding
// messages.gls (and perhaps an earlier messages.daf), it
//   - locks the directory, looks through it for leftover copies, opens the
//     earlier file (creating it empty), creates a private temporary copy
//     beside it and copies the earlier file's data regions into it in the
//     kernel, as a safe run does,
//   - reads messages.gls in large blocks,
//   - writes records 2..N+1 and then the header record 1 into the copy,
//     1024 bytes each at its offset (pwrite),
//   - closes and opens the copy again and reads records 2..N+1 back, the 256
//     bytes that carry data (pread),
//   - writes standard output one record (line) per write call, with the
//     lengths catforge's own output had,
//   - flushes the copy's data, renames it over messages.daf and flushes the
//     directory; with CATFORGE_NO_SYNC=1 the two flushes are left out, as
//     catforge leaves them out,
// interleaving the record writes with the catalogue reads and the output
// writes with the record reads in proportion, as the program does. The
// time of a run of this program, against catforge's, says how much of
// catforge's time is its own logic.
//
//   catforge_bench_floor [--mapped | --bulk] N LENGTHS_FILE
//   catforge_bench_floor --lengths STDOUT_FILE LENGTHS_FILE
//
// --mapped writes and reads the records through a shared mapping of the
// copy instead (a window of 1 MiB moved along, space reserved ahead with
// posix_fallocate in steps of 64 MiB, the file cut to its size at the end):
// the floor of that way of doing the record input/output, to compare with.
//
// --bulk makes the same writes with few calls, the bound of the machine for
// these bytes: records gathered 64 to a write, read back 256 to a read, and
// standard output in writes of 64 KiB.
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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t block_bytes = std::size_t{64} * 1024;  // what catforge reads at a time
constexpr long long record_bytes = 1024;
constexpr std::size_t data_bytes = 256;
constexpr long long copy_chunk = 1LL << 30;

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

constexpr long long bulk_records = 64;   // records a write, in --bulk
constexpr long long read_records = 256;  // records a read back, in --bulk

// `n` copies of the record as records first.. in one write.
void write_records(int fd, long long first, long long n,
                   const std::array<char, record_bytes>& area) {
  static std::vector<char> gathered;
  gathered.resize(static_cast<std::size_t>(n * record_bytes));
  for (long long i = 0; i < n; ++i)
    std::memcpy(gathered.data() + i * record_bytes, area.data(), area.size());
  if (pwrite(fd, gathered.data(), gathered.size(), (first - 1) * record_bytes) !=
      static_cast<ssize_t>(gathered.size()))
    fail("pwrite");
}

int open_records(const std::string& path) {
  const int fd = open_or_fail(path.c_str(), O_RDWR);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail(path.c_str());
  return fd;
}

// The earlier file's data regions into the copy, in the kernel.
void copy_earlier(int from, int to, long long size) {
  if (ftruncate(to, size) != 0) fail("ftruncate");
  long long pos = 0;
  while (pos < size) {
    long long data = lseek(from, pos, SEEK_DATA);
    if (data < 0) break;
    long long hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    while (data < hole) {
      off_t in = data;
      off_t out = data;
      const ssize_t n = copy_file_range(
          from, &in, to, &out, static_cast<std::size_t>(std::min(hole - data, copy_chunk)), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("copy_file_range");
      data += n;
    }
    pos = hole;
  }
}

// What a safe run does before its first record: the lock, the look for
// leftovers, the earlier file, the copy. Returns the copy's name.
std::string begin_copy(int dir_fd) {
  if (flock(dir_fd, LOCK_EX | LOCK_NB) != 0) fail("flock");
  struct stat st {};
  stat("messages.gls", &st);
  stat("messages.daf", &st);
  const int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) fail(".");
  DIR* dir = fdopendir(list_fd);
  if (dir == nullptr) fail(".");
  while (readdir(dir) != nullptr) {
  }
  closedir(dir);

  const int earlier = open_or_fail("messages.daf", O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK);
  struct stat est {};
  if (fstat(earlier, &est) != 0) fail("messages.daf");
  const std::string name = ".messages.daf." + std::to_string(getpid()) + ".floor0";
  const int temp = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (temp < 0) fail(name.c_str());
  if (flock(temp, LOCK_EX | LOCK_NB) != 0) fail("flock");
  if (fchown(temp, est.st_uid, est.st_gid) != 0 || fchmod(temp, est.st_mode & 07777) != 0)
    fail("fchmod");
  copy_earlier(earlier, temp, est.st_size);
  close(earlier);
  close(temp);  // a safe run keeps it open for the flush; reopened below instead
  return name;
}

// Records through a window of a shared mapping, moved along as needed.
class mapped_records {
 public:
  static constexpr long long window = 1LL << 20;
  static constexpr long long reserve_step = 64LL << 20;

  explicit mapped_records(int fd) : fd_(fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) fail("fstat");
    size_ = reserved_ = st.st_size;
  }
  mapped_records(const mapped_records&) = delete;
  mapped_records& operator=(const mapped_records&) = delete;
  ~mapped_records() { unmap(); }

  void write(long long record, const char* data, std::size_t n) {
    const long long offset = (record - 1) * record_bytes;
    const long long end = offset + record_bytes;
    if (end > reserved_) {
      const long long to = (end + reserve_step - 1) / reserve_step * reserve_step;
      if (posix_fallocate(fd_, reserved_, to - reserved_) != 0) fail("posix_fallocate");
      reserved_ = to;
    }
    std::memcpy(at(offset), data, n);
    size_ = std::max(size_, end);
  }
  void read(long long record, char* data, std::size_t n) {
    std::memcpy(data, at((record - 1) * record_bytes), n);
  }
  // Unmaps and cuts the file to the records it holds.
  void finish() {
    unmap();
    if (ftruncate(fd_, size_) != 0) fail("ftruncate");
  }

 private:
  char* at(long long offset) {
    if (base_ == nullptr || offset < from_ || offset >= from_ + window) {
      unmap();
      from_ = offset / window * window;
      void* p = mmap(nullptr, window, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, from_);
      if (p == MAP_FAILED) fail("mmap");
      base_ = static_cast<char*>(p);
    }
    return base_ + (offset - from_);
  }
  void unmap() {
    if (base_ != nullptr) munmap(base_, window);
    base_ = nullptr;
  }
  int fd_;
  long long size_ = 0;
  long long reserved_ = 0;
  long long from_ = 0;
  char* base_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--lengths") == 0) return make_lengths(argv[2], argv[3]);
  const bool mapped = argc == 4 && std::strcmp(argv[1], "--mapped") == 0;
  const bool bulk = argc == 4 && std::strcmp(argv[1], "--bulk") == 0;
  if (mapped || bulk) ++argv, --argc;
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: %s [--mapped | --bulk] N LENGTHS_FILE | --lengths STDOUT_FILE LENGTHS_FILE\n",
        argv[0]);
    return 2;
  }
  const long long count = std::atoll(argv[1]);
  const std::vector<std::uint16_t> lengths = read_lengths(argv[2]);
  const char* no_sync = std::getenv("CATFORGE_NO_SYNC");
  const bool sync = no_sync == nullptr || std::string_view(no_sync) != "1";

  const int gls = open_or_fail("messages.gls", O_RDONLY | O_CREAT);
  const int dir_fd = open_or_fail(".", O_RDONLY | O_DIRECTORY);
  const std::string temp = begin_copy(dir_fd);
  const int kept = open_records(temp);  // the descriptor the final flush goes through

  // Catalogue pass: records follow the input, as messages are finished.
  struct stat gst {};
  if (fstat(gls, &gst) != 0) fail("messages.gls");
  const long long gls_size = std::max<long long>(gst.st_size, 1);
  int daf = open_records(temp);
  std::unique_ptr<mapped_records> map;
  if (mapped) map = std::make_unique<mapped_records>(daf);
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
    for (; written < due; ++written) {
      if (mapped) {
        map->write(written + 2, record.data(), record.size());
      } else if (bulk) {
        // Records 2.. gathered: a write each time 64 are complete, and the rest at the end.
        const long long next = written + 1;
        if (next % bulk_records == 0 || next == count)
          write_records(daf, 2 + next - 1 - (next - 1) % bulk_records,
                        (next - 1) % bulk_records + 1, record);
      } else {
        write_record(daf, written + 2, record);
      }
    }
    if (n == 0) break;
  }
  close(gls);
  if (mapped) {
    map->write(1, record.data(), record.size());  // the header, last
    map->finish();
    map.reset();
  } else {
    write_record(daf, 1, record);
  }
  close(daf);

  // Listing: each record read back, then its share of the output lines.
  daf = open_records(temp);
  if (mapped) map = std::make_unique<mapped_records>(daf);
  std::array<char, data_bytes> area{};
  std::vector<char> line(65536, ' ');
  std::size_t printed = 0;
  std::vector<char> chunk(bulk ? read_records * record_bytes : 0);
  std::vector<char> out;
  out.reserve(bulk ? block_bytes : 0);
  const auto print = [&](std::size_t n) {
    if (!bulk) return write_all(STDOUT_FILENO, line.data(), n);
    if (out.size() + n > block_bytes) {
      write_all(STDOUT_FILENO, out.data(), out.size());
      out.clear();
    }
    out.insert(out.end(), line.data(), line.data() + n);
  };
  for (long long r = 1; r <= count; ++r) {
    if (mapped) {
      map->read(r + 1, area.data(), area.size());
    } else if (bulk) {
      if ((r - 1) % read_records == 0) {
        const long long records = std::min(read_records, count - r + 1);
        if (pread(daf, chunk.data(), static_cast<std::size_t>(records * record_bytes),
                  r * record_bytes) != static_cast<ssize_t>(records * record_bytes))
          fail("pread");
      }
      std::memcpy(area.data(), chunk.data() + ((r - 1) % read_records) * record_bytes, area.size());
    } else if (pread(daf, area.data(), area.size(), r * record_bytes) !=
               static_cast<ssize_t>(area.size())) {
      fail("pread");
    }
    const auto due = static_cast<std::size_t>(static_cast<long double>(lengths.size()) * r / count);
    for (; printed < due; ++printed) print(lengths[printed]);
  }
  for (; printed < lengths.size(); ++printed) print(lengths[printed]);
  if (!out.empty()) write_all(STDOUT_FILENO, out.data(), out.size());

  // The end of a safe run: the copy on the disk, then in place of the earlier file.
  if (sync && fdatasync(kept) != 0) fail("fdatasync");
  if (renameat(dir_fd, temp.c_str(), dir_fd, "messages.daf") != 0) fail("renameat");
  if (sync && fsync(dir_fd) != 0) fail("fsync");
  map.reset();
  close(kept);
  close(daf);
  close(dir_fd);
  return 0;
}
