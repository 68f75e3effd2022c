// The open event streams of the page and what each still has to send. A page left open in the
// broadcasting software for hours, reloaded now and then, must not pile up connections or
// events: the streams are few (a new one beyond the bound ends the oldest, whose page then
// connects again), each holds a few events for a reader that is slow, and the state (count,
// latest follower) is one slot that only ever holds the newest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lc::overlay {

class EventStream {
public:
    EventStream(std::size_t max_pending, std::string greeting, std::string state)
        : max_pending_(max_pending), greeting_(std::move(greeting)), state_(std::move(state)) {}

    // The next text to write: the greeting first, then the events in order, then the newest
    // state, or a ping when nothing came within `idle`. Nothing once the stream is closed:
    // the writer ends the response.
    std::optional<std::string> next(std::chrono::milliseconds idle);

    // Queues an event that announces `follows` follows (0 for none). A reader this far behind
    // loses the oldest events, but not their count: the follows they announced come first as
    // one wave, so the page still says how many followed.
    void push(std::string text, std::int64_t follows);
    // Replaces the state not yet written.
    void set_state(std::string text);
    void close();

private:
    bool has_text() const; // needs mutex_

    struct Event {
        std::string text;
        std::int64_t follows = 0;
    };

    std::mutex mutex_;
    std::condition_variable cv_;
    const std::size_t max_pending_;
    std::string greeting_; // empty once written
    std::deque<Event> pending_;
    std::int64_t dropped_follows_ = 0;
    std::string state_; // empty when written
    bool closed_ = false;
};

class EventHub {
public:
    EventHub(std::size_t max_streams, std::size_t max_pending)
        : max_streams_(max_streams), max_pending_(max_pending) {}

    // A new stream that starts with `greeting` and `state`. The stream lives as long as its
    // writer holds it; beyond the bound the oldest still held is closed. After close_all()
    // the stream comes closed.
    std::shared_ptr<EventStream> open(std::string greeting, std::string state);

    // `text`, an event announcing `follows` follows, to every open stream.
    void publish(const std::string& text, std::int64_t follows);
    // The newest state for every open stream.
    void publish_state(const std::string& text);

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
