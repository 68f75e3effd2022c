#include "sim_helix.h"

#include "base/text.h"
#include "sim_json.h"

#include <algorithm>
#include <cmath>
#include <httplib.h>

namespace lc::sim {

namespace {

HelixAnswer fail(int status, std::string_view message) {
    return {status, error_reply(status, reason_phrase(status), message, 0), {}};
}

// Helix writes its times in whole seconds: 2016-12-14T20:32:28Z.
std::string helix_time(std::int64_t us) {
    std::string text = format_timestamp(us - us % kSecond);
    return text;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += kBase64[(v >> shift) & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        if (i + 1 < in.size())
            out += kBase64[(v >> 6) & 63];
    }
    return out; // unpadded, as the service sends it
}

std::optional<std::string> unbase64(std::string_view in) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : in) {
        const char* at = std::find(kBase64, kBase64 + 64, c);
        if (at == kBase64 + 64)
            return std::nullopt;
        v = (v << 6) | static_cast<unsigned>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xff);
        }
    }
    return out;
}

std::string user_row(std::int64_t id, const std::string& login, const std::string& name) {
    return "{\"user_id\":\"" + std::to_string(id) + "\",\"user_login\":" + json_string(login) +
           ",\"user_name\":" + json_string(name) + '}';
}

std::string pagination(const std::string& cursor) {
    return cursor.empty() ? "\"pagination\":{}" : "\"pagination\":{\"cursor\":\"" + cursor + "\"}";
}

} // namespace

// The page a list request asks for: `first` (1..max, `fallback` without it) from the offset of
// its `after` cursor. An error answer for a value the service would refuse.
static std::optional<HelixAnswer> page_window(const httplib::Request& req, std::size_t max,
                                              std::size_t fallback, std::size_t& first,
                                              std::size_t& offset) {
    first = fallback;
    if (req.has_param("first")) {
        const std::string text = req.get_param_value("first");
        if (!all_digits(text) || std::stoul(text) < 1 || std::stoul(text) > max)
            return fail(400, "Invalid value for \"first\": must be between 1 and " +
                                 std::to_string(max));
        first = std::stoul(text);
    }
    offset = 0;
    if (req.has_param("after")) {
        const auto at = helix_cursor_offset(req.get_param_value("after"));
        if (!at)
            return fail(400, "Invalid value for \"after\"");
        offset = *at;
    }
    return std::nullopt;
}

std::string helix_cursor(std::size_t offset) {
    return base64("{\"b\":null,\"a\":{\"Offset\":" + std::to_string(offset) + "}}");
}

std::optional<std::size_t> helix_cursor_offset(std::string_view cursor) {
    const auto text = unbase64(cursor);
    constexpr std::string_view head = "{\"b\":null,\"a\":{\"Offset\":";
    if (!text || !text->starts_with(head) || !text->ends_with("}}"))
        return std::nullopt;
    const std::string digits = text->substr(head.size(), text->size() - head.size() - 2);
    if (!all_digits(digits))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoull(digits));
}

HelixApi::HelixApi(const SimOptions& options, const SimWorld& world)
    : options_(options), world_(world), points_(options.rate_limit),
      refilled_(std::chrono::steady_clock::now()) {
    token_ok_ = [token = options.chat_token](std::string_view t) {
        return token.empty() || t == token;
    };
    const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    if (options.history_days > 0)
        history_anchor_us_ = now - now % (86400 * kSecond);
    for (std::size_t i = 0; i < world.users().size(); ++i)
        user_at_.emplace(world.users()[i].id, i);
    follows_.reserve(world.follows().size() + 1);
    for (const SimFollow& f : world.follows()) {
        const SimUser& u = world.users()[f.user];
        follows_.push_back({u.id, u.login, u.display_name, shown_us(f.created_at_us)});
    }
    if (options.wave.count > 0)
        add_wave(options.wave, now);
}

std::int64_t HelixApi::shown_us(std::int64_t world_us) const {
    if (history_anchor_us_ == 0)
        return world_us;
    const std::int64_t day = 86400 * kSecond;
    if (world_us < kWorldStartUs) {
        // The years before the world's start pressed into the days before today.
        const double scale = static_cast<double>(options_.history_days) * static_cast<double>(day) /
                             static_cast<double>(kWorldStartUs - kFirstFollowUs);
        return history_anchor_us_ -
               static_cast<std::int64_t>(static_cast<double>(kWorldStartUs - world_us) * scale);
    }
    // A generation's day becomes an hour of today, so its followers who leave in the next
    // generation have followed for less than a day.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return std::min(history_anchor_us_ + (world_us - kWorldStartUs) / 24, now - kSecond);
}

std::vector<FollowNote> HelixApi::wave(const SimOptions::WavePlan& plan) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::lock_guard lock(mutex_);
    return add_wave(plan, now);
}

std::vector<FollowNote> HelixApi::add_wave(const SimOptions::WavePlan& plan, std::int64_t now_us) {
    static const char* const kParts[] = {"nova", "pix", "zen", "kai", "lux",  "vex",
                                         "rho",  "fox", "sky", "tad", "wren", "quin"};
    const int n = ++waves_;
    std::uint64_t rng = world_.params().seed * 7919 + static_cast<std::uint64_t>(n);
    const std::int64_t span = static_cast<std::int64_t>(plan.minutes) * 60 * kSecond;
    const std::int64_t end = std::max(
        now_us - now_us % kSecond, follows_.empty() ? 0 : follows_.front().followed_at_us + span);
    std::vector<FollowNote> notes;
    for (int i = 0; i < plan.count; ++i) {
        FollowNote note;
        note.user_id = 9200000000LL + n * 100000LL + i;
        note.login = std::string(kParts[next_random(rng) % std::size(kParts)]) +
                     kParts[next_random(rng) % std::size(kParts)] + "_" + std::to_string(n) +
                     std::to_string(1000 + i);
        note.display_name = note.login;
        // Whole seconds, the last at `end`; the young ones spread evenly among the others.
        const std::int64_t at = end - span + (plan.count > 1 ? span * i / (plan.count - 1) : span);
        note.followed_at_us = at - at % kSecond;
        const bool young = static_cast<long>(i + 1) * plan.young / plan.count >
                           static_cast<long>(i) * plan.young / plan.count;
        const std::int64_t age_days =
            young ? 1 : 400 + static_cast<std::int64_t>(next_random(rng) % 2500);
        joined_users_[note.user_id] = {note.login, note.display_name,
                                       note.followed_at_us - age_days * 86400 * kSecond -
                                           3600 * kSecond};
        follows_.insert(follows_.begin(),
                        Follow{note.user_id, note.login, note.display_name, note.followed_at_us});
        notes.push_back(std::move(note));
    }
    return notes;
}

void HelixApi::set_token_check(std::function<bool(std::string_view token)> check) {
    token_ok_ = std::move(check);
}

void HelixApi::spend_all_until(std::int64_t reset_s) {
    std::lock_guard lock(mutex_);
    spent_until_s_ = reset_s;
}

bool HelixApi::spend(HelixAnswer& answer, int cost) {
    std::lock_guard lock(mutex_);
    if (spent_until_s_) {
        answer.headers.emplace_back("Ratelimit-Limit", std::to_string(options_.rate_limit));
        answer.headers.emplace_back("Ratelimit-Remaining", "0");
        answer.headers.emplace_back("Ratelimit-Reset", std::to_string(*spent_until_s_));
        return false;
    }
    const double limit = options_.rate_limit;
    const double per_ms = limit / static_cast<double>(options_.rate_window_ms);
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - refilled_).count();
    points_ = std::min(limit, points_ + ms * per_ms);
    refilled_ = now;
    const bool allowed = points_ >= cost;
    if (allowed)
        points_ -= cost;
    const auto full_in_ms = static_cast<std::int64_t>(std::ceil((limit - points_) / per_ms));
    const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    answer.headers.emplace_back("Ratelimit-Limit", std::to_string(options_.rate_limit));
    answer.headers.emplace_back("Ratelimit-Remaining",
                                std::to_string(static_cast<long>(std::floor(points_))));
    answer.headers.emplace_back("Ratelimit-Reset",
                                std::to_string(now_s + (full_in_ms + 999) / 1000));
    return allowed;
}

std::int64_t HelixApi::id_of(const std::string& login) const {
    if (const SimUser* u = world_.find_login(login))
        return u->id;
    // Bots of the chat are no users of the world: a stable id from the name.
    std::uint64_t h = 1469598103934665603ull;
    for (char c : login)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return 100000000 + static_cast<std::int64_t>(h % 900000000);
}

std::optional<HelixAnswer> HelixApi::refuse_unsigned(const httplib::Request& req) {
    if (req.get_header_value("Client-Id").empty())
        return fail(401, "Client ID is missing");
    const std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view bearer = "Bearer ";
    if (auth.size() <= bearer.size() || !equals_ascii_nocase(auth.substr(0, 7), bearer))
        return fail(401, "OAuth token is missing");
    if (!token_ok_(std::string_view(auth).substr(bearer.size())))
        return fail(401, "Invalid OAuth token");
    return std::nullopt;
}

HelixAnswer HelixApi::answer(const httplib::Request& req, std::uint64_t poll) {
    if (auto refused = refuse_unsigned(req))
        return *refused;
    if (req.path == "/helix/users")
        return users(req);
    if (req.path == "/helix/channels/followers")
        return followers(req);
    if (req.path == "/helix/chat/chatters")
        return chatters(req, poll);
    if (req.path == "/helix/moderation/moderators")
        return moderators(req);
    if (req.path == "/helix/streams")
        return streams(req, poll);
    return fail(404, "Not Found");
}

HelixAnswer HelixApi::users(const httplib::Request& req) {
    std::vector<const SimUser*> found;
    const std::size_t logins = req.get_param_value_count("login");
    const std::size_t ids = req.get_param_value_count("id");
    if (logins + ids > 100)
        return fail(400, "The sum of login and id parameters must not exceed 100");
    if (logins + ids == 0) {
        // The token's own user.
        const SimUser* me = options_.token_user.empty() ? &world_.channel()
                                                        : world_.find_login(options_.token_user);
        if (me)
            found.push_back(me);
    }
    for (std::size_t i = 0; i < logins; ++i) {
        const std::string login = req.get_param_value("login", i);
        if (login.empty() || login.size() > 25 || !is_login_name(login))
            return fail(400, "Invalid login names, emails or IDs in request");
        if (const SimUser* u = world_.find_login(login))
            found.push_back(u);
    }
    std::vector<std::pair<std::int64_t, Joined>> joined;
    for (std::size_t i = 0; i < ids; ++i) {
        const std::string id = req.get_param_value("id", i);
        if (!all_digits(id))
            return fail(400, "Invalid login names, emails or IDs in request");
        const auto value = parse_user_id(id);
        if (!value)
            continue; // past the 64-bit range: no user has it
        if (const auto at = user_at_.find(*value); at != user_at_.end()) {
            found.push_back(&world_.users()[at->second]);
            continue;
        }
        std::lock_guard lock(mutex_);
        if (const auto j = joined_users_.find(*value); j != joined_users_.end())
            joined.emplace_back(*value, j->second);
    }
    std::string out = "{\"data\":[";
    for (std::size_t i = 0; i < found.size(); ++i) {
        const SimUser& u = *found[i];
        if (i)
            out += ',';
        out += "{\"id\":\"" + std::to_string(u.id) + "\",\"login\":" + json_string(u.login) +
               ",\"display_name\":" + json_string(u.display_name) +
               ",\"type\":\"\",\"broadcaster_type\":\"\",\"description\":" +
               json_string(u.bio.value_or("")) +
               ",\"profile_image_url\":" + json_string(u.logo.value_or("")) +
               ",\"offline_image_url\":\"\",\"view_count\":0,\"created_at\":\"" +
               helix_time(shown_us(u.created_at_us)) + "\"}";
    }
    for (std::size_t i = 0; i < joined.size(); ++i) {
        const auto& [id, u] = joined[i];
        if (!found.empty() || i)
            out += ',';
        out += "{\"id\":\"" + std::to_string(id) + "\",\"login\":" + json_string(u.login) +
               ",\"display_name\":" + json_string(u.display_name) +
               ",\"type\":\"\",\"broadcaster_type\":\"\",\"description\":\"\","
               "\"profile_image_url\":\"\",\"offline_image_url\":\"\",\"view_count\":0,"
               "\"created_at\":\"" +
               helix_time(u.created_at_us) + "\"}";
    }
    out += "]}";
    return {200, out, {}};
}

void HelixApi::move_list_after_page() {
    ++pages_served_;
    if (pages_served_ == options_.follow_during_page) {
        // Someone follows: the newest follower goes in front and every later page shifts
        // down by one, so a client sees one follower twice at the next page boundary.
        Follow f;
        f.id = 9000000000LL + static_cast<std::int64_t>(world_.params().seed % 1000);
        f.login = "newcomer_" + std::to_string(world_.params().seed % 1000);
        f.display_name = "Newcomer_" + std::to_string(world_.params().seed % 1000);
        f.followed_at_us =
            follows_.empty() ? 1700000000 * kSecond : follows_.front().followed_at_us + kSecond;
        follows_.insert(follows_.begin(), f);
    }
    if (pages_served_ == options_.unfollow_during_page && !follows_.empty()) {
        // Someone on a page already served leaves: every later page shifts up by one, so a
        // client never sees the follower at the next page boundary.
        follows_.erase(follows_.begin());
    }
}

HelixAnswer HelixApi::followers(const httplib::Request& req) {
    const std::string broadcaster = req.get_param_value("broadcaster_id");
    if (broadcaster.empty())
        return fail(400, "Missing required parameter \"broadcaster_id\"");
    if (!all_digits(broadcaster))
        return fail(400, "Invalid parameter \"broadcaster_id\"");
    std::size_t first = 0;
    std::size_t offset = 0;
    if (auto refused = page_window(req, 100, 20, first, offset))
        return *refused;
    std::lock_guard lock(mutex_);
    const bool ours = broadcaster == std::to_string(world_.channel().id);
    const std::size_t total = ours ? follows_.size() : 0;
    std::string out = "{\"total\":" + std::to_string(total) + ",\"data\":[";
    std::string cursor;
    if (ours && !options_.no_follower_scope) {
        if (req.has_param("user_id")) {
            const std::string user = req.get_param_value("user_id");
            for (const Follow& f : follows_)
                if (std::to_string(f.id) == user) {
                    out += "{\"user_id\":\"" + user +
                           "\",\"user_name\":" + json_string(f.display_name) +
                           ",\"user_login\":" + json_string(f.login) + ",\"followed_at\":\"" +
                           helix_time(f.followed_at_us) + "\"}";
                    break;
                }
        } else {
            const std::size_t end = std::min(total, offset + first);
            for (std::size_t i = offset; i < end; ++i) {
                const Follow& f = follows_[i];
                if (i != offset)
                    out += ',';
                out += "{\"user_id\":\"" + std::to_string(f.id) +
                       "\",\"user_name\":" + json_string(f.display_name) +
                       ",\"user_login\":" + json_string(f.login) + ",\"followed_at\":\"" +
                       helix_time(f.followed_at_us) + "\"}";
            }
            if (end < total)
                cursor = helix_cursor(end);
            move_list_after_page();
        }
    }
    out += "]," + pagination(cursor) + '}';
    return {200, out, {}};
}

HelixAnswer HelixApi::chatters(const httplib::Request& req, std::uint64_t poll) {
    const std::string broadcaster = req.get_param_value("broadcaster_id");
    const std::string moderator = req.get_param_value("moderator_id");
    if (broadcaster.empty() || moderator.empty())
        return fail(400, "Missing required parameter \"broadcaster_id\" or \"moderator_id\"");
    const SimUser* me =
        options_.token_user.empty() ? &world_.channel() : world_.find_login(options_.token_user);
    if (!me || moderator != std::to_string(me->id))
        return fail(401, "The ID in moderator_id must match the user ID found in the request's "
                         "OAuth token.");
    std::size_t first = 0;
    std::size_t offset = 0;
    if (auto refused = page_window(req, 1000, 100, first, offset))
        return *refused;
    std::vector<std::string> logins;
    if (broadcaster == std::to_string(world_.channel().id)) {
        const ChatterGroups g = world_.chatters(poll);
        for (const auto* group : {&g.broadcaster, &g.moderators, &g.vips, &g.viewers})
            logins.insert(logins.end(), group->begin(), group->end());
    }
    const std::size_t end = std::min(logins.size(), offset + first);
    std::string out = "{\"data\":[";
    for (std::size_t i = offset; i < end; ++i) {
        if (i != offset)
            out += ',';
        out += user_row(id_of(logins[i]), logins[i], logins[i]);
    }
    out += "]," + pagination(end < logins.size() ? helix_cursor(end) : std::string()) +
           ",\"total\":" + std::to_string(logins.size()) + '}';
    return {200, out, {}};
}

HelixAnswer HelixApi::moderators(const httplib::Request& req) {
    const std::string broadcaster = req.get_param_value("broadcaster_id");
    const SimUser* me =
        options_.token_user.empty() ? &world_.channel() : world_.find_login(options_.token_user);
    if (!me || broadcaster != std::to_string(me->id))
        return fail(401, "The ID in broadcaster_id must match the user ID found in the "
                         "request's OAuth token.");
    const ChatterGroups g = world_.chatters(0);
    std::string out = "{\"data\":[";
    for (std::size_t i = 0; i < g.moderators.size(); ++i) {
        if (i)
            out += ',';
        out += user_row(id_of(g.moderators[i]), g.moderators[i], g.moderators[i]);
    }
    out += "],\"pagination\":{}}";
    return {200, out, {}};
}

HelixAnswer HelixApi::streams(const httplib::Request& req, std::uint64_t poll) {
    const std::string user = req.get_param_value("user_id");
    if (user != std::to_string(world_.channel().id) || options_.stream_offline)
        return {200, "{\"data\":[],\"pagination\":{}}", {}};
    const SimUser& c = world_.channel();
    const ChatterGroups groups = world_.chatters(poll ? poll - 1 : 0);
    const auto viewers = groups.viewers.size() + groups.moderators.size() + 2;
    const std::string id = std::to_string(40952121085ULL + world_.params().seed * 1009);
    std::string out = "{\"data\":[{\"id\":\"" + id + "\",\"user_id\":\"" + std::to_string(c.id) +
                      "\",\"user_login\":" + json_string(c.login) +
                      ",\"user_name\":" + json_string(c.display_name) +
                      ",\"game_id\":\"509658\",\"game_name\":\"Just Chatting\",\"type\":\"live\","
                      "\"title\":\"Chill stream, say hi!\",\"tags\":[\"English\"],"
                      "\"viewer_count\":" +
                      std::to_string(viewers) + ",\"started_at\":\"" +
                      helix_time(1591000000LL * kSecond) +
                      "\",\"language\":\"en\",\"thumbnail_url\":"
                      "\"https://static-cdn.jtvnw.net/previews-ttv/live_user_" +
                      c.login +
                      "-{width}x{height}.jpg\",\"tag_ids\":[],\"is_mature\":false}],"
                      "\"pagination\":{}}";
    return {200, out, {}};
}

} // namespace lc::sim
