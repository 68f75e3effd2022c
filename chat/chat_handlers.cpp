#include "chat/chat_handlers.h"

namespace lc {

ChatView::ChatView(ChatList& LB, Screen& screen, std::function<bool()> chat_sound)
    : LB_(LB), screen_(screen), chat_sound_(std::move(chat_sound)) {}

void ChatView::OnConnected() {
    screen_.set_status(1, "IRC connected");
}

void ChatView::OnStatus(std::string_view text) {
    LB_.add_item(text);
}

void ChatView::OnJoin(std::string_view channel) {
    LB_.add_item(channel);
}

void ChatView::OnMOTD(const std::vector<std::string>& lines) {
    LB_.add_item(motd_item(lines));
}

void ChatView::OnPrivateMessage(std::string_view nick, std::string_view message) {
    std::size_t index = LB_.add_item(chat_item(nick, message));
    LB_.select_item(index);
    if (chat_sound_ && chat_sound_())
        screen_.beep(Sound::Information);
}

std::string chat_item(std::string_view nick, std::string_view message) {
    std::string item;
    item.reserve(nick.size() + 3 + message.size());
    item.append(nick).append(":  ").append(message);
    return item;
}

std::string motd_item(const std::vector<std::string>& lines) {
    std::string item;
    for (const std::string& line : lines)
        item.append(line).append("\r\n");
    return item;
}

} // namespace lc
