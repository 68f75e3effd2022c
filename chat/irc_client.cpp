/*
 * Runs one chat session at a time on a private I/O thread. The owner's calls check their
 * arguments, copy what they need and post it to the Worker, so the session needs no lock. Connect
 * hands over a Session, and each attempt builds a new connection and receiver whose callbacks
 * carry the attempt's number. When a connection ends, the Worker tries again after a delay, stops,
 * or makes the attempt that a Connect left waiting behind a quit. Results travel back to the owner
 * through the event queue.
 */
#include "chat/irc_client.h"

#include "base/host_port.h"
#include "base/printable.h"
#include "chat/irc_connection.h"
#include "chat/irc_receive.h"

#include <asio.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace lc {

namespace {

// Shown by the raw event in place of the real PASS line, which carries the password.
constexpr std::string_view hidden_pass_line = "PASS ********";

// Empty text passes, which Say with an empty target and Join with an empty key rely on; Join tests
// its channel for emptiness itself.
void check_name(std::string_view text, std::string_view what, bool allow_comma) {
    check_line_text(text, what);
    for (char c : text) {
        if (c == ' ' || (!allow_comma && c == ','))
            throw std::invalid_argument("IRC: " + std::string(what) +
                                        " must not contain blanks or commas");
    }
}

} // namespace

std::string ChatServer::url() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return std::string(tls ? "ircs://" : "irc://") + (ipv6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

ChatServer parse_chat_server(std::string_view url) {
    const std::string usage = "The chat server must be given as ircs://HOST[:PORT] or "
                              "irc://HOST[:PORT]";
    ChatServer server;
    std::string_view rest;
    if (url.starts_with("ircs://")) {
        server.tls = true;
        server.port = 6697;
        rest = url.substr(7);
    } else if (url.starts_with("irc://")) {
        server.tls = false;
        server.port = 6667;
        rest = url.substr(6);
    } else {
        throw std::invalid_argument(usage);
    }
    if (rest.ends_with('/'))
        rest.remove_suffix(1);
    const std::optional<HostPort> hp = parse_host_port(rest);
    if (!hp)
        throw std::invalid_argument(usage + ": \"" + printable(rest) +
                                    "\" is no host name or address with a port from 1 to 65535");
    server.host = hp->host;
    if (hp->port)
        server.port = *hp->port;
    return server;
}

void check_irc_name(std::string_view text, std::string_view what) {
    check_name(text, what, false);
}

void check_line_text(std::string_view text, std::string_view what) {
    // The explicit length 3 keeps the NUL in the search set; a view made from the literal alone
    // would end before it.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw std::invalid_argument("IRC: " + std::string(what) +
                                    " must not contain line breaks or NUL bytes");
}

namespace {

// What a Connect asked for, taken over by the I/O thread.
struct Session {
    IrcConnectionSettings connection;
    std::string password;
    std::string nickname;
    ReconnectPolicy policy;
    bool raw_events = true;
    std::string capabilities;
    std::shared_ptr<SeenModerators> moderators;
};

// A line to send and the text the raw event shows of it.
struct OutLine {
    std::string line;
    std::string shown;
};

} // namespace

// The I/O thread and everything it runs: the current connection, the session that Connect
// began (its join lines, the delays of its attempts) and the timer of the next attempt. All
// members but `open` belong to that thread; the owner reaches them only through posts.
struct IrcClient::Worker {
    Worker(IrcEventQueue& q) : queue(q) {
        // Started in the constructor body, when the other members are initialised, because
        // io.run() may use them at once.
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "lc-irc");
            io.run();
        });
    }

    ~Worker() {
        // Posted, since the connection and the timer belong to the I/O thread. The guard is
        // released only afterwards: without it run() could return before the shutdown was queued,
        // and the shutdown would not run.
        asio::post(io, [this] { shutdown(); });
        work.reset();
        thread.join(); // everything left to run is aborted work: it ends at once
    }

    IrcEventQueue& queue;
    asio::io_context io;
    // Keeps io.run() from returning while no connection or timer is pending.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::atomic<bool> open{false};

    bool active = false; // a session wants a connection (open, being opened, or after a delay)
    Session session;
    Backoff backoff;
    std::shared_ptr<IrcConnection> connection;
    std::uint64_t connection_id = 0;
    std::optional<IrcReceiver> receiver;
    std::optional<std::chrono::steady_clock::time_point> logged_in_at;
    bool opened_once = false;
    std::vector<OutLine> first_lines;  // to follow the login of the session's first connection
    std::vector<OutLine> rejoin_lines; // to follow the login of every later one
    bool quitting = false;             // an open connection is closing on a Disconnect
    bool attempt_after_quit = false;   // a Connect came while it was
    asio::steady_timer retry_timer{io};
    // Raised whenever an attempt is scheduled or cancelled, so that a timer handler holding an
    // older number does nothing.
    std::uint64_t retry_generation = 0;
    std::thread thread;

    // Replaces the whole session: the delays start over and the former session's lines are
    // forgotten.
    void start(Session s) {
        cancel_retry();
        session = std::move(s);
        active = true;
        backoff = Backoff(session.policy);
        opened_once = false;
        first_lines.clear();
        rejoin_lines.clear();
        // The old connection is still sending its QUIT, so the attempt is left to on_ended.
        if (quitting) {
            attempt_after_quit = true; // "Disconnected." first
            return;
        }
        drop_connection();
        attempt();
    }

    void attempt() {
        // Receiver and login time start anew with each connection, so nothing learnt on the last
        // one counts for this one.
        receiver.emplace(queue, session.raw_events, session.moderators.get());
        logged_in_at.reset();
        // The handlers know their connection by its number: a connection dropped for a new
        // one may still finish what it was doing, and must not be taken for the new one.
        const std::uint64_t id = ++connection_id;
        connection = std::make_shared<IrcConnection>(
            io, IrcConnection::Handlers{[this, id] { on_opened(id); },
                                        [this, id](std::string_view line) { on_line(id, line); },
                                        [this, id](const IrcConnectionEnd& end) {
                                            on_ended(id, end);
                                        }});
        connection->start(session.connection);
    }

    // After a drop the number still matches but the pointer is null, so both are tested.
    bool current(std::uint64_t id) const { return connection && id == connection_id; }

    void send(const std::string& line, std::string_view shown) {
        if (!connection || !connection->is_open())
            return;
        // Queued before the line is handed over, because a send that exceeds the pending limit
        // ends the connection from within, and its status must come after this event.
        if (session.raw_events)
            queue.push(IrcRawEvent{std::string(shown), false});
        connection->send(line);
    }

    void on_opened(std::uint64_t id) {
        if (!current(id))
            return;
        open = true;
        queue.push(IrcStatusEvent{"Connected."});
        queue.push(IrcConnectedEvent{});
        // Any of these sends may end the connection; those that follow then do nothing, since
        // send() tests the connection each time.
        if (!session.capabilities.empty()) {
            const std::string cap = "CAP REQ :" + session.capabilities;
            send(cap, cap);
        }
        // IRC expects PASS ahead of NICK and USER.
        if (!session.password.empty())
            send("PASS " + session.password, hidden_pass_line);
        const std::string nick = "NICK " + session.nickname;
        send(nick, nick);
        const std::string user = "USER  0 * :"; // empty user name, mode "0", "*", empty full name
        send(user, user);
        // The first connection gets every line stored so far, joins and messages alike; later ones
        // repeat the joins only. The rejoin list is copied, not moved, because each reconnection
        // needs it again.
        std::vector<OutLine> lines = opened_once ? rejoin_lines : std::move(first_lines);
        first_lines.clear();
        opened_once = true;
        for (const OutLine& l : lines)
            send(l.line, l.shown);
    }

    void on_line(std::uint64_t id, std::string_view text) {
        if (!current(id) || quitting)
            return;
        if (std::optional<std::string> answer = receiver->receive(text)) {
            connection->send(*answer);
            if (!current(id))
                return; // the answer could not be queued: the connection has ended
        }
        // Taken once, at the first line after which the receiver counts as welcomed; on_ended
        // measures from here how long the login lasted.
        if (receiver->welcomed() && !logged_in_at)
            logged_in_at = std::chrono::steady_clock::now();
        if (const std::optional<std::string>& notice = receiver->login_refused()) {
            // A wrong or expired token stays wrong: trying again would only repeat this.
            queue.push(IrcLoginRefusedEvent{*notice});
            active = false;
            drop_connection();
            return;
        }
        // Closing from this side calls no ended handler, so the next attempt is scheduled here
        // instead of in on_ended.
        if (receiver->reconnect_asked()) {
            queue.push(IrcStatusEvent{"The chat server asked to reconnect."});
            drop_connection();
            retry_later();
        }
    }

    // Decides what follows an end reported by the connection. A quit is completed and may pass on
    // to a waiting Connect; an untrusted certificate stops the session; the other kinds are
    // reported and tried again.
    void on_ended(std::uint64_t id, const IrcConnectionEnd& end) {
        if (!current(id))
            return;
        connection.reset();
        open = false;
        if (quitting) {
            quitting = false;
            queue.push(IrcStatusEvent{"Disconnected."});
            if (std::exchange(attempt_after_quit, false) && active)
                attempt();
            return;
        }
        if (!active)
            return;
        switch (end.kind) {
        case IrcConnectionEnd::Kind::Lost:
        case IrcConnectionEnd::Kind::Closed:
            queue.push(IrcStatusEvent{std::string(connection_lost_text)});
            break;
        case IrcConnectionEnd::Kind::Failed:
        case IrcConnectionEnd::Kind::Stalled:
            queue.push(IrcStatusEvent{end.message});
            break;
        case IrcConnectionEnd::Kind::Untrusted:
            // Nothing changes by waiting: the user has to point the program at the right
            // certificates (or server) and press Refresh.
            queue.push(IrcStatusEvent{end.message});
            active = false;
            return;
        }
        // The delays start over only after a login that lasted for the policy's stable time. If
        // that were 60 s, a connection lost after 90 s would reset them, while one lost after 5 s
        // would let them go on growing.
        if (logged_in_at &&
            std::chrono::steady_clock::now() - *logged_in_at >= session.policy.stable)
            backoff.reset();
        retry_later();
    }

    void retry_later() {
        // With reconnecting off the session is over, so later Join and Say calls have no effect
        // until the next Connect.
        if (!session.policy.enabled) {
            active = false;
            return;
        }
        const std::chrono::milliseconds delay = backoff.next();
        queue.push(IrcStatusEvent{reconnecting_text(delay)});
        const std::uint64_t generation = ++retry_generation;
        retry_timer.expires_after(delay);
        retry_timer.async_wait([this, generation](const std::error_code& ec) {
            // Cancelling a timer cannot recall a handler that is already queued with success, so
            // the number and the session's state are tested again here.
            if (ec || generation != retry_generation || !active || connection || quitting)
                return;
            attempt();
        });
    }

    void cancel_retry() {
        ++retry_generation;
        retry_timer.cancel();
    }

    // The current connection closed without a word.
    void drop_connection() {
        // close() calls no ended handler. The object may outlive the reset below, since its
        // pending operations hold it until they complete.
        if (connection)
            connection->close();
        connection.reset();
        open = false;
    }

    // Sends a line now or stores it. Before the session's first opening it waits in first_lines,
    // and while connected it goes out at once. Between a loss and the reconnection a join survives
    // through rejoin_lines, but a message is dropped.
    void add_line(OutLine line, bool rejoin) {
        if (!active)
            return;
        if (rejoin)
            rejoin_lines.push_back(line);
        // opened_once is still false for a session waiting behind a quit, which keeps its lines
        // off the old connection.
        if (connection && connection->is_open() && opened_once)
            send(line.line, line.shown);
        else if (!opened_once)
            first_lines.push_back(std::move(line));
    }

    // Ends the session at once, though an open connection stays until its QUIT is written or the
    // time limit passes. A second Disconnect during that time only cancels a Connect waiting
    // behind the first.
    void stop(const std::string& reason) {
        cancel_retry();
        active = false;
        attempt_after_quit = false;
        first_lines.clear();
        rejoin_lines.clear();
        if (quitting)
            return;
        if (connection && connection->is_open()) {
            quitting = true;
            queue.push(IrcStatusEvent{"Disconnecting."});
            const std::string quit = "QUIT :" + reason;
            send(quit, quit);
            open = false; // closed as far as the owner is concerned
            connection->close_after_writes(chat_quit_timeout);
            return;
        }
        drop_connection();
    }

    // Unlike stop(), this sends no QUIT and raises no event, so the destructor has no network
    // write to wait for.
    void shutdown() {
        cancel_retry();
        active = false;
        quitting = false;
        attempt_after_quit = false;
        drop_connection();
    }
};

// queue_ is declared before worker_, so it exists when the thread starts and is destroyed only
// after the thread has been joined.
IrcClient::IrcClient(IrcEvents& events, IrcQueueLimits limits)
    : events_(events), queue_(limits), worker_(std::make_unique<Worker>(queue_)) {}

// Defined here because unique_ptr needs the complete Worker type to delete it.
IrcClient::~IrcClient() = default;

// This and the other setters change only the owner's copies; a running session keeps the values
// that its Connect copied.
void IrcClient::set_server(ChatServer server) {
    server_ = std::move(server);
}
void IrcClient::set_ca_file(std::string path) {
    ca_file_ = std::move(path);
}
void IrcClient::set_password(std::string password) {
    password_ = std::move(password);
}
void IrcClient::set_nickname(std::string nickname) {
    nickname_ = std::move(nickname);
}
void IrcClient::set_reconnect_policy(ReconnectPolicy policy) {
    policy_ = policy;
}
void IrcClient::set_connect_timeout(std::chrono::milliseconds timeout) {
    connect_timeout_ = timeout;
}
void IrcClient::set_raw_events(bool on) {
    raw_events_ = on;
}
void IrcClient::set_capabilities(std::string capabilities) {
    capabilities_ = std::move(capabilities);
}
void IrcClient::set_seen_moderators(std::shared_ptr<SeenModerators> moderators) {
    moderators_ = std::move(moderators);
}

bool IrcClient::is_open() const {
    return worker_->open;
}

// Posted handlers run in order, so the calls made earlier are done when this one runs. Called on
// the I/O thread itself, it would wait for ever.
void IrcClient::wait_for_io_thread() {
    std::promise<void> handled;
    std::future<void> done = handled.get_future();
    asio::post(worker_->io, [&handled] { handled.set_value(); });
    done.wait();
}

void IrcClient::Disconnect(std::string_view reason) {
    check_line_text(reason, "the quit reason");
    // The plain pointer stays valid because the Worker's destructor joins the thread that runs
    // these handlers. The reason is copied, as the caller's text may be gone by then.
    asio::post(worker_->io, [w = worker_.get(), r = std::string(reason)] { w->stop(r); });
}

void IrcClient::Connect() {
    // The checks come before the post, so a call that throws leaves the running session as it was.
    check_name(nickname_, "the nickname", false);
    check_line_text(password_, "the password");
    check_line_text(capabilities_, "the capabilities");
    if (server_.host.empty())
        throw std::runtime_error("IRC: no chat server set");
    Session s;
    s.connection.server = server_;
    s.connection.ca_file = ca_file_;
    s.connection.connect_timeout = connect_timeout_;
    s.password = password_;
    s.nickname = nickname_;
    s.policy = policy_;
    s.raw_events = raw_events_;
    s.capabilities = capabilities_;
    s.moderators = moderators_;
    asio::post(worker_->io,
               [w = worker_.get(), s = std::move(s)]() mutable { w->start(std::move(s)); });
}

void IrcClient::Join(std::string_view channel, std::string_view key) {
    check_name(channel, "the channel name", false);
    check_name(key, "the channel key", false);
    if (channel.empty())
        throw std::invalid_argument("IRC: the channel name is empty");
    // Channel "#a" gives "JOIN #a", and with the key "k" it gives "JOIN #a k".
    std::string line = "JOIN " + std::string(channel);
    if (!key.empty())
        line += " " + std::string(key);
    asio::post(worker_->io, [w = worker_.get(), line] { w->add_line({line, line}, true); });
}

// The target may hold commas, with which IRC separates several receivers. The colon marks the
// message as the last parameter, so it may contain blanks.
void IrcClient::Say(std::string_view target, std::string_view message) {
    check_name(target, "the message target", true);
    check_line_text(message, "the message");
    std::string line = "PRIVMSG " + std::string(target) + " :" + std::string(message);
    asio::post(worker_->io, [w = worker_.get(), line] { w->add_line({line, line}, false); });
}

} // namespace lc
