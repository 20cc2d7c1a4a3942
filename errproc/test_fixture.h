// What the processor's test files share: the worked examples' helpers by
// their short names, and a run from the start-of-program state with its stop
// caught. Included by errproc's tests only.
#pragma once

#include <functional>

#include "errproc/testing.h"
#include "tests/support/fixture.h"
#include "tests/support/worked_examples.h"

namespace catforge {

using testing::crlf_lines;
using testing::fatal_from_user_output;
using testing::illegal_type_output;
using testing::no_stop;
using testing::run_in_child;
using testing::stop_result;
using testing::terminal_with_traceback_output;
using testing::traceback_head;
using testing::traceback_row;
using testing::warning_with_marker_output;

/// A run from the start-of-program state, its stop caught.
inline stop_result run(const std::function<void()>& body) {
  testing::reset_all();
  return testing::run_until_stop(body);
}

}  // namespace catforge
