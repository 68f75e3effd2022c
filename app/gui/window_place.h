// Where a window may stand: a stored place and size are taken over only as far as they fit
// the screens there are now. A size from a damaged settings file must not cost gigabytes of
// window memory, and a place on a monitor that was unplugged must not hide the window.
#pragma once

#include "app/main/main_view.h"

#include <QGuiApplication>
#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace lc::gui {

// `g` shrunk to fit the screen it overlaps most (the first screen, when it overlaps none) and
// moved as little as needed to lie wholly on it. Each screen is the area windows may use
// (without panels). Without screens `g` stays as it is; sizes are at least 1.
inline WindowGeometry clamp_to_screens(WindowGeometry g,
                                       const std::vector<WindowGeometry>& screens) {
    if (screens.empty())
        return g;
    auto overlap = [&g](const WindowGeometry& s) {
        const std::int64_t left = std::max<std::int64_t>(g.left, s.left);
        const std::int64_t top = std::max<std::int64_t>(g.top, s.top);
        const std::int64_t right =
            std::min<std::int64_t>(std::int64_t(g.left) + g.width, std::int64_t(s.left) + s.width);
        const std::int64_t bottom =
            std::min<std::int64_t>(std::int64_t(g.top) + g.height, std::int64_t(s.top) + s.height);
        return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
    };
    const WindowGeometry* best = &screens.front();
    std::int64_t best_overlap = 0;
    for (const WindowGeometry& s : screens) {
        const std::int64_t o = overlap(s);
        if (o > best_overlap) {
            best = &s;
            best_overlap = o;
        }
    }
    const WindowGeometry& s = *best;
    g.width = std::clamp(g.width, 1, std::max(1, s.width));
    g.height = std::clamp(g.height, 1, std::max(1, s.height));
    g.left = std::clamp(g.left, s.left, s.left + std::max(0, s.width - g.width));
    g.top = std::clamp(g.top, s.top, s.top + std::max(0, s.height - g.height));
    return g;
}

// `g` grown to the size a window's controls need in the font they are shown in: a size
// stored for a smaller font would otherwise be grown by the window system after it was
// placed, past the screen's edge.
inline WindowGeometry at_least(WindowGeometry g, const QWidget& window) {
    window.ensurePolished(); // the style's frames and margins count, as once it is shown
    QSize needed = window.minimumSizeHint();
    if (const QLayout* layout = window.layout())
        needed = needed.expandedTo(layout->totalMinimumSize());
    g.width = std::max(g.width, needed.width());
    g.height = std::max(g.height, needed.height());
    return g;
}

// The area of each screen that windows may use now (without panels and docks).
inline std::vector<WindowGeometry> available_screens() {
    std::vector<WindowGeometry> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        screens.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    return screens;
}

} // namespace lc::gui
