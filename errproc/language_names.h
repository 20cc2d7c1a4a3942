// The names a list of the user's languages stands for: the entries of a
// colon-separated list, the variants of each, and which of them may name a
// folder under the message files' directory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "errproc/state.h"

namespace catforge {

// Whether a name may stand for a folder under the directory: one step down, no more.
inline bool usable_language(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= language_name_limit &&
         name.find('/') == std::string_view::npos;
}

inline bool is_c_locale(std::string_view locale) { return locale == "C" || locale == "POSIX"; }

// Calls `each` with the names one entry of a list stands for, the most
// particular first: language_TERRITORY.codeset@modifier gives
// language_TERRITORY@modifier, language_TERRITORY, then language (the codeset
// names no file of its own).
template <class F>
void variants_of(std::string_view entry, F each) {
  const std::size_t at = entry.find('@');
  const std::string_view modifier = at == std::string_view::npos ? "" : entry.substr(at);
  std::string_view locale = entry.substr(0, at);
  locale = locale.substr(0, locale.find('.'));
  const std::size_t underscore = locale.find('_');
  const std::string_view language = locale.substr(0, underscore);
  std::array<char, 2 * language_name_limit + 2> joined{};
  if (!modifier.empty() && underscore != std::string_view::npos &&
      locale.size() + modifier.size() <= joined.size()) {
    std::copy(locale.begin(), locale.end(), joined.begin());
    std::copy(modifier.begin(), modifier.end(),
              joined.begin() + static_cast<std::ptrdiff_t>(locale.size()));
    each(std::string_view(joined.data(), locale.size() + modifier.size()));
  }
  if (underscore != std::string_view::npos) each(locale);
  each(language);
}

// Calls `each` with every entry of a colon-separated list.
template <class F>
void entries_of(std::string_view list, F each) {
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    each(list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
}

}  // namespace catforge
