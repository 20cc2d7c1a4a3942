// What every unit test and fuzz harness shares: a scratch directory that
// removes itself, the capture of what a unit or a descriptor is sent, and
// runs that end in a stop, with their status and output.
//
//   const catforge::testing::stop_result r = catforge::testing::run_until_stop([] {
//     catforge::E1PSH("XYZ");
//     catforge::E1MES(5, 2, "Terminal.");
//     catforge::E1POP("XYZ");
//   });
//   // r.status == 1, r.out holds the message as written to standard output
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace catforge::testing {

/// A fresh directory under `parent` (empty: the system's temporary
/// directory), removed with everything in it when the object ends.
class scratch_dir {
 public:
  explicit scratch_dir(std::string_view stem = "catforge_test",
                       const std::filesystem::path& parent = {});
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// `name` inside the directory.
  [[nodiscard]] std::string file(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

/// The working directory is `dir` until the object ends.
class working_dir {
 public:
  explicit working_dir(const std::filesystem::path& dir);
  ~working_dir();
  working_dir(const working_dir&) = delete;
  working_dir& operator=(const working_dir&) = delete;

 private:
  std::filesystem::path previous_;
};

/// The lines, each ended by CR LF, as the record layer writes them.
std::string crlf_lines(std::initializer_list<std::string_view> lines);

/// The bytes of a message file holding `messages` (number, text), no drop-in
/// key counted: the header counts the records up to the last number, and
/// every other number holds no message.
std::string message_file_image(const std::vector<std::pair<int, std::string>>& messages);

/// Every byte of `file`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
/// Makes `file` hold exactly `bytes`.
void write_file(const std::filesystem::path& file, std::string_view bytes);

/// One write call of the record layer on descriptor 1 or 2.
struct captured_write {
  int fd;
  std::thread::id thread;
  std::string bytes;
};

/// While it lives, every write the record layer makes on descriptors 1 and 2
/// is kept here instead of being written. Captures nest: the newest one keeps
/// the writes, and the one before it takes over again when it ends. Any
/// thread may write while it lives.
class output_capture {
 public:
  /// Sees every write before it is kept (a harness's checks on the way).
  using inspector = void (*)(int fd, std::string_view bytes);
  struct options {
    bool pass_stdout_on = false;  // also write what goes to descriptor 1
    std::size_t kept_limit = std::numeric_limits<std::size_t>::max();  // writes kept at most
    inspector inspect = nullptr;
  };

  output_capture();
  explicit output_capture(options opts);
  ~output_capture();
  output_capture(const output_capture&) = delete;
  output_capture& operator=(const output_capture&) = delete;

  /// Every write kept, in order.
  [[nodiscard]] std::vector<captured_write> writes() const;
  /// The bytes of each write kept on `fd`, in order.
  [[nodiscard]] std::vector<std::string> writes_on(int fd) const;
  /// Everything kept on `fd`, joined.
  [[nodiscard]] std::string text_on(int fd) const;
  /// Every write kept, in order, handed over without a copy; none is kept afterwards.
  [[nodiscard]] std::vector<captured_write> take();
  /// Forgets every write kept.
  void clear();

  /// In a forked child: every capture let go, so that writes are made for
  /// real through the write that was in force before the first of them.
  static void release_all();

 private:
  static long write(int fd, const void* buf, unsigned long count);

  options options_;
  output_capture* outer_;
  long (*outer_write_)(int, const void*, unsigned long);
  mutable std::mutex lock_;
  std::vector<captured_write> writes_;
};

/// While it lives, descriptor `fd` goes to an unlinked scratch file; text()
/// gives what was written to it so far. The descriptor comes back at the end.
class descriptor_capture {
 public:
  explicit descriptor_capture(int fd);
  ~descriptor_capture();
  descriptor_capture(const descriptor_capture&) = delete;
  descriptor_capture& operator=(const descriptor_capture&) = delete;

  [[nodiscard]] std::string text() const;

 private:
  int fd_;
  int saved_;
  int file_;
};

/// The status of a run whose body returned without a stop.
inline constexpr int no_stop = -1;
/// The status of a child ended by a signal (the signal is in `signal`).
inline constexpr int ended_by_signal = -2;

/// How a run ended, and what it wrote on standard output and standard error.
struct stop_result {
  int status = no_stop;  // the stop's exit status, no_stop, or ended_by_signal
  int signal = 0;        // the signal that ended a child
  std::string out;
  std::string err;
};

/// Runs `body` with its stops thrown by the stop handler and caught here; the
/// stop's status, or no_stop. What it writes goes where writes go at the time.
/// The previous stop handler is restored.
int catch_stop(const std::function<void()>& body);

/// Runs `body` with its stops thrown by the stop handler and caught here, and
/// the record layer's writes on descriptors 1 and 2 captured. The process
/// state is what the stop left; the previous stop handler is restored.
stop_result run_until_stop(const std::function<void()>& body);

/// Runs `body` in a forked child whose descriptors 1 and 2 go to scratch
/// files: for stops that end the process (the default handler, a handler that
/// returns, the C interface) and for a state that must not outlive the run.
/// The status is the child's exit status, no_stop when `body` returned.
stop_result run_in_child(const std::function<void()>& body);

/// Every layer's process state back to its start-of-program value, the file
/// operations and the stop handler back to their defaults.
void reset_all();

}  // namespace catforge::testing
