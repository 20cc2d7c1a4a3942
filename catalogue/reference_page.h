// The style and the script of the reference's web page, kept as files of
// their own (reference_page.css, reference_page.js) and built into the
// program as they are (cmake/embed_text.cmake), so that the page needs
// nothing beside it.
#pragma once

#include <string_view>

namespace catforge {

/// What goes between <style> and </style>.
extern const std::string_view reference_page_style;
/// What goes between <script> and </script>.
extern const std::string_view reference_page_script;

}  // namespace catforge
