// Lookups per second of the message-file reader, from one thread and from
// several sharing one open file: a file of 10 000 messages is written to a
// temporary directory, then messages are read in a scattered order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <catforge/message_file.h>

namespace {

constexpr std::int32_t message_count = 10'000;
constexpr std::size_t record_size = 1024;

// Message n: no keys, stored length 40, a text of 37 letters.
std::string make_file() {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("catforge_reader_bench." + std::to_string(getpid())))
                              .string();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/messages.daf";
  std::string bytes((message_count + 1) * record_size, '\0');
  const std::int32_t count = message_count + 1;
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
  bytes[4] = 40;
  for (std::size_t r = 2; r <= message_count + 1; ++r) {
    char* rec = bytes.data() + (r - 1) * record_size;
    rec[1] = 40;
    for (int i = 0; i < 40; ++i)
      if (i != 1 && i != 2 && i != 3) rec[i] = static_cast<char>('a' + (r + i) % 26);
  }
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

const std::string& file_path() {
  static const std::string path = make_file();
  return path;
}

const catforge::message_file& shared_file() {
  static const std::string& path = file_path();
  static const catforge::message_file file(path);
  return file;
}

void lookups(benchmark::State& state) {
  const catforge::message_file& file = shared_file();
  if (!file.is_open()) {
    state.SkipWithError("message file not open");
    return;
  }
  catforge::stored_message m;
  auto n = static_cast<std::uint32_t>(state.thread_index() * 7919 + 1);
  for (auto _ : state) {
    n = (n * 1103515245U + 12345U) & 0x7fffffffU;
    const auto number = static_cast<std::int32_t>(n % message_count + 1);
    benchmark::DoNotOptimize(file.read(number, m));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lookups)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

// For comparison: the same lookups from a mapping of the file (what the
// reader would gain by mapping; it does not, because a file cut short by
// another process would then end the reading process with SIGBUS).
void mapped_lookups(benchmark::State& state) {
  static const auto* base = [] {
    const int fd = ::open(file_path().c_str(), O_RDONLY | O_CLOEXEC);
    const std::size_t size = (message_count + 1) * record_size;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(p);
  }();
  if (base == nullptr) {
    state.SkipWithError("mapping failed");
    return;
  }
  std::array<char, 252> text{};
  auto n = static_cast<std::uint32_t>(state.thread_index() * 7919 + 1);
  for (auto _ : state) {
    n = (n * 1103515245U + 12345U) & 0x7fffffffU;
    const unsigned char* rec = base + (n % message_count + 1) * record_size;
    const int length = rec[1];
    for (int p = 4; p <= length; ++p) {
      const auto i = static_cast<std::size_t>(p - 1);
      text[i - 3] = static_cast<char>(rec[i / 4 * 4 + 3 - i % 4]);
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(mapped_lookups)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                  ("catforge_reader_bench." + std::to_string(getpid())),
                              ignored);
}
