/*
 * Looks for waves among the follows that a commit added. A commit heard live passes its follows
 * one by one to the live watch, which remembers them between commits; other commits are searched
 * as one batch. Both paths first find out which accounts are worth a question, keep the answers in
 * the shared account dates, and end in say(), which stores the wave and hands its line to the
 * hook.
 */
#include "app/parts/insight_watch.h"

#include "api/service_abilities.h"
#include "app/settings.h"

#include <utility>

namespace lc {

// The defaults are held in seconds but the settings count minutes and days, hence the divisions: a
// window_s of 3600 would be offered as 60.
WaveSettings read_wave_settings(IniFile& settings, bool& out_of_bounds) {
    const WaveSettings d;
    return wave_settings(
        settings.ReadInteger("WAVES", "MIN_FOLLOWS", static_cast<std::int32_t>(d.min_count)),
        settings.ReadInteger("WAVES", "MINUTES", static_cast<std::int32_t>(d.window_s / 60)),
        settings.ReadInteger("WAVES", "YOUNG_DAYS", static_cast<std::int32_t>(d.young_s / 86400)),
        &out_of_bounds);
}

std::string wave_settings_problem() {
    return "Follow waves: a value under [WAVES] is out of bounds (MIN_FOLLOWS 2 to 10,000, "
           "MINUTES 1 to 1,440, YOUNG_DAYS 1 to 365); its default is used";
}

InsightWatch::InsightWatch(WaveSettings settings, DatesReader reader)
    : reader_(std::move(reader)), live_(settings) {
    // The same limits go to the live watch and to the batch search, so both judge a wave alike.
    insight_.settings = settings;
}

void InsightWatch::committed(const SyncCommitted& commit) {
    // Without the list from before the commit there is nothing to compare with, and an edited
    // comment adds no follower.
    if (!commit.changed || !commit.before || commit.source == SyncSource::Comment)
        return;
    std::vector<NewFollow> fresh = new_follows(*commit.before, commit.followers);
    if (fresh.empty())
        return;
    if (commit.source == SyncSource::LiveFollow) {
        for (NewFollow& follow : fresh) {
            // Fills in a date that an earlier question already brought.
            follow.created_at = insight_.accounts.get(follow.id);
            live(follow);
        }
        return;
    }
    after_sync(std::move(fresh));
}

void InsightWatch::after_sync(std::vector<NewFollow> fresh) {
    const WaveSettings& s = insight_.settings;
    const std::vector<UserId> ids = wave_candidates(fresh, s);
    if (ids.empty())
        return; // no follows close enough together: nothing to ask
    for (const auto& [id, created_at] : ask(ids))
        insight_.accounts.set(id, created_at);
    // Reads the dates back from the store, not from the answer: accounts asked about in earlier
    // commits get theirs too, and the search still runs when the service told nothing.
    for (NewFollow& follow : fresh)
        follow.created_at = insight_.accounts.get(follow.id);
    for (Wave& wave : find_waves(fresh, s))
        say(std::move(wave));
}

void InsightWatch::live(const NewFollow& follow) {
    const std::vector<UserId> ids = live_.add(follow);
    if (!ids.empty())
        for (const auto& [id, created_at] : ask(ids)) {
            insight_.accounts.set(id, created_at);
            // The live watch holds its own copies of the follows, so it needs the date as well as
            // the store.
            live_.set_created(id, created_at);
        }
    // A wave that can be taken is said; one still going on is only stored again, without a second
    // line.
    if (std::optional<Wave> wave = live_.take_wave())
        say(std::move(*wave));
    else if (const std::optional<Wave>& going_on = live_.current_wave())
        insight_.add_wave(*going_on); // its late follows get their marks too
}

std::unordered_map<UserId, std::int64_t> InsightWatch::ask(std::span<const UserId> ids) {
    // An observer hears a commit that is stored already: a failed question costs the marks,
    // never the commit or the observers after this one (a stop asked for meanwhile is seen
    // by the caller's next wait).
    try {
        AccountDatesReader* reader = reader_ ? reader_() : nullptr;
        if (!reader)
            return {};
        auto dates = reader->account_dates(ids);
        return dates ? std::move(*dates) : std::unordered_map<UserId, std::int64_t>{};
    } catch (...) {
        return {};
    }
}

void InsightWatch::say(Wave wave) {
    // The line is made first, because the wave is moved away next.
    const std::string line = wave_line(wave, insight_.settings);
    insight_.add_wave(std::move(wave));
    if (say_)
        say_(line);
}

} // namespace lc
