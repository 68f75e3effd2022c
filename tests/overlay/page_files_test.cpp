// The page works where the broadcasting software has no internet and shows names as text.
#include "overlay/page_files.h"

#include <gtest/gtest.h>

namespace lc::overlay {
namespace {

TEST(OverlayPageFiles, LoadNothingFromOutsideAndRunNoNameAsMarkup) {
    struct File {
        const char* name;
        std::string_view text;
    };
    const File files[] = {
        {"index.html", kPageHtml}, {"overlay.css", kPageCss}, {"overlay.js", kPageScript}};
    // Outside fonts, scripts and images, and the ways a name would become markup or code.
    const char* forbidden[] = {"http:",          "https:",    "//cdn",
                               "@import",        "url(",      "@font-face",
                               "innerHTML",      "outerHTML", "insertAdjacentHTML",
                               "document.write", "eval(",     "new Function"};
    for (const File& f : files) {
        EXPECT_GT(f.text.size(), 100u) << f.name;
        for (const char* word : forbidden)
            EXPECT_EQ(f.text.find(word), std::string_view::npos) << f.name << ": " << word;
    }
}

} // namespace
} // namespace lc::overlay
