/*
 * Takes one connection through name lookup, TCP, an optional TLS handshake and line traffic to its
 * end. Operations may complete after the connection has moved on, so their handlers test state_
 * first, and Done is final. finish() closes and reports the end to the owner, while close() is
 * silent. One timer limits first the opening and later the closing. Pending socket and timer
 * operations hold a shared pointer to the object, so it must be owned by one; the lookup thread
 * holds only a weak one.
 */
#include "chat/irc_connection.h"

#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <thread>
#include <vector>

namespace lc {

namespace {

using asio::ip::tcp;

} // namespace

// 10000 ms becomes "10 s", while 1500 ms stays "1500 ms", so no fraction is lost.
std::string limit_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// A name lookup runs on a thread of its own, since the system's lookup cannot be cancelled
// and may take longer than any limit: the connection gives up on it at its deadline, and its
// answer, if it ever comes, is dropped. The thread posts to the I/O context only while the
// connection has not abandoned it, under this lock, so never to a context that is gone.
struct IrcConnection::Lookup {
    std::mutex mutex;
    bool abandoned = false;

    // Waits while the lookup thread is posting; once this returns, that thread posts nothing more.
    void abandon() {
        std::lock_guard lock(mutex);
        abandoned = true;
    }
};

IrcConnection::IrcConnection(asio::io_context& io, Handlers handlers)
    : io_(io), handlers_(std::move(handlers)), deadline_(io), plain_(io) {}

IrcConnection::~IrcConnection() {
    if (lookup_)
        lookup_->abandon();
}

std::string IrcConnection::where() const {
    return settings_.server.host + ":" + std::to_string(settings_.server.port);
}

void IrcConnection::start(const IrcConnectionSettings& settings) {
    // An object serves one connection only, so a second start does nothing.
    if (state_ != State::Idle)
        return;
    settings_ = settings;
    // One deadline covers lookup, TCP and TLS together: with a limit of 10 s, a lookup of 4 s
    // leaves 6 s for the rest.
    deadline_.expires_after(settings_.connect_timeout);
    deadline_.async_wait([self = shared_from_this()](const std::error_code& ec) {
        if (!ec)
            self->on_deadline();
    });
    resolve();
}

void IrcConnection::resolve() {
    state_ = State::Resolving;
    const ChatServer& server = settings_.server;
    std::error_code ec;
    // An IPv4 address in digits needs no lookup and therefore no thread.
    const asio::ip::address_v4 address = asio::ip::make_address_v4(server.host, ec);
    if (!ec) {
        connect({tcp::endpoint(address, server.port)});
        return;
    }
    lookup_ = std::make_shared<Lookup>();
    // The thread works on copies because the connection may be gone before the lookup returns.
    // Only `io` is a reference, and it is used under the lock while the lookup is not abandoned.
    std::thread([lookup = lookup_, weak = weak_from_this(), &io = io_, host = server.host,
                 port = std::to_string(server.port)] {
        // With a context of its own the resolver leaves the shared one alone until the post below.
        asio::io_context own;
        tcp::resolver resolver(own);
        std::error_code error;
        std::vector<tcp::endpoint> endpoints;
        for (const auto& entry : resolver.resolve(tcp::v4(), host, port, error))
            endpoints.push_back(entry.endpoint());
        std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned)
            return;
        asio::post(io, [weak, error, endpoints = std::move(endpoints)] {
            std::shared_ptr<IrcConnection> self = weak.lock();
            // Back on the I/O thread; the deadline or a close may have changed the state since the
            // post.
            if (!self || self->state_ != State::Resolving)
                return;
            if (error || endpoints.empty())
                self->finish(IrcConnectionEnd::Kind::Failed,
                             "IRC: cannot find the chat server " + self->settings_.server.host +
                                 ": " + (error ? error.message() : "no IPv4 address"));
            else
                self->connect(endpoints);
        });
    }).detach();
}

void IrcConnection::connect(const std::vector<tcp::endpoint>& endpoints) {
    state_ = State::Connecting;
    // The endpoints are tried in turn, so an error here means that none of them accepted.
    asio::async_connect(
        plain_, endpoints,
        [self = shared_from_this()](const std::error_code& ec, const tcp::endpoint&) {
            if (self->state_ != State::Connecting)
                return;
            if (ec)
                self->finish(IrcConnectionEnd::Kind::Failed,
                             "IRC: cannot connect to " + self->where() + ": " + ec.message());
            else if (self->settings_.server.tls)
                self->handshake();
            else
                self->opened();
        });
}

void IrcConnection::handshake() {
    const std::string& host = settings_.server.host;
    tls_context_.emplace(asio::ssl::context::tls_client);
    asio::ssl::context& context = *tls_context_;
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    context.set_verify_mode(asio::ssl::verify_peer);
    std::error_code ec;
    if (settings_.ca_file.empty())
        context.set_default_verify_paths(ec);
    else
        context.load_verify_file(settings_.ca_file, ec);
    // Reported as Untrusted, which ends the client's attempts: waiting would not mend a missing or
    // unreadable certificate file.
    if (ec) {
        finish(IrcConnectionEnd::Kind::Untrusted,
               "IRC: cannot load the trusted certificates" +
                   (settings_.ca_file.empty() ? std::string() : " of " + settings_.ca_file) + ": " +
                   ec.message());
        return;
    }
    // The socket moves into the TLS stream; from here on reads and writes go through tls_.
    tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(plain_), context);
    SSL* ssl = tls_->native_handle();
    // verify_peer alone checks the chain, not whom the certificate was issued to. An address is
    // matched with the certificate's IP entries and sends no server name, as SNI carries only host
    // names; a name is both sent and matched.
    asio::ip::make_address(host, ec);
    if (!ec) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        // A wildcard must fill a whole label: one beside other letters, as in "irc*", does not
        // match.
        X509_VERIFY_PARAM_set_hostflags(SSL_get0_param(ssl), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, host.c_str());
    }
    state_ = State::Handshaking;
    tls_->async_handshake(
        asio::ssl::stream_base::client, [self = shared_from_this()](const std::error_code& error) {
            if (self->state_ != State::Handshaking)
                return;
            if (!error) {
                self->opened();
                return;
            }
            const std::string failed = "IRC: TLS connection to " + self->where() + " failed: ";
            // Tells a refused certificate, which trying again would not cure, from network or
            // protocol trouble, which may pass.
            const long verify = SSL_get_verify_result(self->tls_->native_handle());
            if (verify != X509_V_OK)
                self->finish(
                    IrcConnectionEnd::Kind::Untrusted,
                    failed + "certificate not accepted: " + X509_verify_cert_error_string(verify));
            else
                self->finish(IrcConnectionEnd::Kind::Failed, failed + error.message());
        });
}

void IrcConnection::on_deadline() {
    switch (state_) {
    case State::Resolving:
    case State::Connecting:
        finish(IrcConnectionEnd::Kind::Failed, "IRC: cannot connect to " + where() +
                                                   ": no answer within " +
                                                   limit_text(settings_.connect_timeout));
        return;
    case State::Handshaking:
        finish(IrcConnectionEnd::Kind::Failed, "IRC: TLS connection to " + where() +
                                                   " failed: the handshake did not end within " +
                                                   limit_text(settings_.connect_timeout));
        return;
    // The QUIT did not go out in time, but the end was asked for, so it counts as Closed.
    case State::Closing:
        finish(IrcConnectionEnd::Kind::Closed);
        return;
    // An expiry already queued when the timer was cancelled ends up here and does nothing.
    case State::Idle:
    case State::Open:
    case State::Done:
        return;
    }
}

void IrcConnection::opened() {
    deadline_.cancel();
    state_ = State::Open;
    // The handler may let go of the last other pointer or end the connection through a failing
    // send, so the object is kept alive and its state tested again before reading.
    std::shared_ptr<IrcConnection> keep = shared_from_this();
    if (handlers_.opened)
        handlers_.opened();
    if (state_ == State::Open)
        start_read();
}

void IrcConnection::start_read() {
    auto on_read = [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
        if (self->state_ == State::Done)
            return;
        if (ec) {
            // While closing, a hang-up by the server is the expected answer to QUIT and not a
            // loss.
            self->finish(self->state_ == State::Closing ? IrcConnectionEnd::Kind::Closed
                                                        : IrcConnectionEnd::Kind::Lost);
            return;
        }
        if (self->state_ == State::Open)
            self->lines_.feed(std::string_view(self->read_buffer_.data(), n),
                              [&self](std::string_view line) {
                                  // A handler that ends the connection gets no more lines.
                                  if (self->state_ == State::Open && self->handlers_.line)
                                      self->handlers_.line(line);
                              });
        // Reading goes on while closing, with the bytes thrown away, so that a hang-up by the
        // server ends the wait early.
        if (self->state_ == State::Open || self->state_ == State::Closing)
            self->start_read();
    };
    if (tls_)
        tls_->async_read_some(asio::buffer(read_buffer_), on_read);
    else
        plain_.async_read_some(asio::buffer(read_buffer_), on_read);
}

void IrcConnection::send(std::string line) {
    if (state_ != State::Open)
        return;
    line += "\r\n";
    pending_bytes_ += line.size();
    // The count includes CR LF and the line being written. With a limit of 1000 and 990 bytes
    // waiting, a line of 9 characters makes 1001 and ends the connection.
    if (pending_bytes_ > settings_.max_pending_bytes) {
        finish(IrcConnectionEnd::Kind::Stalled,
               "IRC: the chat server takes nothing of what is sent (" +
                   std::to_string(pending_bytes_) + " bytes waiting): the connection is closed");
        return;
    }
    writes_.push_back(std::move(line));
    // Only a line that finds the queue empty starts a write; the completion handler takes up the
    // others. Overlapping async_write calls on one stream could mix their bytes.
    if (writes_.size() == 1)
        write_next();
}

void IrcConnection::write_next() {
    auto on_written = [self = shared_from_this()](const std::error_code& ec, std::size_t) {
        if (self->state_ == State::Done)
            return;
        self->pending_bytes_ -= self->writes_.front().size();
        self->writes_.pop_front();
        if (ec) {
            self->finish(self->state_ == State::Closing ? IrcConnectionEnd::Kind::Closed
                                                        : IrcConnectionEnd::Kind::Lost);
            return;
        }
        if (!self->writes_.empty())
            self->write_next();
        else if (self->state_ == State::Closing)
            self->finish(IrcConnectionEnd::Kind::Closed);
    };
    // The buffer refers to the line's own bytes, so the line stays at the front of the queue until
    // its write has ended.
    auto buffer = asio::buffer(writes_.front());
    if (tls_)
        asio::async_write(*tls_, buffer, on_written);
    else
        asio::async_write(plain_, buffer, on_written);
}

void IrcConnection::close_after_writes(std::chrono::milliseconds limit) {
    if (state_ != State::Open) {
        close();
        return;
    }
    state_ = State::Closing;
    // With nothing left to write, the ended handler runs inside this call; otherwise it runs after
    // the last write, on an error or at the limit.
    if (writes_.empty()) {
        finish(IrcConnectionEnd::Kind::Closed);
        return;
    }
    deadline_.expires_after(limit);
    deadline_.async_wait([self = shared_from_this()](const std::error_code& ec) {
        if (!ec)
            self->on_deadline();
    });
}

// Calls no handler of the owner. Done makes the aborted operations return as soon as they
// complete, and a second call does nothing.
void IrcConnection::close() {
    if (state_ == State::Done)
        return;
    state_ = State::Done;
    deadline_.cancel();
    if (lookup_)
        lookup_->abandon();
    shut_socket();
}

void IrcConnection::finish(IrcConnectionEnd::Kind kind, std::string message) {
    if (state_ == State::Done)
        return;
    std::shared_ptr<IrcConnection> keep = shared_from_this(); // the handler may let go of it
    // Closing first sets Done, so the end is reported only once and the handler finds this
    // connection already shut when it begins another.
    close();
    if (handlers_.ended)
        handlers_.ended(IrcConnectionEnd{kind, std::move(message)});
}

void IrcConnection::shut_socket() {
    // Errors are ignored because the socket may not be connected, or even open, at this point.
    std::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}

} // namespace lc
