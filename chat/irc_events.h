// The events of the IRC client, and the queue that carries those of the reading thread over
// to the thread that consumes them (the GUI thread in the program).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lc {

// What a chat client's owner hears. OnConnected and OnStatus come on the thread that calls
// Connect or Disconnect; the others arrive through IrcEventQueue::dispatch, and so does the
// OnStatus that says the server or the network ended the connection.
class IrcEvents {
public:
    virtual ~IrcEvents() = default;
    virtual void OnConnected() {}
    virtual void OnStatus(std::string_view /*text*/) {}
    virtual void OnJoin(std::string_view /*channel*/) {}
    // The lines of the message of the day (375 and 372), each the rest of its reply behind
    // the numeric code, raised at 376.
    virtual void OnMOTD(const std::vector<std::string>& /*lines*/) {}
    virtual void OnPrivateMessage(std::string_view /*nick*/, std::string_view /*message*/) {}
    virtual void OnNicknamesListReceived() {}
    // The server refused the login with this notice (its text as sent); the client does not
    // try again until the next Connect.
    virtual void OnLoginRefused(std::string_view /*notice*/) {}
    // `count` lines of the server were dropped unseen, right before the event that follows,
    // because the owner did not take the events as fast as they came (see IrcEventQueue).
    virtual void OnLinesSkipped(std::size_t /*count*/) {}
    // Every line sent (incoming false) or received (incoming true), without CR LF. The
    // password of a PASS line is hidden.
    virtual void OnRaw(std::string_view /*line*/, bool /*incoming*/) {}
};

// One event with copies of its texts.
struct IrcConnectedEvent {};
struct IrcStatusEvent {
    std::string text;
};
struct IrcJoinEvent {
    std::string channel;
};
struct IrcMotdEvent {
    std::vector<std::string> lines;
};
struct IrcPrivateMessageEvent {
    std::string nick;
    std::string message;
};
struct IrcNamesEndEvent {};
struct IrcRawEvent {
    std::string line;
    bool incoming = true;
};
struct IrcLoginRefusedEvent {
    std::string notice;
};
using IrcEvent =
    std::variant<IrcConnectedEvent, IrcStatusEvent, IrcJoinEvent, IrcMotdEvent,
                 IrcPrivateMessageEvent, IrcNamesEndEvent, IrcRawEvent, IrcLoginRefusedEvent>;

// Calls the handler of `events` that matches `event`.
void deliver(const IrcEvent& event, IrcEvents& events);

// How much the queue holds of what the server sends (every event but the client's own
// statuses, which are few): a server that sends faster than the owner takes costs the oldest
// of its lines, never the memory of the machine. Lines of 8 KiB fill the bytes first.
struct IrcQueueLimits {
    std::size_t events = 20000;
    std::size_t bytes = 32u << 20;
    // The most one dispatch delivers, so the consumer's thread gets back to its other work
    // (a close, a signal) soon even while a flood keeps the queue full.
    std::size_t batch = 500;
};

// Events in the order in which they were raised. Producers never wait for the consumer: push
// only takes a short lock. The wake-up callback runs on the pushing thread when the queue
// turns non-empty after the consumer has seen it empty; it must return at once (post a
// queued call to the consumer's thread, which then calls dispatch).
//
// Over its limits the queue drops the oldest events of the server; the next event delivered
// is preceded by OnLinesSkipped with the number of dropped ones that the owner would have
// shown (raw lines and the end of a names list are dropped without being counted).
class IrcEventQueue {
public:
    explicit IrcEventQueue(IrcQueueLimits limits = {}) : limits_(limits) {}

    void set_wake(std::function<void()> wake);
    void push(IrcEvent event);

    // Delivers the events queued at the call (at most the limits' batch) to `events` on the
    // calling thread, in order. Events left or pushed meanwhile stay queued and get a new
    // wake-up, so a reading thread that never pauses cannot hold the consumer's thread here. A
    // handler may throw: the events behind it stay queued and a new wake-up is issued for them.
    void dispatch(IrcEvents& events);

    // Waits until an event is queued or `timeout` has passed; true when one is queued. For
    // consumers without an event loop (tests, tools).
    bool wait(std::chrono::milliseconds timeout);
    std::size_t size() const;
    // What the droppable events hold now (their texts' bytes), for tests of the limits.
    std::size_t server_bytes() const;

private:
    struct Entry {
        IrcEvent event;
        bool from_server = false;       // only these are dropped
        std::size_t bytes = 0;          // counted against the limit
        std::size_t skipped_before = 0; // shown lines dropped right before this one
    };
    void wake();
    // After a dispatch: a new wake-up when events are left, else the next push wakes.
    void rearm();
    // Under the lock: drops the oldest server events until the limits hold.
    void keep_limits();

    IrcQueueLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Entry> events_;
    std::size_t server_events_ = 0;
    std::size_t server_bytes_ = 0;
    std::function<void()> wake_;
    bool wake_pending_ = false;
};

} // namespace lc
