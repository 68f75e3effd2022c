// The open event streams of the page and what each still has to send. A page left open in the
// broadcasting software for hours, reloaded now and then, must not pile up connections or
// events: the streams are few (a new one beyond the bound ends the oldest, whose page then
// connects again) and each holds a few events for a reader that is slow.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lc::overlay {

class EventStream {
public:
    explicit EventStream(std::size_t max_pending) : max_pending_(max_pending) {}

    // The next text to write: an event, or a ping when nothing came within `idle`. Nothing
    // once the stream is closed: the writer ends the response.
    std::optional<std::string> next(std::chrono::milliseconds idle);

    // Queues `text`; a reader this far behind loses the oldest.
    void push(std::string text);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> pending_;
    const std::size_t max_pending_;
    bool closed_ = false;
};

class EventHub {
public:
    EventHub(std::size_t max_streams, std::size_t max_pending)
        : max_streams_(max_streams), max_pending_(max_pending) {}

    // A new stream that starts with `first` (the greeting and the state). The stream lives as
    // long as its writer holds it; beyond the bound the oldest still held is closed. After
    // close_all() the stream comes closed.
    std::shared_ptr<EventStream> open(const std::vector<std::string>& first);

    // `text` to every open stream.
    void publish(const std::string& text);

    // Ends every stream, and every one opened later, so that their writers return.
    void close_all();
    // Takes streams again after close_all() (a server started anew).
    void reopen();

    std::size_t open_streams() const;

private:
    void forget_ended(); // needs mutex_

    const std::size_t max_streams_;
    const std::size_t max_pending_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<EventStream>> streams_; // oldest first
    bool closed_ = false;
};

} // namespace lc::overlay
