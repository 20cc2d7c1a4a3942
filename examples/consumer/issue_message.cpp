// issue_message N [VALUE ...]
//
// Issues message N of messages.daf (current directory) the way a library
// routine reports a problem: the routine pushes its name, attaches the
// values its message's drop-in keys need, issues the message by its number
// as a deferred warning, and pops; the pop back to the caller's own code
// prints it. Integer keys take the VALUEs in order, floating keys the ones
// after. A library knows the keys of its own messages; this program, which
// issues any of them, reads the record first to count them. Builds as C++17.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <catforge/errproc.h>
#include <catforge/message_file.h>

namespace {

using namespace catforge;

constexpr const char* file_name = "messages.daf";

// The library routine: reports stored message `number` with `values`.
message_status report(const message_file& messages, std::int32_t number, const double* values,
                      int count) {
  const routine_scope scope("EXAMPLE");
  stored_message message;
  const message_status status = messages.read(number, message);
  if (status != message_status::found) return status;
  int next = 0;
  auto take = [&] { return next < count ? values[next++] : 0.0; };
  for (int i = 1; i <= message.int_key_count && i <= 9; ++i)
    E1PRMI(i, static_cast<std::int32_t>(take()));
  for (int i = 1; i <= message.float_key_count && i <= 9; ++i) {
    const double v = take();
    E1PRMR(i, static_cast<float>(v));
    E1PRMD(i, v);
  }
  issue(error_type::warning, number);
  return status;  // the scope's pop, back at the user level, prints the warning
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

  set_message_file(file_name);
  const message_file messages(file_name);
  if (!messages.is_open()) {
    std::fprintf(stderr, "issue_message: %s: %s\n", file_name, messages.reason().data());
    return 2;
  }
  switch (report(messages, number, values, count)) {
    case message_status::found:
      return 0;
    case message_status::no_message:
      std::fprintf(stderr, "issue_message: message %d: no message stored\n", number);
      break;
    case message_status::not_in_catalogue:
      std::fprintf(stderr, "issue_message: message %d: not in this catalogue\n", number);
      break;
    case message_status::read_failed:
      std::fprintf(stderr, "issue_message: message %d: read failed\n", number);
      break;
  }
  return 3;
}
