// The error-message processor driven by a fuzzer-given sequence of calls:
// drop-in values of every kind, pushes and pops, E1MES with any type, code
// and text, and E1EMIT.
//
// Input: a sequence of operations, each an operation byte and its arguments,
// read until the input runs out or the run stops (a stop ends the sequence,
// as it would end the program). Lengths and values that are cut short by the
// end of the input take what is there.
//
// Besides the sanitizers and the record checks of every output line (CR LF,
// at most 78 characters), operation 8 checks one message in full: E1MES with a
// deferred type, then E1EMIT. Without drop-in values the pending message must
// be ".  " and the text, cut at 1024; the heading must carry the type name,
// code and routine, and, when the message has no "%/", the printed lines
// must hold every non-blank character of the message, in order, no more.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <catforge/errproc.h>
#include "errproc/columns.h"
#include "errproc/testing.h"
#include "fuzz/support.h"
#include "recio/recio.h"

namespace {

using namespace catforge;
using catforge::fuzz::check;

struct reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool done() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  template <typename T>
  T raw() {
    T value{};
    std::array<unsigned char, sizeof(T)> b{};
    for (auto& c : b) c = byte();
    std::memcpy(&value, b.data(), sizeof value);
    return value;
  }
  // A text of the given length, or what is left of the input.
  std::string_view text(std::size_t length) {
    const std::size_t n = std::min(length, size - std::min(at, size));
    const std::string_view t(reinterpret_cast<const char*>(data) + at, n);
    at += n;
    return t;
  }
  std::size_t short_length() { return byte(); }
  std::size_t long_length() { return raw<std::uint16_t>() % 1200; }
  // Indices around the accepted 1 to 9, negative ones included.
  int index() { return static_cast<int>(byte() % 24) - 12; }
};

std::string nonblank(std::string_view s) {
  std::string out;
  for (const char c : s)
    if (c != ' ') out += c;
  return out;
}

constexpr std::string_view type_names = "NOTE    ALERT   WARNING FATAL   TERMINALWARNING FATAL   ";

std::string shown_name(int level) {
  const auto& slot = error_state.routine_name[static_cast<std::size_t>(level)];
  std::string name(slot.data(), slot.size());
  if (name[0] >= 'a' && name[0] <= 'z' && name[1] >= 'A' && name[1] <= 'Z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name.substr(0, name.find(' '));
}

void checked_message(reader& in) {
  const std::int32_t type = 1 + in.byte() % 4;  // deferred: E1MES prints nothing
  const std::int32_t code = 1 + static_cast<std::int32_t>(in.raw<std::uint32_t>() % 100000);
  const std::string_view text = in.text(in.long_length());
  const bool no_values = error_state.param_used == 1;

  catforge::fuzz::clear_output();
  E1MES(type, code, text);
  const auto& out = catforge::fuzz::output();
  check(out.stdout_records.empty(), "a deferred message was printed by E1MES");
  if (text.empty() || text == " ") return;

  const int length = error_state.message_length;
  check(length >= 3 && length <= message_capacity, "a pending message of impossible length");
  const std::string message(error_state.message_text.data(), static_cast<std::size_t>(length));
  check(message.substr(0, 3) == ".  ", "a pending message does not begin with \".  \"", message);
  if (no_values) {
    const std::string expected =
        (".  " + std::string(text.substr(0, message_capacity))).substr(0, message_capacity);
    check(message == expected, "a message without drop-in values was composed differently",
          message);
  }

  const int level = error_state.stack_level;
  std::string prefix =
      " " + std::to_string(error_state.level_error_code[static_cast<std::size_t>(level)]) +
      " from " + shown_name(level);
  const std::string heading =
      " *** " + std::string(type_names.substr(static_cast<std::size_t>(type - 1) * 8, 8)) +
      " ERROR" + prefix;

  E1EMIT();
  const auto& recs = out.stdout_records;
  check(recs.size() >= 2 && recs[0].empty(), "a message does not start with an empty line");
  check(recs[1].substr(0, heading.size()) == heading, "the heading line is wrong", recs[1]);
  std::size_t end = recs.size();
  if (level > 2) {
    check(recs.size() >= static_cast<std::size_t>(level) + 5, "the traceback is missing");
    end -= static_cast<std::size_t>(level) + 3;
    check(recs[end].substr(0, 44) == "     Here is a traceback of subprogram calls",
          "the traceback is not where it belongs", recs[end]);
  }
  std::string carried = recs[1].substr(heading.size());
  for (std::size_t i = 2; i < end; ++i) {
    const std::string& r = recs[i];
    check(r == " *** " || (r.size() > 14 && r.substr(0, 14) == " ***          "),
          "a continuation line is malformed", r);
    check(r.size() <= 14 + 64 ||
              (is_utf8_text(r) && static_cast<std::size_t>(text_columns(r)) <= 14 + 64),
          "a continuation line carries more than 64 columns", r);
    if (r.size() > 14) carried += r.substr(14);
  }
  if (message.find("%/") == std::string::npos)
    check(nonblank(carried) == nonblank(message), "the printed lines lose or add characters",
          message);
}

void run(reader& in) {
  while (!in.done()) {
    switch (in.byte() % 9) {
      case 0: {
        const int index = in.index();
        E1PRMI(index, in.raw<std::int32_t>());
        break;
      }
      case 1: {
        const int index = in.index();
        E1PRMR(index, in.raw<float>());
        break;
      }
      case 2: {
        const int index = in.index();
        E1PRMD(index, in.raw<double>());
        break;
      }
      case 3: {
        const int index = in.index();
        E1PRML(index, in.text(in.short_length() + (in.byte() & 0x40)));
        break;
      }
      case 4:
        E1PSH(in.text(in.short_length() % 40));
        break;
      case 5: {
        // Mostly the name on top, so that pops succeed and deferred messages print.
        const std::uint8_t how = in.byte();
        if ((how & 3) != 0 && error_state.set_up) {
          const auto& slot =
              error_state.routine_name[static_cast<std::size_t>(error_state.stack_level)];
          const std::string name(slot.data(), slot.size());
          E1POP(name);
        } else {
          E1POP(in.text(in.short_length() % 40));
        }
        break;
      }
      case 6: {
        const auto type = static_cast<std::int32_t>(in.byte() % 12) - 2;
        const std::int32_t code = in.raw<std::int32_t>();
        E1MES(type, code, in.text(in.long_length()));
        break;
      }
      case 7:
        E1EMIT();
        break;
      case 8:
        checked_message(in);
        break;
    }
    check(error_state.param_used >= 1 && error_state.param_used <= param_capacity,
          "the parameter buffer's fill level left its bounds");
    check(error_state.stack_level >= 0 && error_state.stack_level <= stack_slots,
          "the stack level left its bounds");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  catforge::fuzz::init_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > catforge::fuzz::max_input) return -1;
  catforge::fuzz::reset_all(78);
  // A line feed becomes a vertical tab: a message is one write of its
  // records, and a CR LF inside a text could not be told from a record's end.
  std::string input(reinterpret_cast<const char*>(data), size);
  std::replace(input.begin(), input.end(), '\n', '\v');
  reader in{reinterpret_cast<const std::uint8_t*>(input.data()), size};
  catforge::fuzz::run_to_stop([&] { run(in); });
  return 0;
}
