// Looking messages up in a message file laid out byte by byte here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue.h"
#include "recio/recio.h"
#include "recio/testing.h"

namespace catforge {
namespace {

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/reader_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    reset_units();
    OPENRECS(unit_messages, message_file_name, record_length_words);
    // Header: 4 records, longest length 8.
    put(1, {4, 0, 0, 0, 8, 0, 0, 0});
    // Message 1: counts 1 and 2, stored length 8, "abc" and two blanks; each
    // word lies on disk least significant byte first.
    put(2, {'a', 8, 2, 1, ' ', ' ', 'c', 'b'});
    // Record 3 (message 2) is never written; message 3 holds a byte above 127.
    put(4, {0xE9, 4, 0, 0});
  }
  void TearDown() override {
    reset_units();
    ASSERT_EQ(chdir("/"), 0);
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  static void put(std::int32_t record, std::initializer_list<unsigned char> bytes) {
    std::array<unsigned char, record_data_bytes> area{};
    std::copy(bytes.begin(), bytes.end(), area.begin());
    WRITEREC(unit_messages, record, area);
  }
  std::string dir_;
};

TEST_F(ReaderTest, HeaderAndMessages) {
  header_record header{};
  ASSERT_EQ(read_header(unit_messages, header), lookup_status::found);
  EXPECT_EQ(header.record_count, 4);
  EXPECT_EQ(header.longest_length, 8);

  stored_message m;
  ASSERT_EQ(read_message(unit_messages, 1, m), lookup_status::found);
  EXPECT_EQ(m.int_key_count, 1);
  EXPECT_EQ(m.float_key_count, 2);
  EXPECT_EQ(m.stored_length, 8);
  EXPECT_EQ(m.text(), "abc  ");

  ASSERT_EQ(read_message(unit_messages, 3, m), lookup_status::found);
  EXPECT_EQ(m.text(), "\xE9");
}

TEST_F(ReaderTest, NumbersWithoutMessage) {
  stored_message m;
  EXPECT_EQ(read_message(unit_messages, 2, m), lookup_status::no_message);  // a hole reads as zeros
  EXPECT_EQ(m.text(), "");
  EXPECT_EQ(read_message(unit_messages, 0, m), lookup_status::no_message);
  EXPECT_EQ(read_message(unit_messages, -5, m), lookup_status::no_message);
  EXPECT_EQ(read_message(unit_messages, 4, m), lookup_status::beyond_file);
  EXPECT_EQ(read_message(unit_messages, 2147483647, m), lookup_status::no_message);
  CLOSEU(unit_messages);
  EXPECT_EQ(read_message(unit_messages, 1, m), lookup_status::read_failed);
}

}  // namespace
}  // namespace catforge
