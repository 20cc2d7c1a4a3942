// Machine constants and the unit numbers used for input and output.
#pragma once

namespace catforge {

/// Integer machine constant n (1 to 12); any other n prints a fatal message and stops.
int IMACH(int n);

/// For n = 1..3 stores unit-table entry n into `unit`; for n = -1..-3 stores
/// `unit` into entry -n. Any other n prints a fatal message and stops.
void UMACH(int n, int& unit);

/// Restores the unit table to 5, 6, 6 (for tests and fuzzers).
void reset_unit_table();

}  // namespace catforge
