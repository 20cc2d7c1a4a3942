#include "fuzz/support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "errproc/errproc.h"
#include "errproc/testing.h"
#include "machconst/machconst.h"
#include "machconst/testing.h"
#include "recio/recio.h"
#include "recio/testing.h"

namespace catforge::fuzz {

namespace {

// Records beyond these are checked but not kept, so a long run stays cheap.
constexpr std::size_t kept_records = 20000;

captured_output captured;
std::size_t stdout_record_limit = 80;

[[noreturn]] void throw_stop(int status) { throw run_stopped{status}; }

// Every write of the record layer to the standard streams is exactly one
// record with its CR LF: checked here, kept, and for stdout passed on to the
// real write (to /dev/null) so that path is exercised too.
long capturing_write(int fd, const void* buf, unsigned long count) {
  const auto& real = default_file_ops();
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) return real.write(fd, buf, count);
  const std::string_view data(static_cast<const char*>(buf), count);
  check(data.size() >= 2 && data.substr(data.size() - 2) == "\r\n",
        "an output record does not end in CR LF", data);
  const std::string_view record = data.substr(0, data.size() >= 2 ? data.size() - 2 : 0);
  if (fd == STDOUT_FILENO) {
    check(record.size() <= stdout_record_limit, "an output record is too long", record);
    if (captured.stdout_records.size() < kept_records) captured.stdout_records.emplace_back(record);
    ++captured.stdout_total;
    return real.write(fd, buf, count);
  }
  if (captured.stderr_lines.size() < kept_records) captured.stderr_lines.emplace_back(record);
  return static_cast<long>(count);
}

}  // namespace

void init_process() {
  static bool done = false;
  if (done) return;
  done = true;
  std::fflush(stdout);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDOUT_FILENO);
    ::close(null_fd);
  }
  set_stop_handler(throw_stop);
  active_file_ops().write = capturing_write;
}

void reset_all(std::size_t record_limit) {
  reset_process_state();
  stdout_record_limit = record_limit;
  clear_output();
}

const captured_output& output() { return captured; }

void clear_output() {
  captured.stdout_records.clear();
  captured.stderr_lines.clear();
  captured.stdout_total = 0;
}

void check(bool ok, std::string_view what) { check(ok, what, {}); }

void check(bool ok, std::string_view what, std::string_view detail) {
  if (ok) return;
  std::fprintf(stderr, "FUZZ CHECK FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes): ", detail.size());
    for (const char c : detail) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 32 && u < 127)
        std::fputc(u, stderr);
      else
        std::fprintf(stderr, "\\x%02x", u);
    }
    std::fputc('\n', stderr);
  }
  std::abort();
}

}  // namespace catforge::fuzz
