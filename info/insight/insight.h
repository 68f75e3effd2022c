// What the run learnt about its new followers for the info window: the account dates Get
// Users gave and the waves found. The wiring fills one and hands it to the window.
#pragma once

#include "info/insight/account_dates.h"
#include "info/insight/waves.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace lc {

// The waves a run keeps for the window; older ones are let go.
inline constexpr std::size_t kWavesKept = 20;

// A follower's marks, bits of one byte.
inline constexpr std::uint8_t kMarkNone = 0;
inline constexpr std::uint8_t kMarkWave = 1;  // followed in a wave
inline constexpr std::uint8_t kMarkYoung = 2; // the account was young when it followed

struct Insight {
    WaveSettings settings;
    AccountDates accounts;
    std::vector<Wave> waves; // oldest first

    // A wave said (after a sync, or by the live watch): kept for the marks.
    void add_wave(Wave wave);
    // Every follower of the waves kept, for marks().
    std::unordered_set<UserId> wave_ids() const;
    // The marks of one follower.
    std::uint8_t marks(UserId id, std::int64_t followed_at,
                       const std::unordered_set<UserId>& wave_ids) const;
};

} // namespace lc
