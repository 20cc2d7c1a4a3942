// Units, line input, binary records, free-form reads and the stops.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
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
#include "recio/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

using namespace std::string_literals;
using testing::run_in_child;
using testing::stop_result;
using testing::stop_status;

// Units as the compiler numbers its catalogue and its message file.
constexpr int unit_catalogue = 3;
constexpr int unit_messages = 4;
// Tests of line input read into fields of this width, so a shorter line arrives with blanks up to
// column 132 and a longer one loses what lies beyond.
constexpr std::size_t line_width = 132;
// Counted in 4-byte words, as OPENRECS takes it: 256 x 4 = 1024, which has to stay equal to
// message_record_bytes below. Areas of 256 bytes in these tests therefore fill just the first
// quarter of a record.
constexpr int message_record_words = 256;
constexpr std::size_t message_record_bytes = 1024;

// Gives the text as READLINE or READTXTF should leave it in a field: cut to the width first, then
// filled with blanks. With the default width "ab" becomes "ab" and 130 blanks, and a text of 200
// characters keeps its first 132.
std::string padded(std::string_view text, std::size_t width = line_width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// A repeatable line of `n` characters that shows where it was cut.
std::string numbered(std::size_t n) {
  // The digits repeat from 0 to 9, so the character at position i is i % 10. A line cut to 132
  // characters has to end in '1', from position 131, and a cut one place off would show.
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// Fixture for the tests that need files or units. Its two line helpers work on unit 3 and share
// one rule: read_all_lines expects the unit to be open, while expect_every_line_case opens and
// closes it itself.
class RecioTest : public testing::scratch_test {
 protected:
  // Every line READLINE delivers from unit 3 until end of input.
  static std::vector<std::string> read_all_lines() {
    // The loop needs no check for errors: READLINE returns only 0 or -1, and a failure ends the
    // run instead of coming back as a status. Each line is kept at full field width, blanks
    // included, so expected lines must go through padded.
    std::vector<std::string> lines;
    std::array<char, line_width> field{};
    while (READLINE(unit_catalogue, field) == io_ok) lines.emplace_back(field.data(), field.size());
    return lines;
  }

  // Every line case, read from a file through the file operations in force.
  static void expect_every_line_case();

  static std::vector<unsigned char> file_bytes(const std::string& name) {
    const std::string s = read_file(name);
    return {s.begin(), s.end()};
  }
};

// ---------------------------------------------------------------------------
// Line input

struct line_case {
  const char* name;
  std::string file;
  std::vector<std::string> lines;  // before blank fill
};

// The table is built on the first call and shared by the tests that run it, once with the ordinary
// read and once with trickle_read, so both ways of reading must deliver the same lines.
const std::vector<line_case>& line_cases() {
  // One carriage return directly before the line feed is dropped, so "a\r\r\n" gives "a\r". A line
  // with nothing but Ctrl-Z ends the input, while "\x1az" is ordinary text. Take care when adding
  // cases: a hex escape swallows every hex digit after it, so a letter from a to f cannot directly
  // follow \x1a in the same literal.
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

// Reads through whatever active_file_ops holds at the time, so a test installs its read function
// before the call. Closing the unit at the end of each round releases the file before the next
// case overwrites it.
void RecioTest::expect_every_line_case() {
  for (const line_case& c : line_cases()) {
    SCOPED_TRACE(c.name);
    write_file("messages.gls", c.file);
    OPENTEXT(unit_catalogue, "messages.gls");
    std::vector<std::string> expected;
    for (const std::string& l : c.lines) expected.push_back(padded(l));
    EXPECT_EQ(read_all_lines(), expected);
    CLOSEU(unit_catalogue);
  }
}

TEST_F(RecioTest, LinesFromAFile) { expect_every_line_case(); }

// One byte per read call, after an interrupted one: every line boundary,
// carriage return and Ctrl-Z then falls across a refill.
int trickle_calls = 0;
// Even-numbered calls fail with EINTR and the odd ones pass on at most one byte, so "ab\n" takes
// six calls to arrive. The reader must try again after EINTR; taking it for a failure or for the
// end would break every case.
long trickle_read(int fd, void* buf, unsigned long count) {
  if (trickle_calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return default_file_ops().read(fd, buf, std::min(count, 1UL));
}

TEST_F(RecioTest, LinesArrivingOneByteAtATime) {
  active_file_ops().read = trickle_read;
  expect_every_line_case();
}

// Reads served in the chunks given, the later ones shorter: the window then
// still holds line feeds of an earlier read past the bytes just read.
std::vector<std::string> chunks;
std::size_t next_chunk = 0;
// Plays back one chunk per call and returns 0, the end of input, when all are used. A chunk has to
// fit into the count asked for, because the index moves on even if only part of it was copied; the
// longest one here has 15 bytes.
long chunked_read(int, void* buf, unsigned long count) {
  if (next_chunk == chunks.size()) return 0;
  const std::string& c = chunks[next_chunk++];
  const auto n = std::min<unsigned long>(count, c.size());
  std::memcpy(buf, c.data(), n);
  return static_cast<long>(n);
}

TEST_F(RecioTest, LineFeedsOfAnEarlierReadAreNotTaken) {
  write_file("messages.gls", "");
  // The open acts on a real, empty file, which gives the unit a valid descriptor. The read
  // function is exchanged only afterwards, so everything the unit then reads comes from the
  // chunks.
  OPENTEXT(unit_catalogue, "messages.gls");
  // The line feeds at 2 and 14 of the first read stand just past the
  // second and the third.
  chunks = {"ab\ncd\neeeeeeee\n", "xy", "z\nffffffffff", "g\n"};
  next_chunk = 0;
  active_file_ops().read = chunked_read;
  // The third line is put together from "xy" and "z\n". If a line feed left over from the first
  // read were believed, "xy" would come out as a line of its own. The last line likewise joins ten
  // f's with the "g" of the final chunk.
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
  // The filler makes a write to the field visible: at the end of input READLINE must neither blank
  // the field nor put the undelivered "two" into it, and a second call must give the same answer.
  field.fill('Q');
  EXPECT_EQ(READLINE(unit_catalogue, field), io_end);
  EXPECT_EQ(READLINE(unit_catalogue, field), io_end);
  EXPECT_EQ(std::string(field.data(), field.size()), "QQQQQQQQ");
}

TEST_F(RecioTest, LinesLongerThanTheReadAhead) {
  // The second line's CR is the last byte of the first 64 KiB read.
  const std::string first(65531, 'a');
  // The line above has 65531 letters; with its line feed and "bcd" that makes 65535 bytes, so the
  // CR is byte 65536 and its LF comes with the next read. The huge line spans more than four such
  // reads, of which 132 characters are kept; "last" shows that the rest was skipped up to the
  // right place.
  const std::string huge = numbered(300000);
  write_file("messages.gls", first + "\nbcd\r\n" + huge + "\r\nlast\n");
  OPENTEXT(unit_catalogue, "messages.gls");
  EXPECT_EQ(read_all_lines(),
            (std::vector<std::string>{padded(first), padded("bcd"), padded(huge), padded("last")}));
}

// 256 MiB of one line and then a short one, without touching the disk.
constexpr std::uint64_t huge_line_bytes = 256ULL << 20;
// Bytes handed out so far, kept between calls. It serves as the position in the imagined file and
// must be set to 0 before a test reads from it.
std::uint64_t synthetic_sent = 0;
long synthetic_read(int, void* buf, unsigned long count) {
  constexpr std::string_view tail = "\nend\n";
  auto* out = static_cast<char*>(buf);
  if (synthetic_sent < huge_line_bytes) {
    // The count is cut at the end of the x's, so no call returns both x's and tail. The branch
    // below can then take its offset in the tail simply as the bytes sent minus the length of the
    // huge line.
    const auto n = static_cast<unsigned long>(
        std::min<std::uint64_t>(count, huge_line_bytes - synthetic_sent));
    std::memset(out, 'x', n);
    synthetic_sent += n;
    return static_cast<long>(n);
  }
  const std::uint64_t at = synthetic_sent - huge_line_bytes;
  // After the five bytes of the tail the offset is 5 and the result 0, which the reader takes as
  // the end of input.
  if (at >= tail.size()) return 0;
  const auto n = std::min<std::uint64_t>(count, tail.size() - at);
  std::memcpy(out, tail.data() + at, n);
  synthetic_sent += n;
  return static_cast<long>(n);
}

// The figure is the highest resident size the process has reached, in KiB on Linux, and it never
// falls. The difference of two readings therefore shows a peak in between even when that memory
// has been given back.
long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The limit of 64 MiB is a quarter of the line's 256 MiB, so a reader that gathered the whole line
// before cutting it to the field would exceed it, while fixed buffers stay far below.
TEST_F(RecioTest, HugeLineNeedsNoMemoryOfItsSize) {
  OPENTEXT(unit_catalogue, "messages.gls");
  synthetic_sent = 0;
  active_file_ops().read = synthetic_read;
  const long before = max_rss_kib();
  std::array<char, line_width> field{};
  ASSERT_EQ(READLINE(unit_catalogue, field), io_ok);
  EXPECT_EQ(std::string(field.data(), field.size()), std::string(line_width, 'x'));
  ASSERT_EQ(READLINE(unit_catalogue, field), io_ok);
  EXPECT_EQ(std::string(field.data(), field.size()), padded("end"));
  EXPECT_EQ(READLINE(unit_catalogue, field), io_end);
  // Both figures are in KiB, so 64 * 1024 stands for 64 MiB.
  EXPECT_LT(max_rss_kib() - before, 64 * 1024) << "memory grew with the line";
}

TEST_F(RecioTest, CatalogueFromANamedPipe) {
  ASSERT_EQ(mkfifo("messages.gls", 0600), 0);
  bool written = false;
  // Opening a named pipe blocks until the other end is opened too. The writer therefore needs its
  // own thread: done in sequence, its open would wait forever for the OPENTEXT that follows. Its
  // close is what gives the reader the end of input.
  std::thread writer([&written] {
    const int fd = open("messages.gls", O_WRONLY);
    const std::string_view text = "one\r\ntwo\nunterminated";
    written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
  });
  OPENTEXT(unit_catalogue, "messages.gls");
  const std::vector<std::string> lines = read_all_lines();
  // The flag is set by the other thread and may be read only after this join. The thread must also
  // be joined before it goes out of scope, as destroying a running std::thread terminates the
  // process.
  writer.join();
  EXPECT_EQ(lines, (std::vector<std::string>{padded("one"), padded("two")}));
  EXPECT_TRUE(written);
}

TEST_F(RecioTest, MissingTextFileIsCreatedEmpty) {
  // The blanks around the name are dropped in the default name form, so the file looked up below
  // is "messages.gls". The default text source creates it when it is missing.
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
  // The status is that of an input/output failure, 2, while the number in brackets in the message
  // is the io_status, here io_system with the system's own reason behind it.
  EXPECT_EQ(stop_status([] { OPENTEXT(unit_catalogue, "mine.gls", text_source::existing); }),
            exit_io_failure);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{"catforge: FATAL (5): open on unit 3 (mine.gls) "
                                                   "failed: No such file or directory\r\n"});
  struct stat st {};
  EXPECT_NE(stat("mine.gls", &st), 0) << "the missing file was created";
}

TEST_F(RecioTest, TextFromStandardInput) {
  write_file("input.gls", "one\ntwo\n");
  // A copy of the descriptor is kept so that the real standard input can be put back. Between the
  // two dup2 calls, descriptor 0 of the whole process refers to the file.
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
  // The state of descriptor 0 has to be taken before this call, since dup2 would open it again and
  // hide a close. The restoring in turn comes before the checks, which then run with the usual
  // standard input.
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
  // The tail is what followed the last line feed, cut to the width of the field used for reading:
  // 200 characters give 132. After a Ctrl-Z line it is empty although "more" follows, because the
  // input ended on a complete line.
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
    EXPECT_EQ(unterminated_line(unit_catalogue), c.tail);
    CLOSEU(unit_catalogue);
    // Closing forgets the tail together with the connection, so a caller that wants to report it
    // must ask before CLOSEU.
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
  // In the first case reading stops after "a"; resuming delivers "b", and the unterminated "c"
  // becomes the tail. A resume holds for one Ctrl-Z line only: in the fourth case the second one
  // ends the input again, and "c" is never delivered.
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
    EXPECT_EQ(resume_after_ctrl_z(unit_catalogue), c.resumed);
    expected.clear();
    for (const std::string& l : c.after) expected.push_back(padded(l));
    // Where nothing was resumed, the expected list is empty: the end of input stays in force and
    // further reads deliver nothing.
    EXPECT_EQ(read_all_lines(), expected);
    EXPECT_EQ(unterminated_line(unit_catalogue), c.tail);
    CLOSEU(unit_catalogue);
  }
  EXPECT_FALSE(resume_after_ctrl_z(unit_catalogue));  // not connected
}

// ---------------------------------------------------------------------------
// Binary records

TEST_F(RecioTest, WritingRecordThreeOfAnEmptyFile) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, 256> data{};
  // The values run from 1 to 255 and the last one wraps to 0, so a shifted copy shows at almost
  // every byte.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(WRITEREC(unit_messages, 3, data), io_ok);
  CLOSEU(unit_messages);

  std::vector<unsigned char> expected(3072, 0);
  // Record r starts at (r - 1) x 1024, so record 3 starts at 2048. The write covers the whole
  // record and brings the file to 3072 bytes: 256 of data, 768 zeros behind them, and two
  // unwritten records in front that read as zeros.
  std::copy(data.begin(), data.end(), expected.begin() + 2048);
  EXPECT_EQ(file_bytes("messages.daf"), expected);
}

TEST_F(RecioTest, ReadingAroundTheEndOfAFile) {
  write_file("messages.daf", std::string(3072, '\0'));
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, 256> area{};
  // A filler other than zero tells the two outcomes apart: the refused read of record 4, which
  // would start exactly at the end of the 3072 bytes, must leave it in place, and the read of
  // record 2 must replace it by zeros.
  area.fill(0xAB);
  EXPECT_EQ(READREC(unit_messages, 4, area, io_mode::checked), io_beyond_end);
  EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](unsigned char b) { return b == 0xAB; }));
  EXPECT_EQ(READREC(unit_messages, 2, area, io_mode::checked), io_ok);
  EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](unsigned char b) { return b == 0; }));
}

TEST_F(RecioTest, RecordReachingPastTheEndReadsZerosThere) {
  std::string bytes(1500, '\0');
  // The bytes run from 1 to 200 and are never 0, so a zero in the area can only come from the
  // filling beyond the end of the file.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + i % 200);
  write_file("messages.daf", bytes);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, message_record_bytes> area{};
  area.fill(0xAB);
  ASSERT_EQ(READREC(unit_messages, 2, area, io_mode::checked), io_ok);
  for (std::size_t i = 0; i < area.size(); ++i) {
    // Record 2 starts at 1024 and the file ends at 1500, so the first 476 bytes of the area come
    // from the file and the other 548 must be zero. The read still succeeds, as only a record
    // wholly beyond the end fails.
    const std::size_t at = message_record_bytes + i;
    const unsigned char expected = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
    ASSERT_EQ(area[i], expected) << "byte " << i;
  }
}

TEST_F(RecioTest, LongerEarlierFileKeepsItsTail) {
  std::string old;
  // Each of the five records is filled with its own number, so a byte written into a neighbouring
  // record would stand out.
  for (char r = 1; r <= 5; ++r) old += std::string(message_record_bytes, r);
  write_file("messages.daf", old);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  const std::array<unsigned char, 256> data = [] {
    std::array<unsigned char, 256> a{};
    a.fill(0xEE);
    return a;
  }();
  WRITEREC(unit_messages, 2, data);
  CLOSEU(unit_messages);

  std::string expected = old;
  // Record 2 occupies bytes 1024 to 2047. The 256 new bytes and 768 zeros replace all of it,
  // leaving nothing of the old record behind the data, while records 1 and 3 to 5 stay and the
  // file keeps its length.
  std::fill_n(expected.begin() + 1024, 256, '\xEE');
  std::fill_n(expected.begin() + 1280, 768, '\0');
  EXPECT_EQ(read_file("messages.daf"), expected);
}

TEST_F(RecioTest, BadRecordNumbersAndLengthsFail) {
  OPENRECS(unit_messages, "messages.daf", 2);  // 8-byte records
  std::array<unsigned char, 8> area{};
  std::array<unsigned char, 9> too_long{};
  // The smallest 32-bit number is among them because turning a record number into an offset
  // subtracts 1, which would overflow here in 32 bits. The range has to be checked before the
  // arithmetic.
  for (const std::int32_t record : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(record);
    EXPECT_EQ(READREC(unit_messages, record, area, io_mode::checked), io_bad_record);
    EXPECT_EQ(WRITEREC(unit_messages, record, area, io_mode::checked), io_bad_record);
  }
  EXPECT_EQ(WRITEREC(unit_messages, 1, too_long, io_mode::checked), io_bad_record);
  EXPECT_EQ(READREC(unit_messages, 1, too_long, io_mode::checked), io_bad_record);
  EXPECT_EQ(WRITEREC(unit_messages, 1, area, io_mode::checked), io_ok);
  // Exactly one record is in the file, so none of the refused writes before it left a byte.
  EXPECT_EQ(read_file("messages.daf").size(), 8U);
  // A unit without a record connection.
  EXPECT_EQ(READREC(7, 1, area, io_mode::checked), io_not_connected);
  // Standard output is a unit of the layer, but one for text. A record operation needs a record
  // connection, not just any connection.
  EXPECT_EQ(WRITEREC(unit_stdout, 1, area, io_mode::checked), io_not_connected);
}

struct positioned_call {
  unsigned long count;
  long long offset;
};
// Log of the record transfers seen at the file operations, shared by several tests, so each clears
// it before it starts to count.
std::vector<positioned_call> positioned_calls;
// Reports the whole count as written without touching the file. That lets a test use the highest
// record number without making a file of about two terabytes.
long recording_pwrite(int, const void*, unsigned long count, long long offset) {
  positioned_calls.push_back({count, offset});
  return static_cast<long>(count);
}
// Leaves the buffer as it is, so after a read through this function only counts and offsets may be
// checked, not the contents.
long recording_pread(int, void*, unsigned long count, long long offset) {
  positioned_calls.push_back({count, offset});
  return static_cast<long>(count);
}

TEST_F(RecioTest, WholeRecordInOnePositionedCallAt64BitOffsets) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  positioned_calls.clear();
  active_file_ops().pwrite = recording_pwrite;
  active_file_ops().pread = recording_pread;
  std::array<unsigned char, 256> area{};
  EXPECT_EQ(WRITEREC(unit_messages, 3, area), io_ok);
  // The offset is (2147483647 - 1) x 1024 = 2199023253504, far beyond 32 bits, so the record
  // number must be widened before the multiplication.
  EXPECT_EQ(WRITEREC(unit_messages, INT32_MAX, area), io_ok);
  EXPECT_EQ(READREC(unit_messages, INT32_MAX, area, io_mode::checked), io_ok);
  ASSERT_EQ(positioned_calls.size(), 3U);
  EXPECT_EQ(positioned_calls[0].count, 1024U);
  EXPECT_EQ(positioned_calls[0].offset, 2048);
  EXPECT_EQ(positioned_calls[1].count, 1024U);
  EXPECT_EQ(positioned_calls[1].offset, 2147483646LL * 1024);
  // A write sends the full 1024 bytes because it zero-fills the record, while this read, with no
  // gathering switched on, asks for no more than the 256 bytes of the area.
  EXPECT_EQ(positioned_calls[2].count, 256U);
  EXPECT_EQ(positioned_calls[2].offset, 2147483646LL * 1024);
}

// Interrupted first, then at most 100 bytes per call.
int halting_calls = 0;
// A caller has to repeat the interrupted call and, after each short one, go on with buffer and
// offset both moved by the bytes written. Moving only one of them would scramble the record.
long halting_pwrite(int fd, const void* buf, unsigned long count, long long offset) {
  if (halting_calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  return default_file_ops().pwrite(fd, buf, std::min(count, 100UL), offset);
}

TEST_F(RecioTest, ShortAndInterruptedRecordWritesComplete) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  halting_calls = 0;
  active_file_ops().pwrite = halting_pwrite;
  std::array<unsigned char, 256> area{};
  area.fill(7);
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  std::string expected(2048, '\0');
  std::fill_n(expected.begin() + 1024, 256, '\x07');
  EXPECT_EQ(read_file("messages.daf"), expected);
  // The record of 1024 bytes needs eleven calls, ten of 100 bytes and one of 24, besides the
  // interrupted one. The check proves that the short writes took place.
  EXPECT_GT(halting_calls, 10);
}

long failing_pread(int, void*, unsigned long, long long) {
  errno = EIO;
  return -1;
}

TEST_F(RecioTest, CheckedReadKeepsTheSystemError) {
  write_file("messages.daf", std::string(2048, '\0'));
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  active_file_ops().pread = failing_pread;
  std::array<unsigned char, 256> area{};
  // Cleared first, so that the EIO found afterwards must come from the read. A checked call
  // reports io_system and leaves the details in errno for its caller.
  errno = 0;
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_system);
  EXPECT_EQ(errno, EIO);
}

// One text record on `unit` through the layer's own record buffer.
void put_record(int unit, std::string_view text) {
  // The text is placed in the unit's own buffer and then sent from there; the layer adds the CR
  // LF, so "one" goes out as five bytes. A caller must not put a line end into the text itself.
  recio_detail::output_record(unit).assign(text);
  recio_detail::emit_record(unit);
}

TEST_F(RecioTest, GatheredOutputGoesOutInBlocksInItsOrderAgainstStandardError) {
  capture();
  recio_detail::gather_program_output(true);
  put_record(unit_stdout, "one");
  put_record(unit_stdout, "two");
  EXPECT_TRUE(nothing_written());
  recio_detail::write_note("a note");  // what was printed comes out first
  put_record(unit_stdout, "three");
  // A block holds whole records only: after "three" (7 bytes with its line
  // end), 655 records of 100 bytes fit in 65 536.
  const std::string hundred(98, 'x');
  for (int i = 0; i < 700; ++i) put_record(unit_stdout, hundred);
  // Stopping closes every unit, and that sends the records still waiting. Without it the last 45
  // lines would be lost.
  EXPECT_EQ(stop_status([] { STOPRUN("", 0); }), 0);

  const std::vector<testing::captured_write> writes = take_writes();
  ASSERT_EQ(writes.size(), 4U);
  EXPECT_EQ(writes[0].fd, STDOUT_FILENO);
  EXPECT_EQ(writes[0].bytes, "one\r\ntwo\r\n");
  EXPECT_EQ(writes[1].fd, STDERR_FILENO);
  EXPECT_EQ(writes[1].bytes, "catforge: a note\r\n");
  EXPECT_EQ(writes[2].fd, STDOUT_FILENO);
  EXPECT_EQ(writes[2].bytes.size(), 7U + 655 * 100);  // "three" and 655 records: 65 507 bytes
  EXPECT_EQ(writes[3].bytes.size(), 45U * 100);       // the other 45, at the stop
}

TEST_F(RecioTest, OnATerminalEveryLineGoesOutAsItIsMade) {
  capture();
  // With gathering off, each record is one write of its own, so the list below must hold two
  // entries and not one joined text.
  recio_detail::gather_program_output(false);
  put_record(unit_stdout, "one");
  put_record(unit_stdout, "two");
  EXPECT_EQ(writes_on(STDOUT_FILENO), (std::vector<std::string>{"one\r\n", "two\r\n"}));
}

TEST_F(RecioTest, GatheredRecordsGoOutInBatchesAndComeBackInChunks) {
  recio_detail::gather_program_output(true);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  positioned_calls.clear();
  // The function table holds plain function pointers, so these lambdas can capture nothing and
  // have to log into a variable outside the test. They pass the call on, so the file really gets
  // its contents.
  active_file_ops().pwrite = [](int fd, const void* buf, unsigned long n, long long off) {
    positioned_calls.push_back({n, off});
    return default_file_ops().pwrite(fd, buf, n, off);
  };
  active_file_ops().pread = [](int fd, void* buf, unsigned long n, long long off) {
    positioned_calls.push_back({n, off});
    return default_file_ops().pread(fd, buf, n, off);
  };
  std::array<unsigned char, 256> area{};
  // Records 2 to 70, record r filled with the byte r; record 3 written twice.
  for (int r = 2; r <= 70; ++r) {
    // Record 3 first gets 0xEE and is later written again with 3. Finding 3 at the end proves that
    // the later write reached the file after the batch holding the earlier one.
    area.fill(static_cast<unsigned char>(r == 3 ? 0xEE : r));
    EXPECT_EQ(WRITEREC(unit_messages, r, area), io_ok);
  }
  area.fill(3);
  EXPECT_EQ(WRITEREC(unit_messages, 3, area), io_ok);  // not the next record: a new batch
  // The record is answered from memory while it is still waiting to be written. The log confirms
  // it: only the three writes are in it and no read.
  EXPECT_EQ(READREC(unit_messages, 3, area, io_mode::checked), io_ok);  // from the batch
  EXPECT_EQ(area[0], 3);
  CLOSEU(unit_messages);
  // Records 2..65, then 66..70 (sent when record 3 came), then record 3.
  ASSERT_EQ(positioned_calls.size(), 3U);
  // A batch takes up to 64 records of 1024 bytes. Records 2 to 65 fill one and start at offset
  // 1024; records 66 to 70 form the next at 65 x 1024. Record 3 does not follow record 70, so it
  // cannot join them and starts a batch at 2048.
  EXPECT_EQ(positioned_calls[0].count, 64U * 1024);
  EXPECT_EQ(positioned_calls[0].offset, 1024);
  EXPECT_EQ(positioned_calls[1].count, 5U * 1024);
  EXPECT_EQ(positioned_calls[1].offset, 65 * 1024);
  EXPECT_EQ(positioned_calls[2].count, 1024U);
  EXPECT_EQ(positioned_calls[2].offset, 2048);

  // Record 1 was never written and lies in front of the first batch, so it must read as zeros.
  std::string expected(1024, '\0');
  for (int r = 2; r <= 70; ++r) {
    std::string rec(1024, '\0');
    std::fill_n(rec.begin(), 256, static_cast<char>(r));
    expected += rec;
  }
  EXPECT_EQ(read_file("messages.daf"), expected);

  OPENRECS(unit_messages, "messages.daf", message_record_words);
  positioned_calls.clear();
  for (int r = 70; r >= 1; --r) {  // backwards: a chunk is read from the record asked for
    ASSERT_EQ(READREC(unit_messages, r, area, io_mode::checked), io_ok) << r;
    EXPECT_EQ(area[255], r == 1 ? 0 : r) << r;
  }
  EXPECT_EQ(READREC(unit_messages, 71, area, io_mode::checked), io_beyond_end);
  for (int r = 1; r <= 70; ++r) ASSERT_EQ(READREC(unit_messages, r, area, io_mode::checked), io_ok);
  // One read each going backwards (record r and what follows it), one that
  // finds nothing at record 71, then one from record 1 holding all of them.
  EXPECT_EQ(positioned_calls.size(), 72U);
  // The chunk read for record 1 on the way back did hold all 70 records, but the attempt at record
  // 71 replaced it. The forward pass therefore needs one fresh read, and after it no more: 70 + 1
  // + 1 = 72.
  EXPECT_EQ(positioned_calls.back().offset, 0);
  // The log holds the count asked for, not the bytes delivered: a full chunk of 256 KiB is
  // requested although the file has only 70 KiB.
  EXPECT_EQ(positioned_calls.back().count, 256U * 1024);
}

TEST_F(RecioTest, AFailedBatchStopsWhenItIsSent) {
  capture();
  recio_detail::gather_program_output(true);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  active_file_ops().pwrite = [](int, const void*, unsigned long, long long) -> long {
    errno = ENOSPC;
    return -1;
  };
  std::array<unsigned char, 256> area{};
  // Success here means only that the record was taken into the batch. A caller that must know
  // whether its data reached the file learns it when the batch is sent, at the latest on CLOSEU.
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  // The close is what sends the batch, yet the message names write_record, the operation that
  // failed. The run ends here even for records whose own call returned 0.
  EXPECT_EQ(stop_status([] { CLOSEU(unit_messages); }), exit_io_failure);
  EXPECT_EQ(writes_on(STDERR_FILENO),
            std::vector<std::string>{"catforge: FATAL (5): write_record on unit 4 (messages.daf) "
                                     "failed: No space left on device\r\n"});
}

TEST_F(RecioTest, RecordsStillGatheredGoOutBeforeARunEndsWithItsFile) {
  capture();
  recio_detail::gather_program_output(true);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, 256> area{};
  area.fill(9);
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  // An ending with an error status sends the gathered records too, just as an orderly close would,
  // and the status 1 passes through unchanged.
  EXPECT_EQ(stop_status([] { STOPRUN("", 1); }), 1);
  std::string expected(2048, '\0');
  std::fill_n(expected.begin() + 1024, 256, '\x09');
  EXPECT_EQ(read_file("messages.daf"), expected);
}

// Sets up a file with data in records 1 and 10 and a hole between them. Records are 64 KiB long so
// that a hole covers whole blocks of the file system; with small records the data of one would
// share a block with its neighbours and hide the gap.
class RecioSparseRecords : public RecioTest {
 protected:
  static constexpr int words = 16384;  // 64 KiB records: larger than any file-system block
  static constexpr off_t bytes = off_t{words} * 4;

  void SetUp() override {
    RecioTest::SetUp();
    OPENRECS(unit_messages, "messages.daf", words);
    const std::array<unsigned char, 4> data{1, 2, 3, 4};
    WRITEREC(unit_messages, 1, data);
    WRITEREC(unit_messages, 10, data);
    const int fd = open("messages.daf", O_RDONLY);
    // Asks for the next data from the start of record 2. A file system without hole information
    // answers with that same position, and the tests are then skipped, as there is nothing to pass
    // over.
    const off_t next = lseek(fd, bytes, SEEK_DATA);
    close(fd);
    if (next == bytes) GTEST_SKIP() << "the file system reports no holes";
  }
};

TEST_F(RecioSparseRecords, NextDataPassesOverHoles) {
  EXPECT_EQ(next_data_record(unit_messages, 1), 1);
  // Records 2 to 9 lie wholly in the hole, so the search from 2 and from 9 both lead to 10. Where
  // there is nothing to search, the number comes back unchanged: beyond the end, for 0, and for a
  // unit without records.
  EXPECT_EQ(next_data_record(unit_messages, 2), 10);
  EXPECT_EQ(next_data_record(unit_messages, 9), 10);
  EXPECT_EQ(next_data_record(unit_messages, 10), 10);
  EXPECT_EQ(next_data_record(unit_messages, 11), 11);  // at the end: returned as it is
  EXPECT_EQ(next_data_record(unit_messages, 500), 500);
  EXPECT_EQ(next_data_record(unit_messages, 0), 0);
  EXPECT_EQ(next_data_record(unit_stdout, 2), 2);
  std::array<unsigned char, 4> area{};
  EXPECT_EQ(READREC(unit_messages, 11, area, io_mode::checked), io_beyond_end);
}

TEST_F(RecioSparseRecords, HoleReachingTheEndOfTheFile) {
  // Extended past record 10 by a hole, ending inside record 13.
  const int fd = open("messages.daf", O_RDWR);
  // The new length is 12 x 65536 + 100 bytes, so the file ends 100 bytes into record 13 and has no
  // data after record 10. The search then gives 14, the first record wholly beyond the end, and a
  // loop over the records ends there with a failed read.
  ASSERT_EQ(ftruncate(fd, 12 * bytes + 100), 0);
  close(fd);
  EXPECT_EQ(next_data_record(unit_messages, 11), 14);
  EXPECT_EQ(next_data_record(unit_messages, 13), 14);
  std::array<unsigned char, 4> area{9, 9, 9, 9};
  EXPECT_EQ(READREC(unit_messages, 13, area, io_mode::checked), io_ok);  // zeros, skipped anyway
  EXPECT_EQ(area, (std::array<unsigned char, 4>{}));
  EXPECT_EQ(READREC(unit_messages, 14, area, io_mode::checked), io_beyond_end);
}

// ---------------------------------------------------------------------------
// Opening and the error stop

TEST_F(RecioTest, OpenFailuresStopNamingTheFile) {
  // Directories and a pipe take the places where files are expected, so each open fails for a
  // reason of its own: the system refuses a directory, while the pipe can be opened but is refused
  // by the layer as not being a regular file.
  ASSERT_EQ(mkdir("messages.daf", 0700), 0);
  ASSERT_EQ(mkdir("messages.gls", 0700), 0);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  struct open_case {
    const char* name;
    void (*open)();
    std::string line;
  };
  // The number in brackets shows who refused: 5 is the system, with its own text behind it, while
  // 1 and 3 are the layer's checks with the layer's text. Names appear after trimming, as "
  // messages.gls" does in the second case.
  const open_case cases[] = {
      {"records_on_a_directory", [] { OPENRECS(unit_messages, "messages.daf", 256); },
       "catforge: FATAL (5): open on unit 4 (messages.daf) failed: Is a directory\r\n"},
      {"text_on_a_directory", [] { OPENTEXT(unit_catalogue, " messages.gls"); },
       "catforge: FATAL (5): open on unit 3 (messages.gls) failed: Is a directory\r\n"},
      {"records_on_a_pipe", [] { OPENRECS(unit_messages, "pipe", 256); },
       "catforge: FATAL (3): open on unit 4 (pipe) failed: not a regular file\r\n"},
      {"missing_directory", [] { OPENRECS(unit_messages, "nowhere/messages.daf", 256); },
       "catforge: FATAL (5): open on unit 4 (nowhere/messages.daf) failed: No such file or "
       "directory\r\n"},
      {"zero_record_length", [] { OPENRECS(unit_messages, "messages.new", 0); },
       "catforge: FATAL (1): open on unit 4 (messages.new) failed: unit number or record length "
       "out of range\r\n"},
      // A stand-in is named as the file it stands for, and never created.
      {"missing_stand_in",
       [] { recio_detail::open_stand_in_records(unit_messages, ".copy", "shown.daf", 256); },
       "catforge: FATAL (5): open on unit 4 (shown.daf) failed: No such file or directory\r\n"},
      {"stand_in_on_a_pipe",
       [] { recio_detail::open_stand_in_records(unit_messages, "pipe", "shown.daf", 256); },
       "catforge: FATAL (3): open on unit 4 (shown.daf) failed: not a regular file\r\n"},
      // A name that holds a line end or another control character is quoted
      // with C escapes: the diagnostic stays one line.
      {"name_holding_line_ends",
       [] { OPENTEXT(unit_catalogue, "no\r\nwhere/it's\x01.gls", text_source::existing); },
       "catforge: FATAL (5): open on unit 3 ('no\\r\\nwhere/it\\'s\\001.gls') failed: No such "
       "file or directory\r\n"},
      {"name_holding_a_tab", [] { OPENRECS(unit_messages, "no/\tback\\slash\x7f", 256); },
       "catforge: FATAL (5): open on unit 4 ('no/\\tback\\\\slash\\177') failed: No such file "
       "or directory\r\n"},
      // As given: the blanks are part of the name.
      {"exact_name",
       [] {
         // A directory named messages.gls exists, so with the blanks trimmed this open would
         // report "Is a directory". "No such file or directory" proves that the name was used with
         // its blanks.
         OPENTEXT(unit_catalogue, " messages.gls ", text_source::existing, io_mode::stopping,
                  name_form::exact);
       },
       "catforge: FATAL (5): open on unit 3 ( messages.gls ) failed: No such file or "
       "directory\r\n"},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the previous case wrote must go first, because the check below expects exactly one
    // write on standard error: a diagnostic goes out whole in a single call.
    clear_output();
    capture();
    EXPECT_EQ(stop_status(c.open), exit_io_failure);
    EXPECT_EQ(writes_on(2), std::vector<std::string>{c.line});
    EXPECT_TRUE(writes_on(1).empty());
  }
  EXPECT_FALSE(std::filesystem::exists(".copy"));
  EXPECT_FALSE(std::filesystem::exists("shown.daf"));
}

// Counts the entries in the process's own descriptor directory, which exists on Linux. The
// descriptor used for the listing is counted as well, so the result is good only for comparing two
// counts.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST_F(RecioTest, CheckedOpenFailuresReturnTheirStatus) {
  ASSERT_EQ(mkdir("messages.daf", 0700), 0);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  write_file("good.daf", std::string(message_record_bytes, '\x05'));
  capture();
  struct checked_case {
    const char* name;
    io_status (*open)();
    io_status status;
    // Where the layer itself refuses the open, the entry is 0 and errno is not looked at, because
    // it has no meaning then.
    int error;  // errno afterwards, for a system failure
  };
  const checked_case cases[] = {
      {"records_on_a_directory",
       [] { return OPENRECS(unit_messages, "messages.daf", 256, io_mode::checked); }, io_system,
       EISDIR},
      {"text_that_must_exist",
       [] { return OPENTEXT(unit_catalogue, "mine.gls", text_source::existing, io_mode::checked); },
       io_system, ENOENT},
      {"records_on_a_pipe", [] { return OPENRECS(unit_messages, "pipe", 256, io_mode::checked); },
       io_not_connected, 0},
      {"zero_record_length",
       [] { return OPENRECS(unit_messages, "messages.new", 0, io_mode::checked); }, io_bad_record,
       0},
      {"unit_out_of_range", [] { return OPENRECS(100, "messages.new", 256, io_mode::checked); },
       io_bad_record, 0},
      {"name_holding_a_nul",
       [] {
         // The s suffix keeps all three characters; as a plain literal the name would end at the
         // NUL. The system would see just "a" and could create a wrong file, so the name is
         // refused with EINVAL.
         return OPENTEXT(unit_catalogue, "a\0b"s, text_source::create_missing, io_mode::checked);
       },
       io_system, EINVAL},
  };
  for (const checked_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both units hold a file before: the one that fails to open is left
    // unconnected, with no descriptor of the old file or of the new one.
    ASSERT_EQ(OPENRECS(unit_messages, "good.daf", message_record_words, io_mode::checked), io_ok);
    ASSERT_EQ(OPENTEXT(unit_catalogue, "good.daf", text_source::existing, io_mode::checked), io_ok);
    const std::size_t descriptors = open_descriptors();
    errno = 0;
    EXPECT_EQ(c.open(), c.status);
    // Saved at once, since the checks and calls that follow may change errno.
    const int error = errno;
    if (c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    CLOSEU(unit_messages);
    CLOSEU(unit_catalogue);
    // Two files were open at the count, and both must be gone whichever way the open failed.
    // Normally the failing open has closed one of them and CLOSEU the other; with unit 100 neither
    // was touched and both go at CLOSEU. Closing a unit already unconnected is no failure.
    EXPECT_EQ(open_descriptors(), descriptors - 2) << "a descriptor was left open";
  }
  EXPECT_TRUE(nothing_written());
  // After a failed records open the unit takes no record operation.
  EXPECT_EQ(OPENRECS(unit_messages, "pipe", 256, io_mode::checked), io_not_connected);
  std::array<unsigned char, 4> area{};
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_not_connected);
}

// The descriptor calls around records go through the seam too, so each failure can be provoked.
int failing_fstat(int, struct stat*) {
  // These replacements set errno as well as returning -1, since the layer takes the reason for its
  // status and its message from there.
  errno = EIO;
  return -1;
}
long long failing_lseek(int, long long, int) {
  errno = EIO;
  return -1;
}
int failing_ftruncate(int, long long) {
  errno = ENOSPC;
  return -1;
}

TEST_F(RecioTest, FailingDescriptorCallsAroundRecords) {
  write_file("messages.daf", std::string(3 * message_record_bytes, '\x05'));
  capture();
  // An open that cannot learn what it opened refuses it.
  active_file_ops().fstat = failing_fstat;
  errno = 0;
  EXPECT_EQ(OPENRECS(unit_messages, "messages.daf", message_record_words, io_mode::checked),
            io_system);
  EXPECT_EQ(errno, EIO);
  // The real function must be back before the next open, which asks for the kind of file and would
  // be refused again.
  active_file_ops().fstat = default_file_ops().fstat;
  // Without hole information every record may hold data: the next one is the one asked.
  ASSERT_EQ(OPENRECS(unit_messages, "messages.daf", message_record_words, io_mode::checked), io_ok);
  active_file_ops().lseek = failing_lseek;
  EXPECT_EQ(next_data_record(unit_messages, 2), 2);
  // Emptying the file is a write: its failure stops the run naming the file.
  active_file_ops().ftruncate = failing_ftruncate;
  // The operation named is write_record, as there is none for truncating. The stop also closes the
  // unit, so this must remain the last use of it in the test.
  EXPECT_EQ(stop_status([] { truncate_records(unit_messages); }), exit_io_failure);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{
                              "catforge: FATAL (5): write_record on unit 4 (messages.daf) failed: "
                              "No space left on device\r\n"});
  EXPECT_EQ(read_file("messages.daf"), std::string(3 * message_record_bytes, '\x05'));
}

TEST_F(RecioTest, StoppingReadBeyondTheEnd) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  capture();
  std::array<unsigned char, 256> area{};
  // OPENRECS has just created the file empty, so even record 1 lies beyond its end. The same
  // condition is a mere status in checked mode; the mode alone decides that it ends the run here.
  EXPECT_EQ(stop_status([&] { READREC(unit_messages, 1, area, io_mode::stopping); }),
            exit_io_failure);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{
                              "catforge: FATAL (2): read_record on unit 4 (messages.daf) failed: "
                              "record lies beyond the end of the file\r\n"});
}

TEST_F(RecioTest, ErrorStopClosesEveryUnit) {
  OPENTEXT(unit_catalogue, "messages.gls");
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  capture();
  std::array<unsigned char, 256> area{};
  // Record number 0 is chosen as a sure failure on the record unit. What matters is its effect on
  // the other unit: the text file on unit 3 must be closed by it as well.
  ASSERT_EQ(stop_status([&] { READREC(unit_messages, 0, area, io_mode::stopping); }),
            exit_io_failure);
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_not_connected);
  std::array<char, line_width> field{};
  EXPECT_EQ(stop_status([&] { READLINE(unit_catalogue, field); }), exit_io_failure);
  // Only the last line is compared because the failure on unit 4 wrote one before it. No file name
  // stands in brackets this time: the closed unit no longer has one.
  EXPECT_EQ(writes_on(2).back(),
            "catforge: FATAL (3): read_line on unit 3 failed: unit not connected for this "
            "operation\r\n");
}

TEST_F(RecioTest, ReadOnlyMessageFile) {
  write_file("messages.daf", std::string(message_record_bytes, '\x05'));
  // Another user must be able to enter the directory and read the file, or the open itself would
  // fail and the refused write would never be reached.
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(chmod("messages.daf", 0444), 0);
  // In a child of its own: it gives up the rights of root for good.
  const stop_result r = run_in_child([] {
    // Root may write anything: run as an unprivileged user where possible.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    if (access("messages.daf", W_OK) == 0) _exit(77);
    // The file may not be written, yet the open succeeds: OPENRECS falls back to reading only, and
    // the refusal comes with the first write. Checked mode returns io_read_only, and stopping mode
    // must not come back, so reaching 81 is a failure.
    OPENRECS(unit_messages, "messages.daf", message_record_words);
    std::array<unsigned char, 256> area{};
    if (READREC(unit_messages, 1, area, io_mode::checked) != io_ok || area[0] != 5) _exit(79);
    if (WRITEREC(unit_messages, 1, area, io_mode::checked) != io_read_only) _exit(80);
    WRITEREC(unit_messages, 1, area, io_mode::stopping);
    _exit(81);
  });
  if (r.status == 77) GTEST_SKIP() << "cannot act as an unprivileged user";
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (4): write_record on unit 4 (messages.daf) failed: file is open for "
            "reading only\r\n");
  EXPECT_EQ(read_file("messages.daf"), std::string(message_record_bytes, '\x05'));
}

// A file made to stand in for another takes its records, and every
// diagnostic names the other; one the user may not write is refused, not
// opened for reading as OPENRECS would.
TEST_F(RecioTest, AStandInTakesTheRecordsUnderTheNameItStandsFor) {
  write_file(".copy", "");
  // The name to be shown is taken as it is, so its leading blank appears in the message below. It
  // is never used to reach a file, which is why neither spelling may exist afterwards.
  ASSERT_EQ(recio_detail::open_stand_in_records(unit_messages, ".copy", " messages.daf",
                                                message_record_words),
            io_ok);
  const std::array<unsigned char, 4> area{1, 2, 3, 4};
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  capture();
  EXPECT_EQ(stop_status([&] { WRITEREC(unit_messages, 0, area); }), exit_io_failure);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{
                              "catforge: FATAL (1): write_record on unit 4 ( messages.daf) "
                              "failed: record number below 1 or area longer than the record\r\n"});
  std::string expected(2 * message_record_bytes, '\0');
  std::copy(area.begin(), area.end(), expected.begin() + message_record_bytes);
  EXPECT_EQ(read_file(".copy"), expected);
  EXPECT_FALSE(std::filesystem::exists("messages.daf"));
  EXPECT_FALSE(std::filesystem::exists(" messages.daf"));

  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(chmod(".copy", 0444), 0);
  const stop_result r = run_in_child([] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    if (access(".copy", W_OK) == 0) _exit(77);
    // The stop has to end the child with its status for the parent to see it, and this handler
    // does that.
    set_stop_handler(exit_on_stop);
    recio_detail::open_stand_in_records(unit_messages, ".copy", "messages.daf",
                                        message_record_words);
    _exit(81);
  });
  if (r.status == 77) GTEST_SKIP() << "cannot act as an unprivileged user";
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (5): open on unit 4 (messages.daf) failed: Permission denied\r\n");
}

// What the end-of-run hooks saw, in order.
std::string hook_log;

// Tests the connection by a checked read: io_not_connected means closed, and any other status,
// even a failed read, counts as open. The checked mode matters, as a stopping read in a hook would
// start another stop inside the one going on.
void note_unit(std::string_view step) {
  std::array<unsigned char, 4> area{};
  hook_log += step;
  hook_log += READREC(unit_messages, 1, area, io_mode::checked) == io_not_connected
                  ? " (unit closed)"
                  : " (unit open)";
}

// The size of the file shows whether the gathered record is already on the disk side when the
// settling starts: 1024 bytes mean it is. The status returned here replaces the one the run was
// ending with.
int settle_to_two(int status) {
  note_unit("settle " + std::to_string(status));
  hook_log += testing::read_file("messages.daf").size() == message_record_bytes ? " (record out); "
                                                                                : " (no record); ";
  return exit_io_failure;
}
bool nothing_held() {
  note_unit("take");
  hook_log += "; ";
  return false;
}
bool signal_held() { return true; }
void release() { hook_log += "release"; }

// The end of the run calls the hooks under the unit lock in their order:
// the settling once the gathered records are out and before the units
// close, with the status it gives kept; the held signals once they are
// closed; their release before the stop handler.
TEST_F(RecioTest, TheEndOfTheRunCallsItsHooksInTheirOrder) {
  hook_log.clear();
  recio_detail::gather_program_output(true);
  recio_detail::set_end_of_run_hooks({settle_to_two, nothing_held, release});
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  const std::array<unsigned char, 4> area{1, 2, 3, 4};
  WRITEREC(unit_messages, 1, area);
  capture();
  // The run asks for status 1 and the stop handler receives 2, since the value given by the first
  // hook is the one that counts.
  EXPECT_EQ(stop_status([] { STOPRUN("", exit_error_stop); }), exit_io_failure);
  EXPECT_EQ(hook_log, "settle 1 (unit open) (record out); take (unit closed); release");

  // A signal held meanwhile ends the run at once with the settled status:
  // no release, no stop handler.
  const stop_result r = run_in_child([] {
    recio_detail::set_end_of_run_hooks({settle_to_two, signal_held, release});
    // This handler ends with a status of its own, so the 2 found by the parent proves that it was
    // not called.
    set_stop_handler([](int) { _exit(99); });
    STOPRUN("", exit_normal);
  });
  EXPECT_EQ(r.status, exit_io_failure);
}

TEST_F(RecioTest, TruncatedRecordFileHoldsNoRecord) {
  write_file("messages.daf", std::string(3 * message_record_bytes, '\x05'));
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  truncate_records(unit_messages);
  std::array<unsigned char, 256> area{};
  // The unit stays connected after the truncation; only the records are gone. Writing record 2
  // next therefore leaves record 1 as zeros in front of it, none of the old 0x05 bytes.
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_beyond_end);
  area.fill(7);
  WRITEREC(unit_messages, 2, area);
  CLOSEU(unit_messages);
  std::string expected(2 * message_record_bytes, '\0');
  std::fill_n(expected.begin() + message_record_bytes, 256, '\x07');
  EXPECT_EQ(read_file("messages.daf"), expected);
  // The unit was closed above, and truncate_records has no checked mode, so the missing connection
  // ends the run.
  EXPECT_EQ(stop_status([] { truncate_records(unit_messages); }), exit_io_failure);
}

TEST_F(RecioTest, TruncatingAReadOnlyMessageFileStops) {
  write_file("messages.daf", std::string(message_record_bytes, '\x05'));
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(chmod("messages.daf", 0444), 0);
  const stop_result r = run_in_child([] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    if (access("messages.daf", W_OK) == 0) _exit(77);
    OPENRECS(unit_messages, "messages.daf", message_record_words);
    // The read-only connection is noticed before anything is done to the file, and the call must
    // not return. The parent then finds all 1024 bytes as they were.
    truncate_records(unit_messages);
    _exit(81);
  });
  if (r.status == 77) GTEST_SKIP() << "cannot act as an unprivileged user";
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (4): write_record on unit 4 (messages.daf) failed: file is open for "
            "reading only\r\n");
  EXPECT_EQ(read_file("messages.daf"), std::string(message_record_bytes, '\x05'));
}

// The default stop handler ends the process: these run in a child.
TEST_F(RecioTest, StopWithTextEndsTheProcess) {
  const stop_result r = run_in_child([] { STOPRUN("Direct access read failure occurred."); });
  EXPECT_EQ(r.status, 0);
  // The text goes out with nothing but a CR LF added, unlike a diagnostic, which starts with
  // "catforge: ". The status is 0 because STOPRUN defaults to a normal ending.
  EXPECT_EQ(r.err, "Direct access read failure occurred.\r\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(RecioTest, StopWithoutTextEndsTheProcess) {
  const stop_result plain = run_in_child([] { STOPRUN(""); });
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  const stop_result error = run_in_child([] { STOPRUN({}, exit_error_stop); });
  EXPECT_EQ(error.status, 1);
  EXPECT_EQ(error.err, "");
}

TEST_F(RecioTest, StopClosesUnitsBeforeTheHook) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  capture();
  EXPECT_EQ(stop_status([] { STOPRUN("bye", 0); }), 0);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{"bye\r\n"});
  std::array<unsigned char, 4> area{};
  // A unit still open when the stop handler runs would accept this write, so the status proves
  // that the closing happened during the stop.
  EXPECT_EQ(WRITEREC(unit_messages, 1, area, io_mode::checked), io_not_connected);
}

TEST_F(RecioTest, ErrorStopEndsTheProcess) {
  const stop_result r = run_in_child([] {
    std::array<unsigned char, 4> area{};
    // No mode is given and WRITEREC defaults to stopping, so a forgotten open cannot pass
    // unnoticed. READREC has no default and makes its caller choose.
    WRITEREC(unit_messages, 1, area);
  });
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (3): write_record on unit 4 failed: unit not connected for "
            "this operation\r\n");
}

// ---------------------------------------------------------------------------
// Free-form reads

enum class outcome_kind { ok, end, failed };

struct int_case {
  const char* field;
  outcome_kind outcome;
  std::int32_t value;  // after the read; 777 is the value before it
};

// A number that no case reads, so finding it afterwards means the variable was not written. A
// value may be left alone in success too, as with "/" or "2*".
constexpr std::int32_t before = 777;

// Fractions are cut toward zero before the range is checked, so "2147483647.9" fits and
// "2147483648" does not. The exponent applies to the whole digit string: twenty zeros and a 1
// behind the point, times 10 to the 22nd, give 10. A count before * repeats a value, and with
// nothing behind it the variable stays. A ")" ends a value but cannot start one. Logical values
// read as -1 for true and 0 for false.
const int_case int_cases[] = {
    {"12 abc", outcome_kind::ok, 12},
    {"\t12,13", outcome_kind::ok, 12},
    {"12/", outcome_kind::ok, 12},
    {"12)", outcome_kind::ok, 12},
    {"-42", outcome_kind::ok, -42},
    {"+7", outcome_kind::ok, 7},
    {"12abc", outcome_kind::failed, before},
    {"12x3", outcome_kind::failed, before},
    {"'12'", outcome_kind::failed, before},
    {"\"12\"", outcome_kind::failed, before},
    {"12.7", outcome_kind::ok, 12},
    {"-12.7", outcome_kind::ok, -12},
    {"-0.5", outcome_kind::ok, 0},
    {"1e3", outcome_kind::ok, 1000},
    {"1E+3", outcome_kind::ok, 1000},
    {"1d2", outcome_kind::ok, 100},
    {"1Q2", outcome_kind::ok, 100},
    {"2.5e1", outcome_kind::ok, 25},
    {".5", outcome_kind::ok, 0},
    {"7.", outcome_kind::ok, 7},
    {"1e-5", outcome_kind::ok, 0},
    {"0.000000000000000000001e22", outcome_kind::ok, 10},
    {"0e999999999999", outcome_kind::ok, 0},
    {"1.2.3", outcome_kind::failed, before},
    {"1e999999999999", outcome_kind::failed, before},
    {"", outcome_kind::end, before},
    {"   \t ", outcome_kind::end, before},
    {"/", outcome_kind::ok, before},
    {" / 5", outcome_kind::ok, before},
    {" ,5", outcome_kind::ok, before},
    {"99999999999", outcome_kind::failed, before},
    {"2147483647", outcome_kind::ok, INT32_MAX},
    {"2147483648", outcome_kind::failed, before},
    {"-2147483648", outcome_kind::ok, INT32_MIN},
    {"-2147483649", outcome_kind::failed, before},
    {"00000000000000000042", outcome_kind::ok, 42},
    {"2147483647.9", outcome_kind::ok, INT32_MAX},
    {"-2147483648.5", outcome_kind::ok, INT32_MIN},
    {"3e9", outcome_kind::failed, before},
    {"2*5", outcome_kind::ok, 5},
    {"99999999999999999999*5", outcome_kind::ok, 5},
    {"2*", outcome_kind::ok, before},
    {"2* 5", outcome_kind::ok, before},
    {"2*,5", outcome_kind::ok, before},
    {"-2*5", outcome_kind::failed, before},
    {"T", outcome_kind::ok, -1},
    {"true", outcome_kind::ok, -1},
    {"f", outcome_kind::ok, 0},
    {".TRUE.", outcome_kind::ok, -1},
    {".f", outcome_kind::ok, 0},
    {"2*T", outcome_kind::ok, -1},
    {"-", outcome_kind::failed, before},
    {"+", outcome_kind::failed, before},
    {".", outcome_kind::failed, before},
    {"-.", outcome_kind::failed, before},
    {"1e", outcome_kind::failed, before},
    {"1e+", outcome_kind::failed, before},
    {"e5", outcome_kind::failed, before},
    {")", outcome_kind::failed, before},
};

// A failure is any positive status, so the tables do not fix which number a bad value gives; end
// of input is kept apart as -1.
void expect_outcome(io_status status, outcome_kind kind) {
  switch (kind) {
    case outcome_kind::ok:
      EXPECT_EQ(status, io_ok);
      break;
    case outcome_kind::end:
      EXPECT_EQ(status, io_end);
      break;
    case outcome_kind::failed:
      EXPECT_GT(status, 0);
      break;
  }
}

TEST(RecioReadIntFree, Table) {
  for (const int_case& c : int_cases) {
    SCOPED_TRACE(c.field);
    std::int32_t value = before;
    expect_outcome(READINTF(c.field, value), c.outcome);
    EXPECT_EQ(value, c.value);
  }
}

struct text_case {
  std::string field;
  outcome_kind outcome;
  std::string value;  // the 12-character destination after the read
};

// Its length sets the width of the destination, so every expected text in the table must have 12
// characters, and the # signs show that a failed or empty read wrote nothing.
const std::string untouched = "############";

const std::vector<text_case>& text_cases() {
  // A doubled quote stands for one quote, so in "'abc''" the text never closes and the read fails.
  // A NUL inside quotes is an error, whereas an unquoted value just ends there, as it does at a
  // blank, tab, comma or slash. Whatever follows a closing quote is ignored. The s suffix on some
  // literals keeps the characters behind the NUL.
  static const std::vector<text_case> cases{
      {"'It''s'", outcome_kind::ok, "It's        "},
      {"  'It''s %(I1) of %(I2).'", outcome_kind::ok, "It's %(I1) o"},
      {"'abc", outcome_kind::failed, untouched},
      {"'abc''", outcome_kind::failed, untouched},
      {"'ab\0c'"s, outcome_kind::failed, untouched},
      {"'a''b\0'"s, outcome_kind::failed, untouched},  // a NUL after a doubled quote
      {"'a'''", outcome_kind::ok, "a'          "},
      {"hello world", outcome_kind::ok, "hello       "},
      {"'abc'def", outcome_kind::ok, "abc         "},
      {"\"it's\"", outcome_kind::ok, "it's        "},
      {R"("say ""hi""")", outcome_kind::ok, R"(say "hi"    )"},
      {"'  a b  '", outcome_kind::ok, "  a b       "},
      {"''", outcome_kind::ok, "            "},
      {"   ", outcome_kind::end, untouched},
      {"", outcome_kind::end, untouched},
      {",abc", outcome_kind::ok, untouched},
      {" /abc", outcome_kind::ok, untouched},
      {"2*'ab'", outcome_kind::ok, "ab          "},
      {"3*word", outcome_kind::ok, "word        "},
      {"2* word", outcome_kind::ok, untouched},
      {"a,b", outcome_kind::ok, "a           "},
      {"a/b", outcome_kind::ok, "a           "},
      {"\ta\tb", outcome_kind::ok, "a           "},
      {"ab\0cd"s, outcome_kind::ok, "ab          "},
      {"abcdefghijklmnop", outcome_kind::ok, "abcdefghijkl"},
      // Quotes and NUL bytes far into a long value.
      {"'" + std::string(20, 'a') + "\0"s + std::string(20, 'b') + "'", outcome_kind::failed,
       untouched},
      {"'" + std::string(40, 'a') + "''" + std::string(40, 'b'), outcome_kind::failed, untouched},
      {"  '" + std::string(30, 'a') + "''b'", outcome_kind::ok, "aaaaaaaaaaaa"},
  };
  return cases;
}

TEST(RecioReadTextFree, Table) {
  for (const text_case& c : text_cases()) {
    SCOPED_TRACE(c.field);
    // The destination is set afresh for each case, since the expected # signs would otherwise
    // depend on the case before.
    std::string dest = untouched;
    expect_outcome(READTXTF(c.field, dest), c.outcome);
    EXPECT_EQ(dest, c.value);
  }
}

// Reads a value onto its own source. The value is never longer than the text it comes from, as
// opening quote and doubled quotes only shrink it, but each piece between two quotes has to move a
// different distance to the left.
TEST(RecioReadTextFree, SourceIsTheDestination) {
  std::string text = "  'It''s ''quoted'''  tail";
  ASSERT_EQ(READTXTF(text, text), io_ok);
  EXPECT_EQ(text, padded("It's 'quoted'", text.size()));

  const std::string a(20, 'a');
  const std::string b(20, 'b');
  std::string long_text = "  '" + a + "''" + b + "''c'" + std::string(10, ' ');
  ASSERT_EQ(READTXTF(long_text, long_text), io_ok);
  EXPECT_EQ(long_text, padded(a + "'" + b + "'c", long_text.size()));

  // More doubled quotes than are noted while the value is scanned.
  std::string raw;
  std::string value;
  // Twenty doubled quotes turn 60 characters of source into 40 of value. The whole text has 65
  // characters, so 25 blanks must cover what is left of the source behind the value.
  for (int i = 0; i < 20; ++i) {
    raw += "x''";
    value += "x'";
  }
  std::string many = "'" + raw + "'   ";
  ASSERT_EQ(READTXTF(many, many), io_ok);
  EXPECT_EQ(many, padded(value, many.size()));

  std::string plain = "   word rest";
  ASSERT_EQ(READTXTF(plain, plain), io_ok);
  // The word moves from position 3 to the front, and the remains of the old text, " rest" among
  // them, must be blanked up to the full length.
  EXPECT_EQ(plain, padded("word", plain.size()));
}

// The value is written two places into its own source. Its first character lands on position 2,
// where the first doubled quote stands, so copying from left to right while still looking for
// quotes would destroy what has not been read yet.
TEST(RecioReadTextFree, DestinationStartingInsideTheSource) {
  std::string area = "'a''b''c'     ";
  const std::string_view source(area.data(), 9);
  ASSERT_EQ(READTXTF(source, std::span<char>(area.data() + 2, 8)), io_ok);
  // The first two characters lie in front of the destination and stay. The value a'b'c with three
  // blanks fills the next eight, and the last four blanks were never touched: 2 + 8 + 4 = 14.
  EXPECT_EQ(area, "'a" + padded("a'b'c", 8) + "    ");
}

}  // namespace
}  // namespace catforge
