// For tests and fuzzers; never installed.
#pragma once

namespace catforge {

/// Restores the unit numbers of UMACH to 5, 6, 6.
void reset_unit_numbers();

}  // namespace catforge
