// What the alert page shows, fed by the sync owner: each follow heard live, the new followers
// of a sync after the first (never a loss: unfollows are not shown on stream), the follower
// count and the newest follower.
#pragma once

#include "overlay/overlay_server.h"
#include "sync/sync_owner.h"

namespace lc::overlay {

class AlertFeed final : public SyncObserver {
public:
    explicit AlertFeed(OverlayServer& server) : server_(server) {}
    void committed(const SyncCommitted& commit) override;

private:
    OverlayServer& server_;
};

} // namespace lc::overlay
