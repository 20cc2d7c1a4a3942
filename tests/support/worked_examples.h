// The expected output of the processor's four worked examples, written out
// by hand from the rules of composition and wrapping; the unit tests issue
// them from C++, the languages test from C++, C and Fortran. Also the
// traceback's lines, as its layout gives them.
#pragma once

#include <string>
#include <string_view>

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

/// One traceback row as its layout gives it: name in 32 columns, type and
/// code in 6 each with 6 columns between.
inline std::string traceback_row(std::string_view name, int type, int code, bool internal) {
  auto right = [](int v) {
    const std::string d = std::to_string(v);
    return std::string(6 - d.size(), ' ') + d;
  };
  std::string row = "     " + std::string(name) + std::string(32 - name.size(), ' ') + right(type) +
                    std::string(6, ' ') + right(code);
  if (internal) row += "    (Called internally)";
  return row;
}

/// The traceback's three heading lines.
inline std::string traceback_head() {
  return crlf_lines({"     Here is a traceback of subprogram calls in reverse order:",
                     "     Routine name                    Error type  Error code",
                     "     ------------                    ----------  ----------"});
}

}  // namespace catforge::testing
