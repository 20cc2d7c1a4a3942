// For tests and fuzzers; never installed.
#pragma once

#include <cstddef>

#include "errproc/state.h"  // IWYU pragma: export
#include "recio/testing.h"  // IWYU pragma: export

namespace catforge {

/// Everything back to its start-of-program value: every unit closed, the
/// unit numbers of UMACH at 5, 6, 6, the calling thread's error record
/// zero-filled, no message file chosen (CATFORGE_MESSAGES is looked at
/// again), no message handler, the exit stop mode. The stop handler and
/// the file operations stay as they are.
void reset_process_state();

/// No message file chosen, as at the start of the program.
void reset_message_file();

/// Records of the message file that issue() keeps, at most kept_record_limit.
std::size_t kept_record_count();

}  // namespace catforge
