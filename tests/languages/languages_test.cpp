// The processor's four worked examples issued from C++, C and Fortran: one
// table of expected output, the same bytes from every language.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace {

// Runs the example program on example `which`, in a child of its own.
catforge::testing::stop_result run(const std::string& program, int which) {
  return catforge::testing::run_in_child([&] {
    const std::string arg = std::to_string(which);
    execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

using catforge::testing::crlf_lines;

struct example {
  int which;
  int status;
  std::string out;
};

const std::vector<example>& examples() {
  static const std::vector<example> table{
      {1, 0,
       crlf_lines({"", " *** FATAL    ERROR 5 from USER.  Unbalanced '-markers near line 12. Saw 3",
                   " ***          markers."})},
      {2, 0,
       crlf_lines({"",
                   " *** WARNING  ERROR 204 from CATFORGE.  Value -7 of argument NCOL is out of",
                   " ***          range.", " ***            Use a value between 1 and 100."})},
      {3, 1,
       crlf_lines({"",
                   " *** TERMINAL ERROR 2 from XYZ.  The table has 25 rows, but the requested row",
                   " ***          index 31 lies beyond the last row and cannot be used.",
                   "     Here is a traceback of subprogram calls in reverse order:",
                   "     Routine name                    Error type  Error code",
                   "     ------------                    ----------  ----------",
                   "     XYZ                                  5           2    (Called internally)",
                   "     CATFORGE                             0           0",
                   "     USER                                 0           0"})},
      {4, 1,
       crlf_lines({"",
                   " *** UNKNOWN  ERROR 0 from CATFORGE.  Error from E1MES.  Illegal error type",
                   " ***          specified."})},
  };
  return table;
}

void check_language(const std::string& program) {
  for (const example& e : examples()) {
    SCOPED_TRACE("example " + std::to_string(e.which));
    const catforge::testing::stop_result r = run(program, e.which);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.out, e.out);
  }
}

TEST(LanguagesTest, Cpp) { check_language(EXAMPLES_CPP); }
TEST(LanguagesTest, C) { check_language(EXAMPLES_C); }
TEST(LanguagesTest, Fortran) {
  if (std::string_view(EXAMPLES_FORTRAN).empty()) GTEST_SKIP() << "built without Fortran";
  check_language(EXAMPLES_FORTRAN);
}

}  // namespace
