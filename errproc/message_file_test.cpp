// The message-file reader on files laid out byte by byte here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <catforge/errproc_c.h>
#include <catforge/message_file.h>
#include "recio/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// Builds message files in memory as raw bytes, writes them to disk, and checks what message_file
// and its C interface report about them. The images are put together record by record, so the
// tests fix the on-disk layout without relying on a writer. Some tests look up messages by number,
// others walk records and messages, and others damage a file or replace the read operation to see
// which status or reason comes back. Record numbers start at 1 and record 1 is the header, so
// message n lies in record n + 1.
constexpr std::size_t record_size = 1024;

// A file image of whole records; bytes are given as they lie on disk.
struct file_image {
  std::string bytes;
  // Records count from 1; record 0 would wrap the offset below. The data must fit in one record,
  // since nothing stops it from running into the next one.
  void put(std::size_t record, std::initializer_list<unsigned char> data) {
    // The image only grows, and by whole records filled with zeros. Putting record 4 after record
    // 2 therefore leaves record 3 as zeros, which is how the tests make a message that was never
    // written.
    if (bytes.size() < record * record_size) bytes.resize(record * record_size, '\0');
    std::size_t at = (record - 1) * record_size;
    for (const unsigned char b : data) bytes[at++] = static_cast<char>(b);
  }
};

class MessageFileTest : public testing::scratch_test {
 protected:
  [[nodiscard]] std::string path(const std::string& name) const { return (dir() / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    testing::write_file(path(name), bytes);
  }

  // Header: 4 records (messages 1 to 3), longest length 8. Message 1: key
  // counts 1 and 2, stored length 8, "abc" and two blanks, each word least
  // significant byte first. Message 2 is never written; message 3 holds a
  // byte above 127. Record 5 is left from an earlier, longer catalogue.
  static std::string sample() {
    file_image f;
    f.put(1, {4, 0, 0, 0, 8, 0, 0, 0});
    // The first word, read from its last byte down, gives positions 1 to 4: key counts 1 and 2,
    // stored length 8, then 'a'. The second word gives 'b', 'c' and two blanks. The text starts at
    // position 4, so its length is 8 - 3 = 5.
    f.put(2, {'a', 8, 2, 1, ' ', ' ', 'c', 'b'});
    // Stored length 4 leaves one character of text, the byte 0xE9, which is negative where char is
    // signed.
    f.put(4, {0xE9, 4, 0, 0});
    f.put(5, {'o', 8, 0, 0, ' ', 'd', 'l', 'o'});
    return f.bytes;
  }
};

TEST_F(MessageFileTest, ReadsMessagesAndHonoursTheRecordCount) {
  write("messages.daf", sample());
  const message_file file(path("messages.daf"));
  ASSERT_TRUE(file.is_open()) << file.reason();
  EXPECT_EQ(file.error(), 0);
  EXPECT_EQ(file.reason(), "");
  EXPECT_EQ(file.record_count(), 4);
  EXPECT_EQ(file.longest_length(), 8);

  stored_message m;
  ASSERT_EQ(file.read(1, m), message_status::found);
  EXPECT_EQ(m.int_key_count, 1);
  EXPECT_EQ(m.float_key_count, 2);
  EXPECT_EQ(m.stored_length, 8);
  // The trailing blanks belong to the stored text and are not trimmed.
  EXPECT_EQ(m.text(), "abc  ");
  ASSERT_EQ(file.read(3, m), message_status::found);
  EXPECT_EQ(m.text(), "\xE9");

  // Before this loop m still holds the text of message 3, so the empty text expected after each
  // call shows that read() clears its result even when it finds nothing.
  struct {
    std::int32_t number;
    message_status status;
  } const cases[] = {
      {2, message_status::no_message},        // a record never written reads as zeros
      {4, message_status::not_in_catalogue},  // record 5 is an earlier run's
      {0, message_status::not_in_catalogue},
      {-5, message_status::not_in_catalogue},
      {2147483647, message_status::not_in_catalogue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(file.read(c.number, m), c.status);
    EXPECT_EQ(m.text(), "");
  }
}

TEST_F(MessageFileTest, LongestTextIsReadBackIn252Positions) {
  file_image f;
  f.put(1, {2, 0, 0, 0, 252, 0, 0, 0});
  // 255 is the largest length one byte can hold, and 255 - 3 = 252 fills the text area exactly.
  f.put(2, {'x', 255, 0, 0});
  // Bytes 4 to 255 are positions 5 to 256. The text ends at position 255, so 251 of these 252
  // characters follow the 'x'; position 256 lies in the last word unpacked but is not copied.
  for (std::size_t i = 4; i < 256; ++i) f.bytes[record_size + i] = 'y';
  write("long.daf", f.bytes);
  const message_file file(path("long.daf"));
  ASSERT_TRUE(file.is_open()) << file.reason();
  stored_message m;
  ASSERT_EQ(file.read(1, m), message_status::found);
  EXPECT_EQ(m.stored_length, 255);
  EXPECT_EQ(m.text(), "x" + std::string(251, 'y'));
}

TEST_F(MessageFileTest, FilesThatCannotBeReadGiveTheirReason) {
  // Printable text read as a header gives a record count above zero, so the file is refused for
  // the non-zero bytes after the first two words, not for its count.
  write("text.daf",
        std::string("message_number = 1\nmessage = 'It''s'\n") + std::string(2048, ' '));
  write("empty.daf", "");
  file_image stray;
  stray.put(1, {2, 0, 0, 0, 8, 0, 0, 0, 1});  // a header word beyond the second is not zero
  stray.put(2, {'a', 4, 0, 0});
  write("stray.daf", stray.bytes);
  // A directory can be opened read-only, so EISDIR comes from the check of the file type after the
  // open, not from the open itself.
  std::filesystem::create_directory(path("dir.daf"));

  struct {
    const char* name;
    int error;
    std::string_view reason;
  } const cases[] = {
      {"missing.daf", ENOENT, "No such file or directory"},
      {"dir.daf", EISDIR, "Is a directory"},
      {"text.daf", not_a_message_file, "not a message file"},
      {"empty.daf", not_a_message_file, "not a message file"},
      {"stray.daf", not_a_message_file, "not a message file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const message_file file(path(c.name));
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.error(), c.error);
    EXPECT_EQ(file.reason(), c.reason);
    stored_message m;
    // A refused file keeps no descriptor, and read() tests for that before it looks at the number.
    EXPECT_EQ(file.read(1, m), message_status::read_failed);
  }
  EXPECT_FALSE(std::filesystem::exists(path("missing.daf")));  // never created
}

TEST_F(MessageFileTest, CountedRecordsPastTheEndHoldNoMessage) {
  // The header counts 5 records (messages 1 to 4), the file holds 2: as a
  // catalogue ending in number lines without text leaves it. Message 1 is
  // "a" (stored length 4); 2 to 4 were never written.
  file_image f;
  // Messages 2 to 4 pass the check against the count of 5, but their records start at byte 2048 or
  // later, where the file ends. That gives no_message without a read.
  f.put(1, {5, 0, 0, 0, 4, 0, 0, 0});
  f.put(2, {'a', 4, 0, 0});
  write("short.daf", f.bytes);
  const message_file file(path("short.daf"));
  ASSERT_TRUE(file.is_open()) << file.reason();
  EXPECT_EQ(file.record_count(), 5);
  stored_message m;
  ASSERT_EQ(file.read(1, m), message_status::found);
  EXPECT_EQ(m.text(), "a");
  for (const std::int32_t number : {2, 3, 4}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(file.read(number, m), message_status::no_message);
    EXPECT_EQ(m.text(), "");
  }
  EXPECT_EQ(file.read(5, m), message_status::not_in_catalogue);

  // The same through the C interface.
  int error = -2;
  // The error variable starts at -2, so the 0 expected below must have been written by this call.
  catforge_messages* c = catforge_open_messages(path("short.daf").c_str(), &error);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(error, 0);
  std::array<char, 8> text{};
  std::size_t length = 0;
  EXPECT_EQ(catforge_read_message(c, 1, text.data(), text.size(), &length, nullptr, nullptr),
            CATFORGE_FOUND);
  EXPECT_EQ(std::string(text.data(), length), "a");
  EXPECT_EQ(catforge_read_message(c, 3, nullptr, 0, nullptr, nullptr, nullptr),
            CATFORGE_NO_MESSAGE);
  EXPECT_EQ(catforge_read_message(c, 5, nullptr, 0, nullptr, nullptr, nullptr),
            CATFORGE_NOT_IN_CATALOGUE);
  catforge_close_messages(c);
}

TEST_F(MessageFileTest, ReadOnlyFileOpensAndAFileCutShortFailsTheRead) {
  write("messages.daf", sample());
  ASSERT_EQ(chmod(path("messages.daf").c_str(), 0444), 0);
  const message_file file(path("messages.daf"));
  ASSERT_TRUE(file.is_open()) << file.reason();
  // The reader keeps the size it saw when opening. Record 2 at byte 1024 still counts as inside
  // the file, the read then gets no bytes, and the result is read_failed rather than no_message.
  ASSERT_EQ(truncate(path("messages.daf").c_str(), record_size), 0);
  stored_message m;
  EXPECT_EQ(file.read(1, m), message_status::read_failed);
}

TEST_F(MessageFileTest, MovedFromFileIsClosed) {
  write("messages.daf", sample());
  message_file first(path("messages.daf"));
  // The move takes the descriptor and leaves -1 behind, so only one of the two objects closes it.
  message_file second(std::move(first));
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move)
  ASSERT_TRUE(second.is_open());
  stored_message m;
  EXPECT_EQ(first.read(1, m), message_status::read_failed);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(second.read(1, m), message_status::found);
}

TEST_F(MessageFileTest, ManyThreadsReadTheSameNumbersAtOnce) {
  // 200 messages; message n holds the text of its own number.
  file_image f;
  constexpr int count = 200;
  // The count must fit in this single byte: 201 does, but with more than 254 messages the constant
  // would no longer convert to unsigned char and the list would not compile.
  f.put(1, {count + 1, 0, 0, 0, 8, 0, 0, 0});
  for (int n = 1; n <= count; ++n) {
    // The values run from 100 to 199, so message 7 and message 107 both hold 107, and message 200
    // holds 100.
    const std::string digits = std::to_string(n % 100 + 100);  // three characters
    f.put(static_cast<std::size_t>(n) + 1,
          {static_cast<unsigned char>(digits[0]), 8, 0, 0, ' ', ' ',
           static_cast<unsigned char>(digits[2]), static_cast<unsigned char>(digits[1])});
  }
  write("messages.daf", f.bytes);
  const message_file file(path("messages.daf"));
  ASSERT_TRUE(file.is_open()) << file.reason();

  // Each thread counts in its own element, so the counters need no lock.
  std::vector<int> wrong(8);
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    // The threads share one reader and therefore one descriptor; positioned reads do not move a
    // common file offset. The index t is captured by value because the loop goes on changing it.
    threads.emplace_back([&file, &wrong, t] {
      stored_message m;
      for (int round = 0; round < 50; ++round) {
        for (int n = 1; n <= count; ++n) {
          const std::string expected = std::to_string(n % 100 + 100) + "  ";
          if (file.read(n, m) != message_status::found || m.text() != expected)
            ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  // Joining comes before the counters are read, as only then are the threads' writes finished and
  // visible here.
  for (std::thread& th : threads) th.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
}

TEST_F(MessageFileTest, CInterfaceCopiesWhatFitsAndTerminatesWhenThereIsRoom) {
  write("messages.daf", sample());
  int error = 99;
  catforge_messages* file = catforge_open_messages(path("messages.daf").c_str(), &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0);

  // "abc  " is 5 characters; '#' marks what is left untouched.
  struct {
    // At capacity 3 the text is cut, at 5 it fits with no terminator, and at 6 the terminator
    // takes the sixth place. The reported length stays 5 throughout, so a caller can tell that
    // text was cut.
    std::size_t capacity;
    std::string_view after;
  } const cases[] = {
      {0, "########"},
      {3, "abc#####"},
      {5, "abc  ###"},
      {6, std::string_view("abc  \0##", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::array<char, 8> text{};
    text.fill('#');
    std::size_t length = 0;
    int int_keys = -1;
    int float_keys = -1;
    EXPECT_EQ(
        catforge_read_message(file, 1, text.data(), c.capacity, &length, &int_keys, &float_keys),
        CATFORGE_FOUND);
    // The whole array is compared, so a byte written beyond the capacity would show up as a
    // missing '#'.
    EXPECT_EQ(std::string_view(text.data(), text.size()), c.after);
    EXPECT_EQ(length, 5U);
    EXPECT_EQ(int_keys, 1);
    EXPECT_EQ(float_keys, 2);
  }
  EXPECT_EQ(catforge_read_message(file, 2, nullptr, 0, nullptr, nullptr, nullptr),
            CATFORGE_NO_MESSAGE);
  EXPECT_EQ(catforge_read_message(file, 4, nullptr, 0, nullptr, nullptr, nullptr),
            CATFORGE_NOT_IN_CATALOGUE);
  EXPECT_EQ(catforge_read_message(nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr),
            CATFORGE_READ_FAILED);
  catforge_close_messages(file);
  catforge_close_messages(nullptr);

  EXPECT_EQ(catforge_open_messages(path("missing.daf").c_str(), &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  // Two whole records of 'x': the size is right, so the file is refused for its contents.
  write("text.daf", std::string(2048, 'x'));
  EXPECT_EQ(catforge_open_messages_n(path("text.daf").c_str(), path("text.daf").size(), &error),
            nullptr);
  EXPECT_EQ(error, CATFORGE_NOT_A_MESSAGE_FILE);
}

// Header: 8 records (messages 1 to 7), longest length 4; the file holds 7.
// Message 1 is "a"; 2 and 3 were never written (zeros); record 5 holds
// something but no message (position 1 is 7, the stored length 0);
// message 5 is "b"; message 6 was never written, message 7 lies past the end.
std::string walk_file() {
  file_image f;
  f.put(1, {8, 0, 0, 0, 4, 0, 0, 0});
  f.put(2, {'a', 4, 0, 0});
  // The record is not all zeros, so next_written() stops here, but with stored length 0 it holds
  // no message and next_message() goes on.
  f.put(5, {0, 0, 0, 7});
  f.put(6, {'b', 4, 0, 0});
  // One zero byte only serves to extend the file to 7 records; record 7 itself stays blank.
  f.put(7, {0});
  return f.bytes;
}

TEST_F(MessageFileTest, StepsOverRecordsWithoutAMessage) {
  write("walk.daf", walk_file());
  const message_file file(path("walk.daf"));
  ASSERT_TRUE(file.is_open()) << file.reason();
  EXPECT_EQ(file.file_records(), 7);
  struct {
    std::int64_t from;
    // Starting points below 1 are raised to 1. With nothing written from there on, the result is
    // one past the last record, here 8, also for a start far beyond the end.
    std::int64_t written;  // next_written(from)
  } const records[] = {{1, 1}, {2, 2}, {3, 5}, {-4, 1}, {6, 6}, {7, 8}, {100, 8}};
  for (const auto& c : records) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(file.next_written(c.from), c.written);
  }
  struct {
    std::int32_t from;
    // From 2 the walk finds record 5, which holds no message, and goes on to record 6, which is
    // message 5. From 6 it meets only zeros and the end of the file, so it gives the record count.
    std::int32_t message;  // next_message(from); 8 (the record count): none
  } const messages[] = {{1, 1}, {0, 1}, {-3, 1}, {2, 5}, {5, 5}, {6, 8}, {7, 8}, {8, 8}};
  for (const auto& c : messages) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(file.next_message(c.from), c.message);
  }
}

TEST_F(MessageFileTest, AHoleOfAMillionRecordsIsSteppedOverAtOnce) {
  // Message 1 "a", message 1 000 000 "z": everything between is a hole
  // where the file system keeps one (and zeros where it does not).
  const std::string name = path("gap.daf");
  file_image f;
  // The count is stored least significant byte first: 0x0F4242 is 1 000 002.
  f.put(1, {0x42, 0x42, 0x0F, 0, 4, 0, 0, 0});  // 1 000 002 records
  f.put(2, {'a', 4, 0, 0});
  write("gap.daf", f.bytes);
  const int fd = ::open(name.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::array<unsigned char, 4> z{'z', 4, 0, 0};
  // Writing far beyond the end leaves the gap unwritten. Message 1 000 000 is record 1 000 001,
  // which starts at byte 1 000 000 * 1024.
  ASSERT_EQ(::pwrite(fd, z.data(), z.size(), off_t{1000000} * 1024), 4);  // record 1 000 001
  // Extends the file by the rest of this record and one more blank record, so that a search also
  // has to end in zeros after the last message.
  ASSERT_EQ(::ftruncate(fd, off_t{1000002} * 1024), 0);
  ::close(fd);
  const message_file file(name);
  ASSERT_TRUE(file.is_open()) << file.reason();
  EXPECT_EQ(file.record_count(), 1000002);
  EXPECT_EQ(file.next_message(2), 1000000);
  EXPECT_EQ(file.next_message(1000001), 1000002);
  EXPECT_EQ(file.next_written(3), 1000001);
}

TEST_F(MessageFileTest, ReadsWholeRecords) {
  write("walk.daf", walk_file());
  file_image cut;
  cut.put(1, {3, 0, 0, 0, 4, 0, 0, 0});
  cut.put(2, {'a', 4, 0, 0});
  // The explicit length is needed because the literal contains NUL bytes. The file becomes 2052
  // bytes long, which the default check accepts.
  cut.bytes += std::string("c\4\0\0", 4);  // record 3: its first 4 bytes only
  write("cut.daf", cut.bytes);
  const message_file walk(path("walk.daf"));
  const message_file short_file(path("cut.daf"));
  ASSERT_TRUE(walk.is_open()) << walk.reason();
  ASSERT_TRUE(short_file.is_open()) << short_file.reason();
  const message_file missing(path("missing.daf"));

  struct {
    // In the header row "\10" is octal for 8, the record count of the walk file.
    const char* what;
    const message_file& file;
    std::int64_t record;
    record_status status;
    std::string_view start;  // the first bytes; all the others are zero
  } const cases[] = {
      {"header", walk, 1, record_status::read, std::string_view("\10\0\0\0\4", 5)},
      {"message 1", walk, 2, record_status::read, "a\4"},
      {"never written", walk, 3, record_status::read, ""},
      {"no message", walk, 5, record_status::read, std::string_view("\0\0\0\7", 4)},
      {"last record", walk, 7, record_status::read, ""},
      {"at the end", walk, 8, record_status::past_end, ""},
      {"far past the end", walk, 1 << 30, record_status::past_end, ""},
      {"record 0", walk, 0, record_status::failed, ""},
      {"cut short", short_file, 3, record_status::cut, "c\4"},
      {"not open", missing, 1, record_status::failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    whole_record bytes;
    // The filler shows whether read_record() clears the buffer itself; it has to do so even for a
    // record it refuses or cannot read.
    bytes.fill(0xAA);
    EXPECT_EQ(c.file.read_record(c.record, bytes), c.status);
    std::string expected(c.start);
    expected.resize(bytes.size(), '\0');
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  }
  // A cut record is a message to step to, though read() cannot read it whole.
  EXPECT_EQ(short_file.next_message(2), 2);
  stored_message m;
  EXPECT_EQ(short_file.read(2, m), message_status::read_failed);
}

long failing_pread(int fd, void* buf, unsigned long count, long long offset) {
  // Records 1 and 2 stay readable; from byte 2048, the start of record 3, reads fail.
  if (offset >= 2LL * record_bytes) {
    errno = EIO;
    return -1;
  }
  return default_file_ops().pread(fd, buf, count, offset);
}

TEST_F(MessageFileTest, ARecordThatCannotBeReadIsSteppedTo) {
  write("walk.daf", walk_file());
  const message_file file(path("walk.daf"));
  ASSERT_TRUE(file.is_open()) << file.reason();
  test_file_ops().pread = failing_pread;
  // Record 3 is blank, and with working reads the walk would pass it and reach message 5. A failed
  // read stops the walk instead, so an unreadable record is not mistaken for a missing message.
  EXPECT_EQ(file.next_message(2), 2);
  EXPECT_EQ(file.next_written(4), 4);
  whole_record bytes{};
  // Cleared first, so that the EIO below can only come from this call and not from the walks
  // above.
  errno = 0;
  EXPECT_EQ(file.read_record(3, bytes), record_status::failed);
  EXPECT_EQ(errno, EIO);
  // The table of operations outlives this test, so the real read must be put back. The checks
  // since the replacement are EXPECTs, which do not return early and skip this line.
  test_file_ops() = default_file_ops();
}

TEST_F(MessageFileTest, OpenedAsWrittenTheFileMustBeWholeRecordsAndItsHeaderOnlyTwoWords) {
  file_image header;
  header.put(1, {2, 0, 0, 0, 4, 0, 0, 0});
  header.put(2, {'a', 4, 0, 0});
  write("good.daf", header.bytes);
  write("empty.daf", "");
  write("count0.daf", std::string(1024, '\0'));
  // 2049 bytes: the default check lets the extra byte pass, the strict one does not.
  write("cut.daf", header.bytes + "x");
  file_image tail = header;
  tail.bytes[300] = 1;  // past the header's data words
  write("tail.daf", tail.bytes);
  file_image stray = header;
  // Byte 8 is the first one after the count and the longest length, and both checks want it to be
  // zero.
  stray.bytes[8] = 1;  // a third word
  write("stray.daf", stray.bytes);
  file_image odd = header;
  odd.bytes[4] = 6;  // no multiple of 4
  write("odd.daf", odd.bytes);
  // The header is wrong as well, but 2500 is not a multiple of 1024, and a wrong size takes
  // precedence in the diagnosis.
  write("text.daf", std::string(2500, 'x'));
  // The two header words are valid, but a file shorter than a record's data words is refused by
  // both checks.
  write("short.daf", std::string("\2\0\0\0\4\0\0\0", 8));
  // Nothing writes to this FIFO, so an ordinary read-only open would wait forever; the reader
  // opens without blocking and then refuses the file by its type.
  ASSERT_EQ(mkfifo(path("fifo.daf").c_str(), 0600), 0);
  std::filesystem::create_directory(path("dir.daf"));

  const std::string_view cut_text =
      "not a message file: its size is not a whole number of 1024-byte records (a cut file?)";
  struct {
    const char* name;
    bool opens_readable;  // with file_check::readable
    int error;            // with file_check::as_written
    std::string_view diagnosis;
  } const cases[] = {
      {"good.daf", true, 0, ""},
      {"empty.daf", false, not_a_message_file, "not a message file: it is empty"},
      {"count0.daf", false, not_a_message_file,
       "not a message file: the header's record count is below 1"},
      {"cut.daf", true, not_a_message_file, cut_text},
      {"short.daf", false, not_a_message_file, cut_text},
      {"text.daf", false, not_a_message_file, cut_text},
      {"tail.daf", true, not_a_message_file,
       "not a message file: record 1 holds more than a header"},
      {"stray.daf", false, not_a_message_file,
       "not a message file: record 1 holds more than a header"},
      {"odd.daf", false, not_a_message_file,
       "not a message file: the header's longest length is no record length"},
      {"fifo.daf", false, not_a_message_file, "not a regular file"},
      {"dir.daf", false, EISDIR, "Is a directory"},
      {"missing.daf", false, ENOENT, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened without naming a check, which must behave as file_check::readable.
    EXPECT_EQ(message_file(path(c.name)).is_open(), c.opens_readable);
    const message_file file(path(c.name), file_check::as_written);
    EXPECT_EQ(file.is_open(), c.error == 0);
    EXPECT_EQ(file.error(), c.error);
    EXPECT_EQ(file.diagnosis(), c.diagnosis);
    // reason() keeps to the short form.
    if (c.error == not_a_message_file) {
      EXPECT_EQ(file.reason(), "not a message file");
    }
  }
}

}  // namespace
}  // namespace catforge
