// A program that issues messages while catforge rewrites the file: it opens
// the message file over and over for SECONDS and reads every message through
// the reader API. Each open must show one whole catalogue: the header names
// it (record count 301: catalogue A, 201: catalogue B) and every text must be
// that catalogue's (see the run_replace.sh reader case).
//   reader_loop DAF_PATH SECONDS
// Prints the counts; exit status 0 when every read matched and both
// catalogues were seen, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <catforge/message_file.h>

namespace {

// Message n of catalogue A is "alpha n" and, when n % 7 > 0, a blank and
// n % 7 letters a; of B "beta n" and n % 5 letters b; A has 300 messages, B 200.
std::string expected_text(bool a, int n) {
  std::string t = (a ? "alpha " : "beta ") + std::to_string(n);
  const int letters = a ? n % 7 : n % 5;
  if (letters > 0) t += " " + std::string(static_cast<std::size_t>(letters), a ? 'a' : 'b');
  return t;
}

std::string_view without_padding(std::string_view t) {
  const std::size_t end = t.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : t.substr(0, end + 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace catforge;
  if (argc != 3) {
    std::fprintf(stderr, "usage: reader_loop DAF_PATH SECONDS\n");
    return 2;
  }
  const std::string path = argv[1];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  long opens = 0;
  long reads = 0;
  long wrong = 0;
  long seen_a = 0;
  long seen_b = 0;
  while (std::chrono::steady_clock::now() < until) {
    const message_file file(path);
    ++opens;
    if (!file.is_open()) {
      ++wrong;
      std::fprintf(stderr, "open %ld: %s\n", opens, file.reason().data());
    } else if (file.record_count() != 301 && file.record_count() != 201) {
      ++wrong;
      std::fprintf(stderr, "open %ld: record count %d\n", opens, file.record_count());
    } else {
      const bool a = file.record_count() == 301;
      ++(a ? seen_a : seen_b);
      for (int n = 1; n < file.record_count(); ++n) {
        stored_message m;
        ++reads;
        const bool found = file.read(n, m) == message_status::found;
        if (!found || without_padding(m.text()) != expected_text(a, n)) {
          if (++wrong <= 5)
            std::fprintf(stderr, "open %ld: message %d of %s reads \"%.*s\"\n", opens, n,
                         a ? "A" : "B", static_cast<int>(m.text().size()), m.text().data());
        }
      }
    }
  }
  std::printf("opens %ld, reads %ld, of A %ld, of B %ld, wrong %ld\n", opens, reads, seen_a, seen_b,
              wrong);
  return wrong == 0 && seen_a > 0 && seen_b > 0 ? 0 : 1;
}
