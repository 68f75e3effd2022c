#include "app/main/view_colours.h"

#include <cmath>
#include <gtest/gtest.h>

namespace lc {
namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(const Rgb& c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each activity colour keeps its meaning, and its text can be read on it (contrast at least
// 4:1; the theme's own text colour is never used on a coloured background).
TEST(ViewColours, ReadableOnEveryActivityColour) {
    struct Case {
        ViewColour colour;
        Rgb background;
    };
    const Case cases[] = {
        {ViewColour::Green, {0, 128, 0}},
        {ViewColour::Red, {255, 0, 0}},
        {ViewColour::Yellow, {255, 255, 0}},
    };
    for (const auto& c : cases) {
        const auto colours = view_colours(c.colour);
        ASSERT_TRUE(colours);
        EXPECT_EQ(colours->background, c.background);
        EXPECT_GE(contrast(colours->background, colours->text), 4.0);
    }
    EXPECT_FALSE(view_colours(ViewColour::Window));
}

} // namespace
} // namespace lc
