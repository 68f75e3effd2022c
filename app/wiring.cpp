#include "app/wiring.h"

#include "app/main/main_state.h"
#include "app/main/program_stages.h"
#include "overlay/overlay_key.h"

namespace lc {

namespace {

// The alert page of [OVERLAY] PORT= (0, the default: off), under the key kept as
// [OVERLAY] KEY=; a key that is missing or not of the key's form is made anew and kept. Why
// it is off goes to the status bar once; its address is the run mode's to show.
std::unique_ptr<overlay::OverlayServer> start_overlay_page(MainState& s) {
    if (!s.settings)
        return nullptr;
    const std::int32_t port = s.settings->ReadInteger("OVERLAY", "PORT", 0);
    if (port == 0)
        return nullptr;
    if (port < 0 || port > 65535) {
        s.view().set_status(1, "Overlay page off: PORT under [OVERLAY] is no port (1 to 65535)");
        return nullptr;
    }
    std::string key = s.settings->ReadString("OVERLAY", "KEY", "");
    if (!overlay::is_key(key)) {
        const std::optional<std::string> made = overlay::make_key();
        if (!made) {
            s.view().set_status(1, "Overlay page off: no random key could be made");
            return nullptr;
        }
        key = *made;
        // A page whose key cannot be kept would change its address at every start, and the
        // broadcasting software would lose it: said, but served for this run.
        try {
            s.settings->WriteString("OVERLAY", "KEY", key);
        } catch (const std::exception& e) {
            s.view().set_status(1,
                                std::string("Overlay page: its key was not stored: ") + e.what());
        }
    }
    overlay::ServerOptions options;
    options.port = port;
    options.key = std::move(key);
    auto page = std::make_unique<overlay::OverlayServer>(std::move(options));
    if (const Status started = page->start(); !started) {
        s.view().set_status(1, started.error());
        return nullptr;
    }
    return page;
}

} // namespace

Wiring::Wiring(MainState& s, ProgramStages& stages, Hooks hooks) : s_(s) {
    page_ = start_overlay_page(s);
    if (page_) {
        feed_ = std::make_unique<overlay::AlertFeed>(*page_);
        page_->set_follower_count(s.sync.follower_total);
        if (!s.sync.current_followers.empty())
            page_->set_latest_follower(s.sync.current_followers.begin()->name);
        s.sync_owner().add_observer(*feed_);
    }
    const auto post = hooks.post;
    std::function<void()> wake_live;
    std::function<void()> wake_background;
    if (post) {
        // The connection's and the sync's threads only queue; the owner's thread applies.
        wake_live = [this, post] {
            post([this] {
                if (live_)
                    live_->dispatch();
            });
        };
        wake_background = [this, post] {
            post([this] { dispatch(); });
        };
    } else {
        wake_background = [this] {
            queue().interrupt();
        };
    }
    live_ = make_live_follows(s, stages, std::move(wake_live), std::move(hooks.off_hint));
    BackgroundSync::Hooks sync_hooks;
    sync_hooks.wake = std::move(wake_background);
    sync_hooks.synced = std::move(hooks.synced);
    try {
        background_ = std::make_unique<BackgroundSync>(s, stages, std::move(sync_hooks),
                                                       std::chrono::steady_clock::now());
    } catch (const std::exception& e) {
        s.view().show_error(e.what());
    }
    if (background_)
        s.on_init = [this] {
            background_->restart(std::chrono::steady_clock::now());
        };
}

Wiring::~Wiring() {
    s_.on_init = nullptr;
    background_.reset();
    live_.reset();
    if (feed_)
        s_.sync_owner().remove_observer(*feed_);
    page_.reset();
}

std::string Wiring::overlay_line() const {
    return page_ ? "Overlay page: " + page_->url() : std::string();
}

void Wiring::start() {
    if (live_)
        live_->start();
}

void Wiring::tick() {
    if (background_) {
        background_->dispatch();
        background_->tick(std::chrono::steady_clock::now());
    }
    if (live_)
        live_->apply_pending(); // the follows that waited for a sync or a poll
}

void Wiring::dispatch() {
    if (live_)
        live_->dispatch();
    if (background_ && background_->running()) {
        background_->dispatch();
        if (!background_->running() && live_)
            live_->apply_pending(); // the follows that waited for the sync's list
    }
}

void Wiring::refreshed() {
    if (!live_)
        return;
    live_->stop();
    live_->apply_pending();
    live_->start();
}

} // namespace lc
