#include "overlay/alert_feed.h"

#include <vector>

namespace lc::overlay {

namespace {

// A sync that finds more than this many new followers is a wave whatever else it holds; the
// page says it as one line.
constexpr std::size_t kMostNamed = 1000;

} // namespace

void AlertFeed::committed(const SyncCommitted& commit) {
    if (commit.changed && commit.added > 0 && !commit.followers.empty()) {
        if (commit.source == SyncSource::LiveFollow) {
            const foll_entry& newest = *commit.followers.begin();
            server_.announce_follow(newest.name, newest.name);
        } else if (commit.before && !commit.before->empty()) {
            // The service lists the newest first; the page is handed them in that order.
            std::vector<NewFollower> fresh;
            for (const foll_entry& e : commit.followers) {
                if (fresh.size() >= kMostNamed)
                    break;
                if (!foll_find_id(*commit.before, e.user_id))
                    fresh.push_back({e.name, e.name});
            }
            if (commit.added > fresh.size())
                server_.announce_wave(static_cast<std::int64_t>(commit.added));
            else
                server_.announce_new_followers(fresh);
        }
    }
    server_.set_follower_count(commit.total);
    if (!commit.followers.empty())
        server_.set_latest_follower(commit.followers.begin()->name);
}

} // namespace lc::overlay
