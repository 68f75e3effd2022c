/*
 * Reads a sender's moderator state from a chat line's tags and keeps a bounded set of moderator
 * logins behind a mutex.
 */
#include "chat/chat_moderators.h"

#include "base/text.h"

namespace lc {

std::optional<bool> moderator_tag(const std::map<std::string, std::string>& tags) {
    const auto badges = tags.find("badges");
    const auto mod = tags.find("mod");
    if (badges == tags.end() && mod == tags.end())
        return std::nullopt;
    // "mod=1" decides at once, while any other value still lets a moderator badge answer true.
    if (mod != tags.end() && mod->second == "1")
        return true;
    if (badges != tags.end()) {
        // "badges=moderator/1,subscriber/12": comma-separated "name/version" pairs.
        std::string_view list = badges->second;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view badge = list.substr(0, comma);
            // A badge without a slash is compared whole, since find then gives npos.
            if (badge.substr(0, badge.find('/')) == "moderator")
                return true;
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    return false;
}

void SeenModerators::heard(std::string_view login, bool moderator) {
    if (login.empty())
        return;
    const std::string folded = ascii_fold(login);
    std::lock_guard lock(mutex_);
    // Removal ignores the limit; at the limit new logins are dropped until a removal makes room.
    if (!moderator)
        logins_.erase(folded);
    else if (logins_.size() < kMaxLogins)
        logins_.insert(folded);
}

std::vector<std::string> SeenModerators::logins() const {
    std::lock_guard lock(mutex_);
    return {logins_.begin(), logins_.end()};
}

} // namespace lc
