// issue_message N [VALUE ...]
//
// Looks message N up in messages.daf (current directory) and issues it the
// way a library routine reports a problem: the routine pushes its name,
// attaches the values its message's drop-in keys need, issues the message as
// a deferred warning, and pops; the pop back to the caller's own code prints
// it. Integer keys take the VALUEs in order, floating keys the ones after.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "catalogue/catalogue.h"
#include "errproc/errproc.h"
#include "recio/recio.h"

namespace {

using namespace catforge;

constexpr std::string_view routine = "EXAMPLE";

// The library routine: reports stored message `number` with `values`.
int report(std::int32_t number, const double* values, int count) {
  E1PSH(routine);
  stored_message message;
  const lookup_status status = read_message(unit_messages, number, message);
  if (status != lookup_status::found) {
    E1POP(routine);
    return static_cast<int>(status);
  }
  int next = 0;
  auto take = [&] { return next < count ? values[next++] : 0.0; };
  for (int i = 1; i <= message.int_key_count && i <= 9; ++i)
    E1PRMI(i, static_cast<std::int32_t>(take()));
  for (int i = 1; i <= message.float_key_count && i <= 9; ++i) {
    const double v = take();
    E1PRMR(i, static_cast<float>(v));
    E1PRMD(i, v);
  }
  E1MES(error_type::warning, number, message.text());
  E1POP(routine);  // back at the user level: the warning is printed now
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: issue_message N [VALUE ...]\n", stderr);
    return 64;
  }
  const auto number = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
  double values[16] = {};
  int count = 0;
  for (int i = 2; i < argc && count < 16; ++i) values[count++] = std::strtod(argv[i], nullptr);

  OPENRECS(unit_messages, message_file_name, record_length_words);
  switch (static_cast<lookup_status>(report(number, values, count))) {
    case lookup_status::found:
      STOPRUN({}, exit_normal);
    case lookup_status::no_message:
      std::fprintf(stderr, "issue_message: message %d: no message stored\n", number);
      break;
    case lookup_status::beyond_file:
      std::fprintf(stderr, "issue_message: message %d: beyond the end of %s\n", number,
                   message_file_name.data());
      break;
    case lookup_status::read_failed:
      std::fprintf(stderr, "issue_message: message %d: read failed\n", number);
      break;
  }
  STOPRUN({}, 3);
}
