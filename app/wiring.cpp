#include "app/wiring.h"

#include "app/main_state.h"
#include "app/program_stages.h"

namespace lc {

Wiring::Wiring(MainState& s, ProgramStages& stages, Hooks hooks) : s_(s) {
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
