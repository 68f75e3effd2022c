// The chat set-up of the start-up sequence: a fresh connection to the channel's chat.
#pragma once

#include "chat/irc_client.h"

#include <string_view>

namespace lc {

// The program's own chat nickname (also one of the built-in bots).
inline constexpr std::string_view chat_nickname = "Glow_Meter";

// Ends an open connection (QUIT with an empty reason), connects to `server` as Glow_Meter
// with the password "oauth:<access_token>", joins "#<channel_name>" (letter case unchanged)
// and asks for the names list with "PRIVMSG  :/names". Returns at once: the connection is
// opened in the background, and its failures are chat events, not exceptions. Throws only
// for a channel name or token that cannot go into a line, before anything is closed or sent.
void chat_setup(IrcClient& IRC, const ChatServer& server, std::string_view access_token,
                std::string_view channel_name);

} // namespace lc
