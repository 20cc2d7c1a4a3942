// Records of fixed layouts built straight into the output buffer, against the
// formatted write of the same layouts and texts.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

#include "recio/fixed_layout.h"
#include "recio/recio.h"

namespace catforge {
namespace {

// Standard output (unit 6) into a temporary file while `write` runs.
template <typename Write>
std::string written(Write write) {
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(file), STDOUT_FILENO);
  write();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

constexpr layout_item heading[] = {rec_end(),     lit(" *** "), fmt_a(),
                                   lit(" ERROR"), fmt_a(),      fmt_a()};
constexpr layout_item continuation[] = {lit(" *** "), fmt_tr(9), fmt_a()};
constexpr layout_item moves[] = {lit("x"), fmt_tr(3), rec_end(), fmt_a(), fmt_tr(2), lit("y")};
constexpr layout_item text_first[] = {fmt_a(), lit("z"), fmt_tr(4)};

template <const auto& lay, std::size_t N>
void expect_same(const std::array<std::string_view, N>& texts, std::string_view expected) {
  std::array<fmt_value, N> items{};
  for (std::size_t i = 0; i < N; ++i) items[i] = val(texts[i]);
  const std::string general = written([&] { WRITEFMT(unit_stdout, lay, items); });
  const std::string fixed = written([&] { recio_detail::write_fixed<lay>(unit_stdout, texts); });
  EXPECT_EQ(general, expected);
  EXPECT_EQ(fixed, expected);
}

TEST(FixedLayout, SameRecordsAsTheFormattedWrite) {
  expect_same<heading, 3>({"WARNING ", " 12 from CATFORGE", ".  Text"},
                          "\r\n *** WARNING  ERROR 12 from CATFORGE.  Text\r\n");
  expect_same<heading, 3>({"", "", ""}, "\r\n ***  ERROR\r\n");
  expect_same<continuation, 1>({"carried on"}, " ***          carried on\r\n");
  // A move that no text follows leaves the record as long as it was.
  expect_same<continuation, 1>({""}, " *** \r\n");
  expect_same<moves, 1>({"q"}, "x\r\nq  y\r\n");
  expect_same<moves, 1>({""}, "x\r\n  y\r\n");
  expect_same<text_first, 1>({""}, "z\r\n");
}

TEST(FixedLayout, LongTextsGiveTheSameRecords) {
  // Fourteen columns before the text: a text of 242 fills a 256-column
  // record, and longer ones go on unchanged.
  for (const std::size_t n : {242, 243, 300, 1024}) {
    const std::string text(n, 'x');
    expect_same<continuation, 1>({text}, " ***          " + text + "\r\n");
  }
  const std::string words(250, 'w');
  expect_same<moves, 1>({words}, "x\r\n" + words + "  y\r\n");
}

}  // namespace
}  // namespace catforge
