/*
 * Rereads the follower list at intervals on a worker thread and applies the result on the caller's
 * thread. tick() starts a Job once the period is over; its run() downloads, sets ended and calls
 * the wake hook; dispatch() then joins the thread and passes the Job to apply(), which logs the
 * changes and replaces the list in MainState. The Job carries its own copies of the channel and
 * the saved list, so the two threads share little more than the cancel and ended flags. cancel()
 * stops and joins a running Job, and its result is dropped.
 */
#include "app/background_sync.h"

#include "api/helix/follower_head.h"
#include "api/helix/helix_service.h"
#include "api/v5/v5_service.h"
#include "api/web_channel.h"
#include "app/change_log_tail.h"
#include "app/main_state.h"
#include "app/overlay_files.h"
#include "app/program_stages.h"
#include "app/settings.h"
#include "platform/file.h"

#include <algorithm>
#include <limits>

namespace lc {

SyncPeriod sync_period(std::string_view setting) {
    SyncPeriod period;
    std::int32_t minutes = 0;
    // Text that is no number, a negative number or one above the limit leaves period.minutes at
    // the value SyncPeriod starts with, and only adds the problem text.
    if (!parse_ini_integer(setting, minutes) || minutes < 0 || minutes > kMostSyncMinutes) {
        // Only the first 40 characters of the setting are quoted, so a long broken value cannot
        // flood the status line.
        period.problem = "[SYNC] MINUTES=" + std::string(setting.substr(0, 40)) +
                         " is no number of minutes from 0 (off) to " +
                         std::to_string(kMostSyncMinutes) + ": background syncs run every " +
                         std::to_string(kDefaultSyncMinutes) + " minutes";
        return period;
    }
    // Zero is left alone here because tick() reads a period of 0 as switched off; only 1 up to the
    // least period is raised.
    if (minutes > 0 && minutes < kLeastSyncMinutes)
        minutes = kLeastSyncMinutes; // the whole list can cost most of a minute's budget
    period.minutes = std::chrono::minutes(minutes);
    return period;
}

SyncPeriod sync_period(const MainState& s) {
    if (!s.settings)
        return {};
    return sync_period(
        s.settings->ReadString("SYNC", "MINUTES", std::to_string(kDefaultSyncMinutes)));
}

namespace {

// The sync's own screen: nothing of it reaches the window (no progress text over the chatter
// view, no dialog); its first error is kept for the one status line. Its message pump is
// where a cancelled sync stops.
class QuietScreen final : public Screen {
public:
    explicit QuietScreen(const std::atomic<bool>& cancel) : cancel_(cancel) {}
    void set_view_text(std::string_view) override {}
    void set_view_colour(ViewColour) override {}
    void set_status(int panel, std::string_view text) override {
        // Later texts are ignored, because the first one is closest to the cause and problem()
        // falls back on it.
        if (panel == 1 && status_.empty())
            status_ = text;
    }
    void set_follower_label(std::string_view) override {}
    void set_viewer_label(std::string_view) override {}
    void show_error(std::string_view message) override {
        if (error_.empty())
            error_ = message;
    }
    // The exception unwinds the download from inside whatever routine pumped messages, up to the
    // handler in Job::run().
    void pump_messages() override {
        if (cancel_)
            throw StopRequested();
    }
    void set_timer_running(bool) override {} // the window's poll goes on
    void beep(Sound) override {}

    // What went wrong: the first error, else the first status text.
    std::string problem() const { return !error_.empty() ? error_ : status_; }

private:
    // Refers to Job::cancel, which Job declares before its screen, so the flag is constructed
    // first and destroyed last.
    const std::atomic<bool>& cancel_;
    std::string error_;
    std::string status_;
};

// The same followers in the same order, with the same names, comments and follow dates: what
// the follower file would hold again.
bool same_list(const foll_list& a, const foll_list& b) {
    // This test must come first: std::equal with three iterators reads b as far as a reaches and
    // would run past the end of a shorter b.
    if (a.count() != b.count())
        return false;
    return std::equal(a.begin(), a.end(), b.begin(), [](const foll_entry& x, const foll_entry& y) {
        return x.user_id == y.user_id && x.followed_at == y.followed_at && x.name == y.name &&
               x.comment == y.comment;
    });
}

std::int32_t clamped_total(std::int64_t total) {
    // The label and the state hold 32 bits: a total of 3000000000 becomes 2147483647, and -1
    // becomes 0.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(total, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// One sync with everything it needs. While the thread runs, list, total and report belong to it;
// the other side reads them only after joining. Members are destroyed in reverse order, so the
// service goes before the web channel it refers to, and that before the HTTP client and the
// screen.
struct BackgroundSync::Job {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false; // under mutex
    std::function<void()> wake;

    QuietScreen screen{cancel};
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<WebChannel> web;
    std::unique_ptr<ChannelService> service;
    HelixService* helix = nullptr;

    std::string channel;
    UserId channel_id = 0;
    foll_list saved; // the list in memory as the sync started

    foll_list list;
    std::int32_t total = 0;
    BackgroundReport report;
    std::thread thread;

    // The waits for the request budget, cut short by a cancel.
    Pacing pacing() {
        return Pacing{[] {
                          return std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                              .count();
                      },
                      [this](std::chrono::milliseconds wait) {
                          std::unique_lock lock(mutex);
                          // The predicate is tested before the first wait as well, so a cancel
                          // that came earlier ends the wait at once instead of after the full
                          // time.
                          changed.wait_for(lock, wait, [this] { return cancel.load(); });
                          if (cancel)
                              throw StopRequested();
                      }};
    }

    void stop() {
        {
            // Setting the flag under the mutex keeps it from falling between the waiter's test of
            // the predicate and its going to sleep, where the notification would be lost.
            const std::lock_guard lock(mutex);
            cancel = true;
        }
        changed.notify_all();
    }

    void fail(std::string why) {
        report.outcome = BackgroundReport::Outcome::Failed;
        report.error = why.empty() ? "the follower list could not be read" : std::move(why);
    }

    // Tries the short way first: with a Helix service the head of the list is read and compared
    // with the saved one. A Quiet head already yields the complete list; any other step falls
    // through to the full download, as does the v5 service.
    void download() {
        if (helix) {
            auto head = read_follower_head(helix->client(), channel_id, saved);
            if (!head)
                return fail(screen.problem());
            // Recorded before the step is looked at, so the report counts these requests even when
            // the whole list follows.
            report.head_requests = head->requests;
            if (head->step == FollowerHead::Step::Quiet) {
                list = std::move(head->list);
                total = clamped_total(head->total);
                report.outcome = BackgroundReport::Outcome::Applied;
                return;
            }
        }
        report.whole_list = true;
        // The traces of the foreground syncs stay theirs: this one writes none.
        File trace;
        File names;
        std::int32_t countdown = 0;
        FollowerDownload d{*web, trace, names, saved, list, total, countdown};
        if (service->getfollowers(d, channel_id, 0) != kDownloadDone)
            return fail(screen.problem());
        // An empty answer where followers were saved counts as a failure. Applied as it stands, it
        // would compare as the loss of every follower: with 500 saved and 0 read, 500 losses.
        if (list.empty() && !saved.empty())
            return fail(screen.problem().empty() ? "the service listed no followers"
                                                 : screen.problem());
        report.outcome = BackgroundReport::Outcome::Applied;
    }

    void run() {
        // An exception that leaves a thread's function ends the whole program, so failures are
        // turned into an outcome in the report here.
        try {
            download();
        } catch (const StopRequested&) {
            report.outcome = BackgroundReport::Outcome::Cancelled;
        } catch (const std::exception& e) {
            // A cancel can also surface as another error, since the HTTP client is given the same
            // flag; it is then no failure to show.
            if (cancel)
                report.outcome = BackgroundReport::Outcome::Cancelled;
            else
                fail(e.what());
        }
        {
            // Set after the report is final, as dispatch() takes ended as leave to join and read
            // it. The wake hook comes last and runs on this thread, so a dispatch() it leads to
            // already finds the flag set.
            const std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
        if (wake)
            wake();
    }
};

// The first sync is due one full period after the start, not at once.
BackgroundSync::BackgroundSync(MainState& s, ProgramStages& stages, Hooks hooks,
                               Clock::time_point now)
    : s_(s), stages_(stages), hooks_(std::move(hooks)) {
    const SyncPeriod period = sync_period(s_);
    period_ = period.minutes;
    if (!period.problem.empty())
        s_.view().set_status(1, period.problem);
    due_ = now + period_;
}

BackgroundSync::~BackgroundSync() {
    cancel();
}

void BackgroundSync::cancel() {
    if (!job_)
        return;
    // The order matters: without the stop the join could last a whole download, and the thread
    // uses the Job by reference until it is joined.
    job_->stop();
    job_->thread.join();
    job_.reset();
    s_.sync.background_sync_running = false;
}

void BackgroundSync::restart(Clock::time_point now) {
    cancel();
    due_ = now + period_;
}

// True only when a sync was started by this call. If start() declines, due_ stays in the past, so
// the next tick tries again instead of waiting another period.
bool BackgroundSync::tick(Clock::time_point now) {
    // dispatch() is given no time, so it leaves this flag, and the new period counts from the
    // first tick after the sync ended. With 30 minutes and a tick at 12:10, the next is due at
    // 12:40.
    if (restart_due_) {
        restart_due_ = false;
        due_ = now + period_;
    }
    if (period_.count() == 0 || now < due_ || job_)
        return false;
    try {
        return start();
    } catch (const std::exception& e) {
        // No client could be made (no sign-in): said once, tried again next period.
        due_ = now + period_;
        s_.view().set_status(1, std::string("Background sync not started: ") + e.what());
        return false;
    }
}

bool BackgroundSync::start() {
    // The list in memory must be what the follower file holds: not after a sync that could
    // not store its list (its changes are not logged; a Refresh tries again).
    if (job_ || s_.init_running() || !s_.sync.followers_complete ||
        !s_.sync.follower_file_unreadable.empty() || !s_.sync_error().empty() ||
        s_.sync.channel_id == 0 || s_.exit_status())
        return false;
    auto job = std::make_unique<Job>();
    job->wake = hooks_.wake;
    job->channel = s_.sync.channel_name;
    job->channel_id = s_.sync.channel_id;
    // Anything that throws from here until the Job is moved into job_ destroys it unstarted;
    // tick() reports the error and job_ stays null.
    ChannelService& main_service = stages_.service(s_);
    job->http = stages_.make_http(s_, &job->cancel);
    job->web = std::make_unique<WebChannel>(
        *job->http, job->screen, ApiHosts{s_.options().api_host, s_.options().chatter_host});
    if (auto* main_helix = dynamic_cast<HelixService*>(&main_service)) {
        auto helix = std::make_unique<HelixService>(*job->web, *stages_.access(), job->pacing());
        // Both clients draw on one request budget, so a background sync and the window's own
        // requests are counted together.
        helix->client().share_budget(main_helix->client().budget());
        job->helix = helix.get();
        job->service = std::move(helix);
    } else {
        job->service = std::make_unique<V5Service>(*job->web);
    }
    // A copy, because the window may change its list, for example a comment, while the thread
    // reads this one.
    job->saved = s_.sync.current_followers;
    // Moving the unique_ptr hands over the pointer, not the Job, so this reference stays valid for
    // the thread.
    Job& running = *job;
    job_ = std::move(job);
    s_.sync.background_sync_running = true;
    running.thread = std::thread([&running] { running.run(); });
    return true;
}

// Waits only for the thread's work to end and applies nothing; dispatch() must still be called.
// With no Job it is true at once.
bool BackgroundSync::wait_ended(std::chrono::milliseconds timeout) {
    if (!job_)
        return true;
    std::unique_lock lock(job_->mutex);
    return job_->changed.wait_for(lock, timeout, [this] { return job_->ended; });
}

void BackgroundSync::dispatch() {
    if (!job_)
        return;
    {
        const std::lock_guard lock(job_->mutex);
        if (!job_->ended)
            return;
    }
    if (s_.init_running() || s_.poll.tick_busy)
        return; // called from a message pump inside them: the next call applies it
    // The thread has at most its notification and the wake hook left to do, so this wait is short.
    job_->thread.join();
    // Taken out of job_ before applying, so a nested dispatch() reached from the hooks or the view
    // finds nothing to apply a second time.
    const std::unique_ptr<Job> job = std::move(job_);
    s_.sync.background_sync_running = false;
    restart_due_ = true;
    apply(*job);
}

void BackgroundSync::apply(Job& job) {
    last_ = job.report;
    if (last_.outcome == BackgroundReport::Outcome::Cancelled)
        return;
    MainView& view = s_.view();
    const std::string next_try =
        "; the next try is in " + std::to_string(period_.count()) + " minutes";
    if (last_.outcome == BackgroundReport::Outcome::Failed) {
        view.set_status(1, "Background sync failed, nothing changed: " + last_.error + next_try);
        return;
    }
    // The user may have changed the channel, or a foreground sync may have failed, since start()
    // made the same tests.
    if (job.channel != s_.sync.channel_name || job.channel_id != s_.sync.channel_id ||
        !s_.sync.followers_complete || !s_.sync.follower_file_unreadable.empty() ||
        !s_.sync_error().empty()) {
        last_.outcome = BackgroundReport::Outcome::Cancelled; // the list it read is not ours
        return;
    }
    // Comments the user saved meanwhile are the ones to keep.
    for (foll_entry& e : job.list)
        if (const foll_entry* now = foll_find_id(s_.sync.current_followers, e.user_id);
            now && now->comment != e.comment)
            foll_set_comment(e, now->comment);
    // Counted against the old list, so it must be done before that list is replaced below.
    std::size_t added = 0;
    for (const foll_entry& e : job.list)
        added += foll_find_id(s_.sync.current_followers, e.user_id) ? 0 : 1;
    if (same_list(job.list, s_.sync.current_followers)) {
        // A quiet period: the file already holds this list, and rewriting 61,600 lines on
        // the window's thread would only cost time.
        s_.sync.follower_total = job.total;
        view.set_follower_label(std::to_string(job.total));
        view.set_status(1, "Background sync: no changes");
        if (hooks_.synced)
            hooks_.synced();
        return;
    }

    // Noted before compare_and_log() so that change_log_since() later returns just what this sync
    // appended.
    const std::uintmax_t log_end = change_log_end(s_);
    const SyncResult stored =
        compare_and_log(s_.sync.changes_file, s_.data_dir(), s_.sync.channel_name,
                        s_.sync.current_followers, job.list, hooks_.date);
    // The old list stays in memory, so the next sync compares against it and finds the same
    // changes again.
    if (!stored) {
        last_.outcome = BackgroundReport::Outcome::Failed;
        last_.error = stored.error;
        view.set_status(1,
                        "Background sync not stored, nothing changed: " + stored.error + next_try);
        return;
    }
    s_.sync.current_followers = std::move(job.list);
    s_.sync.follower_total = job.total;
    view.set_follower_label(std::to_string(job.total));
    if (hooks_.overlay)
        hooks_.overlay->after_sync(s_.sync.current_followers, s_.sync.follower_total, added);
    last_.logged = change_log_since(s_, log_end);
    // Each line feed counts as one change. Lists that differ without adding a log line give 0 and
    // the same status as a quiet period.
    std::size_t lines = 0;
    for (const char c : last_.logged)
        lines += c == '\n' ? 1 : 0;
    view.set_status(1, lines == 0 ? std::string("Background sync: no changes")
                                  : "Background sync: " + std::to_string(lines) +
                                        (lines == 1 ? " change" : " changes") + " logged");
    stages_.changes_logged(last_.logged);
    if (hooks_.synced)
        hooks_.synced();
}

} // namespace lc
