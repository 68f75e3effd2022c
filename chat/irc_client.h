// Our IRC client: one connection at a time to the chat server, plain or TLS, run by an I/O
// thread of its own that answers PING, queues the events of the lines it reads, and connects
// again when a connection ends.
#pragma once

#include "chat/backoff.h"
#include "chat/chat_moderators.h"
#include "chat/irc_events.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lc {

// Where the chat server is: "ircs://HOST[:PORT]" (TLS, default port 6697) or
// "irc://HOST[:PORT]" (plain, default port 6667).
struct ChatServer {
    bool tls = true;
    std::string host;
    std::uint16_t port = 6697;

    std::string url() const;
};

// The status raised (through the event queue) when the server or the network ends the
// connection; the client then tries again (see IrcClient).
inline constexpr std::string_view connection_lost_text = "Connection lost.";

// Reads a chat server URL; throws std::invalid_argument with a message for the user when the
// scheme or the HOST[:PORT] (see parse_host_port) is wrong. An IPv6 address goes in brackets.
ChatServer parse_chat_server(std::string_view url);

// A text may go into a line only when it holds no CR, LF or NUL; names (channel, key, target,
// nickname) must also hold no blank (nor a comma for channel and key). These throw
// std::invalid_argument naming `what` otherwise; the offending text is not echoed.
void check_line_text(std::string_view text, std::string_view what);
void check_irc_name(std::string_view text, std::string_view what);

// The time a connection may take to open (name lookup, TCP and the TLS handshake).
inline constexpr std::chrono::milliseconds chat_connect_timeout{10000};
// The time a Disconnect gives the QUIT line to go out before the connection is closed anyway.
inline constexpr std::chrono::milliseconds chat_quit_timeout{2000};

// Our IRC client. All public calls come from one thread, the owner's (the GUI thread in the
// program), and none of them waits for the network: connecting, reading, writing and trying
// again run on the client's own I/O thread, which tells the owner everything through the
// event queue, in order. The owner delivers the events with dispatch_events.
//
// The texts of the statuses it raises: "Connected." when a connection has opened (with
// OnConnected behind it); the reason when one could not be opened; "Connection lost." when
// the server or the network ended one; "Disconnecting." and "Disconnected." around a
// Disconnect of an open one; and "Reconnecting in N s..." before each new attempt.
class IrcClient {
public:
    explicit IrcClient(IrcEvents& events, IrcQueueLimits limits = {});
    // Closes an open connection without QUIT and ends the I/O thread; never waits for the
    // network.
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
    // When a connection fails or ends unasked, the client connects again after a delay that
    // doubles (see ReconnectPolicy), joins the channels again and goes on; a login that the
    // server refuses, a certificate that is not trusted and a Disconnect end that.
    void set_reconnect_policy(ReconnectPolicy policy);
    void set_connect_timeout(std::chrono::milliseconds timeout);
    // Whether OnRaw hears every line sent and received (the default). An owner that does
    // nothing with them turns them off, so they take no room in the event queue.
    void set_raw_events(bool on);
    // Sent as "CAP REQ :<capabilities>" before the login when not empty (e.g.
    // chat_tag_capabilities, for the badges on chat lines).
    void set_capabilities(std::string capabilities);
    // Told of the moderator badges on the chat lines read (from the I/O thread).
    void set_seen_moderators(std::shared_ptr<SeenModerators> moderators);

    // The queue of the I/O thread's events; set its wake-up callback before Connect.
    IrcEventQueue& queue() { return queue_; }
    // Delivers the queued events to the events object given at construction (owner's thread).
    void dispatch_events() { queue_.dispatch(events_); }

    // True while a connection is open (its login sent), as the I/O thread knows it.
    bool is_open() const;
    // Waits until the I/O thread has handled every call made before and everything that
    // was ready to run then (for tests: what it queued in reply is in the queue after this).
    void wait_for_io_thread();

    // While a connection is open: "Disconnecting.", "QUIT :<reason>", close once it is
    // written (or after chat_quit_timeout), "Disconnected.". A connection still being opened
    // or a pending new attempt is dropped without a word. Otherwise nothing is sent or raised.
    void Disconnect(std::string_view reason);
    // Opens a connection to the server set, in the background, and sends PASS (when a
    // password is set), NICK and USER once it is open. Ends whatever connection there was
    // before without QUIT. Throws std::invalid_argument for a nickname or password that
    // cannot go into a line, std::runtime_error without a server.
    void Connect();
    // "JOIN <channel>" or "JOIN <channel> <key>", after the login lines of the connection
    // being opened, and again after every reconnection. Nothing without a Connect.
    void Join(std::string_view channel, std::string_view key);
    // "PRIVMSG <target> :<message>", after the login lines of the connection being opened.
    // Nothing without a Connect.
    void Say(std::string_view target, std::string_view message);

    struct Worker;

private:
    IrcEvents& events_;
    IrcEventQueue queue_;
    ChatServer server_;
    std::string ca_file_;
    std::string password_;
    std::string nickname_;
    ReconnectPolicy policy_;
    std::chrono::milliseconds connect_timeout_ = chat_connect_timeout;
    bool raw_events_ = true;
    std::string capabilities_;
    std::shared_ptr<SeenModerators> moderators_;
    std::unique_ptr<Worker> worker_;
};

} // namespace lc
