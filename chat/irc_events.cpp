#include "chat/irc_events.h"

#include <chrono>
#include <exception>
#include <type_traits>

namespace lc {

void deliver(const IrcEvent& event, IrcEvents& events) {
    std::visit(
        [&events](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, IrcConnectedEvent>)
                events.OnConnected();
            else if constexpr (std::is_same_v<E, IrcStatusEvent>)
                events.OnStatus(e.text);
            else if constexpr (std::is_same_v<E, IrcJoinEvent>)
                events.OnJoin(e.channel);
            else if constexpr (std::is_same_v<E, IrcMotdEvent>)
                events.OnMOTD(e.lines);
            else if constexpr (std::is_same_v<E, IrcPrivateMessageEvent>)
                events.OnPrivateMessage(e.nick, e.message);
            else if constexpr (std::is_same_v<E, IrcNamesEndEvent>)
                events.OnNicknamesListReceived();
            else
                events.OnRaw(e.line, e.incoming);
        },
        event);
}

void IrcEventQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void IrcEventQueue::push(IrcEvent event) {
    bool need_wake = false;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        need_wake = !wake_pending_;
        wake_pending_ = true;
    }
    queued_.notify_all();
    if (need_wake)
        wake();
}

void IrcEventQueue::wake() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake)
        wake();
}

void IrcEventQueue::dispatch(IrcEvents& events) {
    // Only the events queued when the call begins: a reading thread that keeps pushing as
    // fast as they are handled must not hold the consumer here. What it pushes meanwhile
    // gets a new wake-up, behind whatever else the consumer's thread has to do.
    std::size_t batch = 0;
    {
        std::lock_guard lock(mutex_);
        batch = events_.size();
    }
    for (; batch > 0; --batch) {
        IrcEvent event;
        {
            std::lock_guard lock(mutex_);
            event = std::move(events_.front());
            events_.pop_front();
        }
        try {
            deliver(event, events);
        } catch (...) {
            rearm();
            throw;
        }
    }
    rearm();
}

void IrcEventQueue::rearm() {
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        more = !events_.empty();
        wake_pending_ = more;
    }
    if (more)
        wake();
}

bool IrcEventQueue::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return queued_.wait_for(lock, timeout, [this] { return !events_.empty(); });
}

std::size_t IrcEventQueue::size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

} // namespace lc
