// A program that uses the library as a host would, for the output cases of
// run_output.sh, through the C interface:
//   fault_host stream       issues warnings on standard output for ever
//   fault_host stream-own   the same, with a SIGTERM handler of its own that
//                           ends it with status 3
//   fault_host return       in the return mode: one warning on standard
//                           output, then its stop status and last error and
//                           one more warning on standard error; exits 4
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <catforge/errproc_c.h>

namespace {

constexpr int own_handler_status = 3;
constexpr int host_status = 4;

extern "C" void end_own_way(int /*signal*/) { _exit(own_handler_status); }

void print_status() {
  int type = 0;
  int code = 0;
  char name[33] = {};
  const int issued = catforge_last_error(&type, &code, name, sizeof name);
  std::fprintf(stderr, "status %d, last %d: %d %d %s\n", catforge_stop_status(), issued, type, code,
               name);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc == 2 ? argv[1] : "";
  if (std::strcmp(mode, "stream") == 0 || std::strcmp(mode, "stream-own") == 0) {
    if (std::strcmp(mode, "stream-own") == 0) {
      struct sigaction action {};
      action.sa_handler = end_own_way;
      sigaction(SIGTERM, &action, nullptr);
    }
    for (int i = 1;; ++i) {
      catforge_e1prmi(1, i);
      catforge_e1mes(6, 1, "Message %(I1) of a host whose reader has stopped reading.");
    }
  }
  if (std::strcmp(mode, "return") == 0) {
    catforge_set_stop_mode(CATFORGE_STOP_RETURN);
    catforge_e1psh("HOST");
    catforge_e1mes(6, 17, "Lost.");
    print_status();
    catforge_clear_stop();
    int unit = 0;
    catforge_umach(-3, &unit);
    catforge_e1mes(6, 18, "Seen.");
    catforge_e1pop("HOST");
    print_status();
    return host_status;
  }
  std::fprintf(stderr, "usage: fault_host stream|stream-own|return\n");
  return 2;
}
