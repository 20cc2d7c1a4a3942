// Fixed-length records: single and gathered, at their offsets, around holes and failures.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recio/internal.h"
#include "recio/recio.h"
#include "recio/test_fixture.h"
#include "recio/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// Only 256 of the 1024 bytes in the record are given, yet the file must come out as whole records:
// write_record copies the area into a zeroed record buffer and writes all of it at (3 - 1) x 1024.
TEST_F(RecioTest, WritingRecordThreeOfAnEmptyFile) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, 256> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(WRITEREC(unit_messages, 3, data), io_ok);
  CLOSEU(unit_messages);

  // Three records of 1024 bytes. Records 1 and 2 were never written and read back as zeros, the
  // data sits at 2048 to 2303, and the tail of record 3 up to 3071 is zero padding.
  std::vector<unsigned char> expected(3072, 0);
  std::copy(data.begin(), data.end(), expected.begin() + 2048);
  EXPECT_EQ(file_bytes("messages.daf"), expected);
}

TEST_F(RecioTest, ReadingAroundTheEndOfAFile) {
  write_file("messages.daf", std::string(3072, '\0'));
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, 256> area{};
  // A value the file does not contain, so that an area left alone can be told from one filled with
  // zeros.
  area.fill(0xAB);
  // Record 4 would start at 3072, exactly the size of the file, so the read gets no byte and
  // read_record returns before its zero fill: the area must stay as it was.
  EXPECT_EQ(READREC(unit_messages, 4, area, io_mode::checked), io_beyond_end);
  EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](unsigned char b) { return b == 0xAB; }));
  EXPECT_EQ(READREC(unit_messages, 2, area, io_mode::checked), io_ok);
  EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](unsigned char b) { return b == 0; }));
}

// Record 2 starts at 1024 in a file of 1500 bytes, so 476 bytes come from the file and read_record
// clears the other 548. Getting at least one byte is enough for io_ok.
TEST_F(RecioTest, RecordReachingPastTheEndReadsZerosThere) {
  std::string bytes(1500, '\0');
  // Values run from 1 to 200 and are never zero, so a zero in the area can only come from the fill
  // past the end of the file.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + i % 200);
  write_file("messages.daf", bytes);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, message_record_bytes> area{};
  area.fill(0xAB);
  ASSERT_EQ(READREC(unit_messages, 2, area, io_mode::checked), io_ok);
  for (std::size_t i = 0; i < area.size(); ++i) {
    const std::size_t at = message_record_bytes + i;
    const unsigned char expected = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
    ASSERT_EQ(area[i], expected) << "byte " << i;
  }
}

// A write replaces its whole record, including the part the area does not cover, but neither
// shortens the file nor touches the records around it.
TEST_F(RecioTest, LongerEarlierFileKeepsItsTail) {
  std::string old;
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
  std::fill_n(expected.begin() + 1024, 256, '\xEE');
  // 256 data bytes and 768 zeros make up the 1024 of record 2: the old bytes of value 2 must not
  // show through behind the shorter area.
  std::fill_n(expected.begin() + 1280, 768, '\0');
  EXPECT_EQ(read_file("messages.daf"), expected);
}

TEST_F(RecioTest, BadRecordNumbersAndLengthsFail) {
  OPENRECS(unit_messages, "messages.daf", 2);  // 8-byte records
  std::array<unsigned char, 8> area{};
  std::array<unsigned char, 9> too_long{};
  // INT32_MIN is turned away by the check for numbers below 1, before any offset is worked out
  // from it.
  for (const std::int32_t record : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(record);
    EXPECT_EQ(READREC(unit_messages, record, area, io_mode::checked), io_bad_record);
    EXPECT_EQ(WRITEREC(unit_messages, record, area, io_mode::checked), io_bad_record);
  }
  EXPECT_EQ(WRITEREC(unit_messages, 1, too_long, io_mode::checked), io_bad_record);
  EXPECT_EQ(READREC(unit_messages, 1, too_long, io_mode::checked), io_bad_record);
  EXPECT_EQ(WRITEREC(unit_messages, 1, area, io_mode::checked), io_ok);
  // One record of 8 bytes is all there is, so the refused writes above left nothing in the file.
  EXPECT_EQ(read_file("messages.daf").size(), 8U);
  // A unit without a record connection.
  EXPECT_EQ(READREC(7, 1, area, io_mode::checked), io_not_connected);
  EXPECT_EQ(WRITEREC(unit_stdout, 1, area, io_mode::checked), io_not_connected);
}

// One pwrite or pread as the layer asked for it; both kinds go into the same list, so their order
// across reads and writes can be checked too.
struct positioned_call {
  unsigned long count;
  long long offset;
};
// Kept at namespace scope because the recording hooks capture nothing. It outlives a test, so each
// test that uses it clears it first.
std::vector<positioned_call> positioned_calls;
// Reports the full count without writing, which ends the transfer after one call and lets a record
// about 2 TiB into the file be tried without making such a file.
long recording_pwrite(int, const void*, unsigned long count, long long offset) {
  positioned_calls.push_back({count, offset});
  return static_cast<long>(count);
}
long recording_pread(int, void*, unsigned long count, long long offset) {
  positioned_calls.push_back({count, offset});
  return static_cast<long>(count);
}

// The largest record number gives (2147483647 - 1) x 1024, far past 32 bits, so the multiplication
// has to be done in 64 bits. A write sends the whole record of 1024 bytes, while a read asks only
// for the 256 bytes of the area.
TEST_F(RecioTest, WholeRecordInOnePositionedCallAt64BitOffsets) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  // Cleared after the open, so that the list holds nothing but the three transfers below.
  positioned_calls.clear();
  test_file_ops().pwrite = recording_pwrite;
  test_file_ops().pread = recording_pread;
  std::array<unsigned char, 256> area{};
  EXPECT_EQ(WRITEREC(unit_messages, 3, area), io_ok);
  EXPECT_EQ(WRITEREC(unit_messages, INT32_MAX, area), io_ok);
  EXPECT_EQ(READREC(unit_messages, INT32_MAX, area, io_mode::checked), io_ok);
  ASSERT_EQ(positioned_calls.size(), 3U);
  EXPECT_EQ(positioned_calls[0].count, 1024U);
  EXPECT_EQ(positioned_calls[0].offset, 2048);
  EXPECT_EQ(positioned_calls[1].count, 1024U);
  EXPECT_EQ(positioned_calls[1].offset, 2147483646LL * 1024);
  EXPECT_EQ(positioned_calls[2].count, 256U);
  EXPECT_EQ(positioned_calls[2].offset, 2147483646LL * 1024);
}

// Interrupted first, then at most 100 bytes per call.
int halting_calls = 0;
long halting_pwrite(int fd, const void* buf, unsigned long count, long long offset) {
  if (halting_calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  // The shortened piece really is written, so the test can compare the file and would notice a
  // piece sent from the wrong place or to the wrong offset.
  return default_file_ops().pwrite(fd, buf, std::min(count, 100UL), offset);
}

TEST_F(RecioTest, ShortAndInterruptedRecordWritesComplete) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  halting_calls = 0;
  test_file_ops().pwrite = halting_pwrite;
  std::array<unsigned char, 256> area{};
  area.fill(7);
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  std::string expected(2048, '\0');
  std::fill_n(expected.begin() + 1024, 256, '\x07');
  EXPECT_EQ(read_file("messages.daf"), expected);
  // The interrupted call, ten pieces of 100 bytes and a last one of 24 make 12 calls for the 1024
  // bytes; a count of 10 or less would mean the hook was not what wrote the record.
  EXPECT_GT(halting_calls, 10);
}

long failing_pread(int, void*, unsigned long, long long) {
  errno = EIO;
  return -1;
}

TEST_F(RecioTest, CheckedReadKeepsTheSystemError) {
  write_file("messages.daf", std::string(2048, '\0'));
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  test_file_ops().pread = failing_pread;
  std::array<unsigned char, 256> area{};
  // Cleared so that the EIO seen afterwards must have come from the failing read and survived the
  // way back to the caller.
  errno = 0;
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_system);
  EXPECT_EQ(errno, EIO);
}

// One text record on `unit` through the layer's own record buffer.

TEST_F(RecioTest, GatheredRecordsGoOutInBatchesAndComeBackInChunks) {
  // With gathering on, WRITEREC copies records into the batch of the connection, and pwrite is
  // called only when a record does not fit there or the unit is closed.
  recio_detail::gather_program_output(true);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  positioned_calls.clear();
  test_file_ops().pwrite = [](int fd, const void* buf, unsigned long n, long long off) {
    positioned_calls.push_back({n, off});
    return default_file_ops().pwrite(fd, buf, n, off);
  };
  test_file_ops().pread = [](int fd, void* buf, unsigned long n, long long off) {
    positioned_calls.push_back({n, off});
    return default_file_ops().pread(fd, buf, n, off);
  };
  std::array<unsigned char, 256> area{};
  // Records 2 to 70, record r filled with the byte r; record 3 written twice.
  for (int r = 2; r <= 70; ++r) {
    // The first version of record 3 goes out with the first batch. The later one must overwrite it
    // in the file, so 0xEE may not be found there at the end.
    area.fill(static_cast<unsigned char>(r == 3 ? 0xEE : r));
    EXPECT_EQ(WRITEREC(unit_messages, r, area), io_ok);
  }
  area.fill(3);
  // The batch holds 66 to 70 by now, because record 66 would have started 64 x 1024 bytes into the
  // first one, which counts as full. Record 3 lies before 66, so those five are sent and it begins
  // a batch of its own.
  EXPECT_EQ(WRITEREC(unit_messages, 3, area), io_ok);  // not the next record: a new batch
  EXPECT_EQ(READREC(unit_messages, 3, area, io_mode::checked), io_ok);  // from the batch
  EXPECT_EQ(area[0], 3);
  // Closing sends the batch that holds record 3 alone. The read before it was served from memory,
  // which is why no pread appears among the three calls.
  CLOSEU(unit_messages);
  // Records 2..65, then 66..70 (sent when record 3 came), then record 3.
  ASSERT_EQ(positioned_calls.size(), 3U);
  EXPECT_EQ(positioned_calls[0].count, 64U * 1024);
  EXPECT_EQ(positioned_calls[0].offset, 1024);
  EXPECT_EQ(positioned_calls[1].count, 5U * 1024);
  // Record 66 starts at (66 - 1) x 1024, directly behind the 64 records of the first batch.
  EXPECT_EQ(positioned_calls[1].offset, 65 * 1024);
  EXPECT_EQ(positioned_calls[2].count, 1024U);
  EXPECT_EQ(positioned_calls[2].offset, 2048);

  std::string expected(1024, '\0');
  for (int r = 2; r <= 70; ++r) {
    // Each record has 256 bytes of its number and 768 zeros. The batch buffer is used again for
    // later batches, so this also checks that its slots are zero past the data.
    std::string rec(1024, '\0');
    std::fill_n(rec.begin(), 256, static_cast<char>(r));
    expected += rec;
  }
  EXPECT_EQ(read_file("messages.daf"), expected);

  OPENRECS(unit_messages, "messages.daf", message_record_words);
  positioned_calls.clear();
  // Each step down asks for a record before chunk_first, which the chunk cannot serve, so all 70
  // reads go to the file.
  for (int r = 70; r >= 1; --r) {  // backwards: a chunk is read from the record asked for
    ASSERT_EQ(READREC(unit_messages, r, area, io_mode::checked), io_ok) << r;
    EXPECT_EQ(area[255], r == 1 ? 0 : r) << r;
  }
  // Record 71 starts at 70 x 1024, the size of the file. The chunk is marked empty before the read
  // that finds nothing, so the loop that follows starts with a fresh read at record 1.
  EXPECT_EQ(READREC(unit_messages, 71, area, io_mode::checked), io_beyond_end);
  for (int r = 1; r <= 70; ++r) ASSERT_EQ(READREC(unit_messages, r, area, io_mode::checked), io_ok);
  // One read each going backwards (record r and what follows it), one that
  // finds nothing at record 71, then one from record 1 holding all of them.
  EXPECT_EQ(positioned_calls.size(), 72U);
  EXPECT_EQ(positioned_calls.back().offset, 0);
  // A whole chunk is asked for although the file has only 70 x 1024 bytes; the short read is
  // accepted and serves all 70 records.
  EXPECT_EQ(positioned_calls.back().count, 256U * 1024);
}

// A gathered write returns io_ok once the record is copied, so a full disk shows only when the
// batch is sent, here by the close. send_batch sets batch_records to 0 before writing, so a failed
// batch is not sent a second time.
TEST_F(RecioTest, AFailedBatchStopsWhenItIsSent) {
  capture();
  recio_detail::gather_program_output(true);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  test_file_ops().pwrite = [](int, const void*, unsigned long, long long) -> long {
    errno = ENOSPC;
    return -1;
  };
  std::array<unsigned char, 256> area{};
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  EXPECT_EQ(stop_status([] { CLOSEU(unit_messages); }), exit_io_failure);
  // The line names write_record although the stop came out of CLOSEU, and the single element means
  // it was written in one call.
  EXPECT_EQ(writes_on(STDERR_FILENO),
            std::vector<std::string>{"catforge: FATAL (5): write_record on unit 4 (messages.daf) "
                                     "failed: No space left on device\r\n"});
}

// No CLOSEU comes before the stop: STOPRUN itself has to send the batch, or record 2 would be lost
// with the process.
TEST_F(RecioTest, RecordsStillGatheredGoOutBeforeARunEndsWithItsFile) {
  capture();
  recio_detail::gather_program_output(true);
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  std::array<unsigned char, 256> area{};
  area.fill(9);
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  EXPECT_EQ(stop_status([] { STOPRUN("", 1); }), 1);
  std::string expected(2048, '\0');
  std::fill_n(expected.begin() + 1024, 256, '\x09');
  EXPECT_EQ(read_file("messages.daf"), expected);
}

// Writes records 1 and 10 and leaves 2 to 9 as a hole, the layout the tests of next_data_record
// need. Where the file system does not report that hole, the tests are skipped.
class RecioSparseRecords : public RecioTest {
 protected:
  static constexpr int words = 16384;  // 64 KiB records: larger than any file-system block
  static constexpr off_t bytes = off_t{words} * 4;

  void SetUp() override {
    RecioTest::SetUp();
    OPENRECS(unit_messages, "messages.daf", words);
    // Four bytes are given, but each write covers a full record of 65536 bytes, so the file ends
    // exactly behind record 10, at 655360.
    const std::array<unsigned char, 4> data{1, 2, 3, 4};
    WRITEREC(unit_messages, 1, data);
    WRITEREC(unit_messages, 10, data);
    const int fd = open("messages.daf", O_RDONLY);
    const off_t next = lseek(fd, bytes, SEEK_DATA);
    close(fd);
    // A file system without hole information treats everything as data and gives back the offset
    // it was asked about, here the start of record 2.
    if (next == bytes) GTEST_SKIP() << "the file system reports no holes";
  }
};

TEST_F(RecioSparseRecords, NextDataPassesOverHoles) {
  EXPECT_EQ(next_data_record(unit_messages, 1), 1);
  // The search from 65536 finds data at 589824, and 589824 / 65536 + 1 is record 10.
  EXPECT_EQ(next_data_record(unit_messages, 2), 10);
  EXPECT_EQ(next_data_record(unit_messages, 9), 10);
  EXPECT_EQ(next_data_record(unit_messages, 10), 10);
  EXPECT_EQ(next_data_record(unit_messages, 11), 11);  // at the end: returned as it is
  // Past the end, below record 1, or on a unit without a record connection there is nothing to
  // search, so the number comes back unchanged for a following read to judge.
  EXPECT_EQ(next_data_record(unit_messages, 500), 500);
  EXPECT_EQ(next_data_record(unit_messages, 0), 0);
  EXPECT_EQ(next_data_record(unit_stdout, 2), 2);
  std::array<unsigned char, 4> area{};
  EXPECT_EQ(READREC(unit_messages, 11, area, io_mode::checked), io_beyond_end);
}

TEST_F(RecioSparseRecords, HoleReachingTheEndOfTheFile) {
  // Extended past record 10 by a hole, ending inside record 13.
  const int fd = open("messages.daf", O_RDWR);
  ASSERT_EQ(ftruncate(fd, 12 * bytes + 100), 0);
  close(fd);
  // The size is 12 x 65536 + 100 = 786532 and no data follows, so lseek fails with ENXIO. The
  // result is rounded up: (786532 + 65535) / 65536 is 13, plus 1 gives record 14, the first to
  // start at or after the end.
  EXPECT_EQ(next_data_record(unit_messages, 11), 14);
  EXPECT_EQ(next_data_record(unit_messages, 13), 14);
  std::array<unsigned char, 4> area{9, 9, 9, 9};
  EXPECT_EQ(READREC(unit_messages, 13, area, io_mode::checked), io_ok);  // zeros, skipped anyway
  EXPECT_EQ(area, (std::array<unsigned char, 4>{}));
  EXPECT_EQ(READREC(unit_messages, 14, area, io_mode::checked), io_beyond_end);
}

// The descriptor calls around records go through the seam too, so each failure can be provoked.
int failing_fstat(int, struct stat*) {
  errno = EIO;
  return -1;
}
// EIO and not ENXIO, since next_data_record takes ENXIO to mean that only hole is left and would
// then answer with a record past the end.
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
  test_file_ops().fstat = failing_fstat;
  errno = 0;
  EXPECT_EQ(OPENRECS(unit_messages, "messages.daf", message_record_words, io_mode::checked),
            io_system);
  EXPECT_EQ(errno, EIO);
  // Put back before the next open, and needed by next_data_record as well: with a failing fstat it
  // would return early and never reach the failing lseek.
  test_file_ops().fstat = default_file_ops().fstat;
  // Without hole information every record may hold data: the next one is the one asked.
  ASSERT_EQ(OPENRECS(unit_messages, "messages.daf", message_record_words, io_mode::checked), io_ok);
  test_file_ops().lseek = failing_lseek;
  EXPECT_EQ(next_data_record(unit_messages, 2), 2);
  // Emptying the file is a write: its failure stops the run naming the file.
  test_file_ops().ftruncate = failing_ftruncate;
  EXPECT_EQ(stop_status([] { truncate_records(unit_messages); }), exit_io_failure);
  // truncate_records reports its failures as write_record, so emptying the file has no operation
  // name of its own in the line.
  EXPECT_EQ(writes_on(2), std::vector<std::string>{
                              "catforge: FATAL (5): write_record on unit 4 (messages.daf) failed: "
                              "No space left on device\r\n"});
  EXPECT_EQ(read_file("messages.daf"), std::string(3 * message_record_bytes, '\x05'));
}

// The file is new and empty, so even record 1, at offset 0, lies beyond its end; in stopping mode
// that ends the run where checked mode would return io_beyond_end.
TEST_F(RecioTest, StoppingReadBeyondTheEnd) {
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  capture();
  std::array<unsigned char, 256> area{};
  EXPECT_EQ(stop_status([&] { READREC(unit_messages, 1, area, io_mode::stopping); }),
            exit_io_failure);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{
                              "catforge: FATAL (2): read_record on unit 4 (messages.daf) failed: "
                              "record lies beyond the end of the file\r\n"});
}

// A message file the user may only read: records read, and each kind of
// write (a record in either mode, emptying the file) refused, the stopping
// ones with the same line, the file as it was.
TEST_F(RecioTest, ReadOnlyMessageFile) {
  // The bodies are plain function pointers, so they capture nothing and run the same way inside
  // the child.
  struct read_only_case {
    const char* name;
    void (*body)();
  };
  const read_only_case cases[] = {
      {"record_write",
       [] {
         OPENRECS(unit_messages, "messages.daf", message_record_words);
         std::array<unsigned char, 256> area{};
         // A failed expectation in the child would not reach this process, so each check has an
         // exit status of its own: 79 for the read, 80 for the checked write, and 81 further down
         // for a body that returned without stopping.
         if (READREC(unit_messages, 1, area, io_mode::checked) != io_ok || area[0] != 5) _exit(79);
         if (WRITEREC(unit_messages, 1, area, io_mode::checked) != io_read_only) _exit(80);
         WRITEREC(unit_messages, 1, area, io_mode::stopping);
       }},
      {"truncation",
       [] {
         OPENRECS(unit_messages, "messages.daf", message_record_words);
         // The read_only flag is tested ahead of ftruncate, so the stop carries that reason and
         // not a system error.
         truncate_records(unit_messages);
       }},
  };
  for (const read_only_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left the file with mode 0444, which an ordinary user could not open for
    // writing again.
    std::filesystem::remove("messages.daf");
    write_file("messages.daf", std::string(message_record_bytes, '\x05'));
    // The child acts as another user, who must be able to enter the directory to reach the file at
    // all.
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chmod("messages.daf", 0444), 0);
    // In a child of its own: it gives up the rights of root for good.
    const stop_result r = run_unprivileged("messages.daf", [&c] {
      c.body();
      _exit(81);
    });
    if (r.status == cannot_drop_rights) GTEST_SKIP() << "cannot act as an unprivileged user";
    EXPECT_EQ(r.status, exit_io_failure);
    EXPECT_EQ(r.err,
              "catforge: FATAL (4): write_record on unit 4 (messages.daf) failed: file is open "
              "for reading only\r\n");
    EXPECT_EQ(read_file("messages.daf"), std::string(message_record_bytes, '\x05'));
  }
}

// A file made to stand in for another takes its records, and every
// diagnostic names the other; one the user may not write is refused, not
// opened for reading as OPENRECS would.
TEST_F(RecioTest, AStandInTakesTheRecordsUnderTheNameItStandsFor) {
  write_file(".copy", "");
  // The first name is the file opened, the second the one shown in diagnostics. Its leading blank
  // must appear in the message just as given.
  ASSERT_EQ(recio_detail::open_stand_in_records(unit_messages, ".copy", " messages.daf",
                                                message_record_words),
            io_ok);
  const std::array<unsigned char, 4> area{1, 2, 3, 4};
  EXPECT_EQ(WRITEREC(unit_messages, 2, area), io_ok);
  capture();
  // Record 0 is refused with io_bad_record before anything is written, a simple way to get a
  // diagnostic that carries the name.
  EXPECT_EQ(stop_status([&] { WRITEREC(unit_messages, 0, area); }), exit_io_failure);
  EXPECT_EQ(writes_on(2), std::vector<std::string>{
                              "catforge: FATAL (1): write_record on unit 4 ( messages.daf) "
                              "failed: record number below 1 or area longer than the record\r\n"});
  std::string expected(2 * message_record_bytes, '\0');
  std::copy(area.begin(), area.end(), expected.begin() + message_record_bytes);
  EXPECT_EQ(read_file(".copy"), expected);
  // Neither spelling of the shown name may have been created: it is used for messages and not as a
  // path.
  EXPECT_FALSE(std::filesystem::exists("messages.daf"));
  EXPECT_FALSE(std::filesystem::exists(" messages.daf"));

  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(chmod(".copy", 0444), 0);
  const stop_result r = run_unprivileged(".copy", [] {
    // In the child a stop has to end the process, as the parent learns the result from its exit
    // status.
    set_stop_handler(exit_on_stop);
    recio_detail::open_stand_in_records(unit_messages, ".copy", "messages.daf",
                                        message_record_words);
    _exit(81);
  });
  if (r.status == cannot_drop_rights) GTEST_SKIP() << "cannot act as an unprivileged user";
  EXPECT_EQ(r.status, exit_io_failure);
  EXPECT_EQ(r.err,
            "catforge: FATAL (5): open on unit 4 (messages.daf) failed: Permission denied\r\n");
}

TEST_F(RecioTest, TruncatedRecordFileHoldsNoRecord) {
  write_file("messages.daf", std::string(3 * message_record_bytes, '\x05'));
  OPENRECS(unit_messages, "messages.daf", message_record_words);
  truncate_records(unit_messages);
  std::array<unsigned char, 256> area{};
  // With the size at 0, record 1 starts at the end of the file and the read finds no byte, though
  // three records were there before.
  EXPECT_EQ(READREC(unit_messages, 1, area, io_mode::checked), io_beyond_end);
  area.fill(7);
  WRITEREC(unit_messages, 2, area);
  CLOSEU(unit_messages);
  // Record 1 is zeros and not the old 0x05, since its bytes went with the truncation and writing
  // record 2 only leaves a gap before it.
  std::string expected(2 * message_record_bytes, '\0');
  std::fill_n(expected.begin() + message_record_bytes, 256, '\x07');
  EXPECT_EQ(read_file("messages.daf"), expected);
  // The unit was closed above, so record_connection finds nothing and truncate_records stops with
  // io_not_connected before it touches a descriptor.
  EXPECT_EQ(stop_status([] { truncate_records(unit_messages); }), exit_io_failure);
}

}  // namespace
}  // namespace catforge
