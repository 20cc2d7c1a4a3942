// Counting the allocations of a stretch of code, for a binary that links
// catforge_test_allocations (which replaces operator new).
#pragma once

namespace catforge::testing {

/// While set, every operator new call in the binary is counted in `allocations`.
extern bool counting_allocations;
extern long allocations;

}  // namespace catforge::testing
