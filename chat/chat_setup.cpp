/*
 * Replaces the client's session with a new one for a single channel.
 */
#include "chat/chat_setup.h"

#include <string>

namespace lc {

void chat_setup(IrcClient& IRC, const ChatServer& server, std::string_view access_token,
                std::string_view channel_name) {
    const std::string channel = std::string("#").append(channel_name);
    // Both before anything is closed or sent.
    check_irc_name(channel, "the channel name");
    check_line_text(access_token, "the access token");
    // Join and Say must follow Connect: it starts a session with empty line lists, so lines given
    // before it would be lost.
    IRC.Disconnect("");
    IRC.set_server(server);
    IRC.set_password("oauth:" + std::string(access_token));
    IRC.set_nickname(std::string(chat_nickname));
    IRC.Connect();
    IRC.Join(channel, "");
    IRC.Say("", "/names");
}

} // namespace lc
