// The processor's four worked examples issued from C++, C and Fortran: one
// table of expected output, the same bytes from every language.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "tests/support/worked_examples.h"

namespace {

// Runs the example program on example `which`, in a child of its own.
catforge::testing::stop_result run(const std::string& program, int which) {
  return catforge::testing::run_in_child([&] {
    const std::string arg = std::to_string(which);
    execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

struct example {
  int which;
  int status;
  std::string out;
};

const std::vector<example>& examples() {
  static const std::vector<example> table{
      {1, 0, catforge::testing::fatal_from_user_output()},
      {2, 0, catforge::testing::warning_with_marker_output()},
      {3, 1, catforge::testing::terminal_with_traceback_output()},
      {4, 1, catforge::testing::illegal_type_output()},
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
