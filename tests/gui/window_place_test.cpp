// A stored window place is taken over only as far as it fits the screens: a size from a
// damaged settings file, a place on a monitor that is gone.
#include "app/gui/window_place.h"
#include "gui_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <limits>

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

} // namespace
} // namespace lc
