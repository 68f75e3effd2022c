/*
 * Holds the rules for sign-in data: length and character checks for tokens, logins and user ids,
 * conversion between a scope list and its space-separated text, and the wiping of a record. The
 * checks only answer yes or no, so a caller must ask before it uses the text. Missing scopes
 * become notes, which the session passes to the user.
 */
#include "auth/sign_in.h"

#include <algorithm>
#include <chrono>

namespace lc::auth {

// Wall-clock time, because expiry times are stored and compared again in a later run; a steady
// clock's values would mean nothing there.
std::int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void StoredSignIn::forget_tokens() {
    access_token.clear();
    refresh_token.clear();
    expires_at = 0;
    login.clear();
    user_id.clear();
    scopes.clear();
    refresh_in_flight = false;
}

bool token_text_ok(std::string_view text) {
    if (text.empty() || text.size() > kMaxTokenBytes)
        return false;
    // Space, control characters, DEL and bytes from 0x80 up fail, so a text that passes holds no
    // line break.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F;
    });
}

bool login_text_ok(std::string_view text) {
    if (text.empty() || text.size() > 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

bool user_id_text_ok(std::string_view text) {
    // Twenty digits can exceed 64 bits, so an id that passes may still not fit an integer.
    if (text.empty() || text.size() > 20)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string join_scopes(const std::vector<std::string>& scopes) {
    std::string text;
    for (const std::string& scope : scopes) {
        if (!text.empty())
            text += ' ';
        text += scope;
    }
    return text;
}

std::vector<std::string> split_scopes(std::string_view text) {
    std::vector<std::string> scopes;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without the clamp, npos + 1 would wrap to 0 and the loop would never end. "a  b" gives
        // "a", then an empty piece at 2 that is skipped, then "b" with end = 4.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            scopes.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return scopes;
}

std::vector<std::string> missing_scope_notes(const std::vector<std::string>& granted) {
    struct Need {
        std::string_view scope;
        std::string_view without;
    };
    static constexpr Need kNeeds[] = {
        {"moderator:read:followers", "the follower list cannot be downloaded"},
        {"moderator:read:chatters", "the chatter list cannot be read"},
        {"moderation:read", "moderators are read from chat badges only"},
        {"chat:read", "the chat cannot be joined"},
    };
    std::vector<std::string> notes;
    // Names must match exactly; an empty grant yields a note for every entry, in table order.
    for (const Need& need : kNeeds)
        if (std::find(granted.begin(), granted.end(), need.scope) == granted.end())
            notes.push_back(std::string(need.scope) + " missing: " + std::string(need.without));
    return notes;
}

} // namespace lc::auth
