/*
 * Gives tests scratch places to work in, ways to see what was written, and ways to outlive a stop.
 * Output is caught at two levels: output_capture replaces the write entry of test_file_ops() and
 * sees only writes made through it, while descriptor_capture and run_in_child redirect the
 * descriptors themselves. Stops are either thrown and caught in the process or left to end a
 * forked child whose status is collected. Captures are chained through current_capture and outer_,
 * so they must end in the reverse order of their making, and before reset_all() overwrites the
 * table.
 */
#include "tests/support/support.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <catforge/stop.h>
#include "errproc/testing.h"
#include "recio/testing.h"

namespace catforge::testing {

namespace {

// The capture that keeps the writes now; written by the thread that makes
// and ends captures, read by any thread that writes.
std::atomic<output_capture*> current_capture{nullptr};

// Exit status of a child whose body returned; reported as no_stop.
constexpr int child_returned = 100;

// Reads errno, so nothing that may change it can come between the failed call and this one.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A scratch file that exists only through its descriptor.
int unlinked_file() {
  // mkstemp replaces the X's in place, so the name has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "catforge_out.XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail("cannot make a scratch file");
  ::unlink(pattern.c_str());
  // With the name gone, the file lasts until its last descriptor is closed, which is the caller's
  // duty.
  return fd;
}

// pread leaves the file offset alone. Redirected descriptors share that offset, so moving it would
// change where the next write lands.
std::string contents(int fd) {
  std::string all;
  std::array<char, 4096> chunk{};
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(chunk.data(), static_cast<std::size_t>(got));
    at += got;
  }
  return all;
}

// Puts the stop handler back however the run ends.
class handler_scope {
 public:
  // The handler is swapped in the initialiser, which takes the previous one from the same call.
  explicit handler_scope(stop_handler handler) : previous_(set_stop_handler(handler)) {}
  ~handler_scope() { set_stop_handler(previous_); }
  handler_scope(const handler_scope&) = delete;
  handler_scope& operator=(const handler_scope&) = delete;

 private:
  stop_handler previous_;
};

}  // namespace

scratch_dir::scratch_dir(std::string_view stem, const std::filesystem::path& parent) {
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path() : parent;
  std::string pattern = (base / stem).string() + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch directory");
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  // A test may have taken rights away inside: give them back so all can go.
  std::error_code ignored;
  // An entry is visited before the walk descends into it, so rights given back here let the next
  // increment enter the directory.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symbolic links are left out because the change would reach their target, perhaps outside the
    // scratch directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string scratch_dir::file(std::string_view name) const { return (path_ / name).string(); }

working_dir::working_dir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  // If this throws, the destructor does not run, and none is needed since the directory has not
  // changed.
  std::filesystem::current_path(dir);
}

// Must run before the directory it entered is removed; scratch_test resets its members in that
// order. Errors are dropped so that the destructor does not throw.
working_dir::~working_dir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

std::string crlf_lines(std::initializer_list<std::string_view> lines) {
  std::string all;
  for (const std::string_view line : lines) {
    all += line;
    all += "\r\n";
  }
  return all;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

output_capture::output_capture() : output_capture(options{}) {}

output_capture::output_capture(options opts)
    : options_(opts), outer_(current_capture.load()), outer_write_(test_file_ops().write) {
  // The capture is published before the hook, so that write() finds it from the first call; the
  // destructor undoes the two in reverse.
  current_capture.store(this);
  test_file_ops().write = &output_capture::write;
}

output_capture::~output_capture() {
  test_file_ops().write = outer_write_;
  current_capture.store(outer_);
}

long output_capture::write(int fd, const void* buf, unsigned long count) {
  output_capture* c = current_capture.load();
  if (c == nullptr) return default_file_ops().write(fd, buf, count);
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) return c->outer_write_(fd, buf, count);
  const std::string_view bytes(static_cast<const char*>(buf), count);
  // The inspector runs outside the lock, so it may read the capture itself, and it still sees
  // writes that kept_limit turns away.
  if (c->options_.inspect != nullptr) c->options_.inspect(fd, bytes);
  {
    const std::lock_guard<std::mutex> hold(c->lock_);
    if (c->writes_.size() < c->options_.kept_limit)
      c->writes_.push_back({fd, std::this_thread::get_id(), std::string(bytes)});
  }
  if (fd == STDOUT_FILENO && c->options_.pass_stdout_on) return c->outer_write_(fd, buf, count);
  // Reports the full count, even for a write not kept, so the caller sees neither an error nor a
  // short write to repeat.
  return static_cast<long>(count);
}

std::vector<captured_write> output_capture::writes() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return writes_;
}

std::vector<std::string> output_capture::writes_on(int fd) const {
  const std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  for (const captured_write& w : writes_)
    if (w.fd == fd) out.push_back(w.bytes);
  return out;
}

// Takes no lock itself: writes_on() does, and locking this mutex twice on one thread would
// deadlock.
std::string output_capture::text_on(int fd) const {
  std::string all;
  for (const std::string& w : writes_on(fd)) all += w;
  return all;
}

std::vector<captured_write> output_capture::take() {
  const std::lock_guard<std::mutex> hold(lock_);
  // The room stays: a run as long again does not grow the list under the lock.
  std::vector<captured_write> taken;
  taken.reserve(writes_.capacity());
  taken.swap(writes_);
  return taken;
}

void output_capture::clear() {
  const std::lock_guard<std::mutex> hold(lock_);
  writes_.clear();
}

void output_capture::release_all() {
  // Each pass overwrites the last, so the write that remains is the one the outermost capture
  // saved.
  for (output_capture* c = current_capture.load(); c != nullptr; c = c->outer_)
    test_file_ops().write = c->outer_write_;
  current_capture.store(nullptr);
}

descriptor_capture::descriptor_capture(int fd)
    : fd_(fd), saved_(::dup(fd)), file_(unlinked_file()) {
  // Text buffered earlier belongs to the old target and must leave before the switch.
  std::fflush(nullptr);
  if (saved_ < 0 || ::dup2(file_, fd_) < 0) fail("cannot redirect a descriptor");
}

descriptor_capture::~descriptor_capture() {
  // Flushed while still redirected, so that buffered text reaches the scratch file and not the
  // restored descriptor.
  std::fflush(nullptr);
  ::dup2(saved_, fd_);
  ::close(saved_);
  ::close(file_);
}

std::string descriptor_capture::text() const {
  std::fflush(nullptr);
  return contents(file_);
}

int catch_stop(const std::function<void()>& body) {
  // Any exception other than stopped passes through to the caller, with the handler still put
  // back.
  const handler_scope thrown(throw_on_stop);
  try {
    body();
  } catch (const stopped& stop) {
    return stop.status();
  }
  return no_stop;
}

stop_result run_until_stop(const std::function<void()>& body) {
  stop_result r;
  // Has to be in place before the body runs and is read after the stop has unwound it.
  const output_capture capture;
  r.status = catch_stop(body);
  r.out = capture.text_on(STDOUT_FILENO);
  r.err = capture.text_on(STDERR_FILENO);
  return r;
}

stop_result run_in_child(const std::function<void()>& body) {
  const int out = unlinked_file();
  const int err = unlinked_file();
  // Otherwise the child would inherit a copy of the buffered text and write it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) fail("cannot fork");
  if (pid == 0) {
    // What the parent's captures would keep goes to the child's descriptors.
    output_capture::release_all();
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
    body();
    // _exit flushes nothing, so this is done by hand. It also skips the exit handlers and static
    // destructors inherited from the parent.
    std::fflush(nullptr);
    ::_exit(child_returned);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  stop_result r;
  if (WIFEXITED(wstatus)) {
    // Exit status 100 is reserved: a body that itself exits with 100 is reported as no_stop.
    r.status = WEXITSTATUS(wstatus) == child_returned ? no_stop : WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.status = ended_by_signal;
    r.signal = WTERMSIG(wstatus);
  }
  r.out = contents(out);
  r.err = contents(err);
  ::close(out);
  ::close(err);
  return r;
}

// Record-image position p of a record lies in word (p - 1) / 4, whose most
// significant byte, position 4w + 1, comes last on disk.
std::string message_file_image(const std::vector<std::pair<int, std::string>>& messages) {
  constexpr std::size_t record_size = 1024;
  int last = 0;
  int longest = 0;
  for (const auto& [number, text] : messages) {
    last = std::max(last, number);
    // Three bytes precede each text in its record.
    longest = std::max(longest, static_cast<int>(text.size()) + 3);
  }
  // Record 0 is the header and message n fills record n, so a last number of 18 makes 19 records,
  // 19456 bytes. Records left zero hold no message.
  std::string bytes(static_cast<std::size_t>(last + 1) * record_size, '\0');
  const auto put_word = [&](std::size_t at, std::uint32_t w) {
    for (std::size_t b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(w >> (8 * b));
  };
  put_word(0, static_cast<std::uint32_t>(last + 1));
  // Rounded up to whole words: a text of 36 characters takes 39 positions and gives 40.
  put_word(4, static_cast<std::uint32_t>((longest + 3) / 4 * 4));
  for (const auto& [number, text] : messages) {
    const std::size_t record = static_cast<std::size_t>(number) * record_size;
    // The length goes into a single byte, so a text may have at most 252 characters.
    const std::string image = std::string{'\0', '\0', static_cast<char>(text.size() + 3)} + text;
    // Reverses the bytes within each word: positions 0, 1, 2, 3 go to offsets 3, 2, 1, 0, and
    // position 4 to offset 7.
    for (std::size_t i = 0; i < image.size(); ++i) bytes[record + i / 4 * 4 + 3 - i % 4] = image[i];
  }
  return bytes;
}

void reset_all() {
  reset_process_state();
  // Replaces the whole table, an output_capture's hook included, so a capture still alive would
  // see no more writes.
  test_file_ops() = default_file_ops();
  set_stop_handler(nullptr);
}

}  // namespace catforge::testing
