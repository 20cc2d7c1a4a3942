// For tests and fuzzers; never installed.
#pragma once

#include "errproc/state.h"  // IWYU pragma: export
#include "recio/testing.h"  // IWYU pragma: export

namespace catforge {

/// Everything back to its start-of-program value: every unit closed, the
/// unit numbers of UMACH at 5, 6, 6, and the calling thread's error record
/// zero-filled. The stop handler and the file operations stay as they are.
void reset_process_state();

}  // namespace catforge
