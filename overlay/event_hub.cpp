#include "overlay/event_hub.h"

#include "overlay/event_text.h"

#include <algorithm>

namespace lc::overlay {

std::optional<std::string> EventStream::next(std::chrono::milliseconds idle) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, idle, [this] { return closed_ || !pending_.empty(); });
    if (closed_)
        return std::nullopt;
    if (pending_.empty())
        return std::string(ping_text());
    std::string text = std::move(pending_.front());
    pending_.pop_front();
    return text;
}

void EventStream::push(std::string text) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        if (pending_.size() >= max_pending_)
            pending_.pop_front();
        pending_.push_back(std::move(text));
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

std::shared_ptr<EventStream> EventHub::open(const std::vector<std::string>& first) {
    // The first texts may not be dropped by a small bound: they are what a page shows first.
    auto stream = std::make_shared<EventStream>(std::max(max_pending_, first.size()));
    for (const std::string& text : first)
        stream->push(text);
    std::lock_guard lock(mutex_);
    if (closed_) {
        stream->close();
        return stream;
    }
    forget_ended();
    while (!streams_.empty() && streams_.size() >= max_streams_) {
        if (auto oldest = streams_.front().lock())
            oldest->close();
        streams_.erase(streams_.begin());
    }
    streams_.push_back(stream);
    return stream;
}

void EventHub::publish(const std::string& text) {
    std::lock_guard lock(mutex_);
    forget_ended();
    for (const std::weak_ptr<EventStream>& s : streams_)
        if (auto stream = s.lock())
            stream->push(text);
}

void EventHub::close_all() {
    std::lock_guard lock(mutex_);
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
