/*
 * Builds a repeatable fake channel from a seed and answers questions about it. The constructor
 * does all the generating: it places the channel at index 0, adds the first followers, replays
 * each generation in turn and then picks the chat. Users are only ever appended to users_, so
 * follows_ and by_login_ can refer to them by index. Random draws come from a state passed by
 * reference, so adding, removing or reordering a draw changes what is generated after it. Once
 * built, the world is only read: find_login() and chatters() are const and draw nothing.
 */
#include "sim_world.h"

#include "base/text.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

namespace lc::sim {
namespace {

constexpr std::int64_t kDay = 86400 * kSecond;
constexpr std::int64_t kFirstFollow = kFirstFollowUs;
constexpr std::int64_t kWorldStart = kWorldStartUs;
constexpr std::int64_t kFirstAccount = 1262304000 * kSecond; // 2010-01-01

// Entries are picked by a draw modulo the array size, so adding or reordering syllables changes
// the logins that a given seed yields.
const char* const kSyllables[] = {"dark", "fox", "kai", "luna", "mo",  "zen",  "rex", "pix", "nova",
                                  "tom",  "ari", "bee", "cyn",  "dro", "el",   "fin", "gus", "hex",
                                  "ivy",  "jo",  "kip", "lex",  "mar", "nik",  "oso", "pat", "quin",
                                  "rho",  "sky", "tad", "uma",  "vex", "wren", "yas", "zed"};
const char* const kForeignNames[] = {"하늘이", "さくら", "小龙", "별빛", "ゆうき", "Ærø"};
const char* const kBios[] = {
    "Just here for the streams",
    "variety gamer, coffee addict",
    "Speedrunner. \"Any%\" enjoyer",
    "Rock & roll <3",
    "streams on weekends ",
    "こんにちは！",
    "line one\nline two",
    "path C:\\games\\",
};

// Derives the starting state of a separate random stream from the seed and a stream number. Each
// generation has its own stream, so a world of generation 3 first replays generations 1 and 2
// exactly as a world of generation 2 does.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t s = a ^ (b * 0x9E3779B97F4A7C15ull);
    return next_random(s);
}

// Gives a value from 0 to n - 1. For n = 0 it returns 0 and leaves the state untouched.
std::uint64_t below(std::uint64_t& rng, std::uint64_t n) {
    return n ? next_random(rng) % n : 0;
}

std::string cased(std::uint64_t& rng, const std::string& login) {
    std::string out = login;
    switch (below(rng, 4)) {
    case 0: // as the login
        break;
    case 1: // First letter up
        if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
            out[0] = static_cast<char>(out[0] - 'a' + 'A');
        break;
    case 2: // every part up: DarkFox_42
        // Raises the first letter and, with a chance of one in three, each later one. Digits,
        // underscores and the first character use no draw, so the number of draws depends on the
        // login.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] >= 'a' && out[i] <= 'z' && (i == 0 || below(rng, 3) == 0))
                out[i] = static_cast<char>(out[i] - 'a' + 'A');
        break;
    default: // all up
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

} // namespace

// Advances the caller's state by a fixed odd step and returns a scrambled copy of it. The
// arithmetic relies on unsigned wraparound.
std::uint64_t next_random(std::uint64_t& state) {
    // splitmix64: the same sequence on every platform and library.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The order matters: chatters() lists the first two as moderators, and the constructor picks
// viewer bots from the rest.
const std::vector<std::string>& known_bots() {
    static const std::vector<std::string> bots = {"nightbot",
                                                  "streamelements",
                                                  "moobot",
                                                  "fossabot",
                                                  "streamlabs",
                                                  "commanderroot",
                                                  "anotherttvviewer",
                                                  "lurxx",
                                                  "aliengathering",
                                                  "v_and_k",
                                                  "electricallongboard",
                                                  "soundalerts",
                                                  "wizebot",
                                                  "sery_bot"};
    return bots;
}

// The time is broken down in UTC, which the closing Z promises. For instants from 1970 on, the
// fraction lies between 0 and 999999.
std::string format_timestamp(std::int64_t us) {
    const std::time_t seconds = static_cast<std::time_t>(us / kSecond);
    long fraction = static_cast<long>(us % kSecond);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = text;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Pads on the left to six digits before trimming on the right: 599 microseconds become
        // 000599, and 120000 become 12. The trimming loop ends because a fraction other than 0 has
        // a nonzero digit.
        digits.insert(0, 6 - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        out += '.';
        out += digits;
    }
    out += 'Z';
    return out;
}

// Retries until the name is free, but doesn't reserve it: the caller must enter it in by_login_
// before asking for another.
std::string SimWorld::unique_login(std::uint64_t& rng) {
    for (;;) {
        std::string login;
        const std::size_t parts = 2 + below(rng, 2);
        for (std::size_t i = 0; i < parts; ++i) {
            login += kSyllables[below(rng, std::size(kSyllables))];
            if (i + 1 < parts && below(rng, 4) == 0)
                login += '_';
        }
        if (below(rng, 2) == 0)
            login += std::to_string(below(rng, 1000));
        // With the present syllables the longest name is 4+1+4+1+4+3 = 17 characters, so the cut
        // takes effect only if longer ones are added. It comes before the lookup so that the final
        // name is the one checked.
        if (login.size() > 25)
            login.resize(25);
        if (!by_login_.contains(login))
            return login;
    }
}

// Appends a user and returns its index. This may reallocate users_, so references to its elements
// don't survive the call.
std::size_t SimWorld::add_user(std::uint64_t& rng, std::int64_t created_before_us) {
    SimUser user;
    do {
        user.id = 10000000 + static_cast<std::int64_t>(below(rng, 600000000));
    } while (!ids_.insert(user.id).second);
    user.login = unique_login(rng);
    user.display_name = below(rng, 25) == 0 ? kForeignNames[below(rng, std::size(kForeignNames))]
                                            : cased(rng, user.login);
    // Three in ten users have no bio and one in ten has an empty one; these are different values
    // and must stay distinguishable.
    const std::uint64_t b = below(rng, 10);
    if (b < 3)
        user.bio = std::nullopt;
    else if (b == 3)
        user.bio = "";
    else
        user.bio = kBios[below(rng, std::size(kBios))];
    // The lower limit of a day keeps the range positive even if the given instant is close to or
    // before kFirstAccount. Otherwise the account is created before that instant, so a follower's
    // account is older than the follow.
    const std::int64_t span = std::max<std::int64_t>(created_before_us - kFirstAccount, kDay);
    user.created_at_us = kFirstAccount + static_cast<std::int64_t>(below(rng, span));
    // Rounds down, so the instant can't pass its upper limit: 5599099 becomes 5599000 or 5000000.
    if (below(rng, 8) == 0) // some instants fall on a whole second or millisecond
        user.created_at_us -= user.created_at_us % (below(rng, 2) ? kSecond : 1000);
    user.updated_at_us =
        user.created_at_us + static_cast<std::int64_t>(below(rng, 400 * std::uint64_t(kDay)));
    if (below(rng, 3) != 0) {
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "%08llx-%04llx-%04llx-%04llx-%012llx",
                      static_cast<unsigned long long>(below(rng, 0xffffffffull)),
                      static_cast<unsigned long long>(below(rng, 0xffff)),
                      static_cast<unsigned long long>(below(rng, 0xffff)),
                      static_cast<unsigned long long>(below(rng, 0xffff)),
                      static_cast<unsigned long long>(below(rng, 0xffffffffffffull)));
        user.logo = std::string("https://static-cdn.jtvnw.net/jtv_user_pictures/") + uuid +
                    "-profile_image-300x300.png";
    }
    // The size before the append is the index that the new user gets. The login must be read here,
    // before the move empties it.
    by_login_[user.login] = users_.size();
    users_.push_back(std::move(user));
    return users_.size() - 1;
}

SimWorld::SimWorld(const WorldParams& params) : params_(params) {
    std::uint64_t rng = mix(params.seed, 0);

    // The channel itself is user 0.
    SimUser channel;
    channel.id = 20000000 + static_cast<std::int64_t>(below(rng, 100000000));
    // Folded in the same way as the argument of find_login(), otherwise the channel couldn't be
    // found.
    channel.login = ascii_fold(params.channel);
    channel.display_name = channel.login;
    if (!channel.display_name.empty() && channel.display_name[0] >= 'a' &&
        channel.display_name[0] <= 'z')
        channel.display_name[0] = static_cast<char>(channel.display_name[0] - 'a' + 'A');
    channel.bio = "Welcome to my channel!";
    channel.created_at_us = kFirstAccount + 123456789;
    channel.updated_at_us = kWorldStart - 3 * kDay + 654321;
    by_login_[channel.login] = 0;
    ids_.insert(channel.id);
    users_.push_back(std::move(channel));

    // Generation 0: the followers, spread over the years before the world starts.
    for (int i = 0; i < params.followers; ++i) {
        const std::int64_t at =
            kFirstFollow + static_cast<std::int64_t>(below(rng, kWorldStart - kFirstFollow));
        const std::size_t user = add_user(rng, at);
        follows_.push_back({user, at, below(rng, 3) == 0});
    }
    // follows_ stays newest first from here on: erasing keeps the order, and later generations are
    // put in front.
    std::sort(follows_.begin(), follows_.end(), [](const SimFollow& a, const SimFollow& b) {
        return a.created_at_us > b.created_at_us;
    });

    // Each later generation: unfollows, renames and new follows.
    std::size_t last_added = 0;
    for (int g = 1; g <= params.generation; ++g) {
        std::uint64_t step = mix(params.seed, static_cast<std::uint64_t>(g));
        // This must run before the random unfollows below: only until then are the first
        // last_added entries exactly the last generation's followers. Generation 1 has none to
        // remove.
        if (params.fickle && last_added > 0) {
            // A third of the last generation's followers leave again: they stand in front.
            std::uint64_t fickle = mix(params.seed, 0xF1CCull + static_cast<std::uint64_t>(g));
            for (std::size_t i = 0; i < std::max<std::size_t>(1, last_added / 3); ++i)
                if (last_added > 0 && !follows_.empty())
                    follows_.erase(follows_.begin() +
                                   static_cast<long>(below(fickle, last_added--)));
        }
        // All three shares are taken from this count. With 120 follows, 3 leave, 2 are renamed and
        // 6 join, which makes 123. With none, nobody leaves or is renamed, but one still joins.
        const std::size_t n = follows_.size();
        const std::size_t gone = n ? std::max<std::size_t>(1, n * 3 / 100) : 0;
        // Only the follow goes; the user stays in users_, so the indexes in other follows remain
        // valid.
        for (std::size_t i = 0; i < gone && !follows_.empty(); ++i)
            follows_.erase(follows_.begin() + static_cast<long>(below(step, follows_.size())));
        const std::size_t renamed = follows_.empty() ? 0 : std::max<std::size_t>(1, n * 2 / 100);
        for (std::size_t i = 0; i < renamed; ++i) {
            // The reference holds because nothing is appended to users_ in this loop. The id and
            // creation time stay, while the old login is dropped from by_login_ and no longer
            // finds the user.
            SimUser& user = users_[follows_[below(step, follows_.size())].user];
            by_login_.erase(user.login);
            user.login = unique_login(step);
            user.display_name = cased(step, user.login);
            user.updated_at_us = kWorldStart + g * kDay;
            by_login_[user.login] = static_cast<std::size_t>(&user - users_.data());
        }
        const std::size_t added = std::max<std::size_t>(1, n * 5 / 100);
        std::vector<SimFollow> fresh;
        for (std::size_t i = 0; i < added; ++i) {
            // Generation g covers the g-th day after the world's start, so its follows are newer
            // than the existing ones and can go in front without sorting the whole list again.
            const std::int64_t at = kWorldStart + (g - 1) * kDay +
                                    static_cast<std::int64_t>(below(step, std::uint64_t(kDay)));
            // Braces evaluate from left to right, so the user's draws come before the one for
            // notifications.
            fresh.push_back({add_user(step, at), at, below(step, 3) == 0});
        }
        std::sort(fresh.begin(), fresh.end(), [](const SimFollow& a, const SimFollow& b) {
            return a.created_at_us > b.created_at_us;
        });
        follows_.insert(follows_.begin(), fresh.begin(), fresh.end());
        last_added = fresh.size();
    }

    // The chat: some known bots (two of them moderators), followers and passers-by.
    std::uint64_t chat =
        mix(params.seed, 0xC4A7ull + static_cast<std::uint64_t>(params.generation));
    const auto& all_bots = known_bots();
    const std::size_t bot_count =
        params.chatters > 0 ? std::min<std::size_t>(all_bots.size() - 2, 1 + params.chatters / 8)
                            : 0;
    // Skips the two moderators. With 20 chatters there are 3 picks, at indexes 2 to 4, then 7 to
    // 9, then 12, 13 or 2 again, so duplicates are possible and are removed below.
    for (std::size_t i = 0; i < bot_count; ++i)
        bots_.push_back(all_bots[2 + (i * 5 + below(chat, 3)) % (all_bots.size() - 2)]);
    std::sort(bots_.begin(), bots_.end());
    bots_.erase(std::unique(bots_.begin(), bots_.end()), bots_.end());
    if (!follows_.empty()) {
        follower_moderator_ = users_[follows_[below(chat, follows_.size())].user].login;
        vip_ = users_[follows_[below(chat, follows_.size())].user].login;
        // Both picks may hit the same follower, who then counts as moderator only.
        if (vip_ == follower_moderator_)
            vip_.clear();
    }
    // Viewers: the bots, then followers and others mixed, with a few spare ones that come
    // and go between polls.
    const std::size_t wanted = static_cast<std::size_t>(params.chatters) + 3;
    std::unordered_set<std::string> in_pool(bots_.begin(), bots_.end());
    // These names are marked as taken without joining the pool, so nobody with another role is
    // also listed as a viewer.
    in_pool.insert(follower_moderator_);
    in_pool.insert(vip_);
    in_pool.insert(users_[0].login);
    for (const std::string& bot : bots_)
        chat_pool_.push_back(bot);
    std::size_t attempts = 0;
    // Repeated picks add nothing, so the tries are limited: for 20 chatters, at most 230 to fill
    // 23 places. A shorter pool is allowed for by the clamp in chatters().
    while (chat_pool_.size() < wanted && attempts++ < wanted * 10) {
        std::string login;
        if (!follows_.empty() && below(chat, 3) != 0)
            login = users_[follows_[below(chat, follows_.size())].user].login;
        else
            login = users_[add_user(chat, kWorldStart)].login; // not a follower
        if (in_pool.insert(login).second)
            chat_pool_.push_back(login);
    }
}

// Returns null for an unknown login. The pointer refers into users_ and is valid only as long as
// this world is.
const SimUser* SimWorld::find_login(std::string_view login) const {
    const auto it = by_login_.find(ascii_fold(login));
    return it == by_login_.end() ? nullptr : &users_[it->second];
}

ChatterGroups SimWorld::chatters(std::uint64_t poll) const {
    ChatterGroups groups;
    groups.broadcaster.push_back(users_[0].login);
    if (!vip_.empty())
        groups.vips.push_back(vip_);
    groups.moderators = {known_bots()[0], known_bots()[1]};
    if (!follower_moderator_.empty())
        groups.moderators.push_back(follower_moderator_);
    std::sort(groups.moderators.begin(), groups.moderators.end());
    if (params_.chatters > 0) {
        // Between chatters-2 and chatters+2 of the pool, changing with every poll.
        const long swing = static_cast<long>((poll * 7 + params_.seed) % 5) - 2;
        const long count =
            std::clamp<long>(params_.chatters + swing, 0, static_cast<long>(chat_pool_.size()));
        // Takes the front of the pool, so the bots placed there first tend to stay while the tail
        // comes and goes. Only the copy is sorted; sorting the pool itself would change who
        // leaves.
        groups.viewers.assign(chat_pool_.begin(), chat_pool_.begin() + count);
        std::sort(groups.viewers.begin(), groups.viewers.end());
    }
    return groups;
}

} // namespace lc::sim
