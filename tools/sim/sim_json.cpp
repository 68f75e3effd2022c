/*
 * Builds the simulator's JSON answers by appending text to a string, so the order of the appends
 * is the order of the keys and the spacing is exactly what is written here. User and chatter names
 * go through json_string, while numbers and timestamps are appended directly. user_json is the
 * shared building block: users_reply and follows_reply wrap it in their lists, but stream_reply
 * writes the channel's own, different set of keys. The functions keep no state between calls, so
 * the same arguments give the same text.
 */
#include "sim_json.h"

#include <algorithm>

namespace lc::sim {
namespace {

// An absent value becomes the bare word null, but a present, empty string becomes a pair of
// quotes, so a client can tell the two apart.
std::string nullable(const std::optional<std::string>& value) {
    return value ? json_string(*value) : "null";
}

// Appends one key with its array and no comma after it, since the caller writes the separators.
// With indent, each name gets its own line under six blanks and the closing bracket a line under
// four. An empty list stays [] on the key's line in both forms.
void append_name_array(std::string& out, std::string_view key,
                       const std::vector<std::string>& names, bool indent) {
    out += indent ? "    " : "";
    out += json_string(key);
    out += indent ? ": [" : ":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (indent)
            out += "\n      ";
        out += json_string(names[i]);
        if (i + 1 < names.size())
            out += ',';
    }
    if (indent && !names.empty())
        out += "\n    ";
    out += ']';
}

} // namespace

// The largest accepted value, 9999999999999999999, is below 2^64 (about 1.8e19) but above the
// signed 64-bit maximum of 9223372036854775807, so a caller that needs a signed number must still
// check the range. Empty text, signs and blanks are refused.
bool all_digits(std::string_view s) {
    return !s.empty() && s.size() <= 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // The bytes must be unsigned: where char is signed, the bytes of a UTF-8 sequence would be
    // negative, pass the c < 0x20 test and be escaped one by one.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0f];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// The _id is a quoted string here, whereas stream_reply writes the channel's _id as a bare number.
// Keep that difference when changing either.
std::string user_json(const SimUser& u) {
    std::string out = "{\"display_name\":" + json_string(u.display_name);
    out += ",\"_id\":\"" + std::to_string(u.id) + '"';
    out += ",\"name\":" + json_string(u.login);
    out += ",\"type\":\"user\"";
    out += ",\"bio\":" + nullable(u.bio);
    out += ",\"created_at\":\"" + format_timestamp(u.created_at_us) + '"';
    out += ",\"updated_at\":\"" + format_timestamp(u.updated_at_us) + '"';
    out += ",\"logo\":" + nullable(u.logo);
    out += '}';
    return out;
}

// Here _total counts the users in this answer, unlike follows_reply, where it counts the whole
// list and not the page. The pointers must not be null.
std::string users_reply(const std::vector<const SimUser*>& users) {
    std::string out = "{\"_total\":" + std::to_string(users.size()) + ",\"users\":[";
    for (std::size_t i = 0; i < users.size(); ++i) {
        if (i)
            out += ',';
        out += user_json(*users[i]);
    }
    out += "]}";
    return out;
}

std::string follows_reply(const SimWorld& world, std::size_t offset, std::size_t limit,
                          bool ascending, const std::string& cursor) {
    const auto& follows = world.follows();
    std::string out = "{\"_total\":" + std::to_string(follows.size());
    if (!cursor.empty())
        out += ",\"_cursor\":\"" + cursor + '"';
    out += ",\"follows\":[";
    // ascending reads the same list from its far end. With 5 follows, offset 1 and limit 2, i runs
    // over 1 and 2, which reads entries 1 and 2, or 3 and 2 when ascending. An offset at or past
    // the end gives an empty array with the full _total.
    for (std::size_t i = offset; i < follows.size() && i < offset + limit; ++i) {
        const SimFollow& f = ascending ? follows[follows.size() - 1 - i] : follows[i];
        if (i != offset)
            out += ',';
        out += "{\"created_at\":\"" + format_timestamp(f.created_at_us) + '"';
        out += f.notifications ? ",\"notifications\":true" : ",\"notifications\":false";
        // f.user is a position in world.users(), not a user id, so reordering the users would
        // attach follows to the wrong people.
        out += ",\"user\":" + user_json(world.users()[f.user]) + '}';
    }
    out += "]}";
    return out;
}

std::string stream_reply(const SimWorld& world, bool live, int viewers) {
    if (!live)
        return "{\"stream\":null}";
    const SimUser& c = world.channel();
    const std::uint64_t seed = world.params().seed;
    // A constant start, 1591000000 seconds plus 1234 microseconds, in the microseconds
    // format_timestamp takes. The LL suffix matters, as the product does not fit a 32-bit int.
    const std::string started = format_timestamp(1591000000LL * 1000000 + 1234);
    // The seed gives each world its own stream id that stays the same from call to call: seed 3
    // adds 3027 and gives 26439231971.
    std::string out = "{\"stream\":{\"_id\":" + std::to_string(26439228944ULL + seed * 1009);
    out += ",\"game\":\"Just Chatting\",\"viewers\":" + std::to_string(viewers);
    out += ",\"video_height\":1080,\"average_fps\":60,\"delay\":0";
    out += ",\"created_at\":\"" + started + "\",\"is_playlist\":false,\"stream_type\":\"live\"";
    const std::string preview = "https://static-cdn.jtvnw.net/previews-ttv/live_user_" + c.login;
    out += ",\"preview\":{\"small\":" + json_string(preview + "-80x45.jpg") +
           ",\"medium\":" + json_string(preview + "-320x180.jpg") +
           ",\"large\":" + json_string(preview + "-640x360.jpg") +
           ",\"template\":" + json_string(preview + "-{width}x{height}.jpg") + '}';
    out += ",\"channel\":{\"mature\":false,\"status\":\"Chill stream, say hi!\"";
    out += ",\"broadcaster_language\":\"en\",\"broadcaster_software\":\"unknown_rtmp\"";
    out += ",\"display_name\":" + json_string(c.display_name);
    out += ",\"game\":\"Just Chatting\",\"language\":\"en\"";
    out += ",\"_id\":" + std::to_string(c.id);
    out += ",\"name\":" + json_string(c.login);
    out += ",\"created_at\":\"" + format_timestamp(c.created_at_us) + '"';
    out += ",\"updated_at\":\"" + format_timestamp(c.updated_at_us) + '"';
    out += ",\"partner\":false,\"logo\":null,\"video_banner\":null,\"profile_banner\":null";
    out += ",\"profile_banner_background_color\":null";
    out += ",\"url\":" + json_string("https://www.twitch.tv/" + c.login);
    // Between 5000 and 9999, again fixed by the seed: seed 12345 leaves 2345 and gives 7345.
    out += ",\"views\":" + std::to_string(5000 + seed % 5000);
    out += ",\"followers\":" + std::to_string(world.follows().size());
    out += ",\"broadcaster_type\":\"\",\"description\":\"\",\"private_video\":false";
    // The three braces close the channel, the stream and the outer object.
    out += ",\"privacy_options_enabled\":false}}}";
    return out;
}

// Both forms report the same people and the same count. With 1 broadcaster, 2 vips, 3 moderators
// and 10 viewers, the old form lists 4 moderators and 12 viewers, the new one keeps four groups,
// and chatter_count is 16 either way.
std::string chatters_reply(const ChatterGroups& g, bool indent, bool old_form) {
    std::vector<std::string> moderators = g.moderators;
    std::vector<std::string> viewers = g.viewers;
    if (old_form) { // before the broadcaster and vips groups, they were listed with these
        moderators.insert(moderators.begin(), g.broadcaster.begin(), g.broadcaster.end());
        viewers.insert(viewers.begin(), g.vips.begin(), g.vips.end());
    }
    // In the old form the broadcaster and vips are already inside the two merged lists, so adding
    // their sizes again would count them twice.
    const std::size_t count =
        (old_form ? 0 : g.broadcaster.size() + g.vips.size()) + moderators.size() + viewers.size();
    // The staff, admins and global_mods groups are written even though they are empty, so their
    // keys are present in both forms.
    const std::vector<std::string> none;
    const std::string sep = indent ? ",\n" : ",";
    std::string out = indent ? "{\n  \"_links\": {},\n  \"chatter_count\": "
                             : "{\"_links\":{},\"chatter_count\":";
    out += std::to_string(count);
    out += indent ? ",\n  \"chatters\": {\n" : ",\"chatters\":{";
    if (!old_form) {
        append_name_array(out, "broadcaster", g.broadcaster, indent);
        out += sep;
        append_name_array(out, "vips", g.vips, indent);
        out += sep;
    }
    append_name_array(out, "moderators", moderators, indent);
    out += sep;
    append_name_array(out, "staff", none, indent);
    out += sep;
    append_name_array(out, "admins", none, indent);
    out += sep;
    append_name_array(out, "global_mods", none, indent);
    out += sep;
    append_name_array(out, "viewers", viewers, indent);
    out += indent ? "\n  }\n}" : "}}";
    return out;
}

// Returns string literals, so the caller never frees them and they stay valid for the whole run.
const char* reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Error";
    }
}

// order is taken modulo 3, so a running counter can be passed: 7 leaves 1 and puts status first,
// then error, then message.
std::string error_reply(int status, std::string_view reason, std::string_view message,
                        unsigned order) {
    const std::string e = "\"error\":" + json_string(reason);
    const std::string s = "\"status\":" + std::to_string(status);
    const std::string m = "\"message\":" + json_string(message);
    switch (order % 3) {
    case 0:
        return '{' + e + ',' + s + ',' + m + '}';
    case 1:
        return '{' + s + ',' + e + ',' + m + '}';
    default:
        return '{' + m + ',' + e + ',' + s + '}';
    }
}

} // namespace lc::sim
