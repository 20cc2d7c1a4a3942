#include "fuzz/support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <catforge/errproc.h>
#include <catforge/machconst.h>
#include <catforge/stop.h>
#include "errproc/columns.h"
#include "errproc/testing.h"
#include "machconst/testing.h"
#include "recio/recio.h"
#include "recio/testing.h"
#include "tests/support/support.h"

namespace catforge::fuzz {

namespace {

// Records beyond these are checked but not kept, so a long run stays cheap.
constexpr std::size_t kept_records = 20000;

captured_output captured;
std::size_t stdout_record_limit = 80;

// Every write of the record layer to the standard streams is whole records,
// each ending in its CR LF (a message, or a block of the program's gathered
// output, is one write): checked here and kept; stdout is passed on to the
// real write (to /dev/null) so that path is exercised too. A text may hold a
// CR LF of its own; cutting there only makes the pieces checked shorter.
void inspect_record(int fd, std::string_view data) {
  check(data.size() >= 2 && data.substr(data.size() - 2) == "\r\n",
        "an output record does not end in CR LF", data);
  while (data.size() >= 2) {
    const std::size_t end = data.find("\r\n");
    const std::string_view record = data.substr(0, end);
    data.remove_prefix(end + 2);
    if (fd == STDOUT_FILENO) {
      // The limit is in columns; a line of UTF-8 text may take more bytes than columns.
      check(record.size() <= stdout_record_limit ||
                (is_utf8_text(record) &&
                 static_cast<std::size_t>(text_columns(record)) <= stdout_record_limit),
            "an output record is too long", record);
      if (captured.stdout_records.size() < kept_records)
        captured.stdout_records.emplace_back(record);
      ++captured.stdout_total;
      continue;
    }
    if (captured.stderr_lines.size() < kept_records) captured.stderr_lines.emplace_back(record);
  }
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
  // A stop outside run_to_stop is thrown too, and ends the harness as a finding.
  set_stop_handler(throw_on_stop);
  // inspect_record checks and keeps each record; the capture itself keeps no copy.
  static const testing::output_capture records(
      testing::output_capture::options{true, 0, inspect_record});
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
