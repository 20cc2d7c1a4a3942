// Messages by number: the process's message file, chosen by the program or
// the environment, and issue() with its fallbacks, on files laid out here.
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv, unsetenv
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "errproc/errproc.h"
#include "errproc/errproc_c.h"
#include "errproc/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

using testing::crlf_lines;
using testing::no_stop;

std::string joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& w : writes) all += w;
  return all;
}

class IssueTest : public testing::scratch_test {
 protected:
  void SetUp() override {
    testing::scratch_test::SetUp();
    unsetenv("CATFORGE_MESSAGES");
    write_file("messages.daf", testing::message_file_image(
                                   {{2, "Order N = %(I1) is not positive."}, {4, "Stored."}}));
    capture();
  }
  void TearDown() override {
    unsetenv("CATFORGE_MESSAGES");
    testing::scratch_test::TearDown();
  }
  // What issue() left waiting at level 2: a deferred warning is not printed yet.
  static std::string pending(std::int32_t number, std::string_view fallback = {},
                             issue_source* source = nullptr) {
    E1PSH("LINSOL");
    const issue_source s = issue(error_type::warning, number, fallback);
    if (source != nullptr) *source = s;
    std::string text(error_state.message_text.data(),
                     static_cast<std::size_t>(error_state.message_length));
    EXPECT_EQ(error_state.level_error_code[2], number >= 0 ? number : 0);
    E1MES(0, 0, " ");  // forget it, so that the pop prints nothing
    E1POP("LINSOL");
    return text;
  }
};

TEST_F(IssueTest, StoredMessageIsIssuedAsE1mesWithTheNumberAsCode) {
  set_message_file("messages.daf");
  E1PSH("LINSOL");
  E1PRMI(1, -3);
  EXPECT_EQ(issue(error_type::warning, 2), issue_source::stored);
  E1POP("LINSOL");
  EXPECT_EQ(joined(writes_on(1)),
            crlf_lines({"", " *** WARNING  ERROR 2 from LINSOL.  Order N = -3 is not positive."}));
}

TEST_F(IssueTest, FallbackAndNoticeWhenTheFileHasNoMessageUnderTheNumber) {
  set_message_file("messages.daf");
  struct {
    std::int32_t number;
    std::string_view fallback;
    issue_source source;
    std::string text;
  } const cases[] = {
      {4, "", issue_source::stored, ".  Stored."},
      {4, "Not used.", issue_source::stored, ".  Stored."},
      {3, "Fallback.", issue_source::fallback, ".  Fallback."},  // no message stored
      {5, "Fallback.", issue_source::fallback, ".  Fallback."},  // past the header's count
      {3, "", issue_source::notice, ".  Message 3 is not in the message file messages.daf."},
      {-1, "", issue_source::notice, ".  Message -1 is not in the message file messages.daf."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    issue_source source{};
    EXPECT_EQ(pending(c.number, c.fallback, &source), c.text);
    EXPECT_EQ(source, c.source);
  }
  EXPECT_TRUE(nothing_written());
}

TEST_F(IssueTest, NoticeNamesAMissingOrUnreadableFile) {
  EXPECT_EQ(pending(2),
            ".  Message 2: no message file was named (set_message_file, or CATFORGE_MESSAGES in "
            "the environment).");
  set_message_file("absent.daf");
  EXPECT_EQ(pending(2),
            ".  Message 2: the message file absent.daf cannot be opened: No such file or "
            "directory.");
  EXPECT_EQ(pending(2, "Fallback %(I1)."), ".  Fallback %(I1).");
  write_file("short.daf", "not a message file");
  set_message_file("short.daf");
  EXPECT_EQ(pending(2),
            ".  Message 2: the message file short.daf cannot be opened: not a "
            "message file.");
  set_message_file("messages.daf");  // a later call replaces the file
  EXPECT_EQ(pending(2), ".  Order N = %(I1) is not positive.");
}

// A key and a line-break marker in the file's name are characters of the
// name: nothing is put in place of the key, and no line breaks there.
TEST_F(IssueTest, NoticeShowsTheFileNameAsItIs) {
  ASSERT_EQ(mkdir("m%(L1)%", 0700), 0);
  write_file("m%(L1)%/x.daf", testing::message_file_image({{2, "Two."}}));
  struct {
    const char* path;
    std::int32_t number;
    std::string out;
  } const cases[] = {
      {"odd%(L1)dir%/x.daf", 2,
       crlf_lines({"", " *** WARNING  ERROR 2 from USER.  Message 2: the message file",
                   " ***          odd%(L1)dir%/x.daf cannot be opened: No such file or "
                   "directory."})},
      {"m%(L1)%/x.daf", 3,
       crlf_lines({"", " *** WARNING  ERROR 3 from USER.  Message 3 is not in the message file",
                   " ***          m%(L1)%/x.daf."})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    clear_output();
    set_message_file(c.path);
    E1PRML(1, "SUBSTITUTED");
    EXPECT_EQ(issue(error_type::warning_immediate, c.number), issue_source::notice);
    EXPECT_EQ(joined(writes_on(1)), c.out);
  }
}

TEST_F(IssueTest, EnvironmentNamesTheFileWhenTheProgramNamedNone) {
  setenv("CATFORGE_MESSAGES", "messages.daf", 1);
  EXPECT_EQ(pending(4), ".  Stored.");
  // Opened once: changing the environment afterwards changes nothing.
  setenv("CATFORGE_MESSAGES", "absent.daf", 1);
  EXPECT_EQ(pending(4), ".  Stored.");
  // The program's choice wins over the environment.
  reset_message_file();
  set_message_file("absent.daf");
  setenv("CATFORGE_MESSAGES", "messages.daf", 1);
  EXPECT_EQ(pending(4),
            ".  Message 4: the message file absent.daf cannot be opened: No such "
            "file or directory.");
}

TEST_F(IssueTest, ImmediateTypesPrintAtOnceAndCodeZeroIssuesNothing) {
  set_message_file("messages.daf");
  issue(error_type::warning_immediate, 4);
  issue(error_type::warning_immediate, 0, "Nothing.");  // code 0: no message
  EXPECT_EQ(joined(writes_on(1)), crlf_lines({"", " *** WARNING  ERROR 4 from USER.  Stored."}));
}

TEST_F(IssueTest, CInterfaceIssuesWithOrWithoutFallback) {
  catforge_set_message_file("messages.daf");
  catforge_e1prmi(1, 7);
  catforge_issue(CATFORGE_WARNING_IMMEDIATE, 2, nullptr);
  catforge_issue(CATFORGE_WARNING_IMMEDIATE, 3, "Fallback.");
  catforge_issue_n(CATFORGE_WARNING_IMMEDIATE, 3, "Cut here", 3);
  EXPECT_EQ(joined(writes_on(1)),
            crlf_lines({"", " *** WARNING  ERROR 2 from USER.  Order N = 7 is not positive.", "",
                        " *** WARNING  ERROR 3 from USER.  Fallback.", "",
                        " *** WARNING  ERROR 3 from USER.  Cut"}));
}

// Many threads read the one file at once; each composes into its own record.
TEST_F(IssueTest, ThreadsShareTheFileAndKeepTheirOwnMessages) {
  set_message_file("messages.daf");
  std::vector<std::thread> threads;
  std::array<int, 8> wrong{};
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 200; ++i) {
        E1PSH("WORKER");
        E1PRMI(1, static_cast<std::int32_t>(t));
        issue(error_type::warning, 2);
        const std::string expected = ".  Order N = " + std::to_string(t) + " is not positive.";
        if (std::string_view(error_state.message_text.data(),
                             static_cast<std::size_t>(error_state.message_length)) != expected ||
            last_error().code != 2)
          ++wrong[t];
        E1MES(0, 0, " ");
        E1POP("WORKER");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace catforge
