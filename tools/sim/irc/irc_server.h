// The simulator's chat server: an IRC server in the manner of the streaming service's chat,
// plain or TLS, on a loopback port, with hooks for tests (every received line recorded, raw
// lines, floods, long lines, dropped connections).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lc::sim {

// How the server misbehaves towards its clients (a test switch). Most kinds act right after
// the server has answered a client's JOIN; Silent and EndlessMotd act earlier.
struct ChatFault {
    enum class Kind {
        None,
        DropAfter,   // `value` chat lines, then the server closes the connection
        Flood,       // `value` chat lines "flood 0" to "flood <value-1>", queued at once
        LongLine,    // one chat line of `value` bytes (see send_line_of_size), then the chat
                     // line "after long line"
        Reconnect,   // `value` chat lines, then RECONNECT, then the server closes the connection
        Storm,       // chat lines "storm 0", "storm 1" ... without end, as fast as the client reads
        PingFlood,   // PINGs without end, and the server reads nothing more from the client
        EndlessMotd, // the login's message of the day never ends: 372 lines without end
        Silent,      // the connection is accepted and nothing more: no TLS handshake, no line
    };
    Kind kind = Kind::None;
    std::size_t value = 0;
    // How many connections (in the order accepted) get the fault; -1: all.
    long times = -1;
};

struct IrcServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0; // 0: a free port, see IrcServer::port()
    // Both set: TLS with this certificate chain and key (PEM files); else plain.
    std::string cert_file;
    std::string key_file;
    // A login needs "PASS oauth:<accepted_token>"; an empty text accepts any token.
    std::string accepted_token = "simtoken";
    // Further tokens a login is accepted with (those of the simulated sign-in service).
    std::function<bool(std::string_view token)> also_accept;
    std::string server_name = "tmi.twitch.tv";
    // "PING :tmi.twitch.tv" to every logged-in client at this interval (0: never). A client
    // that has not answered the previous PING by the next one is dropped.
    std::chrono::milliseconds ping_interval = std::chrono::minutes(5);
    // Chat lines from the simulated chatters to every joined client (0: none).
    double chat_lines_per_second = 0;
    std::vector<std::string> chatters = {"ann", "bob_the_builder", "chloe", "dieter", "emma"};
    // Their chat lines carry the moderator badge (with tags).
    std::vector<std::string> moderators;
    // Send IRCv3 tags with chat lines even to clients that did not ask (CAP REQ) for them.
    bool always_send_tags = false;
    ChatFault fault;
};

class IrcServer {
public:
    explicit IrcServer(IrcServerOptions options = {});
    ~IrcServer(); // stops
    IrcServer(const IrcServer&) = delete;
    IrcServer& operator=(const IrcServer&) = delete;

    // Binds and starts the server's thread; throws std::runtime_error when it cannot listen.
    void start();
    // Closes every connection and the listener and joins the thread. Safe to repeat.
    void stop();
    std::uint16_t port() const;
    bool tls() const;

    // Every line received from any client, without CR LF, in the order received.
    std::vector<std::string> received() const;
    // Waits until `done(received())` holds or `timeout` has passed; returns the last result.
    bool wait_received(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::chrono::milliseconds timeout) const;
    // Waits until `line` has been received.
    bool wait_for_line(std::string_view line, std::chrono::milliseconds timeout) const;
    void clear_received();

    // Bytes written to all clients so far, and waiting until at least `bytes` are.
    std::uint64_t bytes_sent() const;
    bool wait_bytes_sent(std::uint64_t bytes, std::chrono::milliseconds timeout) const;

    // Open connections, and waiting for their number.
    std::size_t connections() const;
    bool wait_connections(std::size_t count, std::chrono::milliseconds timeout) const;

    // Sends `line` (CR LF added) to every open connection, logged in or not.
    void send_raw(std::string line);
    // A chat line from `nick` to every joined client, with tags as the client gets them.
    void send_chat(const std::string& nick, const std::string& text);
    // `lines` chat lines from the simulated chatters, queued at once.
    void flood(std::size_t lines);
    // A chat line of exactly `bytes` bytes before its CR LF (at least 100), the filler in a
    // tag when tags go to the client, else in the text. The text ends with "end".
    void send_line_of_size(std::size_t bytes);
    // Closes every connection from the server's side.
    void drop_connections();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace lc::sim
