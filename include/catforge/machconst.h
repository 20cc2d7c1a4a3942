// Machine constants and the unit numbers used for input and output; both
// are shared by the whole process and safe to call from any thread.
//
//   const int largest = catforge::IMACH(5);  // 2147483647
//   int unit = 0;
//   catforge::UMACH(3, unit);                // where messages are printed: 6
#pragma once

namespace catforge {

/// Integer machine constant n (1 to 12); any other n prints a fatal message and stops.
int IMACH(int n);

/// For n = 1..3 stores unit-table entry n into `unit`; for n = -1..-3 stores
/// `unit` into entry -n. Any other n prints a fatal message and stops.
void UMACH(int n, int& unit);

}  // namespace catforge
