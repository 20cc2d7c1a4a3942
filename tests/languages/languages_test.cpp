// The processor's four worked examples, and the calls beyond them, issued
// from C++ (20 and 17), C and Fortran (default and 8-byte integers): one
// table of expected output, the same bytes from every language.
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv, unsetenv
#include <unistd.h>

#include <filesystem>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixture.h"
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

using catforge::testing::crlf_lines;

// One traceback row: name in 32 columns, type and code in 6 each with 6 between.
std::string row(std::string_view name, int type, int code, bool internal) {
  const auto right = [](int v) {
    const std::string d = std::to_string(v);
    return std::string(6 - d.size(), ' ') + d;
  };
  return "     " + std::string(name) + std::string(32 - name.size(), ' ') + right(type) +
         std::string(6, ' ') + right(code) + (internal ? "    (Called internally)" : "");
}

std::string traceback_head() {
  return crlf_lines({"     Here is a traceback of subprogram calls in reverse order:",
                     "     Routine name                    Error type  Error code",
                     "     ------------                    ----------  ----------"});
}

struct example {
  int which;
  int status;
  std::string out;
  bool threads = false;  // C and C++ only
};

const std::vector<example>& examples() {
  static const std::vector<example> table{
      {1, 0, catforge::testing::fatal_from_user_output()},
      {2, 0, catforge::testing::warning_with_marker_output()},
      {3, 1, catforge::testing::terminal_with_traceback_output()},
      {4, 1, catforge::testing::illegal_type_output()},
      // Message 17 of the file, its fallback-free miss and a fallback.
      {5, 0,
       crlf_lines({"", " *** WARNING  ERROR 17 from LINSOL.  The order N = -3 is not positive.", "",
                   " *** WARNING  ERROR 5 from USER.  Fallback for message 5.", "",
                   " *** WARNING  ERROR 99 from USER.  Message 99 is not in the message file",
                   " ***          messages.daf."})},
      // The return stop mode; the program's own lines keep their place.
      {6, 0,
       crlf_lines({"", " *** TERMINAL ERROR 2 from FACTOR.  Singular."}) + traceback_head() +
           crlf_lines(
               {row("FACTOR", 5, 2, true), row("SOLVE", 0, 0, false), row("USER", 0, 0, false)}) +
           "status 1\nstatus 0\n" +
           crlf_lines({"", " *** WARNING  ERROR 4 from AGAIN.  Deferred."})},
      // The last message and the settings by type.
      {7, 0,
       "last 0 0 []\n" + crlf_lines({"", " *** NOTE     ERROR 8 from NOTER.  A note."}) +
           "last 1 8 [NOTER]\n" +
           crlf_lines({"", " *** FATAL    ERROR 9 from F.  Fatal, and on.", "",
                       " *** TERMINAL ERROR 1 from B.  No rows."}) +
           "last 5 1 [B]\n"},
      // The message handler gets worked example 3 as data; the stop is as always.
      {8, 1,
       "handled 5 2 XYZ 9 3 XYZ* CATFORGE USER\n" +
           catforge::testing::terminal_with_traceback_output()},
      // A stop handler that returns: the process ends with the status.
      {9, 1, crlf_lines({"", " *** TERMINAL ERROR 4 from LINSOL.  Terminal."}) + "handler saw 1\n"},
      // stdout is a file: the program's buffered lines still come out in order.
      {10, 0,
       "before\n" + crlf_lines({"", " *** WARNING  ERROR 1 from USER.  After."}) + "after\n"},
      // Where issue() took the text from, why no file is open, and a stored
      // text handed over without the blanks that filled out its record.
      {12, 0,
       crlf_lines({"", " *** WARNING  ERROR 17 from USER.  No file."}) + "result 4\n" +
           "reason [no message file was named (set_message_file, or CATFORGE_MESSAGES in the "
           "environment)]\n" +
           crlf_lines({"", " *** WARNING  ERROR 17 from USER.  Absent."}) + "result 4\n" +
           "reason [absent.daf: No such file or directory]\n" + "reason []\n" +
           crlf_lines({"", " *** WARNING  ERROR 17 from USER.  The order N = 5 is not positive."}) +
           "result 0\n" +
           crlf_lines({"", " *** WARNING  ERROR 5 from USER.  Fallback for message 5."}) +
           "result 1\n" +
           crlf_lines({"", " *** WARNING  ERROR 99 from USER.  Fallback for message 99."}) +
           "result 2\n" + "text [Step 1.000000000000000D-08.]\n" + "result 0\n"},
      // The files of the languages: chosen per call, "" the base alone, the
      // environment's again (LC_ALL=de_AT.UTF-8: no de_AT file, so de), and why
      // a language's file is passed over.
      {13, 0,
       "language [de] text [Die Ordnung N = 3 ist nicht positiv.]\n"
       "language [fr] text [L'ordre N = 3 n'est pas positif.]\n"
       "language [] text [The order N = 3 is not positive.]\n"
       "language [de] text [Die Ordnung N = 3 ist nicht positiv.]\n"
       "reason [msgs/it/app.daf: No such file or directory]\n"
       "reason []\n"},
      // A second thread's stop and last message are its own.
      {11, 0,
       crlf_lines({"", " *** FATAL    ERROR 3 from WORKER.  In the worker."}) +
           "worker 1\nlast 4 3 [WORKER]\nmain 0\nlast 0 0 []\n",
       true},
  };
  return table;
}

class LanguagesTest : public catforge::testing::scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    write_file("messages.daf", catforge::testing::message_file_image(
                                   {{17, "The order N = %(I1) is not positive."},
                                    // "Step %(D1)." as the compiler pads it: 16 positions.
                                    {18, "Step %(D1).  "}}));
    std::filesystem::create_directories("msgs/de");
    std::filesystem::create_directories("msgs/fr");
    write_file("msgs/app.daf", catforge::testing::message_file_image(
                                   {{17, "The order N = %(I1) is not positive."}}));
    write_file("msgs/de/app.daf", catforge::testing::message_file_image(
                                      {{17, "Die Ordnung N = %(I1) ist nicht positiv."}}));
    write_file("msgs/fr/app.daf", catforge::testing::message_file_image(
                                      {{17, "L'ordre N = %(I1) n'est pas positif."}}));
    // The children's environment: the locale the programs go back to.
    for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LANG"}) unsetenv(name);
    setenv("LC_ALL", "de_AT.UTF-8", 1);
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    scratch_test::TearDown();
  }
};

void check_language(const std::string& program, bool threads = true) {
  for (const example& e : examples()) {
    if (e.threads && !threads) continue;
    SCOPED_TRACE("example " + std::to_string(e.which));
    const catforge::testing::stop_result r = run(program, e.which);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.out, e.out);
  }
}

TEST_F(LanguagesTest, Cpp) { check_language(EXAMPLES_CPP); }
TEST_F(LanguagesTest, Cpp17) { check_language(EXAMPLES_CPP17); }
TEST_F(LanguagesTest, C) { check_language(EXAMPLES_C); }
TEST_F(LanguagesTest, Fortran) {
  if (std::string_view(EXAMPLES_FORTRAN).empty()) GTEST_SKIP() << "built without Fortran";
  check_language(EXAMPLES_FORTRAN, false);
}
TEST_F(LanguagesTest, FortranWithEightByteIntegers) {
  if (std::string_view(EXAMPLES_FORTRAN_I8).empty()) GTEST_SKIP() << "built without Fortran";
  check_language(EXAMPLES_FORTRAN_I8, false);
}

}  // namespace
