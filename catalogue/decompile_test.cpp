#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "catalogue/internal.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

constexpr std::size_t record_size = 1024;

class Decompile : public testing::scratch_test {
 protected:
  // A file of `records` records, bytes given as they lie on disk.
  static std::string file_of(std::size_t records,
                             std::initializer_list<std::initializer_list<unsigned char>> data) {
    std::string file(records * record_size, '\0');
    std::size_t record = 0;
    for (const auto& bytes : data) {
      std::size_t at = record++ * record_size;
      for (const unsigned char b : bytes) file[at++] = static_cast<char>(b);
    }
    return file;
  }
};

// Header: 2 records, longest length 8; message 1 as the compile stores
// "abc": no keys, stored length 8, the text and two blanks.
TEST_F(Decompile, AStoredMessageComesBackAsItsNumberAndItsTextQuoted) {
  write_file("m.daf", file_of(2, {{2, 0, 0, 0, 8, 0, 0, 0}, {'a', 8, 0, 0, ' ', ' ', 'c', 'b'}}));
  ::testing::internal::CaptureStdout();
  const int status = decompile_message_file("m.daf");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "message_number = 1\nmessage='abc'\n");
  EXPECT_EQ(status, exit_normal);
}

// The same text with key counts 1 and 2, which "abc" does not give. With
// no message left to account for the header's longest length 8, a text of
// 5 characters before the first number line carries it.
TEST_F(Decompile, ARecordItsTextDoesNotCompileToIsNamedAndTheRunFails) {
  write_file("m.daf", file_of(2, {{2, 0, 0, 0, 8, 0, 0, 0}, {'a', 8, 2, 1, ' ', ' ', 'c', 'b'}}));
  capture();
  ::testing::internal::CaptureStdout();
  const int status = decompile_message_file("m.daf");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "message='xxxxx'\nmessage_number = 1\nmessage='abc'\n");
  EXPECT_EQ(status, exit_error_stop);
  std::string errors;
  for (const std::string& w : writes_on(2)) errors += w;
  EXPECT_NE(errors.find("m.daf"), std::string::npos) << errors;
  EXPECT_NE(errors.find("message 1: the record is not what its text compiles to"),
            std::string::npos)
      << errors;
}

}  // namespace
}  // namespace catforge
