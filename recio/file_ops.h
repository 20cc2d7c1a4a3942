// The file calls of the whole product, made through one table so that a
// test can make any of them fail; never installed.
#pragma once

#include <cerrno>
#include <cstddef>

#include <sys/stat.h>

namespace catforge {

/// The system's file calls, one field each, with the system's meaning.
struct file_ops {
  int (*open)(const char* path, int flags, unsigned mode);
  int (*close)(int fd);
  long (*read)(int fd, void* buf, unsigned long count);
  long (*write)(int fd, const void* buf, unsigned long count);
  long (*pread)(int fd, void* buf, unsigned long count, long long offset);
  long (*pwrite)(int fd, const void* buf, unsigned long count, long long offset);
  long (*copy_file_range)(int fd_in, long long offset_in, int fd_out, long long offset_out,
                          unsigned long count);
  int (*fdatasync)(int fd);
  int (*fsync)(int fd);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*flock)(int fd, int operation);
  int (*fstat)(int fd, struct stat* st);
  long long (*lseek)(int fd, long long offset, int whence);
  int (*ftruncate)(int fd, long long length);
  int (*fchmod)(int fd, unsigned mode);
  int (*openat)(int dir_fd, const char* path, int flags, unsigned mode);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  long (*readlink)(const char* path, char* buf, unsigned long size);
  int (*unlinkat)(int dir_fd, const char* path, int flags);
  int (*fchown)(int fd, unsigned owner, unsigned group);
  int (*fcntl)(int fd, int command, int argument);
};

/// The calls in force. Reading the table is async-signal-safe, so a signal
/// handler calls through it as well.
const file_ops& active_file_ops() noexcept;

/// Makes `call` again for as long as it fails with EINTR; its last result.
template <class Call>
auto retry_interrupted(Call call) noexcept(noexcept(call())) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

/// Moves `size` bytes by calls of `step(done, left)`, each a read or write
/// of `left` bytes from `done` on, again after an interrupt and on after a
/// short one. Returns the bytes moved, short of `size` only where a call
/// moved nothing (the end of the data), or -1 with errno.
template <class Step>
long long transfer_whole(std::size_t size, Step step) noexcept(noexcept(step(size, size))) {
  std::size_t done = 0;
  while (done < size) {
    const long n = retry_interrupted([&] { return step(done, size - done); });
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

}  // namespace catforge
