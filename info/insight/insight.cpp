#include "info/insight/insight.h"

#include <algorithm>

namespace lc {

void Insight::add_wave(Wave wave) {
    // A live wave said early and found again whole by a sync is one wave: the later wins.
    std::erase_if(waves, [&wave](const Wave& w) {
        return !w.ids.empty() &&
               std::find(wave.ids.begin(), wave.ids.end(), w.ids.front()) != wave.ids.end();
    });
    waves.push_back(std::move(wave));
    if (waves.size() > kWavesKept)
        waves.erase(waves.begin(), waves.end() - static_cast<long>(kWavesKept));
}

std::unordered_set<UserId> Insight::wave_ids() const {
    std::unordered_set<UserId> ids;
    for (const Wave& w : waves)
        ids.insert(w.ids.begin(), w.ids.end());
    return ids;
}

std::uint8_t Insight::marks(UserId id, std::int64_t followed_at,
                            const std::unordered_set<UserId>& wave_ids) const {
    std::uint8_t m = wave_ids.contains(id) ? kMarkWave : kMarkNone;
    const std::int64_t created = accounts.get(id);
    if (created > 0 && followed_at > 0 && followed_at - created < settings.young_s)
        m |= kMarkYoung;
    return m;
}

} // namespace lc
