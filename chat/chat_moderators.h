// The moderators the chat has shown: today's API lists a channel's moderators only to the
// broadcaster's own sign-in, so a moderator signed in learns them from the badges on chat
// lines instead (asked for with the "twitch.tv/tags" capability).
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// The capabilities the client asks for when it wants the badges on chat lines.
inline constexpr std::string_view chat_tag_capabilities = "twitch.tv/tags twitch.tv/commands";

// What a chat line's tags say of its sender: true for a moderator (a "moderator/..." badge or
// "mod=1"), false when they say otherwise, nothing for a line without those tags.
std::optional<bool> moderator_tag(const std::map<std::string, std::string>& tags);

// Filled by the chat's reading thread, read by the poll: every call takes a short lock. Logins
// are kept in lower case; the set keeps as many as a chatter list has slots, so a flood of
// senders costs no more.
class SeenModerators {
public:
    static constexpr std::size_t kMaxLogins = 8192;

    // A moderator is added, a sender whose tags say otherwise (demoted) is taken out.
    void heard(std::string_view login, bool moderator);
    std::vector<std::string> logins() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> logins_;
};

} // namespace lc
