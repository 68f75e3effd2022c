// The service's request budget as its answers describe it: a bucket of points per client id
// and user, with Ratelimit-Limit, Ratelimit-Remaining and Ratelimit-Reset (Unix seconds when
// it is full again) on every answer. The client keeps its own copy so that a long download
// waits before the bucket runs dry instead of running into 429s.
#pragma once

#include "platform/http.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace lc {

class RateBucket {
public:
    // Points left unspent: a request waits for the reset once no more than this remain (or a
    // tenth of a small bucket), so the poll still gets through during a long download.
    static constexpr std::int64_t kReserve = 5;
    // The longest single wait: a reset time further out (a skewed clock) is not trusted.
    static constexpr std::chrono::seconds kMaxWait{61};

    // Takes the budget of an answer; an answer without the headers changes nothing.
    void update(const HttpReply& reply);

    // How long to wait before the next request at `now_ms` (Unix milliseconds); zero while
    // points are left or nothing is known. Counts the request as spent.
    std::chrono::milliseconds before_request(std::int64_t now_ms);

    // How long to wait after a 429 answer at `now_ms`: until its reset time, at least a
    // second, at most kMaxWait.
    std::chrono::milliseconds after_429(const HttpReply& reply, std::int64_t now_ms);

    std::optional<std::int64_t> remaining() const { return remaining_; }

private:
    std::optional<std::int64_t> remaining_;
    std::int64_t reserve_ = kReserve;
    std::int64_t reset_s_ = 0;
};

// One budget for the clients of several threads (the poll and a background sync): the
// service counts the points of every request the user's token sends, whoever sends it.
class SharedRateBucket {
public:
    void update(const HttpReply& reply) {
        const std::lock_guard lock(mutex_);
        bucket_.update(reply);
    }
    std::chrono::milliseconds before_request(std::int64_t now_ms) {
        const std::lock_guard lock(mutex_);
        return bucket_.before_request(now_ms);
    }
    std::chrono::milliseconds after_429(const HttpReply& reply, std::int64_t now_ms) {
        const std::lock_guard lock(mutex_);
        return bucket_.after_429(reply, now_ms);
    }
    std::optional<std::int64_t> remaining() const {
        const std::lock_guard lock(mutex_);
        return bucket_.remaining();
    }

private:
    mutable std::mutex mutex_;
    RateBucket bucket_;
};

} // namespace lc
