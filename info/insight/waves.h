// Follow-bot waves: many follows within minutes, most from accounts made days before. Read
// from the new followers of a sync, or from live follows as they come; nothing is blocked or
// removed, the waves are only said.
#pragma once

#include "followers/follower_list.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace lc {

// The thresholds, from [WAVES] in Lumacast.INI (see wave_settings).
struct WaveSettings {
    std::size_t min_count = 20;       // follows at least ...
    std::int64_t window_s = 10 * 60;  // ... within this many seconds
    std::int64_t young_s = 7 * 86400; // an account younger than this when it followed
    // "Most": young accounts make at least this share of the wave's follows. Three in five
    // leaves room for a few real viewers who follow in the middle of a wave, and keeps a raid
    // (many follows, old accounts) out.
    std::size_t young_percent = 60;
};

// The settings from the three raw values of [WAVES] (MIN_FOLLOWS, MINUTES, YOUNG_DAYS): each
// within its bounds (2..10,000 follows, 1..1,440 minutes, 1..365 days), else its default. Raw
// values are what IniFile::ReadInteger gave (the default when the key is missing).
// `out_of_bounds` tells whether some value was replaced by its default, for a status line.
WaveSettings wave_settings(long min_follows, long minutes, long young_days,
                           bool* out_of_bounds = nullptr);

// One new follower as a wave sees it.
struct NewFollow {
    UserId id = 0;
    std::string login;
    std::int64_t followed_at = 0; // seconds since 1970, UTC; 0: not known (never in a wave)
    std::int64_t created_at = 0;  // the account's creation; 0: not known (never counts as young)
};

struct Wave {
    std::size_t count = 0;     // follows in the wave
    std::int64_t first_at = 0; // the first and the last follow of the wave
    std::int64_t last_at = 0;
    std::vector<UserId> ids;       // every follower of the wave, in follow order
    std::vector<UserId> young_ids; // those from young accounts, in follow order
    std::vector<std::string> young_logins;
};

// The followers of `current` that `saved` does not hold (by user id), in the order of
// `current`: what the change log logs as new. None unless both lists hold followers.
std::vector<NewFollow> new_follows(const foll_list& saved, const foll_list& current);

// Accounts a sync or a wave asks Get Users about at most: ten requests of 100.
inline constexpr std::size_t kMaxAccountLookups = 1000;

// Follows closer together than the window in runs of at least min_count: the candidates for
// a wave, before anything is known of their accounts. Ids in follow order, at most `max`
// (the newest runs are kept when there are more). Without candidates nothing need be asked.
std::vector<UserId> wave_candidates(std::span<const NewFollow> follows, const WaveSettings& s,
                                    std::size_t max = kMaxAccountLookups);

// The waves among `follows` (any order): each run of candidates (as above: follows in time
// order, each in some window of min_count follows) in which young accounts make young_percent
// of the follows. Oldest first. An ordinary day gives none.
std::vector<Wave> find_waves(std::span<const NewFollow> follows, const WaveSettings& s);

// How many logins the line names; a wave of thousands stays one readable line.
inline constexpr std::size_t kWaveLineLogins = 100;

// The one line that says a wave, for --watch, --headless, the status bar and the notification:
// "Follow wave: 40 follows in 1 min 58 s (2027-03-07T14:03:10Z to 2027-03-07T14:05:08Z), 36
// from accounts younger than 7 days: ann, bob, ..." (at most kWaveLineLogins names, then
// "and N more"; `max_logins` names fewer). Logins are as the service sent them; the printer
// escapes what it prints.
std::string wave_line(const Wave& wave, const WaveSettings& s,
                      std::size_t max_logins = kWaveLineLogins);

// "1 min 58 s", "45 s", "2 h 5 min": a wave's span.
std::string span_text(std::int64_t seconds);

// Live follows, one at a time: a sliding window over the recent follows. Each wave is said
// once, when it first qualifies; follows that come while it goes on join it quietly.
class LiveWaveWatch {
public:
    explicit LiveWaveWatch(WaveSettings s) : s_(s) {}

    // A follow as it arrived. The ids whose account dates are needed now (the window holds
    // enough follows for a wave and their accounts are not known yet): ask Get Users, then
    // give the answers to set_created. Empty when nothing is to be asked.
    std::vector<UserId> add(const NewFollow& follow);
    // An account's creation, as Get Users answered it.
    void set_created(UserId id, std::int64_t created_at);
    // The wave the window holds, once it qualifies: given once per wave.
    std::optional<Wave> take_wave();
    // The wave going on (said already), with every follow that joined it since; nothing when
    // none goes on.
    const std::optional<Wave>& current_wave() const { return current_; }

    const WaveSettings& settings() const { return s_; }

private:
    void forget_before(std::int64_t at);

    WaveSettings s_;
    std::deque<NewFollow> recent_; // within the window of the newest, oldest first
    std::unordered_map<UserId, std::int64_t> created_; // accounts asked about, of recent_
    std::optional<Wave> current_;
    bool said_ = false;
};

// The most follows LiveWaveWatch keeps in its window: a window past it holds a wave anyway.
inline constexpr std::size_t kLiveWindowMax = 10000;

} // namespace lc
