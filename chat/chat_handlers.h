// What the chat events show in the main window: the items of the list box LB, the selected
// item, the information sound and status panel 1. No widget here: the window implements
// ChatList and Screen.
#pragma once

#include "chat/irc_events.h"
#include "platform/screen.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// The list box LB: UTF-8 items in the order added.
class ChatList {
public:
    virtual ~ChatList() = default;
    // Adds one item at the end and returns its index.
    virtual std::size_t add_item(std::string_view text) = 0;
    virtual void select_item(std::size_t index) = 0;
    // Removes the `count` oldest items; the indexes of the others drop by `count`. A list
    // that keeps no items (the headless view) need not do anything.
    virtual void remove_first_items(std::size_t /*count*/) {}
};

// How many items LB keeps by default: the newest, so a day-long stream costs no more.
inline constexpr std::size_t kDefaultChatLines = 10000;
// The most it may be set to keep, since every line costs the window's memory.
inline constexpr std::size_t kMostChatLines = 1000000;

// The number of lines LB keeps by the setting [CHAT] LINES=: the default for a value below 1,
// at most kMostChatLines.
std::size_t chat_lines_setting(std::int32_t value);

// The chat handlers of the main window. Bind it as the IrcClient's events object; every
// event arrives from dispatch_events. Texts of the server are shown with what could act
// instead of showing (control characters, bidirectional overrides) escaped.
class ChatView : public IrcEvents {
public:
    // `chat_sound` tells whether the check box ChatSound is ticked.
    ChatView(ChatList& LB, Screen& screen, std::function<bool()> chat_sound);

    // LB keeps the newest `lines` items (at least 1); older ones are removed as new ones come.
    void set_max_lines(std::size_t lines);

    void OnConnected() override;
    void OnStatus(std::string_view text) override;
    void OnJoin(std::string_view channel) override;
    void OnMOTD(const std::vector<std::string>& lines) override;
    void OnPrivateMessage(std::string_view nick, std::string_view message) override;
    void OnLoginRefused(std::string_view notice) override;
    void OnLinesSkipped(std::size_t count) override;

private:
    std::size_t add(std::string_view text);

    ChatList& LB_;
    Screen& screen_;
    std::function<bool()> chat_sound_;
    std::size_t max_lines_ = kDefaultChatLines;
};

// The item of a chat message: the nickname, a colon, two blanks and the message.
std::string chat_item(std::string_view nick, std::string_view message);
// The item of the message of the day: every line followed by CR LF.
std::string motd_item(const std::vector<std::string>& lines);
// The item after a refused login: what to do about it.
inline constexpr std::string_view login_refused_advice =
    "The chat refused the access token: sign in again (a new access token), then press Refresh.";

} // namespace lc
