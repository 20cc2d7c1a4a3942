// The whole program on a fuzzer-given catalogue, in process, in a scratch
// directory: compile, header, listing, banner and statistics, and the stop.
//
// Input: one mode byte, then the rest.
//   mode bit 0 set: an earlier messages.daf exists; its length is the next two
//                   bytes (little-endian, cut to what is there), then its bytes.
//   mode bit 1 set: no messages.gls (the run must create it empty).
//   whatever follows is messages.gls.
//
// Besides the sanitizers, each run is checked against what holds for every
// run: the exit status and its stderr, the header and the statistics, records
// written whole with a zero tail, messages.gls untouched, and every byte of
// the earlier file that the run did not write kept as it was.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <catforge/catalogue.h>
#include "fuzz/support.h"
#include "recio/recio.h"
#include "recio/testing.h"
#include "tests/support/support.h"

namespace {

using namespace catforge;
using catforge::fuzz::check;

constexpr long long record_size = record_bytes;
// Records one input may write: a catalogue can ask for copies up to record
// 2^31, and the file system is not what is being fuzzed. Past the budget a
// write fails as it would at a file-size limit.
constexpr int write_budget = 256;

struct written_range {
  long long offset;
  unsigned long count;
};

std::optional<catforge::testing::scratch_dir> scratch;
// The program works in the current directory; the harness is there only
// while a run lasts, so libFuzzer's relative paths keep their meaning.
int scratch_fd = -1;
int home_fd = -1;
int writes_left = write_budget;
std::vector<written_range> written;
std::array<unsigned char, record_size> last_header{};
bool header_written = false;

// Records go out one at a time or gathered, consecutive ones in one write:
// whole records at a record offset, each with its zero tail.
long budgeted_pwrite(int fd, const void* buf, unsigned long count, long long offset) {
  check(offset % record_size == 0 && count > 0 && count % record_size == 0,
        "a record is not written whole at its own offset");
  const auto* bytes = static_cast<const unsigned char*>(buf);
  for (unsigned long r = 0; r < count; r += record_size)
    check(std::all_of(bytes + r + record_data_bytes, bytes + r + record_size,
                      [](unsigned char b) { return b == 0; }),
          "a record's tail after its 256 data bytes is not zero");
  const auto records = static_cast<int>(count / record_size);
  if (writes_left < records) {
    errno = EFBIG;
    return -1;
  }
  writes_left -= records;
  const long n = default_file_ops().pwrite(fd, buf, count, offset);
  if (n > 0) {
    written.push_back({offset, static_cast<unsigned long>(n)});
    if (offset == 0) {
      std::copy_n(bytes, record_size, last_header.begin());
      header_written = true;
    }
  }
  return n;
}

void remove_files() {
  ::unlink(catalogue_file_name.data());
  ::unlink(message_file_name.data());
}

void cleanup() {
  ::fchdir(home_fd);
  scratch.reset();
}

bool write_file(const char* name, std::string_view bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == bytes.size();
}

// The first `limit` bytes of a file, and its size; false when it is missing.
bool read_file(const char* name, std::size_t limit, std::string& bytes, long long& size) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  ::fstat(fd, &st);
  size = st.st_size;
  bytes.assign(static_cast<std::size_t>(std::min<long long>(size, static_cast<long long>(limit))),
               '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return true;
}

std::int32_t word_at(const unsigned char* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void check_output(int status) {
  const auto& out = catforge::fuzz::output();
  check(status == exit_normal || status == exit_error_stop || status == exit_io_failure,
        "an exit status other than 0, 1 and 2");
  if (status == exit_io_failure) {
    check(out.stderr_lines.size() == 1, "an input/output stop without exactly one stderr line");
    return;
  }
  constexpr std::string_view read_stop = "Direct access read failure occurred.";
  if (!out.stderr_lines.empty()) {
    check(status == exit_error_stop && out.stderr_lines.size() == 1 &&
              out.stderr_lines[0] == read_stop,
          "unexpected standard error", out.stderr_lines[0]);
    check(header_written, "the listing failed before the header was written");
    return;
  }
  // A run that was not stopped on the way printed the banner and statistics last.
  check(header_written, "a normal end without the header");
  const std::int32_t longest = word_at(last_header.data() + 4);
  check(word_at(last_header.data()) >= 1, "a header record count below 1");
  check(longest >= 0 && longest <= 260 && longest % 4 == 0, "an impossible longest length");
  check(std::all_of(last_header.begin() + 8, last_header.end(),
                    [](unsigned char b) { return b == 0; }),
        "header words 3 to 64 are not zero");
  const auto& recs = out.stdout_records;
  check(out.stdout_total == recs.size(), "too much output to check");
  check(recs.size() >= 8, "a normal end without banner and statistics");
  // One blank, the text, the integer right-justified in 12 columns.
  std::array<char, 80> used{};
  std::array<char, 80> available{};
  std::snprintf(used.data(), used.size(), "  The maximum number of full words used was %12d",
                longest / 4);
  std::snprintf(available.data(), available.size(), "  The maximum available is %12d", 64);
  const auto from_end = [&](std::size_t k) -> const std::string& { return recs[recs.size() - k]; };
  check(from_end(1) == available.data(), "the last record is not the second statistics line",
        from_end(1));
  check(from_end(2) == used.data(), "the first statistics line is wrong", from_end(2));
  check(from_end(3).empty() && from_end(4).empty() && from_end(7).empty() && from_end(8).empty(),
        "the banner's empty records are missing");
  check(from_end(6) == " This ZQ Library F90 error message file created: ",
        "the banner is not in its place", from_end(6));
  check(starts_with(from_end(5), " ccyymmdd = ") && from_end(5).size() == 44,
        "the date and time record is wrong", from_end(5));
}

void check_files(std::string_view catalogue, bool catalogue_given, bool daf_given,
                 std::string_view old_daf) {
  std::string now;
  long long size = 0;
  check(read_file(catalogue_file_name.data(), catalogue.size() + 1, now, size),
        "messages.gls is gone");
  if (catalogue_given)
    check(now == catalogue && size == static_cast<long long>(catalogue.size()),
          "messages.gls was changed");
  else
    check(size == 0, "a missing messages.gls was not created empty");

  if (!daf_given) return;
  const bool present = read_file(message_file_name.data(), old_daf.size(), now, size);
  check(present, "messages.daf is gone");
  check(size >= static_cast<long long>(old_daf.size()), "messages.daf was shortened");
  std::vector<bool> rewritten(old_daf.size(), false);
  for (const auto& w : written)
    for (long long i = w.offset; i < w.offset + static_cast<long long>(w.count) &&
                                 i < static_cast<long long>(old_daf.size());
         ++i)
      rewritten[static_cast<std::size_t>(i)] = true;
  for (std::size_t i = 0; i < old_daf.size(); ++i)
    if (!rewritten[i] && now[i] != old_daf[i])
      check(false, "a byte of messages.daf that the run did not write has changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  catforge::fuzz::init_process();
  // In memory where there is a place for it: the file system is not what is fuzzed.
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
  scratch.emplace("catforge-fuzz", base);
  scratch_fd = ::open(scratch->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratch_fd < 0 || home_fd < 0) {
    std::perror("fuzz_catalogue: scratch directory");
    std::exit(1);
  }
  std::atexit(cleanup);
  test_file_ops().pwrite = budgeted_pwrite;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > catforge::fuzz::max_input) return -1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::uint8_t mode = data[0];
  const bool daf_given = (mode & 1) != 0;
  const bool catalogue_given = (mode & 2) == 0;
  std::string_view old_daf;
  if (daf_given) {
    std::size_t length = 0;
    if (rest.size() >= 2)
      length = static_cast<unsigned char>(rest[0]) |
               static_cast<std::size_t>(static_cast<unsigned char>(rest[1])) << 8;
    rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
    old_daf = rest.substr(0, length);
    rest.remove_prefix(old_daf.size());
  }
  const std::string_view catalogue = rest;

  if (::fchdir(scratch_fd) != 0) std::abort();
  remove_files();
  if (catalogue_given && !write_file(catalogue_file_name.data(), catalogue)) std::abort();
  if (daf_given && !write_file(message_file_name.data(), old_daf)) std::abort();

  catforge::fuzz::reset_all(80);
  writes_left = write_budget;
  written.clear();
  header_written = false;

  const int status = catforge::fuzz::run_to_stop([] { CATFORGE(); });
  check(status != -1, "CATFORGE returned");
  check_output(status);
  check_files(catalogue, catalogue_given, daf_given, old_daf);
  if (::fchdir(home_fd) != 0) std::abort();
  return 0;
}
