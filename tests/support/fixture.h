// The GoogleTest side of the shared test support: the fixture every unit
// test uses, and the check that a body stops.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <catforge/stop.h>
#include "tests/support/support.h"

namespace catforge::testing {

/// Each test starts from the start-of-program state of every layer, in a
/// scratch directory of its own as the working directory; both end with it.
class scratch_test : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    dir_ = std::make_unique<scratch_dir>();
    cwd_ = std::make_unique<working_dir>(dir_->path());
  }

  void TearDown() override {
    capture_.reset();
    cwd_.reset();
    dir_.reset();
    reset_all();
  }

  /// From here on the record layer's writes on descriptors 1 and 2 are kept
  /// (writes_on) and stops are thrown (stop_status).
  void capture() {
    if (!capture_) capture_.emplace();
    set_stop_handler(throw_on_stop);
  }

  /// The writes kept on `fd` since capture() or clear_output().
  [[nodiscard]] std::vector<std::string> writes_on(int fd) const {
    return capture_ ? capture_->writes_on(fd) : std::vector<std::string>{};
  }
  /// Every write kept since capture() or clear_output(), in order; none is kept afterwards.
  [[nodiscard]] std::vector<captured_write> take_writes() {
    return capture_ ? capture_->take() : std::vector<captured_write>{};
  }
  [[nodiscard]] bool nothing_written() const { return !capture_ || capture_->writes().empty(); }
  void clear_output() {
    if (capture_) capture_->clear();
  }

  /// The scratch directory, which is the working directory.
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_->path(); }

  static void write_file(const std::string& name, std::string_view bytes) {
    testing::write_file(name, bytes);
  }
  static std::string read_file(const std::string& name) { return testing::read_file(name); }

 private:
  std::unique_ptr<scratch_dir> dir_;
  std::unique_ptr<working_dir> cwd_;
  std::optional<output_capture> capture_;
};

/// Runs `body`, which must stop; the stop's status. Stops are thrown while it
/// runs; what it writes goes where writes go at the time (see capture()).
inline int stop_status(const std::function<void()>& body) {
  const int status = catch_stop(body);
  if (status == no_stop) ADD_FAILURE() << "the run did not stop";
  return status;
}

}  // namespace catforge::testing
