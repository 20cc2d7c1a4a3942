// Whole runs over an earlier message file with one file operation failing,
// or the run killed, at a chosen point: the earlier file stays byte for byte
// as it was, or the complete new file replaces it; no temporary copy stays
// unless the run was killed, and then the next run removes it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "errproc/errproc.h"
#include "errproc/testing.h"
#include "machconst/machconst.h"
#include "recio/recio.h"
#include "recio/stop.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

using bytes = std::vector<unsigned char>;

// Messages 1, 2 and 5: number 5 after 2 asks for copies of record 2 in
// records 4 and 5. The records come in this order: record 2 (abc), a read of
// record 2, records 4 and 5 (copies), record 3 (def), record 6 (ghi), then
// the header, record 1; the listing then reads records 2 to 6. Consecutive
// records go out together, so the writes are: record 2 (read back from the
// batch, not the file), records 4 and 5, record 3, record 6, record 1; the
// listing reads them all back with one read.
constexpr std::string_view catalogue =
    "message_number=1\nmessage='abc'\nmessage_number=2\nmessage='def'\n"
    "message_number=5\nmessage='ghi'\n";

bytes record(std::initializer_list<unsigned char> head) {
  bytes r(1024, 0);
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

bytes filled(unsigned char b) {
  bytes r(1024, b);
  return r;
}

void append(bytes& to, const bytes& r) { to.insert(to.end(), r.begin(), r.end()); }

// Seven foreign records, one more than the run writes.
bytes earlier_file() {
  bytes f;
  for (unsigned char b : {0xF5, 0x84, 0xFF, 0x01, 0x7E, 0x33, 0xAA}) append(f, filled(b));
  return f;
}

// Worked out by hand: each record image (0, 0, 8, three letters, two blanks)
// as two words, most significant position first, each word little-endian on
// disk; the header holds record_count 6 and longest_length 8; record 7 is
// the earlier file's.
bytes new_file() {
  const bytes abc = record({0x61, 0x08, 0x00, 0x00, 0x20, 0x20, 0x63, 0x62});
  bytes f;
  append(f, record({0x06, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}));
  append(f, abc);
  append(f, record({0x64, 0x08, 0x00, 0x00, 0x20, 0x20, 0x66, 0x65}));
  append(f, abc);
  append(f, abc);
  append(f, record({0x67, 0x08, 0x00, 0x00, 0x20, 0x20, 0x69, 0x68}));
  append(f, filled(0xAA));
  return f;
}

enum class op { none, pwrite, pread, copy, fdatasync, rename, fsync };
enum class action { fail, sigkill, sigterm };

struct fault {
  const char* name;
  op where;
  int k;  // the k-th call of that operation
  action what;
  int error;
  int status;      // exit status, or the signal that ended the run
  bool published;  // messages.daf is the new file afterwards
};

constexpr int by_signal = 1000;  // status + this: ended by that signal

constexpr std::array<fault, 13> faults{{
    {"first_record", op::pwrite, 1, action::fail, EIO, 2, false},
    {"filler", op::pwrite, 2, action::fail, ENOSPC, 2, false},
    {"middle", op::pwrite, 3, action::fail, EIO, 2, false},
    {"header", op::pwrite, 5, action::fail, ENOSPC, 2, false},
    // An unreadable record stops the listing with status 1: the file was
    // written completely, so it replaces the earlier one.
    {"listing_read_back", op::pread, 1, action::fail, EIO, 1, true},
    {"copy", op::copy, 1, action::fail, ENOSPC, 2, false},
    {"data_flush", op::fdatasync, 1, action::fail, EIO, 2, false},
    {"rename", op::rename, 1, action::fail, EIO, 2, false},
    // Once renamed the new file cannot be taken back; the failed directory
    // flush is still reported.
    {"directory_flush", op::fsync, 1, action::fail, EIO, 2, true},
    {"killed_middle", op::pwrite, 4, action::sigkill, 0, by_signal + SIGKILL, false},
    {"killed_at_rename", op::rename, 1, action::sigkill, 0, by_signal + SIGKILL, false},
    {"terminated_middle", op::pwrite, 4, action::sigterm, 0, by_signal + SIGTERM, false},
    {"terminated_header", op::pwrite, 5, action::sigterm, 0, by_signal + SIGTERM, false},
}};

// The child's fault, set before the run.
fault active_fault{};
std::array<int, 7> calls{};

bool strike(op o) {
  if (++calls[static_cast<std::size_t>(o)] != active_fault.k || o != active_fault.where)
    return false;
  if (active_fault.what == action::sigkill) ::raise(SIGKILL);
  if (active_fault.what == action::sigterm) ::raise(SIGTERM);
  errno = active_fault.error;
  return true;
}

long faulty_pwrite(int fd, const void* buf, unsigned long n, long long off) {
  return strike(op::pwrite) ? -1 : default_file_ops().pwrite(fd, buf, n, off);
}
long faulty_pread(int fd, void* buf, unsigned long n, long long off) {
  return strike(op::pread) ? -1 : default_file_ops().pread(fd, buf, n, off);
}
long faulty_copy(int in, long long in_off, int out, long long out_off, unsigned long n) {
  return strike(op::copy) ? -1 : default_file_ops().copy_file_range(in, in_off, out, out_off, n);
}
int faulty_fdatasync(int fd) {
  return strike(op::fdatasync) ? -1 : default_file_ops().fdatasync(fd);
}
int faulty_fsync(int fd) { return strike(op::fsync) ? -1 : default_file_ops().fsync(fd); }
int faulty_renameat(int a, const char* from, int b, const char* to) {
  return strike(op::rename) ? -1 : default_file_ops().renameat(a, from, b, to);
}

// Each test in a scratch working directory holding the catalogue and the
// earlier message file.
class ReplaceTest : public testing::scratch_test {
 protected:
  void SetUp() override {
    testing::scratch_test::SetUp();
    write("messages.gls", bytes(catalogue.begin(), catalogue.end()));
    write("messages.daf", earlier_file());
  }

  static void write(const std::string& path, const bytes& b) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  static bytes read(const std::string& path) {
    const std::string s = read_file(path);
    return {s.begin(), s.end()};
  }

  // Runs the program in a child with `f` in force (the whole run ends the
  // process); the exit status, or by_signal + the signal that ended it. What
  // the child wrote on standard error is kept in err_.
  int run(const fault& f, bool no_sync = false) {
    const testing::stop_result r = testing::run_in_child([&f, no_sync] {
      if (no_sync) ::setenv("CATFORGE_NO_SYNC", "1", 1);
      active_fault = f;
      calls.fill(0);
      file_ops& ops = active_file_ops();
      ops.pwrite = faulty_pwrite;
      ops.pread = faulty_pread;
      ops.copy_file_range = faulty_copy;
      ops.fdatasync = faulty_fdatasync;
      ops.fsync = faulty_fsync;
      ops.renameat = faulty_renameat;
      CATFORGE();
    });
    err_ = r.err;
    return r.status == testing::ended_by_signal ? by_signal + r.signal : r.status;
  }

  [[nodiscard]] std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    DIR* d = ::opendir(".");
    while (const dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).starts_with(".messages.daf.")) found.emplace_back(e->d_name);
    ::closedir(d);
    return found;
  }

  std::string err_;
};

TEST_F(ReplaceTest, EveryFaultLeavesTheEarlierFileOrTheNewOne) {
  const bytes before = earlier_file();
  const bytes after = new_file();
  for (const fault& f : faults) {
    SCOPED_TRACE(f.name);
    write("messages.daf", before);
    EXPECT_EQ(run(f), f.status);
    EXPECT_EQ(read("messages.daf"), f.published ? after : before);
    const std::string& err_text = err_;
    if (f.status == 2) {
      EXPECT_EQ(std::count(err_text.begin(), err_text.end(), '\n'), 1) << err_text;
      EXPECT_NE(err_text.find("(messages.daf)"), std::string::npos) << err_text;
    }
    if (f.what != action::sigkill) {
      EXPECT_TRUE(temporaries().empty());
      continue;
    }
    // A killed run leaves its copy; the next run removes it and succeeds.
    EXPECT_EQ(temporaries().size(), 1U);
    EXPECT_EQ(run(fault{"clean", op::none, 0, action::fail, 0, 0, false}), 0);
    EXPECT_EQ(read("messages.daf"), after);
    EXPECT_TRUE(temporaries().empty());
  }
}

TEST_F(ReplaceTest, WithoutSyncNothingIsFlushed) {
  // A flush that is called fails the run: without sync, none is called.
  EXPECT_EQ(run(fault{"flush", op::fdatasync, 1, action::fail, EIO, 2, false}, true), 0);
  EXPECT_EQ(run(fault{"flush", op::fsync, 1, action::fail, EIO, 2, false}, true), 0);
  EXPECT_EQ(read("messages.daf"), new_file());
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace catforge
