// One connection to the chat server, plain or TLS, living on the chat client's I/O thread:
// opening it (name lookup, TCP, TLS handshake) within a time limit, reading lines with a
// bounded buffer, and writing lines with a bounded queue. Every call and every handler runs
// on that thread; IrcClient owns the connections.
#pragma once

#include "chat/irc_client.h"
#include "chat/irc_line.h"

#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

struct IrcConnectionSettings {
    ChatServer server;
    std::string ca_file; // empty: the system's trusted roots
    std::chrono::milliseconds connect_timeout{10000};
    // Bytes of lines not yet taken by the server; past this the connection ends as stalled.
    std::size_t max_pending_bytes = 256u * 1024u;
};

// How a connection ended, with the message for the user (empty for Lost and Closed).
struct IrcConnectionEnd {
    enum class Kind {
        Failed,    // could not be opened: the name, a refusal, the time limit, the handshake
        Untrusted, // the server's certificate was refused or the trusted roots could not be read
        Lost,      // the server or the network ended an open connection
        Stalled,   // the server took none of what was sent for longer than the queue holds
        Closed,    // ended as asked by close_after_writes
    };
    Kind kind = Kind::Lost;
    std::string message;
};

class IrcConnection : public std::enable_shared_from_this<IrcConnection> {
public:
    struct Handlers {
        std::function<void()> opened;                       // TCP (and TLS) is up
        std::function<void(std::string_view line)> line;    // a received line, while open
        std::function<void(const IrcConnectionEnd&)> ended; // once, unless closed by close()
    };

    IrcConnection(asio::io_context& io, Handlers handlers);
    ~IrcConnection();
    IrcConnection(const IrcConnection&) = delete;
    IrcConnection& operator=(const IrcConnection&) = delete;

    void start(const IrcConnectionSettings& settings);
    bool is_open() const { return state_ == State::Open; }
    // Queues `line` (CR LF added); lines go out whole, in order. Nothing when not open.
    void send(std::string line);
    // Reads on but hands over no more lines, and ends (Closed) once everything queued is
    // written, the server has closed, or `limit` has passed, whichever comes first.
    void close_after_writes(std::chrono::milliseconds limit);
    // Ends at once, without a word to the handlers.
    void close();

private:
    enum class State { Idle, Resolving, Connecting, Handshaking, Open, Closing, Done };
    struct Lookup;

    void resolve();
    void connect(const std::vector<asio::ip::tcp::endpoint>& endpoints);
    void handshake();
    void opened();
    void on_deadline();
    void start_read();
    void write_next();
    void finish(IrcConnectionEnd::Kind kind, std::string message = {});
    void shut_socket();
    asio::ip::tcp::socket& socket() { return tls_ ? tls_->next_layer() : plain_; }
    std::string where() const;

    asio::io_context& io_;
    Handlers handlers_;
    IrcConnectionSettings settings_;
    State state_ = State::Idle;
    asio::steady_timer deadline_;
    asio::ip::tcp::socket plain_;
    std::optional<asio::ssl::context> tls_context_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> tls_;
    std::shared_ptr<Lookup> lookup_;
    std::array<char, 4096> read_buffer_{};
    IrcLineBuffer lines_;
    std::deque<std::string> writes_;
    std::size_t pending_bytes_ = 0;
};

// "10 s" or "300 ms": a time limit as the messages name it.
std::string limit_text(std::chrono::milliseconds limit);

} // namespace lc
