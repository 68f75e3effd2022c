#include "sim_eventsub.h"

#include "sim_json.h"
#include "sim_world.h"

#include <utility> // Boost 1.74's asio uses std::exchange without including it
// clang-format off
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
// clang-format on
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lc::sim {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Nanosecond digits as the service writes them: 2023-07-19T14:56:51.634234626Z.
std::string timestamp() {
    std::string text = format_timestamp(now_us());
    if (text.size() > 1 && text.back() == 'Z' && text.find('.') != std::string::npos)
        text.insert(text.size() - 1, "000");
    return text;
}

} // namespace

// One WebSocket connection; every call runs on the server's thread.
class EventSubConn : public std::enable_shared_from_this<EventSubConn> {
public:
    virtual ~EventSubConn() = default;
    virtual void start() = 0;
    virtual void send(std::string text) = 0;
    virtual void close(int code) = 0;

    std::string session_id;
    std::string host; // the Host header the client connected with
    bool tls = false;
    bool muted = false; // sends nothing more
    bool done = false;  // closed or closing
    int number = 0;     // 1 for the server's first connection
    int delivered = 0;  // follows sent on this connection
    std::int64_t connected_at_us = 0;
    std::chrono::steady_clock::time_point last_sent = std::chrono::steady_clock::now();
};

// Handlers on the server's thread hold it by a plain pointer: it owns the I/O context, so it
// outlives every handler (a shared one would keep itself alive through its own queue).
struct EventSubServer::Impl {
    struct Session {
        std::weak_ptr<EventSubConn> conn;
        std::string subscription_id;
        std::int64_t moderator = 0;
        std::string subscribed_at;
        int delivered = 0;
        bool reconnect_sent = false;
        bool revoked = false;
    };

    Impl(EventSubSettings s, Broadcaster b)
        : settings(std::move(s)), broadcaster(std::move(b)), tls_context(ssl::context::tls_server),
          plain_acceptor(io), tls_acceptor(io), keepalive_timer(io) {}

    EventSubSettings settings;
    Broadcaster broadcaster;
    net::io_context io;
    ssl::context tls_context;
    tcp::acceptor plain_acceptor;
    tcp::acceptor tls_acceptor;
    net::steady_timer keepalive_timer;
    std::thread thread;
    std::map<std::string, Session> sessions;
    std::vector<std::weak_ptr<EventSubConn>> conns;
    int connections = 0;
    std::uint64_t next_id = 0;
    int plain_port = 0;
    int tls_port = 0;

    std::string new_id(const char* kind) {
        const std::uint64_t n = ++next_id;
        char text[64];
        std::snprintf(text, sizeof text, "%s-%08llx-%04llx", kind,
                      static_cast<unsigned long long>(n * 2654435761u & 0xffffffffu),
                      static_cast<unsigned long long>(n));
        return text;
    }

    std::string metadata(const std::string& type, bool subscription) {
        std::string out = "{\"message_id\":\"" + new_id("msg") + "\",\"message_type\":\"" + type +
                          "\",\"message_timestamp\":\"" + timestamp() + '"';
        if (subscription)
            out += ",\"subscription_type\":\"channel.follow\",\"subscription_version\":\"2\"";
        return out + '}';
    }

    std::string session_json(const EventSubConn& c, const char* status,
                             const std::string& reconnect_url) {
        return "{\"id\":\"" + c.session_id + "\",\"status\":\"" + status +
               "\",\"connected_at\":\"" + format_timestamp(c.connected_at_us) +
               "\",\"keepalive_timeout_seconds\":" +
               (reconnect_url.empty() ? std::to_string(settings.keepalive_seconds) : "null") +
               ",\"reconnect_url\":" +
               (reconnect_url.empty() ? "null" : json_string(reconnect_url)) + '}';
    }

    std::string subscription_json(const Session& s, const std::string& session_id,
                                  const char* status) {
        return "{\"id\":\"" + s.subscription_id + "\",\"status\":\"" + status +
               "\",\"type\":\"channel.follow\",\"version\":\"2\",\"cost\":0,\"condition\":{"
               "\"broadcaster_user_id\":\"" +
               std::to_string(broadcaster.id) + "\",\"moderator_user_id\":\"" +
               std::to_string(s.moderator) +
               "\"},\"transport\":{\"method\":\"websocket\",\"session_id\":\"" + session_id +
               "\"},\"created_at\":\"" + s.subscribed_at + "\"}";
    }

    void send(EventSubConn& c, const std::string& type, bool subscription,
              const std::string& payload) {
        if (c.done || c.muted)
            return;
        c.last_sent = std::chrono::steady_clock::now();
        c.send("{\"metadata\":" + metadata(type, subscription) + ",\"payload\":" + payload + '}');
    }

    // A connection's WebSocket is open; `target` is its request's path and query.
    void opened(const std::shared_ptr<EventSubConn>& c, const std::string& target) {
        c->number = ++connections;
        c->connected_at_us = now_us();
        conns.push_back(c);
        constexpr std::string_view kMove = "reconnect=";
        const auto at = target.find(kMove);
        if (at != std::string::npos) {
            const std::string id = target.substr(at + kMove.size());
            auto found = sessions.find(id);
            if (found == sessions.end()) {
                c->close(4007);
                return;
            }
            // The subscriptions move along; the old connection ends once this one is up.
            c->session_id = id;
            std::shared_ptr<EventSubConn> old = found->second.conn.lock();
            found->second.conn = c;
            send(*c, "session_welcome", false,
                 "{\"session\":" + session_json(*c, "connected", "") + '}');
            if (old && old != c)
                old->close(1000);
            return;
        }
        c->session_id = new_id("session");
        sessions[c->session_id].conn = c;
        send(*c, "session_welcome", false,
             "{\"session\":" + session_json(*c, "connected", "") + '}');
        if (settings.mute_first && c->number == 1)
            c->muted = true;
        // Without a subscription within 10 s the service closes the connection.
        auto timer = std::make_shared<net::steady_timer>(io, std::chrono::seconds(10));
        timer->async_wait(
            [self = this, timer, weak = std::weak_ptr(c)](const boost::system::error_code& ec) {
                std::shared_ptr<EventSubConn> conn = weak.lock();
                if (ec || !conn || conn->done)
                    return;
                auto found = self->sessions.find(conn->session_id);
                if (found == self->sessions.end() || found->second.subscription_id.empty())
                    conn->close(4003);
            });
    }

    void closed(EventSubConn& c) {
        // A connection that a reconnect replaced leaves its session to the new one.
        auto found = sessions.find(c.session_id);
        if (found != sessions.end() && found->second.conn.lock().get() == &c)
            sessions.erase(found);
    }

    void send_reconnect(Session& s, EventSubConn& c) {
        s.reconnect_sent = true;
        const std::string url =
            std::string(c.tls ? "wss://" : "ws://") + c.host + "/ws?reconnect=" + c.session_id;
        send(c, "session_reconnect", false,
             "{\"session\":" + session_json(c, "reconnecting", url) + '}');
    }

    std::string subscribe(const std::string& session_id, std::int64_t moderator, std::string& id) {
        auto found = sessions.find(session_id);
        std::shared_ptr<EventSubConn> c =
            found == sessions.end() ? nullptr : found->second.conn.lock();
        if (!c || c->done)
            return "websocket transport session does not exist or has already disconnected";
        Session& s = found->second;
        if (!s.subscription_id.empty())
            return "subscription already exists";
        s.subscription_id = new_id("sub");
        s.moderator = moderator;
        s.subscribed_at = timestamp();
        id = s.subscription_id;
        if (settings.reconnect_after && *settings.reconnect_after == 0) {
            // After the answer to the subscription request, as the service would.
            net::post(io, [self = this, weak = std::weak_ptr(c)] {
                std::shared_ptr<EventSubConn> conn = weak.lock();
                auto f = conn ? self->sessions.find(conn->session_id) : self->sessions.end();
                if (f != self->sessions.end() && !f->second.reconnect_sent)
                    self->send_reconnect(f->second, *conn);
            });
        }
        return {};
    }

    void follow(const FollowNote& note) {
        for (auto& [session_id, s] : sessions) {
            std::shared_ptr<EventSubConn> c = s.conn.lock();
            if (!c || c->done || s.subscription_id.empty() || s.revoked)
                continue;
            const std::string event =
                "{\"user_id\":\"" + std::to_string(note.user_id) +
                "\",\"user_login\":" + json_string(note.login) +
                ",\"user_name\":" + json_string(note.display_name) + ",\"broadcaster_user_id\":\"" +
                std::to_string(broadcaster.id) +
                "\",\"broadcaster_user_login\":" + json_string(broadcaster.login) +
                ",\"broadcaster_user_name\":" + json_string(broadcaster.display_name) +
                ",\"followed_at\":\"" + format_timestamp(note.followed_at_us) + "\"}";
            const std::string message =
                "{\"metadata\":" + metadata("notification", true) + ",\"payload\":{" +
                "\"subscription\":" + subscription_json(s, session_id, "enabled") +
                ",\"event\":" + event + "}}";
            if (c->muted)
                continue; // a dead connection: the follow is lost, as with the service
            c->last_sent = std::chrono::steady_clock::now();
            c->send(message);
            if (settings.duplicate)
                c->send(message);
            ++s.delivered;
            ++c->delivered;
            if (settings.revoke_after && s.delivered == *settings.revoke_after) {
                s.revoked = true;
                send(*c, "revocation", true,
                     "{\"subscription\":" +
                         subscription_json(s, session_id, "authorization_revoked") + '}');
            }
            if (settings.reconnect_after && s.delivered == *settings.reconnect_after &&
                !s.reconnect_sent)
                send_reconnect(s, *c);
            if (settings.close_after && c->number == 1 && c->delivered == *settings.close_after)
                c->close(settings.close_code);
        }
    }

    void keepalives() {
        const auto period = std::chrono::seconds(settings.keepalive_seconds);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(conns, [](const std::weak_ptr<EventSubConn>& w) { return w.expired(); });
        for (const auto& weak : conns)
            if (std::shared_ptr<EventSubConn> c = weak.lock();
                c && !c->done && now - c->last_sent >= period - std::chrono::milliseconds(200))
                send(*c, "session_keepalive", false, "{}");
        keepalive_timer.expires_after(std::chrono::milliseconds(250));
        keepalive_timer.async_wait([self = this](const boost::system::error_code& ec) {
            if (!ec)
                self->keepalives();
        });
    }

    void accept(tcp::acceptor& acceptor, bool tls);
};

namespace {

template <class Stream> class WsConn final : public EventSubConn {
public:
    WsConn(EventSubServer::Impl* server, Stream stream) : server_(server), ws_(std::move(stream)) {}

    void start() override {
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
        if constexpr (kTls) {
            ws_.next_layer().async_handshake(
                ssl::stream_base::server, [self = shared()](const boost::system::error_code& ec) {
                    if (!ec)
                        self->read_upgrade();
                });
        } else {
            read_upgrade();
        }
    }

    void send(std::string text) override {
        if (done)
            return;
        out_.push_back(std::move(text));
        if (out_.size() == 1)
            write_next();
    }

    void close(int code) override {
        if (done)
            return;
        done = true;
        close_code_ = code;
        if (out_.empty())
            send_close();
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    std::shared_ptr<WsConn> shared() {
        return std::static_pointer_cast<WsConn>(shared_from_this());
    }

    void read_upgrade() {
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = shared()](const boost::system::error_code& ec, std::size_t) {
                             if (ec || !websocket::is_upgrade(self->request_))
                                 return;
                             self->upgrade();
                         });
    }

    void upgrade() {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(10);
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        host = std::string(request_[http::field::host]);
        tls = kTls;
        ws_.async_accept(request_, [self = shared()](const boost::system::error_code& ec) {
            if (ec)
                return;
            self->server_->opened(self, std::string(self->request_.target()));
            self->read();
        });
    }

    void read() {
        ws_.async_read(in_, [self = shared()](const boost::system::error_code& ec, std::size_t) {
            if (ec) {
                self->done = true;
                self->server_->closed(*self);
                return;
            }
            self->in_.clear();
            // The service takes no messages from its clients.
            self->close(4001);
            self->read();
        });
    }

    void write_next() {
        ws_.text(true);
        ws_.async_write(net::buffer(out_.front()),
                        [self = shared()](const boost::system::error_code& ec, std::size_t) {
                            self->out_.pop_front();
                            if (ec) {
                                self->done = true;
                                return;
                            }
                            if (!self->out_.empty())
                                self->write_next();
                            else if (self->done && self->close_code_)
                                self->send_close();
                        });
    }

    void send_close() {
        websocket::close_reason reason(static_cast<std::uint16_t>(close_code_));
        close_code_ = 0;
        ws_.async_close(reason, [self = shared()](const boost::system::error_code&) {});
    }

    EventSubServer::Impl* server_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    beast::flat_buffer in_;
    http::request<http::string_body> request_;
    std::deque<std::string> out_;
    int close_code_ = 0;
};

using PlainConn = WsConn<beast::tcp_stream>;
using TlsConn = WsConn<beast::ssl_stream<beast::tcp_stream>>;

} // namespace

void EventSubServer::Impl::accept(tcp::acceptor& acceptor, bool with_tls) {
    acceptor.async_accept([self = this, &acceptor, with_tls](const boost::system::error_code& ec,
                                                             tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (!ec) {
            std::shared_ptr<EventSubConn> c;
            if (with_tls)
                c = std::make_shared<TlsConn>(
                    self, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)),
                                                               self->tls_context));
            else
                c = std::make_shared<PlainConn>(self, beast::tcp_stream(std::move(socket)));
            c->start();
        }
        self->accept(acceptor, with_tls);
    });
}

EventSubServer::EventSubServer(EventSubSettings settings, Broadcaster broadcaster)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(broadcaster))) {}

EventSubServer::~EventSubServer() {
    stop();
}

namespace {

int listen_on(tcp::acceptor& acceptor, const std::string& address, int port) {
    const tcp::endpoint at(net::ip::make_address(address),
                           static_cast<std::uint16_t>(port < 0 ? 0 : port));
    acceptor.open(at.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(at);
    acceptor.listen();
    return acceptor.local_endpoint().port();
}

} // namespace

void EventSubServer::start() {
    Impl& i = *impl_;
    try {
        if (i.settings.plain_port) {
            i.plain_port = listen_on(i.plain_acceptor, i.settings.address, i.settings.plain_port);
            i.accept(i.plain_acceptor, false);
        }
        if (i.settings.tls_port) {
            i.tls_context.use_certificate_chain_file(i.settings.cert_file);
            i.tls_context.use_private_key_file(i.settings.key_file, ssl::context::pem);
            i.tls_port = listen_on(i.tls_acceptor, i.settings.address, i.settings.tls_port);
            i.accept(i.tls_acceptor, true);
        }
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error("EventSub server cannot listen on " + i.settings.address + ": " +
                                 e.what());
    }
    i.keepalives();
    i.thread = std::thread([&i] { i.io.run(); });
}

void EventSubServer::stop() {
    if (!impl_->thread.joinable())
        return;
    impl_->io.stop();
    impl_->thread.join();
}

int EventSubServer::plain_port() const {
    return impl_->plain_port;
}

int EventSubServer::tls_port() const {
    return impl_->tls_port;
}

std::string EventSubServer::subscribe(const std::string& session_id, std::int64_t moderator,
                                      std::string& id) {
    // Shared with the server's thread, which may answer after this wait has given up.
    struct Call {
        std::promise<std::string> answer;
        std::string id;
    };
    auto call = std::make_shared<Call>();
    std::future<std::string> result = call->answer.get_future();
    net::post(impl_->io, [impl = impl_.get(), call, session_id, moderator] {
        call->answer.set_value(impl->subscribe(session_id, moderator, call->id));
    });
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return "the EventSub server does not answer";
    std::string error = result.get();
    id = call->id;
    return error;
}

void EventSubServer::follow(const FollowNote& note) {
    net::post(impl_->io, [impl = impl_.get(), note] { impl->follow(note); });
}

} // namespace lc::sim
