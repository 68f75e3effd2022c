// Follow-bot waves among the new followers of every commit: a sync's new followers at once, a
// follow heard live one at a time. The accounts' creation dates are asked for only when the
// follows come close enough together to be a wave, so an ordinary day costs no request. Each
// wave is said once through one hook (the window's status bar and notification, the headless
// printer) and kept for the info window's marks. Nothing is blocked or removed.
#pragma once

#include "info/insight/insight.h"
#include "sync/sync_owner.h"

#include <functional>
#include <span>
#include <string>
#include <unordered_map>

namespace lc {

class AccountDatesReader;
class IniFile;

// [WAVES] MIN_FOLLOWS, MINUTES and YOUNG_DAYS of Lumacast.INI; `out_of_bounds` tells whether
// some value was replaced by its default.
WaveSettings read_wave_settings(IniFile& settings, bool& out_of_bounds);

// The status line for a [WAVES] value out of bounds.
std::string wave_settings_problem();

class InsightWatch final : public SyncObserver {
public:
    // Made when first asked (the service exists once the start-up sequence made it); null
    // when the service cannot tell account dates. May throw: the dates are then not known.
    using DatesReader = std::function<AccountDatesReader*()>;
    using Say = std::function<void(const std::string& line)>;

    InsightWatch(WaveSettings settings, DatesReader reader);

    void committed(const SyncCommitted& commit) override;

    // Where each wave's line goes; empty: the waves are only kept.
    void on_wave(Say say) { say_ = std::move(say); }
    // The waves and the account dates of this run, for the info window.
    const Insight& insight() const { return insight_; }

private:
    void after_sync(std::vector<NewFollow> fresh);
    void live(const NewFollow& follow);
    // What the service told of `ids`; nothing when it could not tell.
    std::unordered_map<UserId, std::int64_t> ask(std::span<const UserId> ids);
    void say(Wave wave);

    DatesReader reader_;
    Say say_;
    Insight insight_;
    LiveWaveWatch live_;
};

} // namespace lc
