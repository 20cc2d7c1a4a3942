// The replacement of a whole file with a text, as --reference -o replaces
// its file: each failing step leaves the earlier file and no copy, and a
// file replaced keeps its mode.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/replace.h"
#include "recio/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// A whole file replaced with a text, as --reference -o replaces its file:
// each failing step leaves the earlier file and no copy.
long full_write(int, const void*, unsigned long) {
  errno = ENOSPC;
  return -1;
}
int refused_fchmod(int, unsigned) {
  errno = EPERM;
  return -1;
}
int failed_fdatasync(int) {
  errno = EIO;
  return -1;
}
int failed_renameat(int, const char*, int, const char*) {
  errno = EIO;
  return -1;
}
// Each open of one file fails: the directory, the earlier file, the copy.
int open_failing(const char* path, int flags, unsigned mode, bool fails, int error) {
  if (!fails) return default_file_ops().open(path, flags, mode);
  errno = error;
  return -1;
}
int directory_not_opened(const char* path, int flags, unsigned mode) {
  return open_failing(path, flags, mode, std::string_view(path) == ".", EMFILE);
}
int earlier_not_opened(const char* path, int flags, unsigned mode) {
  return open_failing(path, flags, mode, std::string_view(path) == "ref.7", EACCES);
}
int copy_not_opened(const char* path, int flags, unsigned mode) {
  return open_failing(path, flags, mode, std::string_view(path).starts_with(".ref.7."), EDQUOT);
}

// Each test in a scratch working directory of its own.
class ReplaceFileTest : public testing::scratch_test {};

TEST_F(ReplaceFileTest, AWholeFileIsReplacedWithItsModeOrLeftAsItWas) {
  ::unsetenv("CATFORGE_NO_SYNC");
  write_file("ref.7", "old\n");
  ASSERT_EQ(::chmod("ref.7", 0640), 0);
  const auto copies = [] {
    std::vector<std::string> found;
    DIR* d = ::opendir(".");
    while (const dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).starts_with(".ref.7.")) found.emplace_back(e->d_name);
    ::closedir(d);
    return found;
  };
  struct row {
    const char* step;
    void (*arm)(file_ops&);
    int error;
    const char* context = "";  // before the system's reason
  };
  const std::array<row, 7> rows{{
      {"write", [](file_ops& o) { o.write = full_write; }, ENOSPC},
      {"mode", [](file_ops& o) { o.fchmod = refused_fchmod; }, EPERM},
      {"data_flush", [](file_ops& o) { o.fdatasync = failed_fdatasync; }, EIO},
      {"rename", [](file_ops& o) { o.renameat = failed_renameat; }, EIO},
      {"directory", [](file_ops& o) { o.open = directory_not_opened; }, EMFILE},
      {"earlier", [](file_ops& o) { o.open = earlier_not_opened; }, EACCES},
      {"copy", [](file_ops& o) { o.open = copy_not_opened; }, EDQUOT,
       "cannot create a temporary file in '.': "},
  }};
  for (const row& r : rows) {
    SCOPED_TRACE(r.step);
    r.arm(test_file_ops());
    const std::string reason = replace_file_with("ref.7", "new\n");
    test_file_ops() = default_file_ops();
    EXPECT_EQ(reason, std::string(r.context) + std::strerror(r.error));
    EXPECT_EQ(read_file("ref.7"), "old\n");
    EXPECT_TRUE(copies().empty());
  }
  // A name held by another link keeps the earlier text: the file is replaced.
  ASSERT_EQ(::link("ref.7", "held.7"), 0);
  EXPECT_EQ(replace_file_with("ref.7", "new\n"), "");
  EXPECT_EQ(read_file("ref.7"), "new\n");
  EXPECT_EQ(read_file("held.7"), "old\n");
  struct stat st {};
  ASSERT_EQ(::stat("ref.7", &st), 0);
  EXPECT_EQ(st.st_mode & 07777U, 0640U);
  EXPECT_TRUE(copies().empty());
}

}  // namespace
}  // namespace catforge
