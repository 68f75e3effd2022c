/*
 * Finds bursts of follows that come largely from newly made accounts, both in a batch of follows
 * and in follows arriving one by one. A batch is sorted by follow date, cut into dense runs by a
 * sliding window, and a run becomes a wave when its share of young accounts is high enough.
 * Account dates come from outside: the candidate ids are handed out first, and the caller fills in
 * the dates before waves are looked for. The live watch keeps a window of recent follows and puts
 * it through the same batch search, so both ways judge by the same rule. Its calls go in order:
 * add, set_created for the ids add returned, then take_wave.
 */
#include "info/insight/waves.h"

#include "base/time_text.h"

#include <algorithm>

namespace lc {

namespace {

// The bound is strict: with young_s at 604800, an account exactly seven days old at its follow is
// not young.
bool young(const NewFollow& f, const WaveSettings& s) {
    // An account made after its follow cannot be, but a clock that is off says young too.
    return f.created_at > 0 && f.followed_at - f.created_at < s.young_s;
}

// Sets the flag but does not clear it, so several calls can share one flag and a later good value
// does not hide an earlier bad one.
long within(long value, long low, long high, long fallback, bool& replaced) {
    if (value >= low && value <= high)
        return value;
    replaced = true;
    return fallback;
}

// The follows with a follow date, in time order (ties in the order given).
std::vector<const NewFollow*> in_time_order(std::span<const NewFollow> follows) {
    // The pointers lead into the caller's span, which must outlive the result.
    std::vector<const NewFollow*> out;
    out.reserve(follows.size());
    for (const NewFollow& f : follows)
        if (f.followed_at > 0)
            out.push_back(&f);
    std::stable_sort(out.begin(), out.end(), [](const NewFollow* a, const NewFollow* b) {
        return a->followed_at < b->followed_at;
    });
    return out;
}

// Runs [first, last) of `sorted` in which each follow lies in some window of min_count
// follows; the runs in time order.
std::vector<std::pair<std::size_t, std::size_t>>
dense_runs(const std::vector<const NewFollow*>& sorted, const WaveSettings& s) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // A count of 0 would make each single follow a dense window.
    if (s.min_count == 0)
        return runs;
    std::size_t start = 0;
    for (std::size_t end = 0; end < sorted.size(); ++end) {
        // A gap of exactly window_s still fits. Since start only moves forward, the whole scan is
        // linear, and it stops at end at the latest because a follow is 0 seconds from itself.
        while (sorted[end]->followed_at - sorted[start]->followed_at > s.window_s)
            ++start;
        // With min_count 3 and a window of 600, follows at 0, 100, 200 and 700 give the run [0, 3)
        // at 200. At 700 start moves to 1, the window again holds three, and the run grows to [0,
        // 4), although 0 and 700 share no window.
        if (end + 1 - start < s.min_count)
            continue;
        // The window [start, end] is dense: it joins the run before when they overlap.
        if (!runs.empty() && runs.back().second > start)
            runs.back().second = end + 1;
        else
            runs.emplace_back(start, end + 1);
    }
    return runs;
}

} // namespace

WaveSettings wave_settings(long min_follows, long minutes, long young_days, bool* out_of_bounds) {
    const WaveSettings d;
    bool replaced = false;
    WaveSettings s;
    s.min_count = static_cast<std::size_t>(
        within(min_follows, 2, 10000, static_cast<long>(d.min_count), replaced));
    // The default goes through the bounds check in the caller's unit: 600 seconds become 10
    // minutes and are multiplied back to 600.
    s.window_s = 60 * within(minutes, 1, 1440, d.window_s / 60, replaced);
    s.young_s = 86400 * within(young_days, 1, 365, d.young_s / 86400, replaced);
    if (out_of_bounds)
        *out_of_bounds = replaced;
    return s;
}

std::vector<NewFollow> new_follows(const foll_list& saved, const foll_list& current) {
    std::vector<NewFollow> out;
    // With nothing saved, as before a first sync, all current followers would otherwise count as
    // new.
    if (saved.empty() || current.empty())
        return out;
    std::size_t near = 0;
    for (const foll_entry& e : current)
        if (!saved.find_id(e.user_id, near))
            out.push_back({e.user_id, e.name, e.followed_at, 0});
    return out;
}

// Ids only; the caller looks up the account dates and puts them into the follows before find_waves
// can see any young account.
std::vector<UserId> wave_candidates(std::span<const NewFollow> follows, const WaveSettings& s,
                                    std::size_t max) {
    const std::vector<const NewFollow*> sorted = in_time_order(follows);
    const auto runs = dense_runs(sorted, s);
    // Newest runs first, so that a cut keeps the latest wave whole.
    std::vector<std::size_t> picked;
    for (auto run = runs.rbegin(); run != runs.rend() && picked.size() < max; ++run) {
        // Only the oldest run reached is cut, and it keeps its newest end. With max 1000 and runs
        // of 300 and then 900 follows, the 900 are taken whole and then the last 100 of the 300.
        // Runs do not overlap, so no index is picked twice.
        const std::size_t take = std::min(run->second - run->first, max - picked.size());
        for (std::size_t i = run->second - take; i < run->second; ++i)
            picked.push_back(i);
    }
    // The runs were picked newest first; sorting the indexes brings back follow order.
    std::sort(picked.begin(), picked.end());
    std::vector<UserId> ids;
    ids.reserve(picked.size());
    for (std::size_t i : picked)
        ids.push_back(sorted[i]->id);
    return ids;
}

std::vector<Wave> find_waves(std::span<const NewFollow> follows, const WaveSettings& s) {
    const std::vector<const NewFollow*> sorted = in_time_order(follows);
    std::vector<Wave> waves;
    for (const auto& [first, last] : dense_runs(sorted, s)) {
        Wave w;
        w.count = last - first;
        w.first_at = sorted[first]->followed_at;
        w.last_at = sorted[last - 1]->followed_at;
        w.ids.reserve(w.count);
        for (std::size_t i = first; i < last; ++i) {
            const NewFollow& f = *sorted[i];
            w.ids.push_back(f.id);
            // Both young lists grow together, so the same index means the same follower in each.
            if (young(f, s)) {
                w.young_ids.push_back(f.id);
                w.young_logins.push_back(f.login);
            }
        }
        // Multiplying instead of dividing avoids rounding. At 60 percent, 12 young of 20 pass
        // (1200 >= 1200) and 11 do not.
        if (w.young_ids.size() * 100 >= s.young_percent * w.count)
            waves.push_back(std::move(w));
    }
    return waves;
}

// Seconds are dropped once there is an hour: 7530 gives "2 h 5 min", while 118 gives "1 min 58 s".
std::string span_text(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(0, seconds);
    const std::int64_t h = seconds / 3600;
    const std::int64_t min = seconds % 3600 / 60;
    const std::int64_t sec = seconds % 60;
    if (h > 0)
        return std::to_string(h) + " h " + std::to_string(min) + " min";
    if (min > 0)
        return std::to_string(min) + " min " + std::to_string(sec) + " s";
    return std::to_string(sec) + " s";
}

std::string wave_line(const Wave& wave, const WaveSettings& s, std::size_t max_logins) {
    const std::int64_t days = s.young_s / 86400;
    std::string line = "Follow wave: " + std::to_string(wave.count) + " follows in " +
                       span_text(wave.last_at - wave.first_at) + " (" +
                       format_rfc3339_utc(wave.first_at) + " to " +
                       format_rfc3339_utc(wave.last_at) + "), " +
                       std::to_string(wave.young_logins.size()) + " from accounts younger than " +
                       std::to_string(days) + (days == 1 ? " day" : " days");
    const std::size_t named = std::min(wave.young_logins.size(), max_logins);
    for (std::size_t i = 0; i < named; ++i) {
        line += i == 0 ? ": " : ", ";
        line += wave.young_logins[i];
    }
    if (named < wave.young_logins.size())
        line += " and " + std::to_string(wave.young_logins.size() - named) + " more";
    return line;
}

// --- live follows ---

void LiveWaveWatch::forget_before(std::int64_t at) {
    // Stops at the first follow it keeps, so it relies on recent_ being oldest first. The dates in
    // created_ go with their follows, which keeps that map from growing without end.
    while (!recent_.empty() &&
           (recent_.front().followed_at < at || recent_.size() > kLiveWindowMax)) {
        created_.erase(recent_.front().id);
        recent_.pop_front();
    }
}

std::vector<UserId> LiveWaveWatch::add(const NewFollow& follow) {
    if (follow.followed_at <= 0)
        return {};
    // Measured from the wave's latest follow, not its first, so a wave may last far longer than
    // one window.
    if (current_ && follow.followed_at - current_->last_at > s_.window_s) {
        current_.reset(); // the wave is over; the next one is said again
        said_ = false;
    }
    recent_.push_back(follow);
    // Must come before the new date is stored: dropping an older follow of the same id would erase
    // that date too.
    forget_before(follow.followed_at - s_.window_s);
    if (follow.created_at > 0)
        created_[follow.id] = follow.created_at;
    if (current_) {
        current_->count += 1;
        // A follow that arrives late with an earlier date must not move the wave's end back.
        current_->last_at = std::max(current_->last_at, follow.followed_at);
        current_->ids.push_back(follow.id);
        if (young(follow, s_)) {
            current_->young_ids.push_back(follow.id);
            current_->young_logins.push_back(follow.login);
        }
    }
    if (recent_.size() < s_.min_count)
        return {};
    std::vector<UserId> unknown;
    // Walks from the newest follow back, so the cap leaves out the oldest; the list is reversed
    // before it is returned.
    for (auto f = recent_.rbegin(); f != recent_.rend() && unknown.size() < kMaxAccountLookups; ++f)
        if (!created_.contains(f->id))
            unknown.push_back(f->id);
    // A wave going on asks in batches, not once a follow.
    if (current_ && unknown.size() < std::min<std::size_t>(s_.min_count, 100))
        return {};
    // Asked about once: an account Get Users does not know (closed meanwhile) stays unknown.
    for (UserId id : unknown)
        created_.emplace(id, 0);
    std::reverse(unknown.begin(), unknown.end());
    return unknown;
}

// Answers are taken only for ids still in created_; one whose follow has left the window meanwhile
// is dropped.
void LiveWaveWatch::set_created(UserId id, std::int64_t created_at) {
    const auto known = created_.find(id);
    if (known == created_.end())
        return;
    known->second = created_at;
    // find_waves reads the date from the follow itself, not from created_, so the copy in the
    // window must have it too.
    for (NewFollow& f : recent_)
        if (f.id == id)
            f.created_at = created_at;
    // An answer may come after the wave was said. Then a member not yet counted as young is added
    // here, while the wave's count stays, since add already counted the follow.
    if (!current_ ||
        std::find(current_->ids.begin(), current_->ids.end(), id) == current_->ids.end() ||
        std::find(current_->young_ids.begin(), current_->young_ids.end(), id) !=
            current_->young_ids.end())
        return;
    for (const NewFollow& f : recent_)
        if (f.id == id && young(f, s_)) {
            current_->young_ids.push_back(id);
            current_->young_logins.push_back(f.login);
        }
}

std::optional<Wave> LiveWaveWatch::take_wave() {
    if (said_ || recent_.size() < s_.min_count)
        return std::nullopt;
    // The deque's storage is not contiguous, and find_waves takes a span.
    const std::vector<NewFollow> window(recent_.begin(), recent_.end());
    std::vector<Wave> waves = find_waves(window, s_);
    if (waves.empty())
        return std::nullopt;
    // Set only when a wave was found, so a window that fails now is tried again on the next call,
    // perhaps with more dates known.
    said_ = true;
    current_ = std::move(waves.back());
    return current_;
}

} // namespace lc
