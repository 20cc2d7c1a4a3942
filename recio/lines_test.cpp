// Line input: lines from files, pipes and standard input, across refills.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/test_fixture.h"
#include "recio/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// Runs READLINE over files, a named pipe, standard input and made-up reads, checking which bytes
// become lines, how they are cut and blank filled, and what ends the input. One table of cases is
// run twice, once with plain reads and once with a reader that hands over single bytes, so both
// must give the same lines. Tests that replace the read function keep its progress in namespace
// variables, since it is a plain function. The later tests cover what is left after the end: the
// unterminated tail, and reading on past a Ctrl-Z line.
struct line_case {
  const char* name;
  std::string file;
  std::vector<std::string> lines;  // before blank fill
};

const std::vector<line_case>& line_cases() {
  // Only one carriage return directly before the line feed is dropped, so "a\r\r\n" gives "a\r". A
  // Ctrl-Z ends the input only when it is the whole line once that carriage return is gone:
  // "\x1a\r\n" does, "\x1az\n" and "\x1a\x1a\n" are ordinary lines.
  static const std::vector<line_case> cases{
      {"crlf_then_lf", "first\r\nsecond\n", {"first", "second"}},
      {"final_line_without_lf_is_lost", "one\ntwo", {"one"}},
      {"only_an_unterminated_line", "lonely", {}},
      {"empty_file", "", {}},
      {"empty_lines", "\n\r\n", {"", ""}},
      {"long_line_is_cut", numbered(200) + "\nnext\n", {numbered(132), "next"}},
      {"exact_width_with_crlf", numbered(132) + "\r\n", {numbered(132)}},
      {"ctrl_z_line_ends_input", "a\n\x1a\nb\n", {"a"}},
      {"ctrl_z_crlf_line_ends_input", "a\n\x1a\r\nb\n", {"a"}},
      {"ctrl_z_with_more_is_a_line", "\x1az\n\x1a\x1a\n", {"\x1az", "\x1a\x1a"}},
      {"tab_kept", "a\tb\n", {"a\tb"}},
      {"cr_not_before_lf_stays", "a\rb\na\r\r\n", {"a\rb", "a\r"}},
      {"high_bytes_and_controls_kept", "\xc3\xa9\x01\n", {"\xc3\xa9\x01"}},
  };
  return cases;
}

}  // namespace

// Defined between two unnamed namespaces because a member function can only be defined in a
// namespace that encloses its class.
void RecioTest::expect_every_line_case() {
  for (const line_case& c : line_cases()) {
    SCOPED_TRACE(c.name);
    write_file("messages.gls", c.file);
    OPENTEXT(unit_catalogue, "messages.gls");
    std::vector<std::string> expected;
    // READLINE fills the rest of the field with blanks, so the bare text of the table has to be
    // padded before comparing.
    for (const std::string& l : c.lines) expected.push_back(padded(l));
    EXPECT_EQ(read_all_lines(), expected);
    CLOSEU(unit_catalogue);
  }
}

namespace {

TEST_F(RecioTest, LinesFromAFile) { expect_every_line_case(); }

// One byte per read call, after an interrupted one: every line boundary,
// carriage return and Ctrl-Z then falls across a refill.
int trickle_calls = 0;
// Even calls fail with EINTR and odd ones read, so each byte needs a retry first. An interruption
// that got through to refill would stop the run with io_system instead of giving a line.
long trickle_read(int fd, void* buf, unsigned long count) {
  if (trickle_calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  // Uses the default operations, as the active ones now lead back to this function.
  return default_file_ops().read(fd, buf, std::min(count, 1UL));
}

// With one-byte windows, "first\r\n" reaches its line feed with nothing before it in the window.
// The carriage return must be remembered from the refill before, so that the 6 bytes counted give
// a line of 5.
TEST_F(RecioTest, LinesArrivingOneByteAtATime) {
  test_file_ops().read = trickle_read;
  expect_every_line_case();
}

// Reads served in the chunks given, the later ones shorter: the window then
// still holds line feeds of an earlier read past the bytes just read.
std::vector<std::string> chunks;
std::size_t next_chunk = 0;
// Each call uses up one chunk, and whatever exceeds `count` is dropped, so chunks must fit the
// read-ahead window. An empty chunk would look like the end of the file, as running out of chunks
// does.
long chunked_read(int, void* buf, unsigned long count) {
  if (next_chunk == chunks.size()) return 0;
  const std::string& c = chunks[next_chunk++];
  const auto n = std::min<unsigned long>(count, c.size());
  std::memcpy(buf, c.data(), n);
  return static_cast<long>(n);
}

// The window is not cleared between reads. After "xy" is read over "ab\n", offset 2 still holds
// the old line feed; a search going beyond the 2 bytes read would deliver "xy" instead of joining
// it with "z".
TEST_F(RecioTest, LineFeedsOfAnEarlierReadAreNotTaken) {
  // Only gives OPENTEXT a file to open; the bytes read come from `chunks`.
  write_file("messages.gls", "");
  OPENTEXT(unit_catalogue, "messages.gls");
  // The line feeds at 2 and 14 of the first read stand just past the
  // second and the third.
  chunks = {"ab\ncd\neeeeeeee\n", "xy", "z\nffffffffff", "g\n"};
  next_chunk = 0;
  test_file_ops().read = chunked_read;
  EXPECT_EQ(read_all_lines(),
            (std::vector<std::string>{padded("ab"), padded("cd"), padded("eeeeeeee"), padded("xyz"),
                                      padded("ffffffffffg")}));
}

TEST_F(RecioTest, EndOfInputLeavesFieldAndStays) {
  write_file("messages.gls", "one\ntwo");
  OPENTEXT(unit_catalogue, "messages.gls");
  std::array<char, 8> field{};
  ASSERT_EQ(READLINE(unit_catalogue, field), io_ok);
  EXPECT_EQ(std::string(field.data(), field.size()), "one     ");
  // A marker that neither call at the end may overwrite: the first meets the unterminated "two",
  // the second returns at once because the unit is already at its end.
  field.fill('Q');
  EXPECT_EQ(READLINE(unit_catalogue, field), io_end);
  EXPECT_EQ(READLINE(unit_catalogue, field), io_end);
  EXPECT_EQ(std::string(field.data(), field.size()), "QQQQQQQQ");
}

TEST_F(RecioTest, LinesLongerThanTheReadAhead) {
  // The second line's CR is the last byte of the first 64 KiB read.
  const std::string first(65531, 'a');
  const std::string huge = numbered(300000);
  // The line feed after "bcd\r" is the first byte of the second read, so the carriage return is
  // dropped only if the last byte is carried over the refill. The 300000 character line then spans
  // several whole windows.
  write_file("messages.gls", first + "\nbcd\r\n" + huge + "\r\nlast\n");
  OPENTEXT(unit_catalogue, "messages.gls");
  EXPECT_EQ(read_all_lines(),
            (std::vector<std::string>{padded(first), padded("bcd"), padded(huge), padded("last")}));
}

// 256 MiB of one line and then a short one, without touching the disk.
constexpr std::uint64_t huge_line_bytes = 256ULL << 20;
std::uint64_t synthetic_sent = 0;
// Serves the long line first, then the 5 bytes of `tail`, then 0 for the end of the file. As 256
// MiB is 4096 windows of 64 KiB, the line feed closing the long line arrives at the start of a
// fresh window.
long synthetic_read(int, void* buf, unsigned long count) {
  constexpr std::string_view tail = "\nend\n";
  auto* out = static_cast<char*>(buf);
  if (synthetic_sent < huge_line_bytes) {
    const auto n = static_cast<unsigned long>(
        std::min<std::uint64_t>(count, huge_line_bytes - synthetic_sent));
    std::memset(out, 'x', n);
    synthetic_sent += n;
    return static_cast<long>(n);
  }
  // Cannot wrap below zero: this point is reached only once the whole long line has been sent.
  const std::uint64_t at = synthetic_sent - huge_line_bytes;
  if (at >= tail.size()) return 0;
  const auto n = std::min<std::uint64_t>(count, tail.size() - at);
  std::memcpy(out, tail.data() + at, n);
  synthetic_sent += n;
  return static_cast<long>(n);
}

// The peak resident size so far, which Linux gives in KiB. It never falls, so the difference of
// two calls shows memory used in between even if it was freed again.
long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Only as many leading bytes as the field holds are gathered from a line crossing refills; the
// rest are merely counted.
TEST_F(RecioTest, HugeLineNeedsNoMemoryOfItsSize) {
  OPENTEXT(unit_catalogue, "messages.gls");
  synthetic_sent = 0;
  test_file_ops().read = synthetic_read;
  const long before = max_rss_kib();
  std::array<char, line_width> field{};
  ASSERT_EQ(READLINE(unit_catalogue, field), io_ok);
  EXPECT_EQ(std::string(field.data(), field.size()), std::string(line_width, 'x'));
  ASSERT_EQ(READLINE(unit_catalogue, field), io_ok);
  EXPECT_EQ(std::string(field.data(), field.size()), padded("end"));
  EXPECT_EQ(READLINE(unit_catalogue, field), io_end);
  // The limit is 64 MiB, a quarter of the line: ample for the 64 KiB window and unrelated growth,
  // yet exceeded if the line were stored.
  EXPECT_LT(max_rss_kib() - before, 64 * 1024) << "memory grew with the line";
}

TEST_F(RecioTest, CatalogueFromANamedPipe) {
  ASSERT_EQ(mkfifo("messages.gls", 0600), 0);
  bool written = false;
  // Opening a pipe for writing waits until a reader has opened it, so the writer needs a thread of
  // its own beside OPENTEXT.
  std::thread writer([&written] {
    const int fd = open("messages.gls", O_WRONLY);
    const std::string_view text = "one\r\ntwo\nunterminated";
    written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The reader sees the end of the input only once no writer has the pipe open.
    if (fd >= 0) close(fd);
  });
  OPENTEXT(unit_catalogue, "messages.gls");
  const std::vector<std::string> lines = read_all_lines();
  // Joined before `written` is read, as the thread sets it without a lock.
  writer.join();
  EXPECT_EQ(lines, (std::vector<std::string>{padded("one"), padded("two")}));
  EXPECT_TRUE(written);
}

TEST_F(RecioTest, MissingTextFileIsCreatedEmpty) {
  // The blanks around the name must not become part of it: the file is looked up below without
  // them.
  OPENTEXT(unit_catalogue, "  messages.gls  ");
  struct stat st {};
  ASSERT_EQ(stat("messages.gls", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  std::array<char, line_width> field{};
  EXPECT_EQ(READLINE(unit_catalogue, field), io_end);
  CLOSEU(unit_catalogue);
  EXPECT_EQ(stat("messages.gls", &st), 0);
}

TEST_F(RecioTest, ExistingTextFileMustBeThere) {
  capture();
  EXPECT_EQ(stop_status([] { OPENTEXT(unit_catalogue, "mine.gls", text_source::existing); }),
            exit_io_failure);
  // A single element means that the whole line, CR LF included, went out in one write.
  EXPECT_EQ(writes_on(2), std::vector<std::string>{"catforge: FATAL (5): open on unit 3 (mine.gls) "
                                                   "failed: No such file or directory\r\n"});
  struct stat st {};
  EXPECT_NE(stat("mine.gls", &st), 0) << "the missing file was created";
}

TEST_F(RecioTest, TextFromStandardInput) {
  write_file("input.gls", "one\ntwo\n");
  // Descriptor 0 belongs to the whole test process, so a duplicate is kept to put it back
  // afterwards.
  const int saved = dup(STDIN_FILENO);
  const int fd = open("input.gls", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
  close(fd);
  OPENTEXT(unit_catalogue, "standard input", text_source::standard_input);
  const std::vector<std::string> lines = read_all_lines();
  CLOSEU(unit_catalogue);
  // Closing the unit leaves the process's standard input open.
  const bool stdin_open = fcntl(STDIN_FILENO, F_GETFD) >= 0;
  // This would open descriptor 0 again even if CLOSEU had closed it, which is why its state is
  // taken beforehand.
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(lines, (std::vector<std::string>{padded("one"), padded("two")}));
  EXPECT_TRUE(stdin_open);
}

TEST_F(RecioTest, UnterminatedLastLineIsShownAfterTheEnd) {
  struct tail_case {
    const char* name;
    std::string file;
    std::string tail;
  };
  // The tail is cut to the field width like a delivered line, so 200 characters leave 132. After a
  // Ctrl-Z line there is no tail: "more" is never reached as a line.
  const tail_case cases[] = {
      {"ends_on_a_line_feed", "one\n", ""},
      {"unterminated", "one\nmessage_number = 2", "message_number = 2"},
      {"only_an_unterminated_line", "lonely", "lonely"},
      {"long_unterminated_line_cut", "one\n" + numbered(200), numbered(132)},
      {"ctrl_z_line_ends_the_input", "one\n\x1a\nmore", ""},
      {"empty_file", "", ""},
  };
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("messages.gls", c.file);
    OPENTEXT(unit_catalogue, "messages.gls");
    read_all_lines();
    // The view points into the connection's own buffer, so it is compared before CLOSEU.
    EXPECT_EQ(unterminated_line(unit_catalogue), c.tail);
    CLOSEU(unit_catalogue);
    EXPECT_EQ(unterminated_line(unit_catalogue), "");
  }
}

// After a Ctrl-Z line the input can be read on, for a report of what the
// compile left out; nothing else ends the input so.
TEST_F(RecioTest, ReadingOnPastACtrlZLine) {
  struct resume_case {
    const char* name;
    std::string file;
    std::vector<std::string> before;
    bool resumed;
    std::vector<std::string> after;
    std::string tail;
  };
  // Resuming holds until the next end: in "\x1a\nb\n\x1a\nc\n" it gives "b", then the second
  // Ctrl-Z stops the reading before "c".
  const resume_case cases[] = {
      {"lines_after_ctrl_z", "a\n\x1a\nb\nc", {"a"}, true, {"b"}, "c"},
      {"ctrl_z_crlf", "a\n\x1a\r\nb\n", {"a"}, true, {"b"}, ""},
      {"nothing_after_ctrl_z", "\x1a\n", {}, true, {}, ""},
      {"a_second_ctrl_z_ends_again", "\x1a\nb\n\x1a\nc\n", {}, true, {"b"}, ""},
      {"plain_end", "a\nb\n", {"a", "b"}, false, {}, ""},
      {"unterminated_end", "a\nb", {"a"}, false, {}, "b"},
  };
  for (const resume_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("messages.gls", c.file);
    OPENTEXT(unit_catalogue, "messages.gls");
    std::vector<std::string> expected;
    for (const std::string& l : c.before) expected.push_back(padded(l));
    EXPECT_EQ(read_all_lines(), expected);
    // Clears only the end marks; the window keeps its position, so reading goes on right after the
    // Ctrl-Z line.
    EXPECT_EQ(resume_after_ctrl_z(unit_catalogue), c.resumed);
    expected.clear();
    for (const std::string& l : c.after) expected.push_back(padded(l));
    // Where nothing was resumed, the unit is still at its end and this gives no lines. It also
    // leaves the tail alone, so "a\nb" still shows "b" below.
    EXPECT_EQ(read_all_lines(), expected);
    EXPECT_EQ(unterminated_line(unit_catalogue), c.tail);
    CLOSEU(unit_catalogue);
  }
  EXPECT_FALSE(resume_after_ctrl_z(unit_catalogue));  // not connected
}

}  // namespace
}  // namespace catforge
