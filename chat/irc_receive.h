// What the client does with each line the chat server sends: every line is raised as raw
// text, the lines the owner hears of become their events, and a PING is answered.
#pragma once

#include "chat/irc_events.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// Lives on the reading thread; the events go into the queue for the owner's thread.
class IrcReceiver {
public:
    explicit IrcReceiver(IrcEventQueue& queue) : queue_(queue) {}

    // Queues the events of one received line (without CR LF). Returns the line to send back
    // (without CR LF) when the server asked for one: the PONG of a PING.
    std::optional<std::string> receive(std::string_view text);

private:
    IrcEventQueue& queue_;
    // The message of the day collected since its start (375) until its end (376).
    std::vector<std::string> motd_;
};

// The answer to a PING whose first parameter is `token`: it goes back as it came, or as the
// trailing parameter when a bare one cannot carry it (empty, with blanks, or starting with a
// colon). Nothing for a token that would break the line.
std::optional<std::string> pong_line(std::string_view token);

} // namespace lc
