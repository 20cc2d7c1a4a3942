// The retry of interrupted calls and of short transfers, through a fake
// table of file calls.
#include "recio/file_ops.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "recio/testing.h"
#include "recio/unit_table.h"

namespace catforge {
namespace {

// The fake's calls in turn: the first is interrupted, the second takes 3
// bytes, the next ones 5 each, then (`stall_after` calls on) nothing.
struct fake_device {
  // Gathers the bytes of every accepted piece in order, so a piece lost or sent twice shows up in
  // the comparison.
  std::string taken;
  std::string source = "0123456789abcdefghij";
  int calls = 0;
  // Far more calls than these tests make, so the device stalls only where a test lowers it.
  int stall_after = 1000;
} device;

// `call` counts from 1, as the fakes increment before they pass it, and interrupted calls count
// too.
long piece(int call, unsigned long count) {
  if (call == 1) {
    errno = EINTR;
    return -1;
  }
  if (call > device.stall_after) return 0;
  return static_cast<long>(std::min<unsigned long>(count, call == 2 ? 3 : 5));
}

long fake_write(int, const void* buf, unsigned long count) {
  const long n = piece(++device.calls, count);
  if (n > 0) device.taken.append(static_cast<const char*>(buf), static_cast<std::size_t>(n));
  return n;
}

long fake_pread(int, void* buf, unsigned long count, long long offset) {
  const long n = piece(++device.calls, count);
  // Copies from the offset asked for, not from a running position, so a caller that resumes at the
  // wrong place gets the wrong bytes.
  if (n > 0) std::memcpy(buf, device.source.data() + offset, static_cast<std::size_t>(n));
  return n;
}

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device is shared by all the tests, and its call count decides what each call does, so
    // every test starts it afresh.
    device = fake_device{};
    test_file_ops().write = fake_write;
    test_file_ops().pread = fake_pread;
  }
  // The table is global to the process; restoring all of it also undoes calls a test replaced
  // itself.
  void TearDown() override { test_file_ops() = default_file_ops(); }
};

TEST_F(FileOpsTest, AnInterruptedAndShortWriteDeliversTheWholeBufferOnce) {
  const std::string_view text = "twelve bytes";
  EXPECT_EQ(recio_detail::write_all(7, text.data(), text.size()), 0);
  EXPECT_EQ(device.taken, text);
  // Interrupted, 3, 5, then the last 4.
  EXPECT_EQ(device.calls, 4);
}

TEST_F(FileOpsTest, AWriteThatTakesNothingFailsRatherThanSpins) {
  // Call 1 is interrupted, call 2 takes "twe" and call 3 takes nothing, which must end the write.
  device.stall_after = 2;
  const std::string_view text = "twelve bytes";
  EXPECT_EQ(recio_detail::write_all(7, text.data(), text.size()), EIO);
  EXPECT_EQ(device.taken, "twe");
  EXPECT_EQ(device.calls, 3);
}

TEST_F(FileOpsTest, AReadStopsShortOnlyAtTheEndOfTheData) {
  std::string got(16, '\0');
  // The 16 bytes arrive as 3, 5, 5 and 3 after the interrupt.
  const long long n = transfer_whole(got.size(), [&](std::size_t done, std::size_t left) {
    return active_file_ops().pread(3, got.data() + done, left, static_cast<long long>(done));
  });
  EXPECT_EQ(n, 16);
  EXPECT_EQ(got, "0123456789abcdef");
  // Restarts the call count, so the interrupt and the 3-byte piece come again.
  device = fake_device{};
  device.stall_after = 3;  // the data ends after 3 + 5 bytes
  std::string head(16, '\0');
  EXPECT_EQ(transfer_whole(head.size(),
                           [&](std::size_t done, std::size_t left) {
                             return active_file_ops().pread(3, head.data() + done, left,
                                                            static_cast<long long>(done));
                           }),
            8);
  EXPECT_EQ(head.substr(0, 8), "01234567");
}

TEST_F(FileOpsTest, AFailureOtherThanAnInterruptEndsTheTransferWithItsErrno) {
  test_file_ops().write = [](int, const void*, unsigned long) -> long {
    errno = ENOSPC;
    return -1;
  };
  // Cleared first, so that the ENOSPC checked below can only come from the failed call.
  errno = 0;
  EXPECT_EQ(
      transfer_whole(4, [](std::size_t,
                           std::size_t left) { return active_file_ops().write(1, "abcd", left); }),
      -1);
  EXPECT_EQ(errno, ENOSPC);
  // Here the error is expected as the result itself, not as -1 with errno.
  EXPECT_EQ(recio_detail::write_all(1, "abcd", 4), ENOSPC);
}

}  // namespace
}  // namespace catforge
