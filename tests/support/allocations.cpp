// Replaces operator new for the test binary so that a test can count the
// allocations a stretch of code makes. Kept apart from the tests so that no
// new-expression is compiled beside these definitions.
#include <cstdlib>
#include <new>

#include "tests/support/allocations.h"

namespace catforge::testing {
bool counting_allocations = false;
long allocations = 0;
}  // namespace catforge::testing

namespace {
void* allocate(std::size_t n) {
  if (catforge::testing::counting_allocations) ++catforge::testing::allocations;
  return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t& /*unused*/) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*unused*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }
