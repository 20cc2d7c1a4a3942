#include "catalogue/dump.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "catalogue/internal.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

constexpr std::size_t record_size = 1024;

// Record data given as it lies on disk: each word least significant byte
// first, so a word's first image position is its fourth byte.
byte_record data_of(std::initializer_list<unsigned char> bytes) {
  byte_record data{};
  std::size_t at = 0;
  for (const unsigned char b : bytes) data[at++] = b;
  return data;
}

TEST(Dump, ALineGivesTheNumberTheCountsTheLengthAndTheTextAsShown) {
  // Positions 1 to 8: 1 and 0 keys, stored length 8, "Hi", a blank, ESC, "!".
  const byte_record data = data_of({'H', 8, 0, 1, '!', 0x1b, ' ', 'i'});
  EXPECT_EQ(stored::dump_line(5, data), "5 1 0 8 Hi \xE2\x90\x9B!\n");
}

TEST(Dump, AClippedRecordShowsItsFirst252CharactersOnly) {
  // Stored length 255: the text is positions 4 to 255; position 256, held
  // too, is not shown.
  byte_record data{};
  data.fill('a');
  data[0] = 'a';
  data[1] = 255;
  data[2] = 0;
  data[3] = 0;
  data[252] = 'Z';  // position 256: the first byte of the last word on disk
  EXPECT_EQ(stored::dump_line(2, data), "2 0 0 255 " + std::string(252, 'a') + "\n");
  const whole_record whole = [&] {
    whole_record w{};
    std::copy(data.begin(), data.end(), w.begin());
    return w;
  }();
  const stored::record_view v = stored::view_of(whole);
  EXPECT_EQ(v.text_size, 252U);
  EXPECT_EQ(v.full_size, 253U);
  EXPECT_EQ(v.text[252], 'Z');
}

class DumpFile : public testing::scratch_test {};

// Header: 4 records (messages 1 to 3), longest length 8. Message 1: keys 1
// and 2, stored length 8, "abc" and two blanks; message 2 never written;
// message 3 a byte of no UTF-8 character.
TEST_F(DumpFile, EveryStoredMessageInNumberOrderHolesLeftOut) {
  std::string file(4 * record_size, '\0');
  const auto put = [&](std::size_t record, std::initializer_list<unsigned char> bytes) {
    std::size_t at = (record - 1) * record_size;
    for (const unsigned char b : bytes) file[at++] = static_cast<char>(b);
  };
  put(1, {4, 0, 0, 0, 8, 0, 0, 0});
  put(2, {'a', 8, 2, 1, ' ', ' ', 'c', 'b'});
  put(4, {0xE9, 4, 0, 0});
  write_file("m.daf", file);
  ::testing::internal::CaptureStdout();
  const int status = dump_message_file("m.daf");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "1 1 2 8 abc  \n3 0 0 4 \\xE9\n");
  EXPECT_EQ(status, exit_normal);
}

TEST_F(DumpFile, AFileOfNoWholeRecordsIsRefusedAndNothingPrinted) {
  write_file("short.daf", std::string(100, '\0'));
  capture();
  ::testing::internal::CaptureStdout();
  const int status = dump_message_file("short.daf");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, exit_io_failure);
  const auto errors = writes_on(2);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().find("short.daf"), std::string::npos) << errors.front();
}

}  // namespace
}  // namespace catforge
