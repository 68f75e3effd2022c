// The colours of the chatter view for each activity colour: the background that signals a
// change and a text colour chosen with it, so the names stay readable whatever the desktop's
// theme (a dark theme's light text on yellow could not be read).
#pragma once

#include "platform/screen.h"

#include <optional>

namespace lc {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ViewColours {
    Rgb background;
    Rgb text;
};

// Nothing for ViewColour::Window: the theme's own colours.
constexpr std::optional<ViewColours> view_colours(ViewColour colour) {
    switch (colour) {
    case ViewColour::Green:
        return ViewColours{{0, 128, 0}, {255, 255, 255}};
    case ViewColour::Red:
        return ViewColours{{255, 0, 0}, {0, 0, 0}};
    case ViewColour::Yellow:
        return ViewColours{{255, 255, 0}, {0, 0, 0}};
    case ViewColour::Window:
        break;
    }
    return std::nullopt;
}

} // namespace lc
