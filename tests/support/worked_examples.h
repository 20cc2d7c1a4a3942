// The expected output of the processor's four worked examples, written out
// by hand from the rules of composition and wrapping; the unit tests issue
// them from C++, the languages test from C++, C and Fortran.
#pragma once

#include <string>

#include "tests/support/support.h"

namespace catforge::testing {

/// Type 7, code 5, at level 1, with I1 = 12 and I2 = 3.
inline std::string fatal_from_user_output() {
  return crlf_lines({"",
                     " *** FATAL    ERROR 5 from USER.  Unbalanced '-markers near line 12. Saw 3",
                     " ***          markers."});
}

/// Type 6, code 204, at level 2 (CATFORGE), with a line-break marker.
inline std::string warning_with_marker_output() {
  return crlf_lines({"",
                     " *** WARNING  ERROR 204 from CATFORGE.  Value -7 of argument NCOL is out of",
                     " ***          range.", " ***            Use a value between 1 and 100."});
}

/// Type 5, code 2, from XYZ at level 3 above CATFORGE, with its traceback.
inline std::string terminal_with_traceback_output() {
  return crlf_lines(
      {"", " *** TERMINAL ERROR 2 from XYZ.  The table has 25 rows, but the requested row",
       " ***          index 31 lies beyond the last row and cannot be used.",
       "     Here is a traceback of subprogram calls in reverse order:",
       "     Routine name                    Error type  Error code",
       "     ------------                    ----------  ----------",
       "     XYZ                                  5           2    (Called internally)",
       "     CATFORGE                             0           0",
       "     USER                                 0           0"});
}

/// Type 9 right after the push of CATFORGE.
inline std::string illegal_type_output() {
  return crlf_lines({"",
                     " *** UNKNOWN  ERROR 0 from CATFORGE.  Error from E1MES.  Illegal error type",
                     " ***          specified."});
}

}  // namespace catforge::testing
