// Eight threads issue messages of every type at once, with drop-in values,
// nested scopes and stops caught as exceptions. Each thread's output must be
// exactly what the same calls give in one thread alone, and the lines of one
// message must never be split by another thread's.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>
#include "errproc/testing.h"
#include "recio/recio.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

constexpr int thread_count = 8;
constexpr int messages_per_thread = 10'000;

constexpr std::string_view texts[] = {
    "Thread %(L1) message %(I1): real %(R1), double %(D1).",
    "A longer text from thread %(L1) that has to be wrapped over several continuation lines "
    "because it is far wider than one line of output; number %(I1).",
    "Two parts:%/  the second after a line break, value %(D1).",
};

// Message i of thread t: type 1 to 7 in turn, one to three levels deep.
void issue(int t, int i) {
  const std::string self = "STRESS" + std::to_string(t);
  const std::int32_t type = 1 + i % 7;
  const int depth = 1 + i / 7 % 3;
  routine_scope outer(self);
  if (depth == 1) {
    E1PRML(1, self);
    E1PRMI(1, t * 100'000 + i);
    E1PRMR(1, static_cast<float>(i) * 0.5f);
    E1PRMD(1, i / 3.0);
    E1MES(type, 1 + i % 50, texts[i % 3]);
    return;
  }
  routine_scope middle("MIDDLE");
  if (depth == 3) E1PSH("INNER");
  E1PRML(1, self);
  E1PRMI(1, -i);
  E1PRMD(1, -i / 7.0);
  E1MES(type, 1 + i % 50, texts[i % 3]);
  if (depth == 3) E1POP("INNER");
}

// Runs thread t's messages; the stops (types 4, 5 and 7) are caught.
int run_messages(int t) {
  int stops = 0;
  for (int i = 0; i < messages_per_thread; ++i) {
    try {
      issue(t, i);
    } catch (const stopped& stop) {
      if (stop.status() != exit_error_stop) return -1;
      ++stops;
    }
  }
  return stops;
}

// The records one thread wrote on standard output.
std::vector<std::string> records_of(const std::vector<testing::captured_write>& writes,
                                    std::thread::id thread) {
  std::vector<std::string> out;
  for (const testing::captured_write& w : writes)
    if (w.fd == STDOUT_FILENO && w.thread == thread) out.push_back(w.bytes);
  return out;
}

class StressTest : public testing::scratch_test {
 protected:
  void SetUp() override {
    testing::scratch_test::SetUp();
    capture();  // stops are thrown, output kept
  }
};

TEST_F(StressTest, EveryThreadPrintsWhatItPrintsAloneAndMessagesStayWhole) {
  // What each thread's calls give in one thread alone.
  std::vector<std::vector<std::string>> alone(thread_count);
  std::vector<int> alone_stops(thread_count);
  for (int t = 0; t < thread_count; ++t) {
    reset_process_state();
    clear_output();
    alone_stops[static_cast<std::size_t>(t)] = run_messages(t);
    alone[static_cast<std::size_t>(t)] = records_of(take_writes(), std::this_thread::get_id());
    ASSERT_GT(alone_stops[static_cast<std::size_t>(t)], 0);
  }
  clear_output();

  std::vector<std::thread> threads;
  threads.reserve(thread_count);
  std::vector<std::thread::id> ids(thread_count);
  std::vector<int> stops(thread_count);
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([t, &ids, &stops] {
      ids[static_cast<std::size_t>(t)] = std::this_thread::get_id();
      stops[static_cast<std::size_t>(t)] = run_messages(t);
    });
  }
  for (std::thread& th : threads) th.join();
  const std::vector<testing::captured_write> captured = take_writes();

  for (int t = 0; t < thread_count; ++t) {
    const auto u = static_cast<std::size_t>(t);
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(stops[u], alone_stops[u]);
    const std::vector<std::string> got = records_of(captured, ids[u]);
    ASSERT_EQ(got.size(), alone[u].size());
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], alone[u][k]) << "record " << k;
  }

  // Each write is one whole message, from its empty line and heading to its
  // last line, so no other thread's output can land inside one.
  std::size_t switches = 0;
  ASSERT_TRUE(std::all_of(captured.begin(), captured.end(), [](const testing::captured_write& w) {
    return w.fd == STDOUT_FILENO;
  })) << "something was written on standard error";
  for (std::size_t k = 0; k < captured.size(); ++k) {
    const std::string& bytes = captured[k].bytes;
    ASSERT_TRUE(bytes.starts_with("\r\n *** ")) << "write " << k << " begins inside a message";
    ASSERT_EQ(bytes.find("\r\n\r\n *** "), std::string::npos) << "write " << k << " holds two";
    ASSERT_TRUE(bytes.ends_with("\r\n")) << "write " << k << " ends inside a record";
    if (k > 0 && captured[k].thread != captured[k - 1].thread) ++switches;
  }
  EXPECT_GT(switches, 0U);  // the threads did run side by side
}

// Messages printed through the program's stdout stream by eight threads,
// beside lines of their own, while another thread turns the mode on and off:
// every message and line is found whole and once, in its thread's order.
class StressStdioTest : public testing::scratch_test {};

TEST_F(StressStdioTest, PrintedThroughTheStreamWhileTheModeIsSwitchedMessagesStayWhole) {
  constexpr int each = 2'000;
  const auto message = [](int t, int i) {
    return testing::crlf_lines({"",
                                " *** WARNING  ERROR " + std::to_string(t * 10'000 + i + 1) +
                                    " from USER.  Thread " + std::to_string(t) + " message " +
                                    std::to_string(i) + ".",
                                " ***            Its second line."});
  };
  std::string out;
  std::fflush(stdout);
  {
    const testing::descriptor_capture file(STDOUT_FILENO);
    std::atomic<bool> done{false};
    std::thread switcher([&done] {
      for (bool on = true; !done.load(); on = !on) {
        set_print_buffering(on);
        std::this_thread::yield();
      }
    });
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int t = 0; t < thread_count; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < each; ++i) {
          E1MES(6, t * 10'000 + i + 1,
                "Thread " + std::to_string(t) + " message " + std::to_string(i) +
                    ".%/  Its second line.");
          std::printf("host %d %d\n", t, i);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    done = true;
    switcher.join();
    set_print_buffering(false);
    std::fflush(stdout);
    out = file.text();
  }
  std::size_t total = 0;
  for (int t = 0; t < thread_count; ++t) {
    std::size_t after = 0;
    for (int i = 0; i < each; ++i) {
      for (const std::string& piece :
           {message(t, i), "host " + std::to_string(t) + " " + std::to_string(i) + "\n"}) {
        const std::size_t at = out.find(piece, after);
        ASSERT_NE(at, std::string::npos) << piece;
        after = at + piece.size();
        total += piece.size();
      }
    }
  }
  EXPECT_EQ(out.size(), total);  // nothing else, nothing twice
}

// Messages by number into a handler, in the return stop mode, while the
// handler is swapped and the file named again: each thread sees its own
// messages, codes and stops only.
struct thread_tally {
  std::atomic<int> handled{0};
  std::atomic<int> wrong{0};
};

void tally(const message& m, void* context) {
  auto& t = *static_cast<thread_tally*>(context);
  ++t.handled;
  if (m.code != last_error().code || m.routine.substr(0, 6) != "BYNUMB") ++t.wrong;
}

TEST_F(StressTest, MessagesByNumberIntoAHandlerWithStopsReturned) {
  write_file("messages.daf", testing::message_file_image({{1, "First %(I1)."}, {3, "Third."}}));
  set_message_file("messages.daf");
  set_stop_mode(stop_mode::return_to_caller);
  thread_tally tallies[2];
  set_message_handler(tally, &tallies[0]);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.reserve(thread_count);
  std::vector<int> wrong(thread_count);
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        const std::string self = "BYNUMB" + std::to_string(t);
        E1PSH(self);
        E1PRMI(1, i);
        issue(error_type::warning_immediate, 1 + i % 4, "Fallback.");
        if (i % 5 == 0) issue(error_type::fatal, 2);
        E1POP(self);
        const int expected = i % 5 == 0 ? 1 : 0;
        if (stop_status() != expected || last_error().routine() != self)
          ++wrong[static_cast<std::size_t>(t)];
        clear_stop();
      }
    });
  }
  std::thread swapper([&] {
    for (int k = 0; !done; ++k) {
      set_message_handler(tally, &tallies[k % 2]);
      set_message_file("messages.daf");
    }
  });
  for (std::thread& th : threads) th.join();
  done = true;
  swapper.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_EQ(tallies[0].wrong + tallies[1].wrong, 0);
  EXPECT_EQ(tallies[0].handled + tallies[1].handled, thread_count * 2000 * 6 / 5);
  EXPECT_TRUE(nothing_written());
}

// Two threads switch the C handler on and off while a third issues
// messages: each message is handed over or printed, never lost.
extern "C" void count_message(const catforge_message* /*m*/, void* context) {
  ++*static_cast<std::atomic<int>*>(context);
}

// Eight threads issue kept messages while another names one file, then the
// other, again and again, each fill of a slot racing the readers: every text
// taken is one file's whole record, never pieces of both. Messages 1 and 257
// share a slot, so it is filled over and over.
TEST_F(StressTest, KeptRecordsReadWhileFilesAreNamedAreWhole) {
  const std::string a(240, 'a');
  const std::string b(200, 'b');
  write_file("a.daf", testing::message_file_image({{1, a}, {257, "Short a."}}));
  write_file("b.daf", testing::message_file_image({{1, b}, {257, "Short b."}}));
  set_message_file("a.daf");
  std::atomic<bool> done{false};
  std::vector<int> wrong(thread_count);
  std::vector<std::thread> threads;
  threads.reserve(thread_count);
  for (int& thread_wrong : wrong) {
    threads.emplace_back([&thread_wrong, &a, &b] {
      set_type_print(type_number(error_type::warning_immediate), false);
      E1PSH("KEPT");
      for (int i = 0; i < 4000; ++i) {
        const std::int32_t number = i % 2 == 0 ? 1 : 257;
        issue(error_type::warning_immediate, number);
        const std::string_view text(error_state.message_text.data() + 3,
                                    static_cast<std::size_t>(error_state.message_length) - 3);
        const bool whole =
            number == 1 ? (text == a || text == b) : (text == "Short a." || text == "Short b.");
        if (!whole) ++thread_wrong;
      }
      E1MES(0, 0, " ");
      E1POP("KEPT");
    });
  }
  std::thread namer([&] {
    for (int k = 0; !done; ++k) set_message_file(k % 2 == 0 ? "b.daf" : "a.daf");
  });
  for (std::thread& th : threads) th.join();
  done = true;
  namer.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_TRUE(nothing_written());
}

TEST_F(StressTest, SwitchingTheCHandlerLosesNoMessage) {
  constexpr int message_count = 20'000;
  std::atomic<int> handed{0};
  std::atomic<bool> done{false};
  std::atomic<int> switching{0};
  std::vector<std::thread> switchers;
  switchers.reserve(2);
  for (int k = 0; k < 2; ++k) {
    switchers.emplace_back([&] {
      ++switching;
      while (!done) {
        catforge_set_message_handler(count_message, &handed);
        catforge_set_message_handler(nullptr, nullptr);
      }
    });
  }
  std::thread::id issuer;
  std::thread([&] {
    issuer = std::this_thread::get_id();
    while (switching < 2) std::this_thread::yield();
    for (int i = 0; i < message_count; ++i)
      catforge_e1mes(CATFORGE_WARNING_IMMEDIATE, 1, "Counted.");
  }).join();
  done = true;
  for (std::thread& th : switchers) th.join();
  catforge_set_message_handler(nullptr, nullptr);

  const std::vector<std::string> printed = records_of(take_writes(), issuer);
  for (const std::string& w : printed)
    ASSERT_EQ(w, "\r\n *** WARNING  ERROR 1 from USER.  Counted.\r\n");
  EXPECT_EQ(handed + static_cast<int>(printed.size()), message_count);
  EXPECT_GT(handed, 0);  // both ways were taken while the handler changed
  EXPECT_FALSE(printed.empty());
}

}  // namespace
}  // namespace catforge
