// Test helpers for recio: a scratch working directory, captured writes to
// the standard streams, and a stop hook that turns a stop into an exception.
#pragma once

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "recio/recio.h"
#include "recio/testing.h"

namespace catforge::testing {

/// While set, every operator new call in the test binary is counted in
/// `allocations` (recio_test_alloc.cpp).
extern bool counting_allocations;
extern long allocations;

/// Thrown by the test stop hook instead of ending the process.
struct stopped {
  int status;
};

[[noreturn]] inline void throwing_hook(int status) { throw stopped{status}; }

/// One write call made on fd 1 or fd 2.
struct captured_write {
  int fd;
  std::string bytes;
};

inline std::vector<captured_write>& captured() {
  static std::vector<captured_write> writes;
  return writes;
}

/// Keeps what is written to the standard streams instead of writing it.
inline long capturing_write(int fd, const void* buf, unsigned long count) {
  if (fd == 1 || fd == 2) {
    captured().push_back({fd, std::string(static_cast<const char*>(buf), count)});
    return static_cast<long>(count);
  }
  return default_file_ops().write(fd, buf, count);
}

/// Every write call made on `fd`, in order.
inline std::vector<std::string> writes_on(int fd) {
  std::vector<std::string> out;
  for (const captured_write& w : captured())
    if (w.fd == fd) out.push_back(w.bytes);
  return out;
}

/// Each test runs in a fresh temporary directory with fresh units.
class scratch_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_dir_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "recio_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    reset_units();
    active_file_ops() = default_file_ops();
    set_stop_handler(nullptr);
    captured().clear();
  }

  void TearDown() override {
    reset_units();
    active_file_ops() = default_file_ops();
    set_stop_handler(nullptr);
    captured().clear();
    ASSERT_EQ(chdir(previous_dir_.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  /// Sends writes to fd 1 and fd 2 into captured() and stops into exceptions.
  static void capture() {
    active_file_ops().write = capturing_write;
    set_stop_handler(throwing_hook);
  }

  static void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;

 private:
  std::string previous_dir_;
};

/// Runs `body`, which must stop the run; gives the stop status.
template <typename F>
int stop_status(F body) {
  try {
    body();
  } catch (const stopped& s) {
    return s.status;
  }
  ADD_FAILURE() << "the run did not stop";
  return -1;
}

}  // namespace catforge::testing
