/*
 * Keeps one live WebSocket session running on a private thread and passes what it learns to the
 * owner through a locked queue. A URL is parsed into host, port and target, a connection object
 * works through lookup, TCP, optional TLS and the WebSocket handshake, and each text message then
 * goes to Impl, which asks Session what to do and queues the resulting event. Impl also owns the
 * timers that reconnect with growing waits, notice silence and repeat subscribe requests.
 * Connections, session and timers are touched only by handlers on the io_context thread, so they
 * have no locks; the queue's mutex is the meeting point with other threads.
 */
#include "live/eventsub_client.h"

#include "base/printable.h"
#include "base/text.h"

#include <utility> // Boost 1.74's asio uses std::exchange without including it
// clang-format off
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
// clang-format on
#include <algorithm>
#include <charconv>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace lc::live {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = Session::Clock;

// Applies to the whole URL, scheme included, and is checked before any other parsing.
constexpr std::size_t kMaxUrlBytes = 2048;

// The characters a host may consist of. Leaving out '@' and the square brackets means that user
// info and bracketed IPv6 addresses are refused by parse_live_url.
bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// The last two labels of a host name ("twitch.tv" of "eventsub.wss.twitch.tv"); the whole
// host for an address or a name of fewer than three labels.
std::string_view parent_domain(std::string_view host) {
    if (std::count(host.begin(), host.end(), '.') < 2 ||
        std::all_of(host.begin(), host.end(),
                    [](char c) { return c == '.' || (c >= '0' && c <= '9'); }))
        return host;
    // The second search starts just before the last dot, so for "eventsub.wss.twitch.tv" it finds
    // the dot in front of "twitch", and the text after that dot is the result. The view points
    // into the caller's host string and must not outlive it.
    const auto last = host.rfind('.');
    return host.substr(host.rfind('.', last - 1) + 1);
}

// Rounds up to whole seconds, so a short wait is not shown as zero: 250 ms gives 1249 / 1000 = "1
// s", 1000 ms gives "1 s" and 1500 ms gives "2 s".
std::string seconds_text(std::chrono::milliseconds ms) {
    return std::to_string((ms.count() + 999) / 1000) + " s";
}

} // namespace

std::optional<LiveUrl> parse_live_url(std::string_view url) {
    LiveUrl out;
    if (url.size() > kMaxUrlBytes)
        return std::nullopt;
    if (url.starts_with("wss://")) {
        url.remove_prefix(6);
    } else if (url.starts_with("ws://")) {
        out.tls = false;
        out.port = 80;
        url.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    // Runs over everything after the scheme, so the target is covered too: spaces, control
    // characters and non-ASCII bytes cannot reach the HTTP request line, and a fragment is
    // refused.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f ||
            c == '#')
            return std::nullopt;
    const std::size_t end = std::min(url.find('/'), url.find('?'));
    std::string_view authority = url.substr(0, end);
    if (end != std::string_view::npos) {
        const std::string_view rest = url.substr(end);
        out.target = rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
    }
    // The target is already cut off, so a colon in the path or query is not taken for a port.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        unsigned port = 0;
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // from_chars stops at the first non-digit without an error, so the end pointer must be
        // compared as well: "80a" parses as 80 but leaves 'a' and is refused. "host:" fails for
        // having no digits, and the range check comes before the narrowing to 16 bits.
        if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() ||
            port == 0 || port > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    if (authority.empty() || !std::all_of(authority.begin(), authority.end(), host_char))
        return std::nullopt;
    out.host = std::string(authority);
    return out;
}

// Accepts the same host, or another name under the same parent domain, provided the scheme is
// unchanged; port and target are not compared. From "eventsub.wss.twitch.tv" a move to
// "a.twitch.tv" passes.
bool reconnect_allowed(const LiveUrl& from, const LiveUrl& to) {
    if (from.tls != to.tls)
        return false;
    if (equals_ascii_nocase(from.host, to.host))
        return true;
    // When parent_domain returns the host itself (an address or a short name) there is no wider
    // domain to allow, and only the equal host above passes. The final dot test keeps the match on
    // a label boundary: "nottwitch.tv" ends in "twitch.tv" but has a 't' before it and is refused.
    const std::string_view domain = parent_domain(from.host);
    return domain != from.host && to.host.size() > domain.size() + 1 &&
           equals_ascii_nocase(std::string_view(to.host).substr(to.host.size() - domain.size()),
                               domain) &&
           to.host[to.host.size() - domain.size() - 1] == '.';
}

// --- the queue ---

void LiveQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

// The callback is copied under the lock but run after it is released, so it may call take() or
// push() without deadlocking on the mutex. It runs only on the change from empty to non-empty,
// which means a consumer must take everything on each wake-up: a second push before that take()
// wakes nobody through the callback.
void LiveQueue::push(LiveEvent event) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        // Makes room for exactly one event. The first Status found is the oldest; if there is
        // none, the front event goes, whatever its kind.
        if (events_.size() >= kMaxEvents) {
            auto drop = std::find_if(events_.begin(), events_.end(), [](const LiveEvent& e) {
                return e.kind == LiveEvent::Kind::Status;
            });
            events_.erase(drop != events_.end() ? drop : events_.begin());
        }
        const bool was_empty = events_.empty();
        events_.push_back(std::move(event));
        if (was_empty)
            wake = wake_;
    }
    queued_.notify_all();
    if (wake)
        wake();
}

// Swapping empties the queue in one step, so the lock is held briefly and the next push counts as
// the first again and runs the wake-up.
std::deque<LiveEvent> LiveQueue::take() {
    std::lock_guard lock(mutex_);
    std::deque<LiveEvent> out;
    out.swap(events_);
    return out;
}

// The predicate guards against spurious wake-ups and against an event queued before the wait
// began. An interrupt() made while nobody waits is remembered and ends the next wait at once; each
// wait then clears it. Events are left in place for take().
bool LiveQueue::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    queued_.wait_for(lock, timeout, [this] { return !events_.empty() || interrupted_; });
    interrupted_ = false;
    return !events_.empty();
}

// Takes the mutex, so it must be called from ordinary thread code and not from inside a signal
// handler.
void LiveQueue::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    queued_.notify_all();
}

// --- one connection ---

namespace {

struct Owner;

// Common face of the TLS and plain connections, so Impl can hold either in the same pointer.
// Pending asynchronous handlers hold a shared pointer to the object, which keeps it in existence
// after Impl has let go of it.
class Conn : public std::enable_shared_from_this<Conn> {
public:
    virtual ~Conn() = default;
    virtual void start() = 0;
    // Ends at once, without a word to the owner.
    virtual void close() = 0;
    // Set once the WebSocket handshake has succeeded, and not cleared by close(); Impl's watchdog
    // looks at silence only on open connections.
    bool open = false;
    // Set by close(). Handlers that complete afterwards see it and return without calling the
    // owner, which is what makes dropping a connection silent.
    bool done = false;
};

// What a connection tells its owner; every call on the client's thread.
struct Owner {
    virtual ~Owner() = default;
    virtual void opened(Conn& c) = 0;
    virtual void text(Conn& c, std::string_view text) = 0;
    // `code`: the service's close code (0: none); `untrusted`: the certificate was refused.
    virtual void ended(Conn& c, int code, const std::string& message, bool untrusted) = 0;
};

// One connection attempt and its reading loop, used once and then replaced. The steps chain
// through completion handlers: start() resolves, then connect(), secure(), handshake() and read(),
// which starts itself again after each message. Tls selects the stream type at compile time, so
// the plain variant has no TLS context or handshake.
template <bool Tls> class WsConn final : public Conn {
public:
    using Next = std::conditional_t<Tls, beast::ssl_stream<tcp::socket>, tcp::socket>;

    WsConn(net::io_context& io, Owner& owner, LiveUrl url, const LiveSettings& settings)
        : owner_(owner), url_(std::move(url)), settings_(settings), resolver_(io), deadline_(io) {
        if constexpr (Tls) {
            context_.emplace(ssl::context::tls_client);
            SSL_CTX_set_min_proto_version(context_->native_handle(), TLS1_2_VERSION);
            // This has the certificate chain checked; that the certificate belongs to this host is
            // a separate check, set up in secure().
            context_->set_verify_mode(ssl::verify_peer);
            boost::system::error_code ec;
            if (settings_.ca_file.empty())
                context_->set_default_verify_paths(ec);
            else
                context_->load_verify_file(settings_.ca_file, ec);
            if (ec)
                trust_error_ =
                    "cannot load the trusted certificates" +
                    (settings_.ca_file.empty() ? std::string() : " of " + settings_.ca_file) +
                    ": " + ec.message();
            ws_ = std::make_unique<websocket::stream<Next>>(io, *context_);
        } else {
            ws_ = std::make_unique<websocket::stream<Next>>(io);
        }
        // A larger message makes the read fail with message_too_big, which ends the connection
        // instead of growing the buffer further.
        ws_->read_message_max(EventSubClient::kMaxMessageBytes);
    }

    void start() override {
        if (!trust_error_.empty()) {
            fail(trust_error_, true);
            return;
        }
        // One deadline covers all steps up to the finished WebSocket handshake; it is not
        // restarted between them. Its handler also tests open, because a timer that has already
        // expired can have its handler queued when cancel() is called.
        deadline_.expires_after(settings_.connect_timeout);
        deadline_.async_wait([self = shared()](const boost::system::error_code& ec) {
            if (!ec && !self->open && !self->done)
                self->fail("no answer within " + seconds_text(self->settings_.connect_timeout));
        });
        resolver_.async_resolve(url_.host, std::to_string(url_.port),
                                [self = shared()](const boost::system::error_code& ec,
                                                  const tcp::resolver::results_type& results) {
                                    if (self->done)
                                        return;
                                    if (ec)
                                        self->fail("cannot find " + self->url_.host + ": " +
                                                   ec.message());
                                    else
                                        self->connect(results);
                                });
    }

    void close() override {
        if (done)
            return;
        // Must come before the cancellations, whose handlers still run later with an error and
        // rely on done to stay quiet. The socket is closed directly, with no WebSocket close frame
        // and no TLS shutdown, so nothing here waits for the other side.
        done = true;
        deadline_.cancel();
        resolver_.cancel();
        boost::system::error_code ignored;
        beast::get_lowest_layer(*ws_).close(ignored);
    }

private:
    // shared_from_this needs an object already owned by a shared_ptr, so this works from start()
    // onwards but not in the constructor.
    std::shared_ptr<WsConn> shared() {
        return std::static_pointer_cast<WsConn>(shared_from_this());
    }

    std::string where() const { return url_.host + ":" + std::to_string(url_.port); }

    // Closes before telling the owner, so that the owner can set up a replacement at once. The
    // done test lets only the first failure be reported, for example when the deadline and a
    // connect error fall together.
    void fail(const std::string& message, bool untrusted = false) {
        if (done)
            return;
        close();
        owner_.ended(*this, 0, message, untrusted);
    }

    void connect(const tcp::resolver::results_type& results) {
        // Tries the resolved endpoints one after another until one connects, all within the same
        // deadline.
        net::async_connect(
            beast::get_lowest_layer(*ws_), results,
            [self = shared()](const boost::system::error_code& ec, const tcp::endpoint&) {
                if (self->done)
                    return;
                if (ec)
                    self->fail("cannot connect to " + self->where() + ": " + ec.message());
                else
                    self->secure();
            });
    }

    void secure() {
        if constexpr (Tls) {
            SSL* ssl = ws_->next_layer().native_handle();
            const std::string& host = url_.host;
            boost::system::error_code ec;
            // Used only to learn whether the host is an IP address. An address is matched against
            // the addresses in the certificate; a name is also sent as the server name (SNI),
            // which is defined for host names only, and matched against the certificate's names.
            // These must be set before the handshake, when the certificate is verified.
            net::ip::make_address(host, ec);
            if (!ec) {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
            } else {
                // The macro takes a mutable pointer; a copy gives it one without a cast.
                std::string server_name = host;
                SSL_set_tlsext_host_name(ssl, server_name.data());
                X509_VERIFY_PARAM_set_hostflags(SSL_get0_param(ssl),
                                                X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                SSL_set1_host(ssl, host.c_str());
            }
            ws_->next_layer().async_handshake(
                ssl::stream_base::client, [self = shared()](const boost::system::error_code& e) {
                    if (self->done)
                        return;
                    if (!e) {
                        self->handshake();
                        return;
                    }
                    const std::string failed = "TLS connection to " + self->where() + " failed: ";
                    // Separates a refused certificate from other handshake errors. The first is
                    // reported as untrusted, which makes Impl give up on the main connection; a
                    // dropped connection during the handshake is an ordinary failure that is tried
                    // again.
                    const long verify =
                        SSL_get_verify_result(self->ws_->next_layer().native_handle());
                    if (verify != X509_V_OK)
                        self->fail(failed + "certificate not accepted: " +
                                       X509_verify_cert_error_string(verify),
                                   true);
                    else
                        self->fail(failed + e.message());
                });
        } else {
            handshake();
        }
    }

    void handshake() {
        // The suggested client settings limit the handshake and closing but set no idle timeout,
        // so a connection that falls silent is noticed by Impl::watch().
        ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        ws_->set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(beast::http::field::user_agent, "Lumacast");
        }));
        // The Host header leaves out the port when it is the scheme's own: 443 with TLS gives
        // "host", while 8443 gives "host:8443".
        const bool default_port = url_.port == (Tls ? 443 : 80);
        const std::string host = default_port ? url_.host : where();
        ws_->async_handshake(host, url_.target,
                             [self = shared()](const boost::system::error_code& ec) {
                                 if (self->done)
                                     return;
                                 if (ec) {
                                     self->fail("the WebSocket handshake with " + self->where() +
                                                " failed: " + ec.message());
                                     return;
                                 }
                                 self->open = true;
                                 self->deadline_.cancel();
                                 self->owner_.opened(*self);
                                 // The owner may close this connection from within opened(), so
                                 // done is tested again before reading; the same holds after
                                 // text() below.
                                 if (!self->done)
                                     self->read();
                             });
    }

    void read() {
        ws_->async_read(
            buffer_, [self = shared()](const boost::system::error_code& ec, std::size_t) {
                if (self->done)
                    return;
                if (ec) {
                    // The close reason is meaningful only when the peer sent a close frame; for
                    // other errors the code stays 0, which Impl takes as no code from the service.
                    const int code = ec == websocket::error::closed ? self->ws_->reason().code : 0;
                    const std::string message =
                        ec == websocket::error::closed ? "the service closed the connection"
                        : ec == websocket::error::message_too_big
                            ? "the service sent a message over " +
                                  std::to_string(EventSubClient::kMaxMessageBytes) + " bytes"
                            : "the connection to " + self->where() + " ended: " + ec.message();
                    self->close();
                    self->owner_.ended(*self, code, message, false);
                    return;
                }
                // The message is copied out and the buffer emptied before the next read, because
                // async_read appends: without the consume, the next message would arrive with this
                // one in front of it.
                const std::string text = beast::buffers_to_string(self->buffer_.data());
                self->buffer_.consume(self->buffer_.size());
                self->owner_.text(*self, text);
                if (!self->done)
                    self->read();
            });
    }

    Owner& owner_;
    LiveUrl url_;
    // Refers to Impl's settings, which are declared before its io_context and so outlast handlers
    // destroyed together with it.
    const LiveSettings& settings_;
    tcp::resolver resolver_;
    net::steady_timer deadline_;
    // Empty for a plain connection. Declared before ws_, so the stream that uses it is destroyed
    // first.
    std::optional<ssl::context> context_;
    std::unique_ptr<websocket::stream<Next>> ws_;
    beast::flat_buffer buffer_;
    std::string trust_error_;
};

} // namespace

// --- the session over its connections ---

struct EventSubClient::Impl final : Owner {
    Impl(LiveSettings s, LiveUrl u, LiveQueue& q)
        : settings(std::move(s)), url(std::move(u)), queue(q), watchdog(io), retry(io),
          resubscribe(io), wait(settings.first_retry) {}

    LiveSettings settings;
    LiveUrl url;
    LiveQueue& queue;
    net::io_context io; // before everything that lives on it
    net::steady_timer watchdog;
    net::steady_timer retry;
    net::steady_timer resubscribe;
    std::thread thread;
    std::shared_ptr<Conn> current; // the connection the session's messages come on
    std::shared_ptr<Conn> moving;  // the connection a session_reconnect asked for
    Session session;
    simdjson::dom::parser parser;
    // The next reconnect delay. It doubles with each loss and returns to first_retry only when a
    // fresh session asks to subscribe, so a server that accepts connections but never welcomes
    // them is still approached ever more slowly.
    std::chrono::milliseconds wait;
    bool connected_before = false;
    bool ended_for_good = false; // revoked, or a certificate that is not trusted
    // Since when the current connection has been open without a welcome; said once.
    std::optional<Clock::time_point> unwelcomed_since;
    bool said_unwelcomed = false;

    std::shared_ptr<Conn> make(const LiveUrl& to) {
        if (to.tls)
            return std::make_shared<WsConn<true>>(io, *this, to, settings);
        return std::make_shared<WsConn<false>>(io, *this, to, settings);
    }

    void status(std::string text) { queue.push({LiveEvent::Kind::Status, std::move(text), {}}); }

    // The session is told to subscribe again on every call but the first. The ids it remembers are
    // left alone here.
    void connect_fresh() {
        if (connected_before)
            session.start_fresh(); // the old session's subscription is gone with it
        connected_before = true;
        current = make(url);
        current->start();
    }

    void drop_all() {
        for (auto* c : {&current, &moving})
            if (*c) {
                (*c)->close();
                c->reset();
            }
    }

    void opened(Conn& c) override {
        if (&c != current.get())
            return;
        session.heard(Clock::now());
        unwelcomed_since = Clock::now();
    }

    void text(Conn& c, std::string_view text) override {
        Message m;
        if (const std::string error = read_message(parser, text, m); !error.empty()) {
            status("Live follows: a message of the service was passed over (" + error + ")");
            return;
        }
        // Until this welcome both connections are read, so events still arriving on the old one
        // are not lost during the move. After the exchange c is the current connection, which the
        // next test depends on.
        if (&c == moving.get() && m.kind == Message::Kind::Welcome) {
            // The new connection is up: the old one had everything before this.
            if (current)
                current->close();
            current = std::move(moving);
        }
        if (&c == current.get() && m.kind == Message::Kind::Welcome)
            unwelcomed_since.reset();
        switch (session.take(m, Clock::now())) {
        case Session::Action::Subscribe:
            wait = settings.first_retry;
            queue.push({LiveEvent::Kind::Subscribe, session.session_id(), {}});
            break;
        case Session::Action::Follow:
            queue.push({LiveEvent::Kind::Follow, {}, *m.follow});
            break;
        case Session::Action::MoveTo: {
            const auto to = parse_live_url(m.reconnect_url);
            // Compared with the configured URL and not with the last address moved to, so a chain
            // of moves cannot drift away from it step by step. On refusal the current connection
            // simply carries on.
            if (!to || !reconnect_allowed(url, *to)) {
                status("Live follows: the service asked to move to an address that is refused (" +
                       printable(std::string_view(m.reconnect_url).substr(0, 200)) + ")");
                break;
            }
            // A newer reconnect request replaces a move still under way; close() makes the older
            // attempt end without a call to ended().
            if (moving)
                moving->close();
            moving = make(*to);
            moving->start();
            break;
        }
        case Session::Action::Revoked:
            // Stops the retry and resubscribe handlers and the watchdog's checks from starting
            // anything again. The thread itself keeps running until stop().
            ended_for_good = true;
            drop_all();
            queue.push({LiveEvent::Kind::Revoked,
                        "Live follows ended: the service revoked the subscription (" +
                            printable(std::string_view(m.revocation_status).substr(0, 100)) + ")",
                        {}});
            break;
        case Session::Action::None:
            break;
        }
    }

    void ended(Conn& c, int code, const std::string& message, bool untrusted) override {
        if (ended_for_good)
            return;
        // A failed move is only reported, whatever its cause: the old connection still carries the
        // session, and if the service closes it later the usual retry follows.
        if (&c == moving.get()) {
            moving.reset();
            status("Live follows: cannot move to the new address: " + message);
            return;
        }
        if (&c != current.get())
            return; // a connection that a move replaced
        current.reset();
        if (untrusted) {
            ended_for_good = true;
            status("Live follows off: " + message);
            return;
        }
        // The pending move takes over as current with no retry scheduled and no start_fresh(), so
        // its welcome can still continue the old session with its subscriptions.
        if (moving) {
            // The service closed the old connection before the new one said welcome.
            current = std::move(moving);
            return;
        }
        std::string why = message;
        if (const std::string_view reason = close_reason(code); !reason.empty())
            why = "the service closed the connection (" + std::to_string(code) + ": " +
                  std::string(reason) + ")";
        status("Live follows: " + why + "; connecting again in " + seconds_text(wait));
        // The delay is used first and doubled afterwards: with the defaults the waits are 1, 2, 4,
        // 8, 16, 32 and then 60 seconds, as 64 is cut to last_retry.
        retry.expires_after(wait);
        wait = std::min(wait * 2, settings.last_retry);
        retry.async_wait([this](const boost::system::error_code& ec) {
            if (!ec && !ended_for_good)
                connect_fresh();
        });
    }

    // A periodic check instead of a timer per message: arriving messages only update the session's
    // time, and silence is noticed at most about a quarter of a second late.
    void watch() {
        if (current && current->open && !ended_for_good && unwelcomed_since && !said_unwelcomed &&
            Clock::now() - *unwelcomed_since > settings.welcome_wait) {
            // Keepalives keep such a connection alive, but without a session nothing can be
            // subscribed: say it once.
            said_unwelcomed = true;
            status("Live follows: the service has not welcomed the connection after " +
                   seconds_text(settings.welcome_wait) + "; no follows can come until it does");
        }
        if (current && current->open && !ended_for_good && session.silent_too_long(Clock::now())) {
            status("Live follows: the service has been silent past its keepalive time; "
                   "connecting again");
            // Both connections are closed first so that neither reports an end, which would
            // schedule a retry beside the connection started here. This path reconnects at once,
            // without the growing wait.
            drop_all();
            connect_fresh();
        }
        // Re-arming on each pass also keeps the io_context supplied with work, so io.run() does
        // not return while no connection is open.
        watchdog.expires_after(std::chrono::milliseconds(250));
        watchdog.async_wait([this](const boost::system::error_code& ec) {
            if (!ec)
                watch();
        });
    }
};

EventSubClient::EventSubClient(LiveSettings settings) : settings_(std::move(settings)) {}

EventSubClient::~EventSubClient() {
    stop();
}

// Does nothing while already started. The URL is checked before any state is created, so after the
// exception the client is still stopped. start(), stop() and subscribe_again() use impl_ without a
// lock and must not run at the same time.
void EventSubClient::start() {
    if (impl_)
        return;
    auto url = parse_live_url(settings_.url);
    if (!url)
        throw std::invalid_argument("--eventsub-url: not a ws:// or wss:// URL: " +
                                    printable(std::string_view(settings_.url).substr(0, 200)));
    impl_ = std::make_shared<Impl>(settings_, std::move(*url), queue_);
    Impl& i = *impl_;
    // Posted before the thread exists, so run() finds work at once and does not return early; it
    // also keeps all connection work on that thread.
    net::post(i.io, [&i] {
        i.connect_fresh();
        i.watch();
    });
    i.thread = std::thread([&i] {
        pthread_setname_np(pthread_self(), "lc-live");
        i.io.run();
    });
}

// Only posts to the connection's thread, so the caller does not block. Setting the timer again
// cancels a wait still pending, so of several requests close together the last one counts. The id
// is compared when the timer fires, as a reconnect may have brought a new session meanwhile.
void EventSubClient::subscribe_again(std::string session_id, std::chrono::milliseconds wait) {
    if (!impl_)
        return;
    Impl& i = *impl_;
    net::post(i.io, [&i, id = std::move(session_id), wait] {
        i.resubscribe.expires_after(wait);
        i.resubscribe.async_wait([&i, id](const boost::system::error_code& ec) {
            if (!ec && !i.ended_for_good && i.session.session_id() == id)
                i.queue.push({LiveEvent::Kind::Subscribe, id, {}});
        });
    });
}

void EventSubClient::stop() {
    if (!impl_ || !impl_->thread.joinable())
        return;
    // The order matters: stopping the loop lets join() return without waiting for network
    // operations, and only after the join may this thread touch the connections and destroy Impl,
    // which the handlers refer to by plain reference. It must not be called from the queue's
    // wake-up callback, since that can run on the very thread being joined.
    impl_->io.stop();
    impl_->thread.join();
    impl_->current.reset();
    impl_->moving.reset();
    impl_.reset(); // a start() after this connects afresh
}

} // namespace lc::live
