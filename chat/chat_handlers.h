// What the chat events show in the main window: the items of the list box LB, the selected
// item, the information sound and status panel 1. No widget here: the window implements
// ChatList and Screen.
#pragma once

#include "chat/irc_events.h"
#include "platform/screen.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// The list box LB: UTF-8 items in the order added; nothing removes them.
class ChatList {
public:
    virtual ~ChatList() = default;
    // Adds one item at the end and returns its index.
    virtual std::size_t add_item(std::string_view text) = 0;
    virtual void select_item(std::size_t index) = 0;
};

// The chat handlers of the main window. Bind it as the IrcClient's events object: OnStatus
// and OnConnected arrive from Connect and Disconnect, the rest from dispatch_events.
class ChatView : public IrcEvents {
public:
    // `chat_sound` tells whether the check box ChatSound is ticked.
    ChatView(ChatList& LB, Screen& screen, std::function<bool()> chat_sound);

    void OnConnected() override;
    void OnStatus(std::string_view text) override;
    void OnJoin(std::string_view channel) override;
    void OnMOTD(const std::vector<std::string>& lines) override;
    void OnPrivateMessage(std::string_view nick, std::string_view message) override;

private:
    ChatList& LB_;
    Screen& screen_;
    std::function<bool()> chat_sound_;
};

// The item of a chat message: the nickname, a colon, two blanks and the message.
std::string chat_item(std::string_view nick, std::string_view message);
// The item of the message of the day: every line followed by CR LF.
std::string motd_item(const std::vector<std::string>& lines);

} // namespace lc
