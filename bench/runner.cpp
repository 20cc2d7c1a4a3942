// Runs one program the way a build would: standard input from /dev/null,
// standard output and standard error into files on disk. Prints one line,
//   <wall seconds> <peak resident KiB> <exit status> <user seconds> <system seconds>
// the wall time from just before the fork to just after the child was
// reaped, the rest from getrusage(RUSAGE_CHILDREN) (this runner has no other
// child).
//
//   catforge_bench_run STDOUT_FILE STDERR_FILE PROGRAM [ARGUMENT...]
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Opens `path` on descriptor `fd` in the child; exits the child on failure.
void redirect(const char* path, int flags, int fd) {
  const int opened = open(path, flags, 0666);
  if (opened < 0 || dup2(opened, fd) < 0) {
    std::perror(path);
    _exit(127);
  }
  close(opened);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s STDOUT_FILE STDERR_FILE PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const double start = now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    redirect("/dev/null", O_RDONLY, STDIN_FILENO);
    redirect(argv[1], O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    redirect(argv[2], O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
    execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    std::perror("waitpid");
    return 2;
  }
  const double wall = now() - start;
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  std::printf("%.6f %ld %d %.6f %.6f\n", wall, usage.ru_maxrss, code, seconds(usage.ru_utime),
              seconds(usage.ru_stime));
  return 0;
}
