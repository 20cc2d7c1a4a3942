// The message file is replaced, never patched: a temporary copy beside it
// takes every write of the run and is renamed over it at the end, so that a
// reader, a kill or a full disk sees the earlier file or the new one. The
// directory and the earlier file are locked for the run (flock: the lock dies
// with its holder), and the copy is locked too, so that a later run can tell
// the copy of a killed run from that of a live one. A signal that ends the
// run removes the copy first (replace_signals.cpp).
#include "catalogue/replace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/replace_signals.h"
#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

using replace_detail::install_handlers;
using replace_detail::restore_handlers;
using replace_detail::signal_armed;
using replace_detail::signal_dir_fd;
using replace_detail::signal_temp_name;

// The failure number of the refusal to write the message file over the
// catalogue (its diagnostic's "FATAL (8)").
constexpr io_status io_same_file = recio_detail::first_caller_failure;
constexpr int max_link_depth = 40;
constexpr std::size_t max_base_in_temp = 200;  // keeps the temporary name below NAME_MAX
constexpr std::size_t suffix_length = 6;
constexpr long lock_poll_ns = 10'000'000;
constexpr int lock_polls_before_note = 100;  // one second
constexpr long long copy_chunk = 1LL << 30;
constexpr std::size_t fallback_buffer = std::size_t{1} << 20;
constexpr unsigned private_mode = 0600;
constexpr unsigned new_file_mode = 0666;  // as OPENRECS creates a file, less the umask

std::string_view as_opened(std::string_view name, name_form form) {
  return form == name_form::trimmed ? recio_detail::trimmed_name(name) : name;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (which may not exist yet), so
// that the copy is made, and renamed, beside the file the link points to.
// Returns 0, or the reason the chain cannot be followed (as many links as
// the system follows in one name, no more).
int follow_links(std::string& path) {
  for (int depth = 0;; ++depth) {
    struct stat st {};
    if (active_file_ops().lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (depth == max_link_depth) return ELOOP;
    std::array<char, 4096> link{};
    const long n = active_file_ops().readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (n == 0 || static_cast<std::size_t>(n) == link.size()) return ENAMETOOLONG;
    const std::string to(link.data(), static_cast<std::size_t>(n));
    if (to.front() == '/') {
      path = to;
    } else {
      path = directory_of(path);
      path += '/';
      path += to;
    }
  }
}

int retry_flock(int fd, int operation) {
  return retry_interrupted([&] { return active_file_ops().flock(fd, operation); });
}

// One run at a time; after a second of waiting, one line says why nothing
// happens. A file system without locks is used unlocked.
void wait_for_lock(int fd, std::string_view name) {
  if (retry_flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  recio_detail::send_output();  // what was printed is seen while the run waits
  for (int i = 0; i < lock_polls_before_note; ++i) {
    const timespec pause{0, lock_poll_ns};
    ::nanosleep(&pause, nullptr);
    if (retry_flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  }
  std::string note = "waiting for another run to finish with ";
  note += recio_detail::shown_name(name);
  recio_detail::write_diagnostic(note);
  retry_flock(fd, LOCK_EX);
}

std::string temp_prefix(const std::string& base) {
  return "." + base.substr(0, max_base_in_temp) + ".";
}

// ".NAME.PID.XXXXXX": the prefix and shape that leftovers are known by.
bool is_temp_name(std::string_view entry, std::string_view prefix) {
  if (entry.substr(0, prefix.size()) != prefix) return false;
  entry.remove_prefix(prefix.size());
  const std::size_t dot = entry.find('.');
  if (dot == 0 || dot == std::string_view::npos || entry.size() - dot - 1 != suffix_length)
    return false;
  return std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Copies of killed runs: no live run holds their lock.
void remove_leftovers(int dir_fd, const std::string& base) {
  const file_ops& ops = active_file_ops();
  const int list_fd = ops.openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ops.close(list_fd);
    return;
  }
  const std::string prefix = temp_prefix(base);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temp_name(entry->d_name, prefix)) continue;
    const int fd =
        ops.openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat st {};
    if (ops.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && retry_flock(fd, LOCK_EX | LOCK_NB) == 0)
      ops.unlinkat(dir_fd, entry->d_name, 0);
    ops.close(fd);
  }
  ::closedir(dir);
}

std::string random_suffix() {
  static constexpr std::string_view alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, suffix_length> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(bytes.size())) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto seed = static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(::getpid());
    for (auto& b : bytes) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(seed >> 56U);
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += alphabet[b % alphabet.size()];
  return s;
}

[[noreturn]] void stop_io(replacement& state, io_op op, io_status failure, int error) {
  recio_detail::write_stop_diagnostic(op, state.unit, state.name, failure, error);
  STOPRUN({}, exit_io_failure);
}

// Copies `size` bytes, leaving holes as holes: only the data regions are
// copied, in the kernel; the length is set first so a trailing hole stays.
int copy_contents(int from, int to, long long size) {
  if (active_file_ops().ftruncate(to, static_cast<long long>(size)) != 0) return errno;
  std::vector<char> buffer;
  long long pos = 0;
  while (pos < size) {
    long long data = active_file_ops().lseek(from, static_cast<long long>(pos), SEEK_DATA);
    long long hole = size;
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but hole from here on
      data = pos;                 // no hole information: all of it is data
    } else {
      hole = active_file_ops().lseek(from, static_cast<long long>(data), SEEK_HOLE);
      if (hole < 0) hole = size;
    }
    hole = std::min(hole, size);
    while (data < hole) {
      long n = -1;
      if (buffer.empty()) {
        n = retry_interrupted([&] {
          return active_file_ops().copy_file_range(
              from, data, to, data, static_cast<unsigned long>(std::min(hole - data, copy_chunk)));
        });
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
          buffer.resize(fallback_buffer);  // no copy in the kernel here: large blocks instead
      }
      if (!buffer.empty()) {
        const auto want = static_cast<unsigned long>(
            std::min<long long>(hole - data, static_cast<long long>(buffer.size())));
        n = retry_interrupted(
            [&] { return active_file_ops().pread(from, buffer.data(), want, data); });
        if (n > 0) {
          const long long w =
              transfer_whole(static_cast<std::size_t>(n), [&](std::size_t done, std::size_t left) {
                return active_file_ops().pwrite(to, buffer.data() + done, left,
                                                data + static_cast<long long>(done));
              });
          if (w != n) return w < 0 ? errno : EIO;
        }
      }
      if (n < 0) {
        if (buffer.empty() &&
            (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
          continue;
        return errno;
      }
      if (n == 0) return EIO;  // the earlier file shrank under us
      data += n;
    }
    pos = hole;
  }
  return 0;
}

bool refused_for_rights(int error) { return error == EACCES || error == EROFS || error == EPERM; }

void say_not_atomic(replacement& state, int error) {
  std::string note = "cannot create a temporary file beside ";
  note += recio_detail::shown_name(state.name);
  note += " (";
  note += std::strerror(error);
  note += "): updating it in place, not atomically";
  recio_detail::write_diagnostic(note);
}

void release_directory(replacement& state) {
  if (state.earlier_fd >= 0) active_file_ops().close(state.earlier_fd);  // and with it its lock
  state.earlier_fd = -1;
  if (state.dir_fd >= 0) active_file_ops().close(state.dir_fd);  // and with it the lock
  state.dir_fd = -1;
  signal_dir_fd = -1;
}

// Creates the copy, exclusively: private where the caller then gives it the
// mode and owner of the file it replaces, or with `mode` as a new file.
int create_temp(replacement& state, unsigned mode) {
  const std::string prefix = temp_prefix(state.base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + std::to_string(::getpid()) + "." + random_suffix();
    std::copy_n(name.c_str(), name.size() + 1, signal_temp_name.begin());
    state.temp_path = state.target.find('/') == std::string::npos
                          ? name
                          : directory_of(state.target) + "/" + name;
    signal_armed = 1;
    const int fd = retry_interrupted([&] {
      return active_file_ops().open(state.temp_path.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd >= 0) return fd;
    signal_armed = 0;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Opens the file to be replaced as OPENRECS would, without creating it, and
// locks it: where the directory cannot be locked, this lock keeps a second
// run out. A file renamed over the one locked meanwhile is opened again.
// Returns 0 (with `st` of the file) or the reason it cannot be opened.
int open_earlier(replacement& state, struct stat& st) {
  for (;;) {
    const file_ops& ops = active_file_ops();
    const int fd = retry_interrupted([&] {
      return ops.open(state.target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    });
    if (fd < 0) return errno;
    state.earlier_fd = fd;
    if (ops.fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return 0;
    wait_for_lock(fd, state.name);
    struct stat now {};
    if (ops.stat(state.target.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      return 0;
    ops.close(fd);
    state.earlier_fd = -1;
  }
}

[[noreturn]] void stop_creating_copy(replacement& state, int error) {
  std::string what = "cannot create a temporary file in ";
  what += recio_detail::quoted_name(directory_of(state.target));
  recio_detail::write_stop_diagnostic(io_op::open, state.unit, state.name, io_system, error, what);
  STOPRUN({}, exit_io_failure);
}

// Takes the names as OPENRECS takes them and follows the message file's
// links; ENOENT when there is no name, the reason a chain of links cannot be
// followed, or 0.
int follow_names(replacement& state, int unit, std::string_view name, name_form form) {
  state.forget();
  state.unit = unit;
  state.name = as_opened(name, form);
  const char* no_sync = std::getenv("CATFORGE_NO_SYNC");
  state.sync = no_sync == nullptr || std::string_view(no_sync) != "1";
  state.target = state.name;
  if (state.name.empty()) return ENOENT;
  if (const int error = follow_links(state.target); error != 0) return error;
  state.base = base_of(state.target);
  return 0;
}

// follow_names for the message file; false when there is no name (OPENRECS
// reports it).
bool take_names(replacement& state, int unit, std::string_view name, name_form form) {
  const int error = follow_names(state, unit, name, form);
  // Through a chain of links that cannot be followed to its end, the file
  // could only be patched in place: refused.
  if (error != 0 && error != ENOENT) stop_io(state, io_op::open, io_system, error);
  return error == 0;
}

// The copy needs only write and search permission on the directory. One
// that the user may not read is reached by its path alone: not locked (the
// file is), not searched for leftovers, not flushed. False when there is no
// such directory (OPENRECS reports it).
bool open_directory(replacement& state) {
  const std::string dir = directory_of(state.target);
  const file_ops& ops = active_file_ops();
  state.dir_fd = ops.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  state.dir_readable = state.dir_fd >= 0;
  if (!state.dir_readable && errno == EACCES)
    state.dir_fd = ops.open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (state.dir_fd < 0) return false;
  signal_dir_fd = state.dir_fd;
  if (state.dir_readable) wait_for_lock(state.dir_fd, state.name);
  return true;
}

// Never the catalogue, through a link of either kind.
void refuse_the_catalogue(replacement& state, const std::string& catalogue) {
  struct stat cat {};
  struct stat msg {};
  const file_ops& ops = active_file_ops();
  if (ops.stat(catalogue.c_str(), &cat) == 0 && ops.stat(state.target.c_str(), &msg) == 0 &&
      cat.st_dev == msg.st_dev && cat.st_ino == msg.st_ino) {
    recio_detail::write_stop_line(io_op::open, state.unit, state.name, io_same_file,
                                  "it is the catalogue itself");
    STOPRUN({}, exit_io_failure);
  }
}

// Never the file that standard output goes to: the listing and the
// diagnostics would be written into it and lost at the rename.
void refuse_standard_output(replacement& state) {
  struct stat out {};
  struct stat msg {};
  const file_ops& ops = active_file_ops();
  if (ops.fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) &&
      ops.stat(state.target.c_str(), &msg) == 0 && out.st_dev == msg.st_dev &&
      out.st_ino == msg.st_ino) {
    recio_detail::write_stop_line(io_op::open, state.unit, state.name, io_same_file,
                                  "it is standard output, which takes the listing");
    STOPRUN({}, exit_io_failure);
  }
}

// Opens and locks the file to be replaced, creating a missing one empty
// unless asked not to. Returns 0 (`earlier` then describes it), ENOENT on a
// first run, or another value where the file is left to OPENRECS: one the
// user may not write, or one that is no regular file, which OPENRECS then
// refuses exactly as for an update in place.
int open_file_replaced(replacement& state, missing_file missing, struct stat& earlier) {
  int open_error = open_earlier(state, earlier);
  if (open_error == ENOENT && missing == missing_file::created_empty) {
    const int fd = retry_interrupted([&] {
      return active_file_ops().open(state.target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                                    new_file_mode);
    });
    if (fd >= 0) {
      active_file_ops().close(fd);
      open_error = open_earlier(state, earlier);
    }
  }
  if (open_error == ENOENT) return ENOENT;
  if (open_error == 0 && !S_ISREG(earlier.st_mode)) open_error = EINVAL;
  if (open_error != 0) {
    if (state.earlier_fd >= 0) active_file_ops().close(state.earlier_fd);
    state.earlier_fd = -1;
  }
  return open_error;
}

// Gives the copy the owner and group of the file it replaces where the user
// may set them (the group alone if not), and its mode; 0 or -1 with errno.
int take_owner_and_mode(replacement& state, const struct stat& earlier) {
  const file_ops& ops = active_file_ops();
  if (ops.fchown(state.temp_fd, earlier.st_uid, earlier.st_gid) != 0)
    static_cast<void>(ops.fchown(state.temp_fd, static_cast<unsigned>(-1), earlier.st_gid));
  return ops.fchmod(state.temp_fd, earlier.st_mode & 07777);
}

// Creates the copy and gives it the earlier file's owner, mode and
// contents; a first run's copy starts empty, as a new file would.
void make_copy(replacement& state, bool first, const struct stat& earlier) {
  state.temp_fd = create_temp(state, first ? new_file_mode : private_mode);
  if (state.temp_fd < 0) {
    const int error = errno;
    if (!refused_for_rights(error)) stop_creating_copy(state, error);
    // Without a copy a missing file cannot be created either: OPENRECS says so.
    if (!first) say_not_atomic(state, error);
    return;
  }
  state.active = true;  // from here every stop settles the copy
  retry_flock(state.temp_fd, LOCK_EX | LOCK_NB);
  if (first) return;
  if (take_owner_and_mode(state, earlier) != 0) stop_io(state, io_op::copy, io_system, errno);
  const int error = copy_contents(state.earlier_fd, state.temp_fd, earlier.st_size);
  if (error != 0) stop_io(state, io_op::copy, io_system, error);
}

// Removes the copy (when it was not renamed) and closes it.
void discard_copy(replacement& state) {
  if (signal_armed != 0) active_file_ops().unlinkat(state.dir_fd, signal_temp_name.data(), 0);
  signal_armed = 0;
  if (state.temp_fd >= 0) active_file_ops().close(state.temp_fd);
  state.temp_fd = -1;
}

// Puts the copy on the disk and renames it over the file, the ending signals
// held from here on; 0, or the reason it failed and in `failed` the step.
// The copy is gone afterwards, renamed or removed.
int commit_copy(replacement& state, io_op& failed) {
  const file_ops& ops = active_file_ops();
  int error = 0;
  failed = io_op::flush;
  replace_detail::hold_signals(state.held);
  if (state.sync && ops.fdatasync(state.temp_fd) != 0 && errno != EINVAL) {
    error = errno;
  } else if (ops.renameat(state.dir_fd, signal_temp_name.data(), state.dir_fd,
                          state.base.c_str()) != 0) {
    error = errno;
    failed = io_op::replace;
  } else {
    signal_armed = 0;
    // The new file is in place; a directory that cannot be flushed is
    // still reported, since the run promised it on the disk. One that
    // cannot be read cannot be flushed at all.
    if (state.sync && state.dir_readable && ops.fsync(state.dir_fd) != 0 && errno != EINVAL)
      error = errno;
  }
  discard_copy(state);
  return error;
}

int settle_replacement(replacement& state, int status) {
  if (!state.active) {
    release_directory(state);
    restore_handlers();
    return status;
  }
  state.active = false;  // a failure below stops once, not again
  int error = 0;
  io_op failed = io_op::flush;
  if (status == exit_normal || status == exit_error_stop) {
    error = commit_copy(state, failed);
  } else {
    discard_copy(state);
  }
  if (error != 0) {
    recio_detail::write_stop_diagnostic(failed, state.unit, state.name, io_system, error);
    status = exit_io_failure;
  }
  release_directory(state);
  restore_handlers();
  return status;
}

const char* replacement_path(const replacement& state, std::string_view name, name_form form) {
  return state.active && as_opened(name, form) == state.name ? state.temp_path.c_str() : nullptr;
}

// The end of the run reaches the run's replacement through the hooks' context.
replacement& of(void* context) { return *static_cast<replacement*>(context); }
int settle_hook(void* context, int status) { return settle_replacement(of(context), status); }
bool take_held_hook(void* context) { return replace_detail::take_held_signals(of(context).held); }
void release_held_hook(void* context) { replace_detail::release_held_signals(of(context).held); }

}  // namespace

replacement::~replacement() {
  // A stop handler that unwinds the run leaves no hook reaching a gone object.
  if (hooked) recio_detail::set_end_of_run_hooks({});
}

void replacement::forget() { static_cast<replaced_file&>(*this) = replaced_file{}; }

void begin_replacement(replacement& state, int unit, std::string_view name,
                       std::string_view catalogue, name_form form, missing_file missing) {
  // One copy at a time in a process: the signal handler knows only one.
  if (signal_armed != 0) return;
  // Whatever happens below, the end of the run lets go of what was taken.
  recio_detail::set_end_of_run_hooks({settle_hook, take_held_hook, release_held_hook, &state});
  state.hooked = true;
  if (!take_names(state, unit, name, form)) return;
  install_handlers();
  if (!open_directory(state)) return;
  refuse_the_catalogue(state, std::string(as_opened(catalogue, form)));
  refuse_standard_output(state);
  if (state.dir_readable) remove_leftovers(state.dir_fd, state.base);
  struct stat earlier {};
  const int open_error = open_file_replaced(state, missing, earlier);
  if (open_error != 0 && open_error != ENOENT) return;
  make_copy(state, open_error == ENOENT, earlier);
}

void open_replaced_records(const replacement& state, int unit, std::string_view name,
                           int length_words, name_form form) {
  const char* copy = replacement_path(state, name, form);
  if (copy == nullptr) {
    OPENRECS(unit, name, length_words, io_mode::stopping, form);
    return;
  }
  recio_detail::open_stand_in_records(unit, copy, state.name, length_words);
}

namespace {

// Writes the whole of `text` into the copy; 0 or the reason it failed.
int write_copy(replacement& state, std::string_view text) {
  const long long done = transfer_whole(text.size(), [&](std::size_t from, std::size_t left) {
    return active_file_ops().write(state.temp_fd, text.data() + from, left);
  });
  if (done < 0) return errno;
  return static_cast<std::size_t>(done) == text.size() ? 0 : EIO;
}

// The steps of replace_file_with up to a copy that holds `text`; empty, or
// the reason the file cannot be replaced.
std::string prepare_copy(replacement& state, std::string_view text) {
  if (!open_directory(state)) return std::strerror(errno);
  if (state.dir_readable) remove_leftovers(state.dir_fd, state.base);
  struct stat earlier {};
  const int open_error = open_file_replaced(state, missing_file::appears_at_rename, earlier);
  if (open_error == EINVAL) return "not a regular file";
  if (open_error != 0 && open_error != ENOENT) return std::strerror(open_error);
  const bool first = open_error == ENOENT;
  state.temp_fd = create_temp(state, first ? new_file_mode : private_mode);
  if (state.temp_fd < 0)
    return "cannot create a temporary file in " +
           recio_detail::quoted_name(directory_of(state.target)) + ": " + std::strerror(errno);
  retry_flock(state.temp_fd, LOCK_EX | LOCK_NB);
  if (!first && take_owner_and_mode(state, earlier) != 0) return std::strerror(errno);
  if (const int error = write_copy(state, text); error != 0) return std::strerror(error);
  return {};
}

}  // namespace

std::string replace_file_with(std::string_view name, std::string_view text) {
  // The message file is being replaced: the signal handler knows one copy only.
  if (signal_armed != 0) return std::strerror(EBUSY);
  replacement state;
  if (const int error = follow_names(state, 0, name, name_form::exact); error != 0)
    return std::strerror(error);
  install_handlers();
  std::string reason = prepare_copy(state, text);
  io_op failed{};
  if (reason.empty()) {
    if (const int error = commit_copy(state, failed); error != 0) reason = std::strerror(error);
    replace_detail::release_held_signals(state.held);
  } else {
    discard_copy(state);
  }
  release_directory(state);
  restore_handlers();
  return reason;
}

}  // namespace catforge
