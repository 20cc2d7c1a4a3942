// For tests and fuzzers; never installed.
#pragma once

namespace catforge {

/// Restores the unit table to 5, 6, 6.
void reset_unit_table();

}  // namespace catforge
