// A stored window place is taken over only as far as it fits the screens: a size from a
// damaged settings file, a place on a monitor that is gone.
#include "app/gui/window_place.h"
#include "gui_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace lc {
namespace {

TEST(WindowPlace, StoredGeometryIsClampedToTheScreens) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const std::vector<WindowGeometry> one = {{0, 0, 1920, 1040}};
    // A second monitor to the left of the first, lower and smaller.
    const std::vector<WindowGeometry> two = {{0, 0, 1920, 1040}, {-1280, 200, 1280, 1000}};
    struct Case {
        const char* name;
        WindowGeometry stored;
        const std::vector<WindowGeometry>* screens;
        WindowGeometry placed;
    } cases[] = {
        {"fits: unchanged", {100, 50, 266, 600}, &one, {100, 50, 266, 600}},
        {"huge size", {0, 0, kMax, kMax}, &one, {0, 0, 1920, 1040}},
        {"unplugged monitor", {-5000, -5000, 266, 600}, &one, {0, 0, 266, 600}},
        {"past the right and bottom edges", {1800, 900, 266, 600}, &one, {1654, 440, 266, 600}},
        {"extreme place and size", {kMin, kMax, kMax, kMax}, &one, {0, 0, 1920, 1040}},
        {"no size", {10, 10, 0, -5}, &one, {10, 10, 1, 1}},
        {"on the second monitor", {-1000, 300, 266, 600}, &two, {-1000, 300, 266, 600}},
        {"mostly on the second monitor", {-200, 250, 266, 1200}, &two, {-266, 200, 266, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gui::clamp_to_screens(c.stored, *c.screens), c.placed);
    }
    const std::vector<WindowGeometry> none;
    EXPECT_EQ(gui::clamp_to_screens({-5, -5, kMax, 3}, none), (WindowGeometry{-5, -5, kMax, 3}));
}

// The window itself, started with a settings file whose size would take gigabytes, stays on
// the screen and stores the clamped place at exit.
TEST(WindowPlace, DamagedSettingsDoNotTakeTheWindowOffTheScreen) {
    test::Program p;
    p.tmp.write("Lumacast.INI",
                "[SCREEN]\nleft=-5000\ntop=-5000\nwidth=2147483647\nheight=2147483647\n");
    p.start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const WindowGeometry placed = p.win->outer_geometry();
    EXPECT_GE(placed.left, screen.x());
    EXPECT_GE(placed.top, screen.y());
    EXPECT_LE(placed.width, screen.width());
    EXPECT_LE(placed.height, screen.height());
    EXPECT_LE(p.win->width(), screen.width());
    EXPECT_LE(p.win->height(), screen.height());
    p.exit();
    IniFile ini(p.tmp.file("Lumacast.INI"));
    EXPECT_LE(ini.ReadInteger("SCREEN", "width", -1), screen.width());
    EXPECT_GE(ini.ReadInteger("SCREEN", "left", -1), screen.x());
}

// The info window opened at 302 + 998 on a screen 1280 wide, its close button and the change
// log's scroll bar out of reach: it opens inside the screen's free area, in the place the
// settings hold where that fits.
TEST(WindowPlace, TheInfoWindowOpensInsideTheScreen) {
    test::gui_app();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto inside = [&screen](const WindowGeometry& g) {
        return g.left >= screen.x() && g.top >= screen.y() &&
               g.left + g.width <= screen.x() + screen.width() &&
               g.top + g.height <= screen.y() + screen.height();
    };
    const WindowGeometry fits{screen.x() + 20, screen.y() + 10, screen.width() - 40,
                              screen.height() - 20};
    struct Case {
        const char* name;
        std::string ini; // the INFO section, empty for none
        std::optional<WindowGeometry> kept;
    } cases[] = {
        {"the default, wider than the screen", "", std::nullopt},
        // Narrower than the controls need: it grows, and stays on the screen.
        {"a stored place past the right edge",
         "[INFO]\nleft=" + std::to_string(screen.width() - 100) +
             "\ntop=0\nwidth=" + std::to_string(screen.width() / 2) + "\nheight=300\n",
         std::nullopt},
        {"a stored place that fits",
         "[INFO]\nleft=" + std::to_string(fits.left) + "\ntop=" + std::to_string(fits.top) +
             "\nwidth=" + std::to_string(fits.width) + "\nheight=" + std::to_string(fits.height) +
             "\n",
         fits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Program p;
        if (!c.ini.empty())
            p.tmp.write("Lumacast.INI", c.ini);
        p.start();
        const WindowGeometry placed = p.info->outer_geometry();
        EXPECT_TRUE(inside(placed))
            << placed.left << ',' << placed.top << ' ' << placed.width << 'x' << placed.height;
        if (c.kept) {
            EXPECT_EQ(placed, *c.kept);
        }
        p.info->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p.info.get()));
        const QRect frame = p.info->frameGeometry();
        EXPECT_TRUE(inside({frame.x(), frame.y(), frame.width(), frame.height()}))
            << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x' << frame.height();
        p.exit();
    }
}

} // namespace
} // namespace lc
