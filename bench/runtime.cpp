// The library at run time: a message issued by number again and again, timed
// in pinned back-to-back pairs against the C library's catalogue lookup on
// the same text, in one process.
//
//   catforge_bench_runtime MESSAGES.DAF LOCALEDIR SCRATCHDIR ROUNDS CALLS
//   catforge_bench_runtime MESSAGES.DAF LOCALEDIR SCRATCHDIR --calls CASE CALLS
//
// LOCALEDIR holds xx/LC_MESSAGES/catforge_bench.mo, whose msgid "1\n" has
// the text of message 1 with %d for its value and a line end. Each round times CALLS calls of
// catforge and CALLS of the peer, the order turning from round to round; the
// table gives nanoseconds a call (median, first and third quartile over the
// rounds) and the ratio taken per round. Printed cases (each message in a write of its own, or
// buffered: through the program's stdout stream) write to a file in
// SCRATCHDIR and to a pipe drained by a child process. With --calls, one
// case runs CALLS times and nothing is timed: for a counter of system calls
// (the case "none" gives the set-up's own).
#include <fcntl.h>
#include <libintl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <catforge/errproc.h>

namespace {

constexpr std::int32_t type = 6;  // a warning printed at once, no stop
constexpr const char* domain = "catforge_bench";
// The peer's key of message 1 (not a literal: its text, not the key, is the format).
const char* volatile msgid = "1\n";

volatile std::uintptr_t sink = 0;
int handled = 0;

void count_message(const catforge::message& m, void*) { handled += m.line_count; }

void issue_once(std::int32_t value) {
  catforge::E1PRMI(1, value);
  catforge::issue(type, 1);
}

// The cases, each run `calls` times.
enum class which {
  silent,
  handler,
  printed,
  buffered,  // printed, with set_print_buffering(true)
  one_write,
  lookup,
  lookup_printf,
  silent_threads,  // silent, in each of thread_count threads at once, on any core
  lookup_threads,
};
constexpr int thread_count = 8;

// Runs `calls` of `w` in each of thread_count threads at once.
void run(which w, int calls);
void run_in_threads(which w, int calls) {
  std::vector<std::thread> threads;
  threads.reserve(thread_count);
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([w, calls] {
      cpu_set_t all;
      CPU_ZERO(&all);
      for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
      sched_setaffinity(0, sizeof all, &all);
      catforge::E1PSH("DGESV");  // a thread's own stack and settings
      catforge::set_type_print(type, false);
      run(w == which::silent_threads ? which::silent : which::lookup, calls);
      catforge::E1POP("DGESV");
    });
  }
  for (std::thread& t : threads) t.join();
}

// What a printed message writes, as one write(2) of its own: the floor of a
// message that goes out whole before the call returns.
std::array<char, 512> printed_bytes{};
std::size_t printed_size = 0;

void keep_printed(const catforge::message& m, void*) {
  printed_size = std::min(m.lines.size(), printed_bytes.size());
  std::copy_n(m.lines.begin(), printed_size, printed_bytes.begin());
}

void set_up(which w) {
  catforge::set_message_handler(w == which::handler ? count_message : nullptr);
  catforge::set_type_print(type, w != which::silent);
  catforge::set_print_buffering(w == which::buffered);
}

void run(which w, int calls) {
  switch (w) {
    case which::silent:
    case which::handler:
    case which::printed:
    case which::buffered:
      for (int i = 0; i < calls; ++i) issue_once(i);
      break;
    case which::one_write:
      for (int i = 0; i < calls; ++i)
        if (write(1, printed_bytes.data(), printed_size) < 0) std::abort();
      break;
    case which::lookup:
      for (int i = 0; i < calls; ++i) sink = reinterpret_cast<std::uintptr_t>(gettext(msgid));
      break;
    case which::lookup_printf:
      for (int i = 0; i < calls; ++i) std::printf(gettext(msgid), i);
      break;
    case which::silent_threads:
    case which::lookup_threads:
      run_in_threads(w, calls);
      break;
  }
}

double time_ns(which w, int calls) {
  set_up(w);
  const auto start = std::chrono::steady_clock::now();
  run(w, calls);
  // What is left in the stream is part of the cost.
  if (w == which::lookup_printf || w == which::buffered) std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// Median, first and third quartile.
std::array<double, 3> stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto q = [&](double p) {
    const double h = (static_cast<double>(v.size()) - 1) * p;
    const auto l = static_cast<std::size_t>(h);
    const double next = v[std::min(l + 1, v.size() - 1)];
    return v[l] + (h - static_cast<double>(l)) * (next - v[l]);
  };
  return {q(0.5), q(0.25), q(0.75)};
}

int report_fd = 2;

[[noreturn]] void fail(const char* what) {
  dprintf(report_fd, "catforge_bench_runtime: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// Standard output goes to `fd` from now on.
void output_to(int fd) {
  std::fflush(stdout);
  if (dup2(fd, 1) < 0) fail("dup2");
}

// A pipe whose reading end a child drains on any core; its writing end.
int drained_pipe(pid_t& child) {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) fail("pipe");
  child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
    sched_setaffinity(0, sizeof all, &all);
    close(ends[1]);
    std::array<char, 65536> buffer{};
    while (read(ends[0], buffer.data(), buffer.size()) > 0) {
    }
    _exit(0);
  }
  close(ends[0]);
  return ends[1];
}

struct pair_case {
  const char* name;
  which catforge_case;
  which peer_case;
  const char* peer_name;
  int output;   // -1: none, 0: file, 1: pipe
  double goal;  // 0: none (a floor, shown for what it costs)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: catforge_bench_runtime MESSAGES.DAF LOCALEDIR SCRATCHDIR ROUNDS CALLS\n"
                 "       catforge_bench_runtime MESSAGES.DAF LOCALEDIR SCRATCHDIR --calls CASE\n");
    return 2;
  }
  setenv("LANGUAGE", "xx", 1);
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) fail("setlocale C.UTF-8");
  bindtextdomain(domain, argv[2]);
  textdomain(domain);
  if (std::string_view(gettext(msgid)) == msgid) {
    std::fprintf(stderr, "catforge_bench_runtime: %s holds no message 1\n", argv[2]);
    return 1;
  }
  catforge::set_message_file(argv[1]);
  catforge::E1PSH("DGESV");
  const std::string scratch = std::string(argv[3]) + "/runtime.out";
  const int file = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) fail(scratch.c_str());
  report_fd = dup(1);

  // One warm-up call of each kind: the file opened, the page cache and the
  // catalogue loaded.
  output_to(file);
  for (which w :
       {which::silent, which::handler, which::printed, which::buffered, which::lookup_printf})
    time_ns(w, 1);
  catforge::set_message_handler(keep_printed);
  issue_once(1);
  catforge::set_message_handler(nullptr);

  if (std::string_view(argv[4]) == "--calls") {
    const std::string_view name = argv[5];
    const int calls = 100000;
    if (name == "silent") time_ns(which::silent, calls);
    if (name == "handler") time_ns(which::handler, calls);
    if (name == "printed") time_ns(which::printed, calls);
    if (name == "buffered") time_ns(which::buffered, calls);
    if (name == "one_write") time_ns(which::one_write, calls);
    if (name == "silent_threads") time_ns(which::silent_threads, calls);
    if (name == "lookup") time_ns(which::lookup, calls);
    if (name == "lookup_printf") time_ns(which::lookup_printf, calls);
    return 0;
  }
  const int rounds = std::atoi(argv[4]);
  const int calls = std::atoi(argv[5]);
  if (rounds < 1 || calls < 1) return 2;

  pid_t child = -1;
  const int pipe_end = drained_pipe(child);
  const std::array<pair_case, 9> cases{{
      {"silent", which::silent, which::lookup, "lookup", -1, 1.5},
      {"handler", which::handler, which::lookup, "lookup", -1, 4.0},
      {"printed, file", which::printed, which::lookup_printf, "lookup+printf", 0, 2.0},
      {"printed, pipe", which::printed, which::lookup_printf, "lookup+printf", 1, 2.0},
      {"buffered, file", which::buffered, which::lookup_printf, "lookup+printf", 0, 2.0},
      {"buffered, pipe", which::buffered, which::lookup_printf, "lookup+printf", 1, 2.0},
      {"one write, file", which::one_write, which::lookup_printf, "lookup+printf", 0, 0},
      {"one write, pipe", which::one_write, which::lookup_printf, "lookup+printf", 1, 0},
      {"silent, 8 thr.", which::silent_threads, which::lookup_threads, "lookup, 8 thr.", -1, 0},
  }};
  dprintf(report_fd, "%-15s %-14s %20s %20s %20s %5s\n", "catforge", "peer", "catforge ns (q1-q3)",
          "peer ns (q1-q3)", "ratio (q1-q3)", "goal");
  for (const pair_case& c : cases) {
    output_to(c.output == 1 ? pipe_end : file);
    std::vector<double> mine;
    std::vector<double> theirs;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
      if (c.output == 0 && ftruncate(file, 0) != 0) fail("ftruncate");
      double a = 0;
      double b = 0;
      if (r % 2 == 0) {
        a = time_ns(c.catforge_case, calls);
        b = time_ns(c.peer_case, calls);
      } else {
        b = time_ns(c.peer_case, calls);
        a = time_ns(c.catforge_case, calls);
      }
      mine.push_back(a);
      theirs.push_back(b);
      ratios.push_back(a / b);
    }
    const auto m = stats(mine);
    const auto t = stats(theirs);
    const auto q = stats(ratios);
    std::array<char, 16> goal{"    -"};
    if (c.goal > 0) std::snprintf(goal.data(), goal.size(), "%5.1f", c.goal);
    dprintf(report_fd, "%-15s %-14s %7.1f %5.1f-%6.1f %7.1f %5.1f-%6.1f %7.2f %5.2f-%6.2f %s\n",
            c.name, c.peer_name, m[0], m[1], m[2], t[0], t[1], t[2], q[0], q[1], q[2], goal.data());
  }
  output_to(file);
  close(pipe_end);
  waitpid(child, nullptr, 0);
  catforge::set_type_print(type, false);
  catforge::E1POP("DGESV");
  return 0;
}
