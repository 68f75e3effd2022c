#include "chat/irc_client.h"

#include "base/text.h"
#include "chat/irc_line.h"
#include "chat/irc_receive.h"

#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <deque>
#include <future>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <optional>
#include <pthread.h>
#include <stdexcept>

namespace lc {

namespace {

using asio::ip::tcp;

constexpr std::string_view hidden_pass_line = "PASS ********";

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

void check_name(std::string_view text, std::string_view what, bool allow_comma) {
    check_line_text(text, what);
    for (char c : text) {
        if (c == ' ' || (!allow_comma && c == ','))
            throw std::invalid_argument("IRC: " + std::string(what) +
                                        " must not contain blanks or commas");
    }
}

std::string tls_failure(SSL* ssl, const std::error_code& ec) {
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
        return std::string("certificate not accepted: ") + X509_verify_cert_error_string(verify);
    return ec.message();
}

} // namespace

std::string ChatServer::url() const {
    return std::string(tls ? "ircs://" : "irc://") + host + ":" + std::to_string(port);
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
    std::size_t colon = rest.find(':');
    std::string_view host = rest.substr(0, colon);
    if (host.empty())
        throw std::invalid_argument(usage + ": the host is missing");
    for (char c : host) {
        if (!is_host_char(c))
            throw std::invalid_argument(usage + ": the host holds a character not allowed");
    }
    server.host = std::string(host);
    if (colon != std::string_view::npos) {
        std::string_view port = rest.substr(colon + 1);
        unsigned value = 0;
        bool ok = !port.empty() && port.size() <= 5;
        for (char c : port) {
            ok = ok && c >= '0' && c <= '9';
            if (ok)
                value = value * 10 + unsigned(c - '0');
        }
        if (!ok || value == 0 || value > 65535)
            throw std::invalid_argument(usage + ": the port must be a number from 1 to 65535");
        server.port = static_cast<std::uint16_t>(value);
    }
    return server;
}

void check_irc_name(std::string_view text, std::string_view what) {
    check_name(text, what, false);
}

void check_line_text(std::string_view text, std::string_view what) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw std::invalid_argument("IRC: " + std::string(what) +
                                    " must not contain line breaks or NUL bytes");
}

// Everything that lives on the reading thread: the socket, the io_context that the thread
// runs, the line buffer and the queue of lines to write. Handlers run on that thread only;
// the owner's thread reaches it through asio::post and the open flag.
struct IrcClient::Connection : std::enable_shared_from_this<IrcClient::Connection> {
    struct Pending {
        std::string data;
        std::shared_ptr<std::promise<std::error_code>> done; // null for the reader's own lines
    };

    explicit Connection(IrcEventQueue& q) : queue(q) {}

    IrcEventQueue& queue;
    asio::io_context io;
    tcp::socket plain{io};
    std::optional<asio::ssl::context> tls_context;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;

    std::mutex state_mutex;
    bool open = false;
    bool closing = false; // the owner is closing it: its end is no loss

    std::array<char, 4096> read_buffer{};
    IrcLineBuffer lines;
    IrcReceiver receiver{queue};
    std::deque<Pending> writes;

    tcp::socket& socket() { return tls ? tls->next_layer() : plain; }

    bool is_open() {
        std::lock_guard lock(state_mutex);
        return open;
    }

    // Reading thread: the server or the network ended an open connection that the owner did
    // not close. Said once, so that the chat does not look alive; nothing reconnects.
    void lost() {
        bool unexpected = false;
        {
            std::lock_guard lock(state_mutex);
            unexpected = open && !closing;
            open = false; // closed before the owner can hear of it
        }
        if (unexpected)
            queue.push(IrcStatusEvent{std::string(connection_lost_text)});
        end();
    }

    void mark_closing() {
        std::lock_guard lock(state_mutex);
        closing = true;
    }

    // Reading thread: the connection is over. Later posts find it closed.
    void end() {
        {
            std::lock_guard lock(state_mutex);
            open = false;
        }
        std::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
        work.reset();
    }

    void start_read() {
        auto on_read = [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
            if (ec) {
                self->lost();
                return;
            }
            self->lines.feed(std::string_view(self->read_buffer.data(), n),
                             [&self](std::string_view line) { self->handle_line(line); });
            self->start_read();
        };
        if (tls)
            tls->async_read_some(asio::buffer(read_buffer), on_read);
        else
            plain.async_read_some(asio::buffer(read_buffer), on_read);
    }

    // Reading thread: queue a line to write; lines go out whole, one after the other.
    void enqueue(Pending pending) {
        writes.push_back(std::move(pending));
        if (writes.size() == 1)
            write_next();
    }

    void write_next() {
        auto on_written = [self = shared_from_this()](const std::error_code& ec, std::size_t) {
            Pending done = std::move(self->writes.front());
            self->writes.pop_front();
            if (done.done)
                done.done->set_value(ec);
            if (ec)
                self->end();
            if (!self->writes.empty())
                self->write_next();
        };
        auto buffer = asio::buffer(writes.front().data);
        if (tls)
            asio::async_write(*tls, buffer, on_written);
        else
            asio::async_write(plain, buffer, on_written);
    }

    void handle_line(std::string_view text) {
        if (std::optional<std::string> answer = receiver.receive(text))
            enqueue(Pending{*answer + "\r\n", nullptr});
    }
};

IrcClient::IrcClient(IrcEvents& events) : events_(events) {}

IrcClient::~IrcClient() {
    close_connection();
}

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

bool IrcClient::is_open() const {
    return connection_ && connection_->is_open();
}

void IrcClient::close_connection() {
    if (connection_) {
        std::lock_guard lock(connection_->state_mutex);
        if (connection_->open)
            asio::post(connection_->io, [c = connection_] { c->end(); });
    }
    if (reader_.joinable())
        reader_.join();
    if (connection_) {
        // Whatever is left in the io_context (a write posted as the connection ended) runs
        // to its end here, so no handler keeps the connection alive.
        connection_->end();
        connection_->io.restart();
        connection_->io.run();
        connection_.reset();
    }
}

IrcClient::Sent IrcClient::send_line(const std::string& line, std::string_view shown) {
    if (!connection_)
        return Sent::NotOpen;
    auto done = std::make_shared<std::promise<std::error_code>>();
    std::future<std::error_code> written = done->get_future();
    {
        // While the flag is set the reading thread still runs its io_context, so the posted
        // write is certain to be carried out (or failed).
        std::lock_guard lock(connection_->state_mutex);
        if (!connection_->open)
            return Sent::NotOpen;
        asio::post(connection_->io, [c = connection_, data = line + "\r\n", done] {
            c->enqueue(Connection::Pending{data, done});
        });
    }
    events_.OnRaw(shown, false);
    return written.get() ? Sent::Failed : Sent::Written;
}

void IrcClient::Disconnect(std::string_view reason) {
    check_line_text(reason, "the quit reason");
    if (!is_open()) {
        close_connection(); // a connection that the server ended: its thread has ended too
        return;
    }
    events_.OnStatus("Disconnecting.");
    connection_->mark_closing(); // the server may close first, on the QUIT
    std::string quit = "QUIT :" + std::string(reason);
    send_line(quit, quit);
    close_connection();
    events_.OnStatus("Disconnected.");
}

void IrcClient::Connect() {
    check_name(nickname_, "the nickname", false);
    check_line_text(password_, "the password");
    if (is_open())
        throw std::runtime_error("IRC: already connected");
    close_connection();
    if (server_.host.empty())
        throw std::runtime_error("IRC: no chat server set");

    const std::string where = server_.host + ":" + std::to_string(server_.port);
    auto c = std::make_shared<Connection>(queue_);
    std::error_code ec;
    tcp::resolver resolver(c->io);
    auto endpoints = resolver.resolve(tcp::v4(), server_.host, std::to_string(server_.port), ec);
    if (ec)
        throw std::runtime_error("IRC: cannot find the chat server " + server_.host + ": " +
                                 ec.message());
    asio::connect(c->plain, endpoints, ec);
    if (ec)
        throw std::runtime_error("IRC: cannot connect to " + where + ": " + ec.message());

    if (server_.tls) {
        c->tls_context.emplace(asio::ssl::context::tls_client);
        asio::ssl::context& context = *c->tls_context;
        SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
        context.set_verify_mode(asio::ssl::verify_peer);
        if (ca_file_.empty())
            context.set_default_verify_paths(ec);
        else
            context.load_verify_file(ca_file_, ec);
        if (ec)
            throw std::runtime_error("IRC: cannot load the trusted certificates" +
                                     (ca_file_.empty() ? std::string() : " of " + ca_file_) + ": " +
                                     ec.message());
        c->tls = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(c->plain), context);
        SSL* ssl = c->tls->native_handle();
        asio::ip::make_address(server_.host, ec);
        if (!ec) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), server_.host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, server_.host.c_str());
            X509_VERIFY_PARAM_set_hostflags(SSL_get0_param(ssl),
                                            X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            SSL_set1_host(ssl, server_.host.c_str());
        }
        ec.clear();
        c->tls->handshake(asio::ssl::stream_base::client, ec);
        if (ec)
            throw std::runtime_error("IRC: TLS connection to " + where +
                                     " failed: " + tls_failure(ssl, ec));
    }

    c->open = true;
    c->work.emplace(c->io.get_executor());
    connection_ = c;
    events_.OnStatus("Connected.");
    events_.OnConnected();

    c->start_read();
    reader_ = std::thread([c] {
        pthread_setname_np(pthread_self(), "lc-irc-reader");
        for (;;) {
            try {
                c->io.run();
                return;
            } catch (...) {
                // A handler ran out of memory or the like: the connection ends as a lost
                // one, and the handlers still queued run to completion.
                c->end();
            }
        }
    });

    // A server that ends the connection at once (a refused login) is no failure here; a
    // write that fails is.
    Sent sent = Sent::Written;
    if (!password_.empty())
        sent = send_line("PASS " + password_, hidden_pass_line);
    const std::string nick = "NICK " + nickname_;
    const std::string user = "USER  0 * :"; // empty user name, mode "0", "*", empty full name
    if (sent == Sent::Written)
        sent = send_line(nick, nick);
    if (sent == Sent::Written)
        sent = send_line(user, user);
    if (sent == Sent::Failed) {
        close_connection();
        throw std::runtime_error("IRC Connect Failed");
    }
}

void IrcClient::Join(std::string_view channel, std::string_view key) {
    check_name(channel, "the channel name", false);
    check_name(key, "the channel key", false);
    if (channel.empty())
        throw std::invalid_argument("IRC: the channel name is empty");
    std::string line = "JOIN " + std::string(channel);
    if (!key.empty())
        line += " " + std::string(key);
    send_line(line, line);
}

void IrcClient::Say(std::string_view target, std::string_view message) {
    check_name(target, "the message target", true);
    check_line_text(message, "the message");
    std::string line = "PRIVMSG " + std::string(target) + " :" + std::string(message);
    send_line(line, line);
}

} // namespace lc
