// The table of file calls in force, and the system's own.
#include "recio/file_ops.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "recio/testing.h"  // the switch of the table is defined beside it

namespace catforge {

namespace {

// The table needs fixed signatures made of plain types, while the C function is variadic, so a
// wrapper stands in between. `mode` is passed on every call; the system reads it only when `flags`
// ask for a file to be created.
int sys_open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
int sys_close(int fd) { return ::close(fd); }
long sys_read(int fd, void* buf, unsigned long count) { return ::read(fd, buf, count); }
long sys_write(int fd, const void* buf, unsigned long count) { return ::write(fd, buf, count); }
long sys_pread(int fd, void* buf, unsigned long count, long long offset) {
  return ::pread(fd, buf, count, static_cast<off_t>(offset));
}
long sys_pwrite(int fd, const void* buf, unsigned long count, long long offset) {
  return ::pwrite(fd, buf, count, static_cast<off_t>(offset));
}
// The system call takes its offsets by pointer and advances them, so it gets local copies. The new
// values are dropped and the descriptors' own positions stay put: after a result of 4096 from
// offset 0, the caller must itself pass 4096 next.
long sys_copy_file_range(int fd_in, long long offset_in, int fd_out, long long offset_out,
                         unsigned long count) {
  auto in = static_cast<off_t>(offset_in);
  auto out = static_cast<off_t>(offset_out);
  return ::copy_file_range(fd_in, &in, fd_out, &out, count, 0);
}
int sys_fdatasync(int fd) { return ::fdatasync(fd); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
int sys_flock(int fd, int operation) { return ::flock(fd, operation); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
long long sys_lseek(int fd, long long offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}
int sys_ftruncate(int fd, long long length) { return ::ftruncate(fd, static_cast<off_t>(length)); }
int sys_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
int sys_openat(int dir_fd, const char* path, int flags, unsigned mode) {
  return ::openat(dir_fd, path, flags, static_cast<mode_t>(mode));
}
int sys_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int sys_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
long sys_readlink(const char* path, char* buf, unsigned long size) {
  return ::readlink(path, buf, size);
}
int sys_unlinkat(int dir_fd, const char* path, int flags) {
  return ::unlinkat(dir_fd, path, flags);
}
int sys_fchown(int fd, unsigned owner, unsigned group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}
// The argument is an int, so commands that take a pointer, such as F_SETLK with its struct flock,
// cannot go through this call.
int sys_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

// Filled by position, so the order must match the fields of file_ops. The compiler catches a swap
// only where signatures differ: sys_fdatasync and sys_fsync, or sys_stat and sys_lstat, could
// change places unnoticed.
constexpr file_ops system_file_ops{sys_open,
                                   sys_close,
                                   sys_read,
                                   sys_write,
                                   sys_pread,
                                   sys_pwrite,
                                   sys_copy_file_range,
                                   sys_fdatasync,
                                   sys_fsync,
                                   sys_renameat,
                                   sys_flock,
                                   sys_fstat,
                                   sys_lseek,
                                   sys_ftruncate,
                                   sys_fchmod,
                                   sys_openat,
                                   sys_stat,
                                   sys_lstat,
                                   sys_readlink,
                                   sys_unlinkat,
                                   sys_fchown,
                                   sys_fcntl};

// A writable copy, so that the system's table stays intact to restore from. Nothing here locks it:
// change it only while no other thread is calling through it.
file_ops in_force = system_file_ops;

}  // namespace

// Hands out the table itself, not a copy, so a reference kept by a caller sees later replacements.
// It takes no lock and allocates nothing, which is what lets a signal handler use it.
const file_ops& active_file_ops() noexcept { return in_force; }
// The same object as active_file_ops() returns, but writable: assigning one field replaces that
// call and leaves the others as they were.
file_ops& test_file_ops() { return in_force; }
const file_ops& default_file_ops() { return system_file_ops; }

}  // namespace catforge
