// Messages by number: the process's message file, chosen by the program or
// the environment, and issue() with its fallbacks, on files laid out here.
#include <fcntl.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv, unsetenv
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>

#include "errproc/internal.h"
#include "errproc/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

using testing::crlf_lines;
using testing::no_stop;

// Tests compare the whole output as one string, so how it was split into separate writes makes no
// difference.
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
                             issue_result* result = nullptr) {
    E1PSH("LINSOL");
    const issue_result r = issue(error_type::warning, number, fallback);
    if (result != nullptr) *result = r;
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
  EXPECT_EQ(issue(error_type::warning, 2), issue_result::found);
  E1POP("LINSOL");
  EXPECT_EQ(joined(writes_on(1)),
            crlf_lines({"", " *** WARNING  ERROR 2 from LINSOL.  Order N = -3 is not positive."}));
}

TEST_F(IssueTest, FallbackAndNoticeWhenTheFileHasNoMessageUnderTheNumber) {
  set_message_file("messages.daf");
  struct {
    std::int32_t number;
    std::string_view fallback;
    issue_result result;
    std::string text;
  } const cases[] = {
      {4, "", issue_result::found, ".  Stored."},
      {4, "Not used.", issue_result::found, ".  Stored."},
      {3, "Fallback.", issue_result::no_message, ".  Fallback."},        // no message stored
      {5, "Fallback.", issue_result::not_in_catalogue, ".  Fallback."},  // past the header's count
      {3, "", issue_result::no_message, ".  Message 3 is not in the message file messages.daf."},
      {-1, "", issue_result::not_in_catalogue,
       ".  Message -1 is not in the message file messages.daf."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    issue_result result{};
    EXPECT_EQ(pending(c.number, c.fallback, &result), c.text);
    EXPECT_EQ(result, c.result);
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
  // A fallback that isn't empty replaces the notice even when the file cannot be opened. It goes
  // through E1MES like a stored text, and %(I1) stays as written because no integer was set.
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
    issue_result result;
    std::string out;
  } const cases[] = {
      {"odd%(L1)dir%/x.daf", 2, issue_result::no_message_file,
       crlf_lines({"", " *** WARNING  ERROR 2 from USER.  Message 2: the message file",
                   " ***          odd%(L1)dir%/x.daf cannot be opened: No such file or "
                   "directory."})},
      {"m%(L1)%/x.daf", 3, issue_result::not_in_catalogue,  // past the header's count
       crlf_lines({"", " *** WARNING  ERROR 3 from USER.  Message 3 is not in the message file",
                   " ***          m%(L1)%/x.daf."})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    clear_output();
    set_message_file(c.path);
    E1PRML(1, "SUBSTITUTED");
    EXPECT_EQ(issue(error_type::warning_immediate, c.number), c.result);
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
  // The environment names a good file here, so consulting it by mistake would give "Stored."
  // instead of the notice.
  setenv("CATFORGE_MESSAGES", "messages.daf", 1);
  EXPECT_EQ(pending(4),
            ".  Message 4: the message file absent.daf cannot be opened: No such "
            "file or directory.");
}

TEST_F(IssueTest, ImmediateTypesPrintAtOnceAndCodeZeroIssuesNothing) {
  set_message_file("messages.daf");
  issue(error_type::warning_immediate, 4);
  issue(error_type::warning_immediate, 0, "Nothing.");  // code 0: no message
  // Nothing was pushed, so the origin is USER, and only the call with code 4 leaves output.
  EXPECT_EQ(joined(writes_on(1)), crlf_lines({"", " *** WARNING  ERROR 4 from USER.  Stored."}));
}

TEST_F(IssueTest, CInterfaceIssuesWithOrWithoutFallback) {
  catforge_set_message_file("messages.daf");
  catforge_e1prmi(1, 7);
  catforge_issue(CATFORGE_WARNING_IMMEDIATE, 2, nullptr);
  catforge_issue(CATFORGE_WARNING_IMMEDIATE, 3, "Fallback.");
  // The last argument is the fallback's length: 3 characters of "Cut here" leave "Cut".
  catforge_issue_n(CATFORGE_WARNING_IMMEDIATE, 3, "Cut here", 3);
  EXPECT_EQ(joined(writes_on(1)),
            crlf_lines({"", " *** WARNING  ERROR 2 from USER.  Order N = 7 is not positive.", "",
                        " *** WARNING  ERROR 3 from USER.  Fallback.", "",
                        " *** WARNING  ERROR 3 from USER.  Cut"}));
}

long failing_pread(int /*fd*/, void* /*buf*/, unsigned long /*count*/, long long /*offset*/) {
  errno = EIO;
  return -1;
}

// Each reason a fallback is issued, brought about for real; with and without
// a fallback the result is the same, and the C call gives the same number.
TEST_F(IssueTest, ResultTellsWhereTheTextCameFrom) {
  write_file("empty.daf", "");
  struct {
    const char* what;
    void (*arrange)();
    std::int32_t number;
    issue_result result;
    int c_result;
  } const cases[] = {
      {"stored", [] { set_message_file("messages.daf"); }, 4, issue_result::found, CATFORGE_FOUND},
      {"no message under the number", [] { set_message_file("messages.daf"); }, 3,
       issue_result::no_message, CATFORGE_NO_MESSAGE},
      {"past the catalogue", [] { set_message_file("messages.daf"); }, 5,
       issue_result::not_in_catalogue, CATFORGE_NOT_IN_CATALOGUE},
      {"below 1", [] { set_message_file("messages.daf"); }, -1, issue_result::not_in_catalogue,
       CATFORGE_NOT_IN_CATALOGUE},
      {"file cut short since it was opened",
       [] {
         set_message_file("messages.daf");
         ASSERT_EQ(truncate("messages.daf", off_t{2} * 1024), 0);
       },
       4, issue_result::read_failed, CATFORGE_READ_FAILED},
      {"read error",
       [] {
         set_message_file("messages.daf");
         test_file_ops().pread = failing_pread;
       },
       4, issue_result::read_failed, CATFORGE_READ_FAILED},
      {"no file named", [] {}, 4, issue_result::no_message_file, CATFORGE_NO_MESSAGE_FILE},
      {"named file absent", [] { set_message_file("absent.daf"); }, 4,
       issue_result::no_message_file, CATFORGE_NO_MESSAGE_FILE},
      {"named file not a message file", [] { set_message_file("empty.daf"); }, 4,
       issue_result::no_message_file, CATFORGE_NO_MESSAGE_FILE},
      {"environment's file absent", [] { setenv("CATFORGE_MESSAGES", "absent.daf", 1); }, 4,
       issue_result::no_message_file, CATFORGE_NO_MESSAGE_FILE},
  };
  const std::string stored =
      testing::message_file_image({{2, "Order N = %(I1) is not positive."}, {4, "Stored."}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto arranged = [&] {
      test_file_ops() = default_file_ops();
      unsetenv("CATFORGE_MESSAGES");
      reset_message_file();
      write_file("messages.daf", stored);
      c.arrange();
    };
    const std::string from_file = c.result == issue_result::found ? ".  Stored." : ".  Fallback.";
    arranged();
    issue_result result{};
    EXPECT_EQ(pending(c.number, "Fallback.", &result), from_file);
    EXPECT_EQ(result, c.result);
    arranged();
    EXPECT_EQ(pending(c.number, {}, &result).substr(0, 11),
              c.result == issue_result::found ? ".  Stored." : ".  Message ");
    EXPECT_EQ(result, c.result);
    arranged();
    E1PSH("LINSOL");
    EXPECT_EQ(catforge_issue(CATFORGE_WARNING, c.number, "Fallback."), c.c_result);
    EXPECT_EQ(catforge_issue_n(CATFORGE_WARNING, c.number, nullptr, 0), c.c_result);
    E1MES(0, 0, " ");
    E1POP("LINSOL");
  }
  test_file_ops() = default_file_ops();
  EXPECT_TRUE(nothing_written());
}

TEST_F(IssueTest, ReasonSaysWhyNoMessageFileIsOpen) {
  write_file("empty.daf", "");
  ASSERT_EQ(mkdir("folder.daf", 0700), 0);
  struct {
    const char* what;
    void (*arrange)();
    std::string reason;
  } const cases[] = {
      {"none named", [] {},
       "no message file was named (set_message_file, or CATFORGE_MESSAGES in the environment)"},
      {"absent", [] { set_message_file("absent.daf"); }, "absent.daf: No such file or directory"},
      {"empty", [] { set_message_file("empty.daf"); },
       "empty.daf: not a message file: it is empty"},
      {"a folder", [] { set_message_file("folder.daf"); }, "folder.daf: Is a directory"},
      {"the environment's, absent", [] { setenv("CATFORGE_MESSAGES", "gone.daf", 1); },
       "gone.daf: No such file or directory"},
      {"the environment's, open", [] { setenv("CATFORGE_MESSAGES", "messages.daf", 1); }, ""},
      {"open", [] { set_message_file("messages.daf"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("CATFORGE_MESSAGES");
    reset_message_file();
    c.arrange();
    std::array<char, 200> text{};
    text.fill('#');
    EXPECT_EQ(message_file_reason(text.data(), text.size()), c.reason.size());
    EXPECT_EQ(std::string(text.data()), c.reason);
    text.fill('#');
    EXPECT_EQ(catforge_message_file_reason(text.data(), text.size()), c.reason.size());
    EXPECT_EQ(std::string(text.data()), c.reason);
  }
}

TEST_F(IssueTest, ReasonIsCutToTheAreaAndItsLengthGivenWhole) {
  set_message_file("absent.daf");
  // "absent.daf: No such file or directory": 37 characters.
  std::array<char, 12> text{};
  text.fill('#');
  EXPECT_EQ(message_file_reason(text.data(), 11), 37U);
  EXPECT_EQ(std::string(text.data()), "absent.daf");
  EXPECT_EQ(text[11], '#');
  text.fill('#');
  EXPECT_EQ(catforge_message_file_reason(text.data(), 1), 37U);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(text[1], '#');
  text.fill('#');
  EXPECT_EQ(catforge_message_file_reason(text.data(), 0), 37U);
  EXPECT_EQ(text[0], '#');
  EXPECT_EQ(catforge_message_file_reason(nullptr, 0), 37U);
}

struct handed_message {
  std::string text;
  std::string lines;
};

void keep_message(const message& m, void* context) {
  static_cast<std::vector<handed_message>*>(context)->push_back(
      {std::string(m.text), std::string(m.lines)});
}

// A record as the compiler writes it pads its text with blanks to the end of
// its last word: "Step %(D1)." (11 characters) is stored in 16 positions, so
// 13 characters are read, two of them padding.
TEST_F(IssueTest, HandlerGetsAStoredTextWithoutItsPaddingWhilePrintingKeepsIt) {
  write_file("padded.daf", testing::message_file_image({{6, "Step %(D1).  "}}));
  set_message_file("padded.daf");
  const std::string line = " *** WARNING  ERROR 6 from USER.  Step 1.000000000000000D-08.  ";
  E1PRMD(1, 1e-8);
  EXPECT_EQ(issue(error_type::warning_immediate, 6), issue_result::found);
  EXPECT_EQ(joined(writes_on(1)), crlf_lines({"", line}));

  std::vector<handed_message> got;
  set_message_handler(keep_message, &got);
  E1PRMD(1, 1e-8);
  issue(error_type::warning_immediate, 6);
  // Deferred: the padding is still known when the pop hands the message over.
  E1PSH("LINSOL");
  E1PRMD(1, 1e-8);
  issue(error_type::warning, 6);
  E1POP("LINSOL");
  // The caller's own blanks are kept, in a fallback as in E1MES.
  issue(error_type::warning_immediate, 9, "Fallback.  ");
  E1MES(error_type::warning_immediate, 1, "Own.  ");
  set_message_handler(nullptr);
  ASSERT_EQ(got.size(), 4U);
  EXPECT_EQ(got[0].text, "Step 1.000000000000000D-08.");
  EXPECT_EQ(got[0].lines, crlf_lines({"", line}));
  EXPECT_EQ(got[1].text, "Step 1.000000000000000D-08.");
  EXPECT_EQ(got[1].lines,
            crlf_lines({"", " *** WARNING  ERROR 6 from LINSOL.  Step 1.000000000000000D-08.  "}));
  EXPECT_EQ(got[2].text, "Fallback.  ");
  EXPECT_EQ(got[3].text, "Own.  ");
}

// When the drop-in values fill the message before the text's end, none of the
// padding is in it, and the blank it ends in is the value's own.
TEST_F(IssueTest, AMessageFilledByItsValuesKeepsItsLastBlank) {
  // 26 characters stored in 32 positions: 29 read, three of them padding.
  write_file("full.daf", testing::message_file_image({{7, "%(L1)%(L1)%(L1)%(L1)%(L1).   "}}));
  set_message_file("full.daf");
  const std::string value = " " + std::string(254, 'x');
  std::vector<handed_message> got;
  set_message_handler(keep_message, &got);
  E1PRML(-1, value);
  issue(error_type::warning_immediate, 7);
  set_message_handler(nullptr);
  ASSERT_EQ(got.size(), 1U);
  // 1024 characters: ".  ", four values of 255 and the first, blank, character of a fifth.
  EXPECT_EQ(got[0].text, value + value + value + value + " ");
}

// Each text takes only its own parts: a notice after a padded stored text
// loses none of its end, and a marker in a stored text where the notice
// before it held the file's name breaks its line.
TEST_F(IssueTest, EachTextCarriesOnlyItsOwnDataAndPadding) {
  ASSERT_EQ(mkdir("m%", 0700), 0);
  const std::string before = "Thirty-seven characters stand here 12";  // 37: the marker at 40
  write_file("m%/x.daf", testing::message_file_image({{6, "Six.   "}, {7, before + "%/two.  "}}));
  set_message_file("m%/x.daf");
  std::vector<handed_message> got;
  set_message_handler(keep_message, &got);
  EXPECT_EQ(issue(error_type::warning_immediate, 6), issue_result::found);
  EXPECT_EQ(issue(error_type::warning_immediate, 3), issue_result::no_message);
  EXPECT_EQ(issue(error_type::warning_immediate, 7), issue_result::found);
  set_message_handler(nullptr);
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[0].text, "Six.");
  EXPECT_EQ(got[1].text, "Message 3 is not in the message file m%/x.daf.");
  EXPECT_EQ(
      got[1].lines,
      crlf_lines({"", " *** WARNING  ERROR 3 from USER.  Message 3 is not in the message file",
                  " ***          m%/x.daf."}));
  EXPECT_EQ(got[2].text, before + "%/two.");
  EXPECT_EQ(got[2].lines, crlf_lines({"", " *** WARNING  ERROR 7 from USER.  " + before,
                                      " ***          two.  "}));
}

struct c_handed {
  std::string text;
  std::size_t text_length = 0;
};

void keep_c_message(const catforge_message* m, void* context) {
  auto* to = static_cast<c_handed*>(context);
  to->text.assign(m->text, m->text_length);
  to->text_length = m->text_length;
}

TEST_F(IssueTest, CHandlerGetsTheTextWithoutPaddingToo) {
  write_file("padded.daf", testing::message_file_image({{6, "Step %(D1).  "}}));
  catforge_set_message_file("padded.daf");
  c_handed got;
  catforge_set_message_handler(keep_c_message, &got);
  catforge_e1prmd(1, 1e-8);
  EXPECT_EQ(catforge_issue(CATFORGE_WARNING_IMMEDIATE, 6, nullptr), CATFORGE_FOUND);
  catforge_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(got.text, "Step 1.000000000000000D-08.");
  EXPECT_EQ(got.text_length, 27U);
}

// Calls made through the file-operations seam since count_calls().
int seam_calls = 0;

void count_calls() {
  seam_calls = 0;
  file_ops& ops = test_file_ops();
  ops.open = [](const char* p, int f, unsigned m) {
    return ++seam_calls, default_file_ops().open(p, f, m);
  };
  ops.close = [](int fd) { return ++seam_calls, default_file_ops().close(fd); };
  ops.read = [](int fd, void* b, unsigned long n) {
    return ++seam_calls, default_file_ops().read(fd, b, n);
  };
  ops.write = [](int fd, const void* b, unsigned long n) {
    return ++seam_calls, default_file_ops().write(fd, b, n);
  };
  ops.pread = [](int fd, void* b, unsigned long n, long long at) {
    return ++seam_calls, default_file_ops().pread(fd, b, n, at);
  };
  ops.fstat = [](int fd, struct stat* st) {
    return ++seam_calls, default_file_ops().fstat(fd, st);
  };
  ops.lseek = [](int fd, long long at, int whence) {
    return ++seam_calls, default_file_ops().lseek(fd, at, whence);
  };
}

// A record is read the first time its number is issued; issued again, by
// either interface, it costs no call at all, nor does a number outside the
// catalogue. A record that holds no message is kept too.
TEST_F(IssueTest, ARecordIsReadOnceAndKept) {
  set_message_file("messages.daf");
  count_calls();
  E1PRMI(1, 5);
  EXPECT_EQ(pending(2), ".  Order N = 5 is not positive.");
  EXPECT_EQ(pending(3, "Fallback."), ".  Fallback.");
  const int first = seam_calls;
  EXPECT_EQ(first, 2);  // one read each of records 3 and 4 (the file was opened before)
  for (int i = 0; i < 3; ++i) {
    E1PRMI(1, i);
    EXPECT_EQ(pending(2), ".  Order N = " + std::to_string(i) + " is not positive.");
    EXPECT_EQ(pending(3, "Fallback."), ".  Fallback.");
    EXPECT_EQ(pending(7, "Past."), ".  Past.");
    E1PSH("LINSOL");
    EXPECT_EQ(catforge_issue(CATFORGE_WARNING, 2, nullptr), CATFORGE_FOUND);
    E1MES(0, 0, " ");
    E1POP("LINSOL");
  }
  EXPECT_EQ(seam_calls, first);
  EXPECT_EQ(kept_record_count(), 2U);
  test_file_ops() = default_file_ops();
}

// A new file renamed over the one open: the old texts go on, also for a
// number not read before the rename, until the program names the file again;
// then the new texts only, the kept ones of the old file forgotten.
TEST_F(IssueTest, AFileRenamedOverTheOpenOneGivesOldTextsUntilNamedAgain) {
  set_message_file("messages.daf");
  EXPECT_EQ(pending(4), ".  Stored.");
  write_file("new.daf", testing::message_file_image({{2, "New two."}, {4, "New four."}}));
  ASSERT_EQ(std::rename("new.daf", "messages.daf"), 0);
  EXPECT_EQ(pending(4), ".  Stored.");
  E1PRMI(1, 8);
  EXPECT_EQ(pending(2), ".  Order N = 8 is not positive.");
  set_message_file("messages.daf");
  EXPECT_EQ(kept_record_count(), 0U);
  EXPECT_EQ(pending(4), ".  New four.");
  EXPECT_EQ(pending(2), ".  New two.");
}

// Cut short under the reader: a record kept is still issued whole; one not
// yet read fails to read, gives the fallback or the notice, and is tried
// again at the next issue rather than kept.
TEST_F(IssueTest, AFileCutShortUnderTheReaderFailsOnlyTheRecordsNotKept) {
  set_message_file("messages.daf");
  EXPECT_EQ(pending(4), ".  Stored.");
  {
    const int fd = open("messages.daf", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{2} * 1024), 0);
    close(fd);
  }
  issue_result result{};
  EXPECT_EQ(pending(2, "Fallback.", &result), ".  Fallback.");
  EXPECT_EQ(result, issue_result::read_failed);
  EXPECT_EQ(pending(2).substr(0, 60),
            ".  Message 2 cannot be read from the message file messages.d");
  EXPECT_EQ(pending(4, {}, &result), ".  Stored.");
  EXPECT_EQ(result, issue_result::found);
  EXPECT_EQ(kept_record_count(), 1U);
}

// More numbers issued than records are kept: the count stays at the bound,
// and every number still gives its own text, the ones put out read again.
TEST_F(IssueTest, TheRecordsKeptStayWithinTheirBound) {
  std::vector<std::pair<int, std::string>> messages;
  const int count = static_cast<int>(kept_record_limit) + 40;
  for (int n = 1; n <= count; ++n) messages.emplace_back(n, "Text " + std::to_string(n) + ".");
  write_file("many.daf", testing::message_file_image(messages));
  set_message_file("many.daf");
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= count; ++n) {
      ASSERT_EQ(pending(n), ".  Text " + std::to_string(n) + ".");
      ASSERT_LE(kept_record_count(), kept_record_limit);
    }
  }
  EXPECT_EQ(kept_record_count(), kept_record_limit);
  // Numbers that share a slot take it in turn.
  const auto limit = static_cast<int>(kept_record_limit);
  EXPECT_EQ(pending(1), ".  Text 1.");
  EXPECT_EQ(pending(1 + limit), ".  Text " + std::to_string(1 + limit) + ".");
  EXPECT_EQ(pending(1), ".  Text 1.");
}

// Threads issue while another names one file, then the other, again and
// again: every text is one file's whole record, never pieces of both.
TEST_F(IssueTest, NamingAnotherFileWhileThreadsIssueGivesOneFilesTextsWhole) {
  write_file("a.daf", testing::message_file_image({{2, std::string(200, 'a')}, {4, "Four a."}}));
  write_file("b.daf", testing::message_file_image({{2, std::string(180, 'b')}, {4, "Four b."}}));
  set_message_file("a.daf");
  std::atomic<bool> done{false};
  std::array<int, 4> wrong{};
  std::vector<std::thread> threads;
  threads.reserve(wrong.size());
  for (int& thread_wrong : wrong) {
    threads.emplace_back([&thread_wrong, &done] {
      const std::string a2 = ".  " + std::string(200, 'a');
      const std::string b2 = ".  " + std::string(180, 'b');
      for (int i = 0; i < 400 || !done; ++i) {
        const std::string two = pending(2);
        const std::string four = pending(4);
        if ((two != a2 && two != b2) || (four != ".  Four a." && four != ".  Four b."))
          ++thread_wrong;
      }
    });
  }
  for (int i = 0; i < 100; ++i) set_message_file(i % 2 == 0 ? "b.daf" : "a.daf");
  done = true;
  for (auto& th : threads) th.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
}

// Many threads read the one file at once; each composes into its own record.
TEST_F(IssueTest, ThreadsShareTheFileAndKeepTheirOwnMessages) {
  set_message_file("messages.daf");
  std::vector<std::thread> threads;
  // One counter per thread, so the increments need no lock; they are read only after the joins.
  std::array<int, 8> wrong{};
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 200; ++i) {
        E1PSH("WORKER");
        E1PRMI(1, static_cast<std::int32_t>(t));
        // issue() holds its lock only while reading the file into a local record; E1MES then
        // composes outside it, so threads overlap there.
        issue(error_type::warning, 2);
        const std::string expected = ".  Order N = " + std::to_string(t) + " is not positive.";
        // Thread 3, for example, must find ".  Order N = 3 is not positive."; another digit would
        // mean that state leaked between threads.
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
