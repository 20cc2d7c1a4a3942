// A view of a fixed area whose positions are numbered from 1, as the rules
// that fill it count them, so that no pointer ever points before the area.
// Every position is checked where assertions are on (the sanitizer build).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <span>

namespace catforge {

template <typename T>
class one_based {
 public:
  constexpr explicit one_based(std::span<T> area) noexcept : area_(area) {}

  /// Position `pos`, from 1 to size().
  constexpr T& operator[](std::ptrdiff_t pos) const noexcept {
    assert(pos >= 1 && static_cast<std::size_t>(pos) <= area_.size());
    return area_[static_cast<std::size_t>(pos - 1)];
  }

  /// Positions `pos` to the end; empty when `pos` is size() + 1.
  [[nodiscard]] constexpr std::span<T> from(std::ptrdiff_t pos) const noexcept {
    assert(pos >= 1 && static_cast<std::size_t>(pos - 1) <= area_.size());
    return area_.subspan(static_cast<std::size_t>(pos - 1));
  }

  /// Positions `first` to `last`; empty when `last` < `first`.
  [[nodiscard]] constexpr std::span<T> part(std::ptrdiff_t first,
                                            std::ptrdiff_t last) const noexcept {
    if (last < first) return {};
    return from(first).first(static_cast<std::size_t>(last - first + 1));
  }

  [[nodiscard]] constexpr std::size_t size() const noexcept { return area_.size(); }

 private:
  std::span<T> area_;
};

template <typename T, std::size_t N>
one_based(std::array<T, N>&) -> one_based<T>;
template <typename T, std::size_t N>
one_based(const std::array<T, N>&) -> one_based<const T>;

}  // namespace catforge
