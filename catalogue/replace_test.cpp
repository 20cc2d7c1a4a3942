// Whole runs over an earlier message file with one file operation failing,
// or the run killed, at a chosen point: the earlier file stays byte for byte
// as it was, or the complete new file replaces it; no temporary copy stays
// unless the run was killed, and then the next run removes it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <catforge/catalogue.h>
#include <catforge/errproc.h>
#include <catforge/machconst.h>
#include <catforge/message_file.h>
#include <catforge/stop.h>
#include "catalogue/internal.h"
#include "catalogue/replace.h"
#include "errproc/testing.h"
#include "recio/internal.h"
#include "recio/recio.h"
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

// The opens are told apart by the file they open, in the working directory.
enum class op {
  none,
  pwrite,
  pread,
  copy,
  fdatasync,
  rename,
  fsync,
  open_directory,  // "."
  open_earlier,    // "messages.daf"
  open_copy,       // ".messages.daf.PID.XXXXXX"
  list_directory,  // the openat of "." that looks for leftovers
  count
};

struct fault {
  const char* name;
  op where;
  int k;           // the k-th call of that operation (every_call: each)
  int error;       // the call fails with this error (0: it does not fail)
  int signal;      // the call raises this signal first (0: none)
  int status;      // exit status, or the signal that ended the run
  bool published;  // messages.daf is the new file afterwards
};

constexpr int by_signal = 1000;  // status + this: ended by that signal
constexpr int every_call = -1;

constexpr std::array<fault, 17> faults{{
    {"first_record", op::pwrite, 1, EIO, 0, 2, false},
    {"filler", op::pwrite, 2, ENOSPC, 0, 2, false},
    {"middle", op::pwrite, 3, EIO, 0, 2, false},
    {"header", op::pwrite, 5, ENOSPC, 0, 2, false},
    // An unreadable record stops the listing with status 1: the file was
    // written completely, so it replaces the earlier one.
    {"listing_read_back", op::pread, 1, EIO, 0, 1, true},
    {"copy", op::copy, 1, ENOSPC, 0, 2, false},
    {"data_flush", op::fdatasync, 1, EIO, 0, 2, false},
    {"rename", op::rename, 1, EIO, 0, 2, false},
    // Once renamed the new file cannot be taken back; the failed directory
    // flush is still reported.
    {"directory_flush", op::fsync, 1, EIO, 0, 2, true},
    {"killed_middle", op::pwrite, 4, 0, SIGKILL, by_signal + SIGKILL, false},
    {"killed_at_rename", op::rename, 1, 0, SIGKILL, by_signal + SIGKILL, false},
    {"terminated_middle", op::pwrite, 4, 0, SIGTERM, by_signal + SIGTERM, false},
    {"terminated_header", op::pwrite, 5, 0, SIGTERM, by_signal + SIGTERM, false},
    // From the data flush to the directory flush a signal waits: the commit
    // ends, and the run with it, with its own status.
    {"terminated_at_data_flush", op::fdatasync, 1, 0, SIGTERM, 0, true},
    {"interrupted_at_rename", op::rename, 1, 0, SIGINT, 0, true},
    {"hung_up_at_directory_flush", op::fsync, 1, 0, SIGHUP, 0, true},
    // A signal held while the commit fails: the failure's status.
    {"terminated_at_failed_rename", op::rename, 1, EIO, SIGTERM, 2, false},
}};

// The child's fault, set before the run.
fault active_fault{};
std::array<int, static_cast<std::size_t>(op::count)> calls{};

bool strike(op o) {
  const int n = ++calls[static_cast<std::size_t>(o)];
  if (o != active_fault.where || (n != active_fault.k && active_fault.k != every_call))
    return false;
  if (active_fault.signal != 0) ::raise(active_fault.signal);
  if (active_fault.error == 0) return false;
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
int faulty_open(const char* path, int flags, unsigned mode) {
  const std::string_view p(path);
  const op o = p == "."                          ? op::open_directory
               : p == "messages.daf"             ? op::open_earlier
               : p.starts_with(".messages.daf.") ? op::open_copy
                                                 : op::none;
  return o != op::none && strike(o) ? -1 : default_file_ops().open(path, flags, mode);
}
int faulty_openat(int dir, const char* path, int flags, unsigned mode) {
  return std::string_view(path) == "." && strike(op::list_directory)
             ? -1
             : default_file_ops().openat(dir, path, flags, mode);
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
  int run(const fault& f, bool no_sync = false, const std::function<void()>& before = {}) {
    const testing::stop_result r = testing::run_in_child([this, &f, no_sync, &before] {
      if (no_sync) ::setenv("CATFORGE_NO_SYNC", "1", 1);
      active_fault = f;
      calls.fill(0);
      file_ops& ops = test_file_ops();
      ops.pwrite = faulty_pwrite;
      ops.pread = faulty_pread;
      ops.copy_file_range = faulty_copy;
      ops.fdatasync = faulty_fdatasync;
      ops.fsync = faulty_fsync;
      ops.renameat = faulty_renameat;
      ops.open = faulty_open;
      ops.openat = faulty_openat;
      if (before) before();
      CATFORGE(options_);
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
  compile_options options_;  // the run without arguments unless a test says otherwise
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
    if (f.status == 0) {
      EXPECT_EQ(err_text, "");
    }
    if (f.signal != SIGKILL) {
      EXPECT_TRUE(temporaries().empty());
      continue;
    }
    // A killed run leaves its copy; the next run removes it and succeeds.
    EXPECT_EQ(temporaries().size(), 1U);
    EXPECT_EQ(run(fault{"clean", op::none, 0, 0, 0, 0, false}), 0);
    EXPECT_EQ(read("messages.daf"), after);
    EXPECT_TRUE(temporaries().empty());
  }
}

TEST_F(ReplaceTest, WithoutSyncNothingIsFlushed) {
  // A flush that is called fails the run: without sync, none is called.
  EXPECT_EQ(run(fault{"flush", op::fdatasync, 1, EIO, 0, 2, false}, true), 0);
  EXPECT_EQ(run(fault{"flush", op::fsync, 1, EIO, 0, 2, false}, true), 0);
  EXPECT_EQ(read("messages.daf"), new_file());
  EXPECT_TRUE(temporaries().empty());
}

// The opens of the replacement: one that fails leaves the earlier file and
// no copy, and says in one line which file and why.
TEST_F(ReplaceTest, AFailedOpenLeavesTheEarlierFileAndNoCopy) {
  struct row {
    fault f;
    const char* err;
  };
  const std::array<row, 3> rows{{
      // Refused to the replacement and then to the open in place alike.
      {{"earlier_refused", op::open_earlier, every_call, EACCES, 0, 2, false},
       "catforge: FATAL (5): open on unit 4 (messages.daf) failed: Permission denied\r\n"},
      {{"copy_failed", op::open_copy, 1, EIO, 0, 2, false},
       "catforge: FATAL (5): open on unit 4 (messages.daf) failed: cannot create a temporary "
       "file in '.': Input/output error\r\n"},
      // Each new name is taken: the tries run out.
      {{"copy_names_taken", op::open_copy, every_call, EEXIST, 0, 2, false},
       "catforge: FATAL (5): open on unit 4 (messages.daf) failed: cannot create a temporary "
       "file in '.': File exists\r\n"},
  }};
  for (const row& r : rows) {
    SCOPED_TRACE(r.f.name);
    write("messages.daf", earlier_file());
    EXPECT_EQ(run(r.f), r.f.status);
    EXPECT_EQ(err_, r.err);
    EXPECT_EQ(read("messages.daf"), earlier_file());
    EXPECT_TRUE(temporaries().empty());
  }
}

// A directory that cannot be searched for leftovers is no reason to fail:
// the leftover stays, the run replaces the file.
TEST_F(ReplaceTest, LeftoversThatCannotBeListedStayAndTheRunGoesOn) {
  write(".messages.daf.1.abcdef", {});
  EXPECT_EQ(run(fault{"listing", op::list_directory, 1, EMFILE, 0, 0, true}), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(read("messages.daf"), new_file());
  EXPECT_EQ(temporaries(), std::vector<std::string>{".messages.daf.1.abcdef"});
}

// The signals whose default action ends the process and that can be caught
// (SIGXFSZ aside: the run ignores it, so that a write past the limit fails).
std::vector<int> ending_signals() {
  std::vector<int> v{SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                     SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                     SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) v.push_back(s);
  return v;
}

// No core files, and the default actions that the sanitizers replace.
void plain_defaults() {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) ::signal(s, SIG_DFL);
}

TEST_F(ReplaceTest, EveryEndingSignalRemovesTheCopyAndEndsTheRunByIt) {
  const bytes before = earlier_file();
  for (int s : ending_signals()) {
    SCOPED_TRACE(::strsignal(s));
    EXPECT_EQ(run(fault{"signal", op::pwrite, 4, 0, s, 0, false}, false, plain_defaults),
              by_signal + s);
    EXPECT_EQ(read("messages.daf"), before);
    EXPECT_TRUE(temporaries().empty());
  }
}

// A host program's own handler of a signal beyond the four decides what the
// signal does: a timer's SIGALRM that returns leaves the run to finish.
extern "C" void host_alarm(int) {}

TEST_F(ReplaceTest, ASignalTheHostHandlesItselfLeavesTheRunAlone) {
  EXPECT_EQ(run(fault{"alarm", op::pwrite, 4, 0, SIGALRM, 0, true}, false,
                [] {
                  plain_defaults();
                  ::signal(SIGALRM, host_alarm);
                }),
            0);
  EXPECT_EQ(read("messages.daf"), new_file());
  EXPECT_TRUE(temporaries().empty());
}

// A write through a page that may only be read: a fault of the program's
// own, which the earlier action (the default here) then reports.
long crashing_pwrite(int fd, const void* buf, unsigned long n, long long off) {
  if (++calls[static_cast<std::size_t>(op::pwrite)] == 4) {
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
  }
  return default_file_ops().pwrite(fd, buf, n, off);
}

TEST_F(ReplaceTest, ACrashRemovesTheCopy) {
  EXPECT_EQ(run(fault{"crash", op::none, 0, 0, 0, 0, false}, false,
                [] {
                  plain_defaults();
                  test_file_ops().pwrite = crashing_pwrite;
                }),
            by_signal + SIGSEGV);
  EXPECT_EQ(read("messages.daf"), earlier_file());
  EXPECT_TRUE(temporaries().empty());
}

// A run without an earlier file: messages.daf appears only at the rename, so
// a run that does not finish leaves nothing, and none exists during the run.
long absent_until_renamed(int fd, const void* buf, unsigned long n, long long off) {
  if (::access("messages.daf", F_OK) == 0) {
    errno = EEXIST;  // seen too early: the run fails on it
    return -1;
  }
  return faulty_pwrite(fd, buf, n, off);
}

// With its output named, a first run's file appears only at the rename.
TEST_F(ReplaceTest, AFirstRunThatDoesNotFinishLeavesNoFile) {
  options_.missing = missing_file::appears_at_rename;
  const std::array<fault, 4> first_runs{{
      {"first_record", op::pwrite, 1, EIO, 0, 2, false},
      {"header", op::pwrite, 5, ENOSPC, 0, 2, false},
      {"terminated_header", op::pwrite, 5, 0, SIGTERM, by_signal + SIGTERM, false},
      {"rename", op::rename, 1, EIO, 0, 2, false},
  }};
  for (const fault& f : first_runs) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(::unlink("messages.daf"), 0);
    EXPECT_EQ(run(f, false, [] { test_file_ops().pwrite = absent_until_renamed; }), f.status);
    EXPECT_NE(::access("messages.daf", F_OK), 0);
    EXPECT_TRUE(temporaries().empty());
    write("messages.daf", earlier_file());
  }
}

// The run without arguments opens a missing message file as its open always
// did, creating it empty at once: a first run that fails leaves it empty.
TEST_F(ReplaceTest, AFailedFirstRunWithoutArgumentsLeavesTheEmptyFileItsOpenMade) {
  const std::array<fault, 3> first_runs{{
      {"first_record", op::pwrite, 1, EIO, 0, 2, false},
      {"terminated_header", op::pwrite, 5, 0, SIGTERM, by_signal + SIGTERM, false},
      {"rename", op::rename, 1, EIO, 0, 2, false},
  }};
  for (const fault& f : first_runs) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(::unlink("messages.daf"), 0);
    EXPECT_EQ(run(f), f.status);
    struct stat st {};
    ASSERT_EQ(::stat("messages.daf", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(temporaries().empty());
    write("messages.daf", earlier_file());
  }
}

TEST_F(ReplaceTest, AFirstRunCreatesTheFileAsAnOpenWouldUnderTheUmask) {
  options_.missing = missing_file::appears_at_rename;
  // The new file of the argument-free run: seven records less the earlier
  // file's seventh.
  bytes expected = new_file();
  expected.resize(expected.size() - 1024);
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    ASSERT_EQ(::unlink("messages.daf"), 0);
    EXPECT_EQ(run(fault{"clean", op::none, 0, 0, 0, 0, false}, false,
                  [mask] {
                    ::umask(mask);
                    test_file_ops().pwrite = absent_until_renamed;
                  }),
              0);
    EXPECT_EQ(read("messages.daf"), expected);
    struct stat st {};
    ASSERT_EQ(::stat("messages.daf", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    EXPECT_TRUE(temporaries().empty());
  }
}

TEST_F(ReplaceTest, AFileWhoseLastNumberHasNoTextIsStillAMessageFile) {
  // The header counts records 1 to 3; record 3 (message 2) is never written,
  // so the listing's read of it fails and the run stops with status 1. The
  // file is complete as compiled, and the reader takes it.
  ASSERT_EQ(::unlink("messages.daf"), 0);
  constexpr std::string_view last_without_text =
      "message_number=1\nmessage='abc'\nmessage_number=2\n";
  write("messages.gls", bytes(last_without_text.begin(), last_without_text.end()));
  EXPECT_EQ(run(fault{"clean", op::none, 0, 0, 0, 0, false}), 1);
  EXPECT_EQ(read("messages.daf").size(), 2048U);
  const message_file file("messages.daf");
  ASSERT_TRUE(file.is_open()) << file.reason();
  EXPECT_EQ(file.record_count(), 3);
  stored_message m;
  ASSERT_EQ(file.read(1, m), message_status::found);
  EXPECT_EQ(m.text(), "abc  ");
  EXPECT_EQ(file.read(2, m), message_status::no_message);
  EXPECT_EQ(file.read(3, m), message_status::not_in_catalogue);
}

int refused_copy(const char* path, int flags, unsigned mode) {
  if (std::string_view(path).find(".messages.daf.") != std::string_view::npos) {
    errno = EMFILE;
    return -1;
  }
  return default_file_ops().open(path, flags, mode);
}

TEST_F(ReplaceTest, ACopyThatCannotBeCreatedIsReportedWithItsDirectory) {
  EXPECT_EQ(run(fault{"clean", op::none, 0, 0, 0, 0, false}, false,
                [] { test_file_ops().open = refused_copy; }),
            2);
  EXPECT_EQ(err_,
            "catforge: FATAL (5): open on unit 4 (messages.daf) failed: cannot create a temporary "
            "file in '.': Too many open files\r\n");
  EXPECT_EQ(read("messages.daf"), earlier_file());
  EXPECT_TRUE(temporaries().empty());
}

// What the run printed before an ending signal comes out of the record
// layer's gathered output through the copy's signal handler, and the copy goes.
TEST_F(ReplaceTest, ASignalEndingTheRunLetsOutWhatWasPrinted) {
  const testing::stop_result r = testing::run_in_child([] {
    recio_detail::gather_program_output(true);
    replacement messages;
    begin_replacement(messages, unit_messages, "messages.daf", "messages.gls");
    open_replaced_records(messages, unit_messages, "messages.daf", record_length_words);
    for (const std::string_view text : {"printed before", "the signal"}) {
      recio_detail::output_record(unit_stdout).assign(text);
      recio_detail::emit_record(unit_stdout);
    }
    ::raise(SIGTERM);
  });
  EXPECT_EQ(r.status, testing::ended_by_signal);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.out, "printed before\r\nthe signal\r\n");
  EXPECT_EQ(read("messages.daf"), earlier_file());
  EXPECT_TRUE(temporaries().empty());
}

// A stop handler that unwinds the run takes the run's replacement with it:
// a later end of the run reaches no hook of it (with the address sanitizer a
// stale one reads freed memory and ends the child with status 1).
TEST_F(ReplaceTest, AReplacementUnwoundByTheStopHandlerLeavesNoHookBehind) {
  const testing::stop_result r = testing::run_in_child([] {
    set_stop_handler(throw_on_stop);
    try {
      const auto messages = std::make_unique<replacement>();
      begin_replacement(*messages, unit_messages, "messages.daf", "messages.gls");
      open_replaced_records(*messages, unit_messages, "messages.daf", record_length_words);
      STOPRUN("", exit_normal);
    } catch (const stopped&) {
    }
    set_stop_handler(exit_on_stop);
    STOPRUN("", exit_normal);
  });
  EXPECT_EQ(r.status, exit_normal);
  EXPECT_EQ(read("messages.daf"), earlier_file());
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace catforge
