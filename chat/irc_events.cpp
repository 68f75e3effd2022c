#include "chat/irc_events.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <type_traits>

namespace lc {

namespace {

// What an event costs in the queue beyond its texts (the entry, the strings' own parts).
constexpr std::size_t kEventOverhead = 96;

bool from_server(const IrcEvent& event) {
    return !std::holds_alternative<IrcConnectedEvent>(event) &&
           !std::holds_alternative<IrcStatusEvent>(event) &&
           !std::holds_alternative<IrcLoginRefusedEvent>(event);
}

// The events that become a line of the owner's list when delivered.
bool shown(const IrcEvent& event) {
    return std::holds_alternative<IrcPrivateMessageEvent>(event) ||
           std::holds_alternative<IrcJoinEvent>(event) ||
           std::holds_alternative<IrcMotdEvent>(event);
}

std::size_t text_bytes(const IrcEvent& event) {
    return std::visit(
        [](const auto& e) -> std::size_t {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, IrcJoinEvent>)
                return e.channel.size();
            else if constexpr (std::is_same_v<E, IrcMotdEvent>) {
                std::size_t n = 0;
                for (const auto& line : e.lines)
                    n += line.size() + sizeof(std::string);
                return n;
            } else if constexpr (std::is_same_v<E, IrcPrivateMessageEvent>)
                return e.nick.size() + e.message.size();
            else if constexpr (std::is_same_v<E, IrcRawEvent>)
                return e.line.size();
            else
                return 0;
        },
        event);
}

} // namespace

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
            else if constexpr (std::is_same_v<E, IrcLoginRefusedEvent>)
                events.OnLoginRefused(e.notice);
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
        Entry entry{std::move(event)};
        entry.from_server = from_server(entry.event);
        if (entry.from_server) {
            entry.bytes = kEventOverhead + text_bytes(entry.event);
            ++server_events_;
            server_bytes_ += entry.bytes;
        }
        events_.push_back(std::move(entry));
        keep_limits();
        need_wake = !wake_pending_;
        wake_pending_ = true;
    }
    queued_.notify_all();
    if (need_wake)
        wake();
}

void IrcEventQueue::keep_limits() {
    // The oldest server event goes; its count (and what was dropped before it) moves to the
    // event behind it, so the owner hears of the gap where it was. The newest event stays.
    std::size_t from = 0;
    while ((server_events_ > limits_.events || server_bytes_ > limits_.bytes) &&
           server_events_ > 1) {
        while (!events_[from].from_server)
            ++from; // the client's own events are few: a status or two per connection
        Entry& oldest = events_[from];
        const std::size_t skipped = oldest.skipped_before + (shown(oldest.event) ? 1 : 0);
        --server_events_;
        server_bytes_ -= oldest.bytes;
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(from));
        events_[from].skipped_before += skipped; // an entry follows: the newest is a server's
    }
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
        batch = std::min(events_.size(), std::max<std::size_t>(limits_.batch, 1));
    }
    for (; batch > 0; --batch) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (events_.empty())
                break; // dropped to keep the limits since the batch was counted
            entry = std::move(events_.front());
            events_.pop_front();
            if (entry.from_server) {
                --server_events_;
                server_bytes_ -= entry.bytes;
            }
        }
        try {
            if (entry.skipped_before > 0)
                events.OnLinesSkipped(entry.skipped_before);
            deliver(entry.event, events);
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

std::size_t IrcEventQueue::server_bytes() const {
    std::lock_guard lock(mutex_);
    return server_bytes_;
}

} // namespace lc
