// The byte kernels, both ways: every test runs on the plain twins and, where
// the build has them, on the SSE2 kernels. Each area is a heap block of
// exactly its size, so that a read or write past either end is caught by
// the sanitizer build.
#include "bytes/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catforge {
namespace {

using kernels::not_found;

// One implementation of the kernels as a row of function pointers, so that one test body can run
// on either. The pointer types hold both namespaces to the same signatures: a kernel whose
// parameters change in one of them no longer compiles here.
struct kernel_set {
  std::string name;
  std::size_t (*find_byte)(const char*, std::size_t, char);
  std::size_t (*find_either)(const char*, std::size_t, char, char);
  std::size_t (*last_nonblank)(const char*, std::size_t);
  std::size_t (*count_byte)(const char*, std::size_t, char);
  void (*mark_byte)(const char*, std::size_t, char, std::uint64_t*);
  void (*reverse_word_bytes)(const void*, void*, std::size_t);
  std::size_t (*find_star_key)(std::span<const char>, std::size_t, char, char);
  void (*copy_until)(std::string_view, std::size_t&, std::span<char>, std::size_t&, char);
  bool (*all_ascii)(const char*, std::size_t);
};

// The argument serves twice, as the text of the name and as the namespace of each function. The
// values go in by position and must follow the order of the fields; find_byte and count_byte have
// the same type, so swapping those two would still compile.
#define CATFORGE_KERNEL_SET(ns)                                                           \
  kernel_set {                                                                            \
#ns, kernels::ns::find_byte, kernels::ns::find_either, kernels::ns::last_nonblank,    \
        kernels::ns::count_byte, kernels::ns::mark_byte, kernels::ns::reverse_word_bytes, \
        kernels::ns::find_star_key, kernels::ns::copy_until, kernels::ns::all_ascii       \
  }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// kernel_set; a failing case then shows the set's name instead of its raw bytes.
void PrintTo(const kernel_set& k, std::ostream* os) { *os << k.name; }

std::vector<kernel_set> kernel_sets() {
  std::vector<kernel_set> sets{CATFORGE_KERNEL_SET(plain)};
#if CATFORGE_KERNELS_SSE2
  // Guarded because the sse2 namespace exists only when the header defines the macro as 1;
  // otherwise each test runs once, on the plain twins.
  sets.push_back(CATFORGE_KERNEL_SET(sse2));
#endif
  return sets;
}

// An area of exactly n bytes, all `fill`.
struct area {
  // With n 0 the new expression still gives a pointer that is not null but has no byte behind it.
  // The characters start out uninitialised, hence the fill.
  explicit area(std::size_t n, char fill = 'x') : bytes(new char[n]), size(n) {
    std::fill_n(bytes.get(), n, fill);
  }
  char& operator[](std::size_t i) { return bytes[i]; }
  [[nodiscard]] const char* data() const { return bytes.get(); }
  char* data() { return bytes.get(); }
  [[nodiscard]] std::string_view view() const { return {bytes.get(), size}; }
  std::unique_ptr<char[]> bytes;
  std::size_t size;
};

// The lengths every kernel is run on: 0 to 40, and a few past the blocks
// a kernel tests inline.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> n;
  // Below 16 the SSE2 kernels mostly take a bytewise path, at 16 and 32 whole blocks fit exactly,
  // and the lengths between need an overlapping last block or a rest.
  for (std::size_t k = 0; k <= 40; ++k) n.push_back(k);
  // In the SSE2 find_byte, 159 runs nine blocks to 144 and then one from 143 with a single lane
  // shifted off, 160 ends on a block, and 161 hands one byte to the library search.
  for (const std::size_t k : {159U, 160U, 161U, 175U, 176U, 177U, 300U}) n.push_back(k);
  return n;
}

class Kernels : public ::testing::TestWithParam<kernel_set> {};

TEST_P(Kernels, FindByteGivesTheFirstOne) {
  const kernel_set& k = GetParam();
  for (const std::size_t n : lengths()) {
    area none(n);
    EXPECT_EQ(k.find_byte(none.data(), n, '\n'), n) << "n " << n;
    for (std::size_t p = 0; p < n; ++p) {
      area a(n);
      a[p] = '\n';
      // The result must stay p although the last block holds a hit too; for p equal to n - 1 there
      // is just the one.
      if (p + 1 < n) a[n - 1] = '\n';  // a later one, at the area's end
      EXPECT_EQ(k.find_byte(a.data(), n, '\n'), p) << "n " << n << " at " << p;
    }
  }
}

TEST_P(Kernels, FindByteSeesNothingBeforeItsStart) {
  const kernel_set& k = GetParam();
  area a(48);
  // The byte lies directly before the first start tried, so a block beginning too early there
  // would report it. The expected result is the length left, down to 0 at from 48.
  a[2] = '=';
  for (std::size_t from = 3; from <= 48; ++from)
    EXPECT_EQ(k.find_byte(a.data() + from, 48 - from, '='), 48 - from) << from;
}

TEST_P(Kernels, FindEitherGivesTheFirstOfTheTwo) {
  const kernel_set& k = GetParam();
  for (const std::size_t n : lengths()) {
    area none(n);
    EXPECT_EQ(k.find_either(none.data(), n, '\'', '\0'), n) << "n " << n;
    for (std::size_t p = 0; p < n; ++p) {
      for (const std::size_t q : {std::size_t{0}, p / 2, p + 1, n - 1}) {
        // The second position may run past the end (p + 1) or fall on the first, where the NUL
        // would overwrite the quote. The n - 1 in the list cannot wrap, as n is at least 1 inside
        // this loop.
        if (q >= n || q == p) continue;
        area a(n);
        a[p] = '\'';
        a[q] = '\0';
        EXPECT_EQ(k.find_either(a.data(), n, '\'', '\0'), std::min(p, q))
            << "n " << n << " quote " << p << " nul " << q;
      }
      // With one of the two absent, the plain twin's search for the quote either bounds the second
      // search at p or, finding none, leaves it the whole area.
      area only_quote(n);
      only_quote[p] = '\'';
      EXPECT_EQ(k.find_either(only_quote.data(), n, '\'', '\0'), p);
      area only_nul(n);
      only_nul[p] = '\0';
      EXPECT_EQ(k.find_either(only_nul.data(), n, '\'', '\0'), p);
    }
  }
}

TEST_P(Kernels, LastNonblankEndsAtTheLastCharacterOtherThanABlank) {
  const kernel_set& k = GetParam();
  for (const std::size_t n : lengths()) {
    const area blanks(n, ' ');
    // For 40 blanks the SSE2 kernel tests the blocks at 24 and 8, then leaves the first 8 bytes to
    // the plain twin, which must come down to 0.
    EXPECT_EQ(k.last_nonblank(blanks.data(), n), 0U) << "n " << n;
    for (std::size_t p = 0; p < n; ++p) {
      area a(n, ' ');
      a[p] = '\t';  // a tab is not a blank
      // Another nonblank to the left, which must not be taken for the last. For p 0 it replaces
      // the tab, and the result is p + 1 all the same.
      a[p / 2] = 'y';
      EXPECT_EQ(k.last_nonblank(a.data(), n), std::max(p, p / 2) + 1) << "n " << n << " at " << p;
    }
    const area full(n, 'z');
    EXPECT_EQ(k.last_nonblank(full.data(), n), n);
  }
}

TEST_P(Kernels, CountByteCountsEveryOne) {
  const kernel_set& k = GetParam();
  for (const std::size_t n : lengths()) {
    // The temporary area lives until the end of the full expression, so its pointer holds for the
    // whole call.
    EXPECT_EQ(k.count_byte(area(n).data(), n, '\''), 0U) << "n " << n;
    EXPECT_EQ(k.count_byte(area(n, '\'').data(), n, '\''), n) << "n " << n;
    for (std::size_t p = 0; p < n; ++p) {
      area one(n);
      one[p] = '\'';
      EXPECT_EQ(k.count_byte(one.data(), n, '\''), 1U) << "n " << n << " at " << p;
      // Every third position from p on: the first and the last lanes of a block too.
      area many(n);
      std::size_t placed = 0;
      for (std::size_t i = p; i < n; i += 3, ++placed) many[i] = '\'';
      EXPECT_EQ(k.count_byte(many.data(), n, '\''), placed) << "n " << n << " from " << p;
    }
  }
}

TEST_P(Kernels, CountByteCountsPastWhatALaneCounterHolds) {
  const kernel_set& k = GetParam();
  // Each block adds one to every lane, and a byte lane would wrap at 256. The SSE2 kernel empties
  // its lanes after 254 blocks: the first length leaves one block for a second pass, the next
  // leaves two and a masked tail of 7 bytes, and 20000 is 1250 blocks in five passes.
  for (const std::size_t n :
       {std::size_t{16} * 255, std::size_t{16} * 256 + 7, std::size_t{20000}}) {
    EXPECT_EQ(k.count_byte(area(n, '\'').data(), n, '\''), n) << n;
  }
}

TEST_P(Kernels, MarkByteSetsOneBitForEachOne) {
  const kernel_set& k = GetParam();
  for (std::size_t words = 0; words <= 3; ++words) {
    const std::size_t n = 64 * words;
    // All ones at the start, so that a kernel which only sets bits and does not clear the others
    // fails.
    std::vector<std::uint64_t> bits(words, ~std::uint64_t{0});
    k.mark_byte(area(n).data(), words, '%', bits.data());
    for (const std::uint64_t b : bits) EXPECT_EQ(b, 0U);
    for (std::size_t p = 0; p < n; ++p) {
      area a(n);
      a[p] = '%';
      // The words still hold the bit of the previous position, which this call has to clear. For p
      // 70 the one bit left is bit 6 of word 1.
      k.mark_byte(a.data(), words, '%', bits.data());
      for (std::size_t w = 0; w < words; ++w)
        EXPECT_EQ(bits[w], w == p / 64 ? std::uint64_t{1} << (p % 64) : 0U) << "at " << p;
    }
  }
}

TEST_P(Kernels, ReverseWordBytesTurnsEachGroupOfFour) {
  const kernel_set& k = GetParam();
  // The SSE2 kernel turns four groups a step and leaves the rest to the plain twin: 10 words are
  // two steps and a rest of two.
  for (std::size_t words = 0; words <= 10; ++words) {
    const std::size_t n = 4 * words;
    area from(n);
    for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<char>('A' + i);
    area to(n, '#');
    k.reverse_word_bytes(from.data(), to.data(), words);
    std::string expected;
    // Built from the definition, not from a kernel: two words, ABCDEFGH, must become DCBAHGFE.
    for (std::size_t w = 0; w < words; ++w)
      for (std::size_t b = 0; b < 4; ++b) expected += static_cast<char>('A' + 4 * w + 3 - b);
    EXPECT_EQ(to.view(), expected) << words << " words";
  }
}

TEST_P(Kernels, ReverseWordBytesGivesTheWordsOfALittleEndianMachine) {
  const kernel_set& k = GetParam();
  if constexpr (std::endian::native == std::endian::little) {
    // The byte 0x80 leads the third word and so lands in its sign bit; that word is compared as
    // unsigned because 0x8078797A does not fit a std::int32_t.
    const std::string_view text = "ABCDEFGH\x80xyz";
    std::array<std::int32_t, 3> words{};
    k.reverse_word_bytes(text.data(), words.data(), words.size());
    EXPECT_EQ(words[0], 0x41424344);
    EXPECT_EQ(words[1], 0x45464748);
    EXPECT_EQ(static_cast<std::uint32_t>(words[2]), 0x8078797AU);
  }
}

TEST_P(Kernels, FindStarKeyGivesTheFirstWholeKeyWithinTheUsedPart) {
  const kernel_set& k = GetParam();
  for (const std::size_t n : lengths()) {
    // Lengths below 4 have no room for a key and pass without a check; below 19 the SSE2 kernel
    // hands over to its plain twin.
    for (std::size_t p = 0; p + 4 <= n; ++p) {
      for (const char stored : {'i', 'I'}) {
        area a(n, ' ');
        a[p] = '*';
        a[p + 1] = stored;
        a[p + 2] = '3';
        a[p + 3] = '*';
        const std::span<const char> all(a.data(), n);
        for (const char asked : {'i', 'I'})
          EXPECT_EQ(k.find_star_key(all, n, asked, '3'), p) << "n " << n << " at " << p;
        EXPECT_EQ(k.find_star_key(all, p + 4, 'i', '3'), p);  // ending where the used part ends
        // The closing star is in the area but outside the used part, and a block may still read
        // it. With n 40 and p 20, used is 23 and the last start allowed is 19: the block at 16
        // sees the key in bit 4, and the mask keeps bits 0 to 3.
        EXPECT_EQ(k.find_star_key(all, p + 3, 'i', '3'), not_found);  // cut by it
        EXPECT_EQ(k.find_star_key(all, n, 'j', '3'), not_found);
        EXPECT_EQ(k.find_star_key(all, n, 'i', '4'), not_found);
      }
    }
  }
}

TEST_P(Kernels, FindStarKeyTakesNoNearMiss) {
  const kernel_set& k = GetParam();
  // Each differs from "*r2*" in one character; the key stands after them.
  const std::string_view text = "r2*  *r2x *R3* *r2 * r2* ** *r2*";
  const area a = [&] {
    area made(text.size());
    std::copy(text.begin(), text.end(), made.data());
    return made;
  }();
  const std::span<const char> all(a.data(), a.size);
  EXPECT_EQ(k.find_star_key(all, a.size, 'r', '2'), text.size() - 4);
  // The near miss for "r2" is itself a whole key for "R3", at position 10.
  EXPECT_EQ(k.find_star_key(all, a.size, 'R', '3'), 10U);
  EXPECT_EQ(k.find_star_key(all, a.size, 'r', '1'), not_found);
  // The count is cut to the area's 32 bytes, so the key at 28 is found and nothing beyond is read.
  EXPECT_EQ(k.find_star_key(all, 1000, 'r', '2'), text.size() - 4);  // used past the area
}

TEST_P(Kernels, CopyUntilCopiesUpToTheStopOrTheEndOfEither) {
  const kernel_set& k = GetParam();
  for (const std::size_t n : lengths()) {
    // At 40 a text already gives two whole blocks and a rest of 8; longer ones would only repeat
    // the block loop.
    if (n > 40) continue;
    area text(n);
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    // A stop position of n means that the text has no stop; the others put it in the middle and on
    // the last character. For the empty text all three are 0, so none is placed.
    for (const std::size_t stop_at : {n, n / 2, n - std::min<std::size_t>(n, 1)}) {
      area t(n);
      std::copy_n(text.data(), n, t.data());
      if (stop_at < n) t[stop_at] = '%';
      for (std::size_t m0 = 0; m0 <= n; ++m0) {
        // No room, less than a block, exactly one, one byte over, as much as the text, and enough
        // that the room never ends the copy.
        for (const std::size_t room :
             {std::size_t{0}, std::size_t{3}, std::size_t{16}, std::size_t{17}, n, n + 20}) {
          for (const std::size_t o0 : {std::size_t{0}, std::size_t{5}}) {
            // An output position past the room would make room - o0 wrap below; one equal to it
            // stays in and must copy nothing.
            if (o0 > room) continue;
            area out(room, '#');
            std::size_t m = m0;
            std::size_t o = o0;
            k.copy_until(t.view(), m, std::span<char>(out.data(), room), o, '%');
            // A stop before m0 is behind the copy and does not count. With n 40, stop 20, m0 24,
            // room 17 and o0 5, the end is 40 and the run min(16, 12), so m becomes 36 and o 17.
            const std::size_t end = stop_at >= m0 ? stop_at : n;
            const std::size_t run = std::min(end - m0, room - o0);
            SCOPED_TRACE("n " + std::to_string(n) + " stop " + std::to_string(stop_at) + " m " +
                         std::to_string(m0) + " room " + std::to_string(room) + " o " +
                         std::to_string(o0));
            EXPECT_EQ(m, m0 + run);
            EXPECT_EQ(o, o0 + run);
            // Guards the SSE2 kernel's rest, which may write the text's last block again from
            // before o: it may go back only over characters copied by the same call. Bytes after
            // the run are left unchecked, since a kernel may write there.
            EXPECT_EQ(out.view().substr(0, o0), std::string(o0, '#'));
            EXPECT_EQ(out.view().substr(o0, run), t.view().substr(m0, run));
          }
        }
      }
    }
  }
}

TEST_P(Kernels, AllAsciiSeesAByteAboveTheRangeAnywhere) {
  const kernel_set& k = GetParam();
  for (const std::size_t n : lengths()) {
    EXPECT_TRUE(k.all_ascii(area(n, '\x7F').data(), n)) << "n " << n;
    for (std::size_t p = 0; p < n; ++p) {
      // 0x80 has the top bit alone and 0xFF has every bit, against a fill of 0x7F, the highest
      // value that still counts as ASCII.
      for (const char high : {'\x80', '\xFF'}) {
        area a(n, '\x7F');
        a[p] = high;
        EXPECT_FALSE(k.all_ascii(a.data(), n)) << "n " << n << " at " << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, Kernels, ::testing::ValuesIn(kernel_sets()),
                         [](const ::testing::TestParamInfo<kernel_set>& info) {
                           // The name becomes the suffix of each test, so it must be unique among
                           // the sets and made of letters, digits or underscores.
                           return info.param.name;
                         });

// Without this, a build that dropped to the plain twins unasked would still pass, with fewer cases
// run. On a target that is not x86-64 and does not set CATFORGE_NO_SIMD, nothing is checked.
TEST(KernelsBuild, TheActiveKernelsAreTheOnesTheBuildAskedFor) {
#if defined(CATFORGE_NO_SIMD)
  EXPECT_EQ(CATFORGE_KERNELS_SSE2, 0);
#elif defined(__x86_64__)
  EXPECT_EQ(CATFORGE_KERNELS_SSE2, 1);  // every x86-64 machine has SSE2
#endif
}

}  // namespace
}  // namespace catforge
