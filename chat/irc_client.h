// Our IRC client: one connection to the chat server, plain or TLS, with one reading thread
// that answers PING and queues the events of the lines it reads.
#pragma once

#include "chat/irc_events.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace lc {

// Where the chat server is: "ircs://HOST[:PORT]" (TLS, default port 6697) or
// "irc://HOST[:PORT]" (plain, default port 6667).
struct ChatServer {
    bool tls = true;
    std::string host;
    std::uint16_t port = 6697;

    std::string url() const;
};

inline constexpr std::string_view default_chat_server_url = "ircs://irc.chat.twitch.tv:6697";

// The status raised (through the event queue) when the server or the network ends the
// connection; the owner hears it once, and the chat stays closed until the next Connect.
inline constexpr std::string_view connection_lost_text = "Connection lost.";

// Reads a chat server URL; throws std::invalid_argument with a message for the user when the
// scheme, the host (letters, digits, "-", "_" and ".") or the port (1 to 65535) is wrong.
ChatServer parse_chat_server(std::string_view url);

// A text may go into a line only when it holds no CR, LF or NUL; names (channel, key, target,
// nickname) must also hold no blank (nor a comma for channel and key). These throw
// std::invalid_argument naming `what` otherwise; the offending text is not echoed.
void check_line_text(std::string_view text, std::string_view what);
void check_irc_name(std::string_view text, std::string_view what);

// All public calls come from one thread, the owner's (the GUI thread in the program).
class IrcClient {
public:
    // `events` receives OnStatus and OnConnected directly on the calling thread, and the
    // reading thread's events when the owner calls dispatch_events.
    explicit IrcClient(IrcEvents& events);
    // Closes an open connection without QUIT and waits for the reading thread to end.
    ~IrcClient();
    IrcClient(const IrcClient&) = delete;
    IrcClient& operator=(const IrcClient&) = delete;

    // Stored for the next Connect.
    void set_server(ChatServer server);
    // Trusted roots for TLS instead of the system store; empty: the system store.
    void set_ca_file(std::string path);
    // Sent as "PASS <password>" when not empty; never logged nor put into an error message.
    void set_password(std::string password);
    void set_nickname(std::string nickname);

    // The queue of the reading thread's events; set its wake-up callback before Connect.
    IrcEventQueue& queue() { return queue_; }
    // Delivers the queued events to the events object given at construction (owner's thread).
    void dispatch_events() { queue_.dispatch(events_); }

    // True from a successful Connect until Disconnect or the end of the connection. An end
    // that the owner did not ask for raises OnStatus(connection_lost_text) through the queue.
    bool is_open() const;

    // While a connection is open: OnStatus("Disconnecting."), "QUIT :<reason>", close, wait
    // for the reading thread, OnStatus("Disconnected."). Otherwise nothing is sent or raised.
    void Disconnect(std::string_view reason);
    // Opens the connection (blocking; a failure throws std::runtime_error), raises
    // OnStatus("Connected.") and OnConnected, starts the reading thread and sends PASS (when
    // a password is set), NICK and USER. A failed write of these lines closes the connection
    // and throws std::runtime_error("IRC Connect Failed").
    void Connect();
    // "JOIN <channel>" or "JOIN <channel> <key>". Nothing is sent without an open connection.
    void Join(std::string_view channel, std::string_view key);
    // "PRIVMSG <target> :<message>". Nothing is sent without an open connection.
    void Say(std::string_view target, std::string_view message);

    struct Connection;

private:
    enum class Sent { Written, NotOpen, Failed };
    // Sends one line (CR LF added) and waits until it is written. After a failed write the
    // connection has ended.
    Sent send_line(const std::string& line, std::string_view shown);
    void close_connection();

    IrcEvents& events_;
    IrcEventQueue queue_;
    ChatServer server_;
    std::string ca_file_;
    std::string password_;
    std::string nickname_;
    std::shared_ptr<Connection> connection_;
    std::thread reader_;
};

} // namespace lc
