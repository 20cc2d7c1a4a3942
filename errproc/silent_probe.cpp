// Issues message 1 of a message file by number, with its print off: once to
// read its record, then COUNT times more between two getppid calls that mark
// the stretch for a tracer (errproc/silent_calls.sh).
//   errproc_silent_probe MESSAGES.DAF COUNT
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <catforge/errproc.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[2]);
  catforge::set_message_file(argv[1]);
  catforge::set_type_print(6, false);
  catforge::E1PSH("PROBE");
  catforge::E1PRMI(1, 0);
  if (catforge::issue(6, 1) != catforge::issue_result::found) return 1;
  syscall(SYS_getppid);
  for (int i = 1; i <= count; ++i) {
    catforge::E1PRMI(1, i);
    catforge::issue(6, 1);
  }
  syscall(SYS_getppid);
  catforge::E1POP("PROBE");
  return catforge::last_error().code == 1 ? 0 : 1;
}
