// What the main window's logic asks of the window beyond what every stage reports through
// Screen: its caption, place and size, stay-on-top style, the channel box, the check boxes
// and the buttons that the start-up sequence switches.
#pragma once

#include "chat/chat_handlers.h"
#include "platform/screen.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

enum class CheckBox { StatusSound, ChatSound, OnTop, HideBots, Notify };

// A window's outer frame: position on the screen and outer size, in pixels.
struct WindowGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The window is also the chat list LB.
class MainView : public Screen, public ChatList {
public:
    // Runs `task` later on the window's thread. Safe to call from any thread; never waits.
    virtual void run_on_gui_thread(std::function<void()> task) = 0;
    virtual void set_caption(std::string_view caption) = 0;
    virtual void set_stay_on_top(bool on_top) = 0;
    virtual WindowGeometry outer_geometry() const = 0;
    virtual void set_outer_geometry(const WindowGeometry& geometry) = 0;
    // The info window's outer frame; nothing when there is no info window.
    virtual std::optional<WindowGeometry> info_geometry() const = 0;
    // The text of the channel edit box.
    virtual std::string channel_text() const = 0;
    virtual void set_channel_text(std::string_view text) = 0;
    // Shows a check box's state; never reports the change back as a click.
    virtual void show_check(CheckBox box, bool checked) = 0;
    virtual void set_info_enabled(bool enabled) = 0;
    virtual void set_refresh_enabled(bool enabled) = 0;
    // The stored place and style are applied: a window not shown yet shows itself, so the
    // start-up's progress is seen while it runs.
    virtual void show_window() {}
};

} // namespace lc
