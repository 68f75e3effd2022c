// The page's files (overlay/page/), built into the program.
#pragma once

#include <string_view>

namespace lc::overlay {

extern const std::string_view kPageHtml;
extern const std::string_view kPageCss;
extern const std::string_view kPageScript;

} // namespace lc::overlay
