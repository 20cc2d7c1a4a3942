// Integer machine constants and the process-wide table of unit numbers.
#include <catforge/machconst.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string_view>

#include "machconst/testing.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

// Entries 1..12; slot 0 unused so the table reads as it is numbered. The
// floating-point exponents take the significand in [1/2, 1).
constexpr std::array<std::int32_t, 13> machine_constants{
    0,
    32,          // bits in an integer storage unit
    4,           // characters in an integer storage unit
    2,           // base of the integer representation
    31,          // base digits of an integer, without the sign
    2147483647,  // largest integer
    2,           // base of the floating-point representation
    24,          // base digits in a single-precision significand
    -125,        // smallest single-precision exponent
    128,         // largest single-precision exponent
    53,          // base digits in a double-precision significand
    -1021,       // smallest double-precision exponent
    1024,        // largest double-precision exponent
};
static_assert(machine_constants[5] == std::numeric_limits<std::int32_t>::max());

constexpr std::array<std::int32_t, 4> initial_units{0, 5, 6, 6};

// Slot 0 unused, as above. Any thread may read or change an entry.
std::array<std::atomic<std::int32_t>, 4> unit_numbers{0, 5, 6, 6};

// Both fatal messages: an empty record, three text records, an empty record.
constexpr std::array imach_fatal_layout{
    rec_end(), lit(" *** TERMINAL ERROR 5 from IMACH.  The argument"),
    rec_end(), lit(" ***          must be between 1 and 12 inclusive."),
    rec_end(), lit(" ***          N = "),
    fmt_i(6),  lit("."),
    rec_end(),
};

constexpr std::array umach_fatal_layout{
    rec_end(), lit(" *** TERMINAL ERROR 5 from UMACH.  The absolute"),
    rec_end(), lit(" ***          value of the index variable must be"),
    rec_end(), lit(" ***          1, 2, or 3.  IABS(N) = "),
    fmt_i(6),  lit("."),
    rec_end(),
};

[[noreturn]] void fatal_stop(std::string_view routine, int unit, layout lay, std::int32_t number) {
  recio_detail::set_stop_origin(routine);
  const std::array items{val(number)};
  WRITEFMT(unit, lay, items);
  STOPRUN("", exit_error_stop);
}

}  // namespace

int IMACH(int n) {
  if (n >= 1 && n <= 12) {
    return machine_constants[static_cast<std::size_t>(n)];
  }
  int unit = 0;
  UMACH(2, unit);
  fatal_stop("IMACH", unit, imach_fatal_layout, n);
}

void UMACH(int n, int& unit) {
  // In 64 bits, so that the magnitude of the most negative int exists.
  const std::int64_t m = n < 0 ? -static_cast<std::int64_t>(n) : n;
  if (m >= 1 && m <= 3) {
    const auto slot = static_cast<std::size_t>(m);
    if (n > 0) {
      unit = unit_numbers[slot].load(std::memory_order_relaxed);
    } else {
      unit_numbers[slot].store(unit, std::memory_order_relaxed);
    }
    return;
  }
  // A magnitude beyond the 32-bit range cannot fit I6 either; any value that
  // is too wide prints as asterisks.
  constexpr std::int64_t widest = std::numeric_limits<std::int32_t>::max();
  const auto shown = static_cast<std::int32_t>(m < widest ? m : widest);
  fatal_stop("UMACH", unit_numbers[3].load(std::memory_order_relaxed), umach_fatal_layout, shown);
}

void reset_unit_numbers() {
  for (std::size_t i = 0; i < unit_numbers.size(); ++i)
    unit_numbers[i].store(initial_units[i], std::memory_order_relaxed);
}

}  // namespace catforge
