/*
 * Hands texts from the publishing threads to the writer of each open stream. The hub keeps only
 * weak pointers, so a stream ends when its writer lets go of it, and expired entries are swept out
 * at the next open or publish. Publishing takes the hub's mutex and then each stream's, never the
 * reverse, and wakes the writer waiting in next(), which hands out one text a call. Closing wins
 * over whatever is still queued.
 */
#include "overlay/event_hub.h"

#include "overlay/event_text.h"

#include <algorithm>
#include <utility>

namespace lc::overlay {

bool EventStream::has_text() const {
    return !greeting_.empty() || dropped_follows_ > 0 || !pending_.empty() || !state_.empty();
}

std::optional<std::string> EventStream::next(std::chrono::milliseconds idle) {
    std::unique_lock lock(mutex_);
    // A timeout with nothing queued falls through every branch below to the ping.
    cv_.wait_for(lock, idle, [this] { return closed_ || has_text(); });
    if (closed_)
        return std::nullopt;
    if (!greeting_.empty())
        return std::exchange(greeting_, {});
    if (dropped_follows_ > 0) // older than every event still queued
        return wave_text(std::exchange(dropped_follows_, 0));
    if (!pending_.empty()) {
        std::string text = std::move(pending_.front().text);
        pending_.pop_front();
        return text;
    }
    if (!state_.empty())
        return std::exchange(state_, {});
    return std::string(ping_text());
}

void EventStream::push(std::string text, std::int64_t follows) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // With a bound of 2 and two single follows queued, a third push drops the first and adds
        // its 1 to dropped_follows_, so the reader gets a wave of 1 and then two alerts. The bound
        // counts as at least 1, or front() would be called on an empty queue.
        if (pending_.size() >= std::max<std::size_t>(max_pending_, 1)) {
            dropped_follows_ += pending_.front().follows;
            pending_.pop_front();
        }
        pending_.push_back({std::move(text), follows});
    }
    cv_.notify_one();
}

void EventStream::set_state(std::string text) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        state_ = std::move(text);
    }
    cv_.notify_one();
}

void EventStream::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        pending_.clear();
    }
    cv_.notify_one();
}

void EventHub::forget_ended() {
    std::erase_if(streams_, [](const std::weak_ptr<EventStream>& s) { return s.expired(); });
}

std::shared_ptr<EventStream> EventHub::open(std::string greeting, std::string state) {
    auto stream =
        std::make_shared<EventStream>(max_pending_, std::move(greeting), std::move(state));
    std::lock_guard lock(mutex_);
    if (closed_) {
        stream->close();
        return stream;
    }
    forget_ended();
    // With 8 allowed and 8 held, the first is closed and erased, which makes room for one. A bound
    // of 0 still lets the new stream in, alone.
    while (!streams_.empty() && streams_.size() >= max_streams_) {
        if (auto oldest = streams_.front().lock())
            oldest->close();
        streams_.erase(streams_.begin());
    }
    streams_.push_back(stream);
    return stream;
}

void EventHub::publish(const std::string& text, std::int64_t follows) {
    std::lock_guard lock(mutex_);
    forget_ended();
    for (const std::weak_ptr<EventStream>& s : streams_)
        if (auto stream = s.lock())
            stream->push(text, follows);
}

void EventHub::publish_state(const std::string& text) {
    std::lock_guard lock(mutex_);
    forget_ended();
    for (const std::weak_ptr<EventStream>& s : streams_)
        if (auto stream = s.lock())
            stream->set_state(text);
}

void EventHub::close_all() {
    std::lock_guard lock(mutex_);
    // Set under the lock that open() also takes, so no stream can slip in between the flag and the
    // loop.
    closed_ = true;
    for (const std::weak_ptr<EventStream>& s : streams_)
        if (auto stream = s.lock())
            stream->close();
    streams_.clear();
}

void EventHub::reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

std::size_t EventHub::open_streams() const {
    std::lock_guard lock(mutex_);
    return std::size_t(
        std::count_if(streams_.begin(), streams_.end(),
                      [](const std::weak_ptr<EventStream>& s) { return !s.expired(); }));
}

} // namespace lc::overlay
