/*
 * Checks the values IMACH returns, the reads and writes UMACH makes in the process-wide unit
 * table, and the way both stop on a bad argument. Fatal calls run in a child process, and what it
 * wrote is compared with text built from a head, a six-character number and a tail. The last test
 * instead installs a throwing stop handler and catches the stop in the test process itself.
 */
#include <catforge/machconst.h>
#include <catforge/stop.h>
#include "errproc/testing.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace catforge {
namespace {

// Runs `action`, which must end the process with status 1, in a child, and
// returns what it wrote.
template <typename Action>
testing::stop_result output_of_stop(Action action) {
  testing::stop_result r = testing::run_in_child(action);
  EXPECT_EQ(r.status, 1);
  return r;
}

// The leading line end is the empty record that opens the message; the text breaks off where the
// I6 number follows.
constexpr std::string_view imach_head =
    "\r\n"
    " *** TERMINAL ERROR 5 from IMACH.  The argument\r\n"
    " ***          must be between 1 and 12 inclusive.\r\n"
    " ***          N = ";
constexpr std::string_view umach_head =
    "\r\n"
    " *** TERMINAL ERROR 5 from UMACH.  The absolute\r\n"
    " ***          value of the index variable must be\r\n"
    " ***          1, 2, or 3.  IABS(N) = ";
// The first line end closes the number's line, the second is the empty record that ends the
// message.
constexpr std::string_view tail = ".\r\n\r\n";

// The number must come already padded to six characters, since nothing is padded here.
std::string expected(std::string_view head, std::string_view number) {
  std::string s(head);
  s += number;
  s += tail;
  return s;
}

class MachConst : public testing::scratch_test {};

TEST_F(MachConst, ImachTable) {
  constexpr std::array<int, 12> want{32, 4, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(IMACH(n), want[static_cast<std::size_t>(n - 1)]) << "n = " << n;
  }
}

TEST_F(MachConst, UnitTableStartsAt566AndCanBeChanged) {
  std::array<int, 3> got{};
  for (int n = 1; n <= 3; ++n) UMACH(n, got[static_cast<std::size_t>(n - 1)]);
  EXPECT_EQ(got, (std::array<int, 3>{5, 6, 6}));

  int nine = 9;
  // A negative index makes UMACH read its second argument, so the variable must be set before the
  // call and keeps its value.
  UMACH(-3, nine);
  int u = 0;
  UMACH(3, u);
  EXPECT_EQ(u, 9);
  UMACH(2, u);
  EXPECT_EQ(u, 6);  // only entry 3 changed
  EXPECT_EQ(nine, 9);

  reset_process_state();
  UMACH(3, u);
  EXPECT_EQ(u, 6);
}

struct fatal_case {
  bool umach;  // false: IMACH
  int n;
  std::string_view shown;  // the I6 field of the last text line
};

TEST_F(MachConst, FatalMessagesOnStandardOutputAndStop) {
  // The sign takes one of the six places: -99999 just fits, while -100000 needs seven and prints
  // as asterisks.
  constexpr std::array<fatal_case, 12> cases{{
      {false, 0, "     0"},
      {false, 13, "    13"},
      {false, -7, "    -7"},
      {false, 999999, "999999"},
      {false, 1000000, "******"},
      {false, -99999, "-99999"},
      {false, -100000, "******"},
      {false, INT_MIN, "******"},
      {true, -7, "     7"},  // the magnitude, not the signed value
      {true, 0, "     0"},
      {true, -999999, "999999"},
      {true, 1000000, "******"},
  }};
  for (const fatal_case& c : cases) {
    SCOPED_TRACE((c.umach ? "UMACH " : "IMACH ") + std::to_string(c.n));
    const testing::stop_result got = output_of_stop([&c] {
      if (c.umach) {
        int unit = 0;
        UMACH(c.n, unit);
      } else {
        IMACH(c.n);
      }
    });
    EXPECT_EQ(got.out, expected(c.umach ? umach_head : imach_head, c.shown));
    EXPECT_EQ(got.err, "");
  }
}

// The magnitude 2147483648 exceeds 32 bits, so UMACH caps it at 2147483647, whose ten digits still
// overflow I6.
TEST_F(MachConst, UmachOfMostNegativeIntShowsAsterisks) {
  const testing::stop_result got = output_of_stop([] {
    int unit = 0;
    UMACH(INT_MIN, unit);
  });
  EXPECT_EQ(got.out, expected(umach_head, "******"));
}

// Entry 3 steers the UMACH message, entry 2 the IMACH message.
TEST_F(MachConst, FatalMessagesFollowTheirUnitTableEntries) {
  // Unit 0 is standard error here; entry 2 stays at 6, so IMACH still writes to standard output.
  int stderr_unit = 0;
  UMACH(-3, stderr_unit);

  const testing::stop_result u = output_of_stop([] {
    int unit = 0;
    UMACH(4, unit);
  });
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(u.err, expected(umach_head, "     4"));

  const testing::stop_result i = output_of_stop([] { IMACH(-1); });
  EXPECT_EQ(i.out, expected(imach_head, "    -1"));
  EXPECT_EQ(i.err, "");
}

TEST_F(MachConst, CaughtStopNamesTheRoutine) {
  for (const bool umach : {false, true}) {
    SCOPED_TRACE(umach ? "UMACH" : "IMACH");
    set_stop_handler(throw_on_stop);
    try {
      int unit = 0;
      if (umach) UMACH(4, unit);
      if (!umach) IMACH(13);
      // Reached only if the call returns instead of throwing.
      ADD_FAILURE() << "the run did not stop";
    } catch (const stopped& stop) {
      EXPECT_EQ(stop.status(), 1);
      EXPECT_STREQ(stop.what(), umach ? "catforge: stop with status 1 from UMACH"
                                      : "catforge: stop with status 1 from IMACH");
    }
  }
}

}  // namespace
}  // namespace catforge
