// What a call to the service says while it runs, for whoever shows it: the window, the
// headless printer, a background job that keeps only the first problem, a test. The service
// makes the texts; the observer shows them and lets its own work go on during long waits.
#pragma once

#include "base/stop_requested.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace lc {

class ServiceObserver {
public:
    virtual ~ServiceObserver() = default;

    // The download's progress, and the chatter view a poll made.
    virtual void show_progress(std::string_view text) = 0;
    // A line for the status bar: a wait, a call's outcome, followers left out.
    virtual void show_note(std::string_view text) = 0;
    // A failure the user must see at once (the service's error status and message).
    virtual void show_alert(std::string_view text) = 0;
    virtual void show_follower_total(std::string_view text) = 0;
    virtual void show_viewers(std::string_view text) = 0;
    // The poll waits while a download runs and goes on once it has ended.
    virtual void set_polling(bool running) = 0;
    // Called between pages and during waits, so that the caller's own work (a window's
    // messages) goes on. Throws StopRequested once the caller wants the call to end.
    virtual void keep_responsive() = 0;
};

// How requests wait: the clock (Unix milliseconds) and a wait.
struct Pacing {
    std::function<std::int64_t()> now_ms;
    std::function<void(std::chrono::milliseconds)> wait;
};

// The system clock, and waits in short slices between which the observer keeps its caller
// answering.
Pacing observer_pacing(ServiceObserver& observer);

} // namespace lc
