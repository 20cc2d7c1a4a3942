// Seams of the record layer for tests and fuzzers; never installed, never
// included by the product.
#pragma once

#include "recio/file_ops.h"  // IWYU pragma: export

namespace catforge {

/// The table in force, to be changed: a test replaces fields to make calls
/// fail, and restores them from default_file_ops().
file_ops& test_file_ops();
/// The system's own calls.
const file_ops& default_file_ops();

/// Closes every unit and forgets standard-stream connections and open writes.
void reset_units();

}  // namespace catforge
