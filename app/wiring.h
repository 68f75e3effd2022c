// The parts that run beside the main state, made and served in one order for every run mode:
// the follow alert page, the live follows, then the background syncs. Each tick of the timer serves
// the background sync (its result, then its next start) before the follows that waited for it; a
// Refresh subscribes the follows again. The window adds its widgets around this, the watch its
// printer and its signals.
#pragma once

#include "app/parts/background_sync.h"
#include "app/parts/live_follows.h"
#include "overlay/alert_feed.h"
#include "overlay/overlay_server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lc {

class MainState;
class ProgramStages;

class Wiring {
public:
    struct Hooks {
        // Hands a call to the owner's thread and returns at once (the window's event loop).
        // Empty: the owner waits on queue() and calls dispatch() itself (the watch).
        std::function<void(std::function<void()>)> post;
        // Runs after a background sync was applied.
        std::function<void()> synced;
        // Ends the texts that say live follows are off: what still finds new followers.
        std::string off_hint = "followers are updated by Refresh";
    };

    // Makes the parts; a part that cannot be made is said as `s` shows errors, and the
    // others run without it.
    Wiring(MainState& s, ProgramStages& stages, Hooks hooks);
    // The background sync's thread ends before the live follows', and both before the
    // state they serve.
    ~Wiring();
    Wiring(const Wiring&) = delete;
    Wiring& operator=(const Wiring&) = delete;

    // Connects the live follows (when they are on).
    void start();
    // After each tick of the poll timer.
    void tick();
    // What woke the owner: queued follows, a background sync that ended.
    void dispatch();
    // A Refresh has run: the follows are subscribed again (the channel may be another).
    void refreshed();

    LiveFollows* live() { return live_.get(); }
    // The alert page, when [OVERLAY] PORT= asks for it and it listens.
    overlay::OverlayServer* overlay_page() { return page_.get(); }
    // The line that gives the alert page's whole address; empty when there is no page.
    std::string overlay_line() const;
    BackgroundSync* background() { return background_.get(); }
    // What the owner waits on when it has no event loop; interrupt() it to end a wait.
    live::LiveQueue& queue() { return live_ ? live_->queue() : idle_; }

private:
    MainState& s_;
    live::LiveQueue idle_; // waited on when live follows are off
    std::unique_ptr<overlay::OverlayServer> page_;
    std::unique_ptr<overlay::AlertFeed> feed_;
    std::unique_ptr<LiveFollows> live_;
    std::unique_ptr<BackgroundSync> background_;
};

} // namespace lc
