/*
 * Shows chat events as list items, status texts and a sound. Handlers with text to show pass it
 * through one helper, which appends the item, trims the oldest ones to the limit and returns the
 * new item's index.
 */
#include "chat/chat_handlers.h"

#include "base/printable.h"

#include <algorithm>

namespace lc {

ChatView::ChatView(ChatList& LB, Screen& screen, std::function<bool()> chat_sound)
    : LB_(LB), screen_(screen), chat_sound_(std::move(chat_sound)) {}

void ChatView::set_max_lines(std::size_t lines) {
    max_lines_ = std::max<std::size_t>(lines, 1);
}

std::size_t ChatView::add(std::string_view text) {
    std::size_t index = LB_.add_item(text);
    // With a limit of 100, a new item at index 100 gives a surplus of 1, so the oldest item goes
    // and the new one ends at index 99. A limit lowered since takes effect here, with the next
    // item.
    if (index >= max_lines_) {
        const std::size_t surplus = index + 1 - max_lines_;
        LB_.remove_first_items(surplus);
        index -= surplus;
    }
    return index;
}

void ChatView::OnConnected() {
    screen_.set_status(1, "IRC connected");
}

void ChatView::OnStatus(std::string_view text) {
    add(printable(text));
}

void ChatView::OnJoin(std::string_view channel) {
    add(printable(channel));
}

void ChatView::OnMOTD(const std::vector<std::string>& lines) {
    add(motd_item(lines));
}

void ChatView::OnPrivateMessage(std::string_view nick, std::string_view message) {
    const std::size_t index = add(chat_item(nick, message));
    LB_.select_item(index);
    // An empty function object would throw when called, so it is tested first.
    if (chat_sound_ && chat_sound_())
        screen_.beep(Sound::Information);
}

void ChatView::OnLoginRefused(std::string_view notice) {
    add(printable(notice));
    add(login_refused_advice);
    screen_.set_status(1, "IRC login refused");
}

void ChatView::OnLinesSkipped(std::size_t count) {
    add(std::to_string(count) + (count == 1 ? " line skipped" : " lines skipped"));
}

std::size_t chat_lines_setting(std::int32_t value) {
    if (value < 1)
        return kDefaultChatLines;
    // Values below 1 have returned already, so the cast cannot turn a negative number into a huge
    // one.
    return std::min(static_cast<std::size_t>(value), kMostChatLines);
}

std::string chat_item(std::string_view nick, std::string_view message) {
    std::string item = printable(nick);
    item.append(":  ").append(printable(message));
    return item;
}

std::string motd_item(const std::vector<std::string>& lines) {
    std::string item;
    for (const std::string& line : lines)
        item.append(printable(line)).append("\r\n");
    return item;
}

} // namespace lc
