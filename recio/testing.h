// Seams of the record layer for tests and fuzzers; never installed.
#pragma once

#include <sys/stat.h>

namespace catforge {

/// The system calls the layer makes, replaceable so a test can make one fail.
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
};
/// The operations in use; replace fields to inject failures, restore with default_file_ops().
file_ops& active_file_ops();
const file_ops& default_file_ops();

/// Closes every unit and forgets standard-stream connections and open writes.
void reset_units();

}  // namespace catforge
