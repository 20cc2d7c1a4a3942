// What the record layer's tests share: the line width, the message file's
// record, and a fixture in a scratch directory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "recio/recio.h"
#include "tests/support/fixture.h"

namespace catforge {

using testing::run_in_child;
using testing::stop_result;
using testing::stop_status;

// Units as the compiler numbers its catalogue and its message file.
constexpr int unit_catalogue = 3;
constexpr int unit_messages = 4;
constexpr std::size_t line_width = 132;
constexpr int message_record_words = 256;
constexpr std::size_t message_record_bytes = 1024;

// Status of a child that cannot give up root's rights, or finds `path`
// writable all the same: the test is skipped.
constexpr int cannot_drop_rights = 77;

// Runs `body` in a child as an unprivileged user, for which the file `path`
// (made read-only by the test) cannot be written: root may write anything.
inline stop_result run_unprivileged(const char* path, const std::function<void()>& body) {
  return run_in_child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(cannot_drop_rights);
    if (access(path, W_OK) == 0) _exit(cannot_drop_rights);
    body();
  });
}

inline std::string padded(std::string_view text, std::size_t width = line_width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// A repeatable line of `n` characters that shows where it was cut.
inline std::string numbered(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

class RecioTest : public testing::scratch_test {
 protected:
  // Every line READLINE delivers from unit 3 until end of input.
  static std::vector<std::string> read_all_lines() {
    std::vector<std::string> lines;
    std::array<char, line_width> field{};
    while (READLINE(unit_catalogue, field) == io_ok) lines.emplace_back(field.data(), field.size());
    return lines;
  }

  // Every line case, read from a file through the file operations in force.
  static void expect_every_line_case();

  static std::vector<unsigned char> file_bytes(const std::string& name) {
    const std::string s = read_file(name);
    return {s.begin(), s.end()};
  }
};

}  // namespace catforge
