// What the three harnesses share, on top of the test support: a clean
// process-wide state before every input, and the output of each input
// captured record by record and checked on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/support.h"

namespace catforge::fuzz {

/// Largest input a harness looks at; longer ones are passed over.
inline constexpr std::size_t max_input = 64 * 1024;

/// Once per process: stdout to /dev/null, and from then on every output
/// record checked and kept (the shared test support's capture).
void init_process();

/// Every process-wide state back to its start-of-program value, and the
/// captured output emptied. `record_limit` is the longest record (without its
/// CR LF) that the checks accept on standard output.
void reset_all(std::size_t record_limit);

/// Runs `body` with its stop caught; the stop's exit status, or -1 when it returned.
inline int run_to_stop(const std::function<void()>& body) { return testing::catch_stop(body); }

/// Output records of the current input, without their CR LF.
struct captured_output {
  std::vector<std::string> stdout_records;
  std::vector<std::string> stderr_lines;
  std::size_t stdout_total = 0;  // records written, also those no longer kept
};
const captured_output& output();
/// Forgets the captured records (the checks on the way stay in force).
void clear_output();

/// Stops the process with a report when `ok` is false: libFuzzer keeps the input.
void check(bool ok, std::string_view what);
void check(bool ok, std::string_view what, std::string_view detail);

}  // namespace catforge::fuzz
