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
using IrcEvent = std::variant<IrcConnectedEvent, IrcStatusEvent, IrcJoinEvent, IrcMotdEvent,
                              IrcPrivateMessageEvent, IrcNamesEndEvent, IrcRawEvent>;

// Calls the handler of `events` that matches `event`.
void deliver(const IrcEvent& event, IrcEvents& events);

// Events in the order in which they were raised. Producers never wait for the consumer: push
// only takes a short lock. The wake-up callback runs on the pushing thread when the queue
// turns non-empty after the consumer has seen it empty; it must return at once (post a
// queued call to the consumer's thread, which then calls dispatch).
class IrcEventQueue {
public:
    void set_wake(std::function<void()> wake);
    void push(IrcEvent event);

    // Delivers the events queued at the call to `events` on the calling thread, in order.
    // Events pushed meanwhile stay queued and get a new wake-up, so a reading thread that never
    // pauses cannot hold the consumer's thread here. A handler may throw: the events behind it
    // stay queued and a new wake-up is issued for them.
    void dispatch(IrcEvents& events);

    // Waits until an event is queued or `timeout` has passed; true when one is queued. For
    // consumers without an event loop (tests, tools).
    bool wait(std::chrono::milliseconds timeout);
    std::size_t size() const;

private:
    void wake();
    // After a dispatch: a new wake-up when events are left, else the next push wakes.
    void rearm();

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<IrcEvent> events_;
    std::function<void()> wake_;
    bool wake_pending_ = false;
};

} // namespace lc
