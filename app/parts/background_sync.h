// Syncs of the follower list in the background, every [SYNC] MINUTES= (default 30, 0 = off,
// never more often than every 5 minutes), for the followers who left: the service has no
// event for them. The requests run on a thread of their own with an HTTPS client of their own
// and the request budget of the rest of the program; the window (or the headless watch) keeps
// answering, polling and showing the chat. The result is stored as a sync stores it: the same
// change detection and change-log lines, the follower file replaced whole with the comments
// kept. The sync owner stages it on the owner's thread, the sync's thread compares and writes
// (40 MB at a million followers), and the owner's thread takes the list over; meanwhile every
// other commit waits. A sync that fails changes nothing and is said once in the status bar;
// the next period tries again.
//
// With today's API a sync first reads the head of the list (see follower_head.h): a quiet
// period costs a request or two, and only a period in which someone left downloads the whole
// list. The first API lists no follow dates and is switched off: it downloads the whole list.
#pragma once

#include "api/channel_service.h"
#include "followers/change_log.h"
#include "sync/sync_owner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace lc {

class MainState;
class ProgramStages;

inline constexpr std::int32_t kDefaultSyncMinutes = 30;
inline constexpr std::int32_t kLeastSyncMinutes = 5;
inline constexpr std::int32_t kMostSyncMinutes = 24 * 60;

// The period of [SYNC] MINUTES= as written in the settings: 0 is off, 1 to 4 count as 5. A
// value that is no whole number from 0 to a day gives the default and `problem` says so.
struct SyncPeriod {
    std::chrono::minutes minutes{kDefaultSyncMinutes};
    std::string problem;
};
SyncPeriod sync_period(std::string_view setting);
// The period that `s`'s settings give.
SyncPeriod sync_period(const MainState& s);

// What the latest background sync did, for the status bar and the benchmark.
struct BackgroundReport {
    enum class Outcome { None, Applied, Failed, Cancelled };
    Outcome outcome = Outcome::None;
    bool whole_list = false; // the head could not tell: the whole list was downloaded
    int head_requests = 0;   // requests of the head (none with the first API)
    std::string error;       // after Failed
    std::string logged;      // the change log's new lines after Applied
};

class BackgroundSync {
public:
    using Clock = std::chrono::steady_clock;

    struct Hooks {
        // Runs on the sync's thread when it has ended; it must hand a call of dispatch() to
        // the owner's thread and return at once. Empty: the owner polls dispatch().
        std::function<void()> wake;
        // Runs on the owner's thread after a sync was applied (the time of the last sync).
        std::function<void()> synced;
        DateSource date = current_date();
    };

    // The period is read from `s`'s settings now; a bad value is said in the status bar.
    BackgroundSync(MainState& s, ProgramStages& stages, Hooks hooks, Clock::time_point now);
    // A sync under way is abandoned (its request cancelled) and changes nothing.
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // Zero: off.
    std::chrono::minutes period() const { return period_; }
    // On each tick of the owner: starts a sync once a period has passed since the last one
    // ended (or since `restart`), and only when nothing else syncs. True when it started.
    bool tick(Clock::time_point now);
    // Starts a sync now unless one runs, INIT runs, or the list in memory is no whole
    // download that may be stored. True when it started.
    bool start();
    // A sync under way is abandoned and changes nothing, and the period starts again at
    // `now` (a Refresh takes over). A list already being stored is waited for and taken over:
    // the files hold it.
    void restart(Clock::time_point now);
    // On the owner's thread, after each step of the sync's thread has ended: a downloaded
    // list is staged and its store started, a stored one is taken over. While a poll runs
    // (its message pump) the step waits for the next call.
    void dispatch();
    bool running() const { return job_ != nullptr; }
    // Waits up to `timeout` until the step under way on the sync's thread has ended (its
    // result waits for dispatch()); true when it has, or when none runs.
    bool wait_ended(std::chrono::milliseconds timeout);
    const BackgroundReport& last() const { return last_; }

    struct Job;

private:
    // After the download: the result said, or its list staged with the sync owner and its
    // store started. True when the store runs.
    bool stage(Job& job);
    // After the store: what the commit did, in the report and the status bar.
    void report(const Job& job, const Committed& c);
    std::string next_try() const;
    // `tell`: the observers and the status bar hear of a list that was being stored (not at
    // the end, when they may be gone).
    void cancel(bool tell = true);

    MainState& s_;
    ProgramStages& stages_;
    Hooks hooks_;
    std::chrono::minutes period_;
    Clock::time_point due_;
    bool restart_due_ = false; // a sync was applied: the next period starts at the next tick
    std::unique_ptr<Job> job_;
    BackgroundReport last_;
};

} // namespace lc
