// What the client does with each line the chat server sends: every line is raised as raw
// text, the lines the owner hears of become their events, and a PING is answered.
#pragma once

#include "chat/chat_moderators.h"
#include "chat/irc_events.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// The message of the day is kept to this many lines; an endless one costs no more.
inline constexpr std::size_t irc_max_motd_lines = 100;

// Lives on the reading thread, one per connection; the events go into the queue for the
// owner's thread.
class IrcReceiver {
public:
    // `raw_events`: whether every line is also queued as raw text (OnRaw). `moderators`, when
    // given, hears the moderator badges of chat lines.
    explicit IrcReceiver(IrcEventQueue& queue, bool raw_events = true,
                         SeenModerators* moderators = nullptr)
        : queue_(queue), raw_events_(raw_events), moderators_(moderators) {}

    // Queues the events of one received line (without CR LF). Returns the line to send back
    // (without CR LF) when the server asked for one: the PONG of a PING.
    std::optional<std::string> receive(std::string_view text);

    // The server has welcomed the login (001).
    bool welcomed() const { return welcomed_; }
    // Set when, before its welcome, the server said in a NOTICE that it refuses the login:
    // the notice's text. The receiver queues nothing for it; the client ends the connection.
    const std::optional<std::string>& login_refused() const { return login_refused_; }
    // The server asked the client to connect again (RECONNECT).
    bool reconnect_asked() const { return reconnect_asked_; }

private:
    IrcEventQueue& queue_;
    bool raw_events_;
    SeenModerators* moderators_;
    // The message of the day collected since its start (375) until its end (376), and how
    // many of its lines were past the limit.
    std::vector<std::string> motd_;
    std::size_t motd_dropped_ = 0;
    bool welcomed_ = false;
    bool reconnect_asked_ = false;
    std::optional<std::string> login_refused_;
};

// The answer to a PING whose first parameter is `token`: it goes back as it came, or as the
// trailing parameter when a bare one cannot carry it (empty, with blanks, or starting with a
// colon). Nothing for a token that would break the line.
std::optional<std::string> pong_line(std::string_view token);

// Whether a NOTICE that comes before the welcome refuses the login. The chat service says
// "Login authentication failed", "Login unsuccessful" or "Improperly formatted auth"; other
// servers send notices of their own while a login is checked, which are no refusal.
bool is_login_refusal(std::string_view notice);

} // namespace lc
