#include "app/parts/background_sync.h"

#include "api/web_channel.h"
#include "app/main/main_state.h"
#include "app/main/program_stages.h"
#include "app/settings.h"
#include "platform/file.h"

#include <algorithm>
#include <limits>

namespace lc {

SyncPeriod sync_period(std::string_view setting) {
    SyncPeriod period;
    std::int32_t minutes = 0;
    if (!parse_ini_integer(setting, minutes) || minutes < 0 || minutes > kMostSyncMinutes) {
        period.problem = "[SYNC] MINUTES=" + std::string(setting.substr(0, 40)) +
                         " is no number of minutes from 0 (off) to " +
                         std::to_string(kMostSyncMinutes) + ": background syncs run every " +
                         std::to_string(kDefaultSyncMinutes) + " minutes";
        return period;
    }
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

// The sync's own observer: nothing of it reaches the window (no progress text over the chatter
// view, no dialog); its first error is kept for the one status line. Its message pump is
// where a cancelled sync stops.
class QuietObserver final : public ServiceObserver {
public:
    explicit QuietObserver(const std::atomic<bool>& cancel) : cancel_(cancel) {}
    void show_progress(std::string_view) override {}
    void show_note(std::string_view text) override {
        if (status_.empty())
            status_ = text;
    }
    void show_alert(std::string_view message) override {
        if (error_.empty())
            error_ = message;
    }
    void show_follower_total(std::string_view) override {}
    void show_viewers(std::string_view) override {}
    void set_polling(bool) override {} // the window's poll goes on
    void keep_responsive() override {
        if (cancel_)
            throw StopRequested();
    }

    // What went wrong: the first error, else the first status text.
    std::string problem() const { return !error_.empty() ? error_ : status_; }

private:
    const std::atomic<bool>& cancel_;
    std::string error_;
    std::string status_;
};

std::int32_t clamped_total(std::int64_t total) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(total, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

struct BackgroundSync::Job {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false; // under mutex
    std::function<void()> wake;

    QuietObserver observer{cancel};
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<WebChannel> web;
    std::unique_ptr<ChannelService> service;

    std::string channel;
    UserId channel_id = 0;
    foll_list saved; // the list in memory as the sync started

    foll_list list;
    std::int32_t total = 0;
    BackgroundReport report;
    std::thread thread;
    // After the download: the list's comparison and save, staged with the sync owner and
    // stored on `thread` again, so that the window goes on meanwhile.
    std::unique_ptr<StagedCommit> staged;

    // The waits for the request budget, cut short by a cancel.
    Pacing pacing() {
        return Pacing{[] {
                          return std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                              .count();
                      },
                      [this](std::chrono::milliseconds wait) {
                          std::unique_lock lock(mutex);
                          changed.wait_for(lock, wait, [this] { return cancel.load(); });
                          if (cancel)
                              throw StopRequested();
                      }};
    }

    void stop() {
        {
            const std::lock_guard lock(mutex);
            cancel = true;
        }
        changed.notify_all();
    }

    void fail(std::string why) {
        if (cancel) { // a request cut short by the cancel fails as any other would
            report.outcome = BackgroundReport::Outcome::Cancelled;
            return;
        }
        report.outcome = BackgroundReport::Outcome::Failed;
        report.error = why.empty() ? "the follower list could not be read" : std::move(why);
    }

    void download() {
        if (FollowerHeadReader* reader = service->head_reader()) {
            auto head = reader->read_head(channel_id, saved);
            if (!head)
                return fail(head.error().told ? observer.problem() : head.error().text);
            report.head_requests = head->requests;
            if (head->step == HeadStep::Quiet) {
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
        if (const Result<Downloaded> done = service->getfollowers(d, channel_id, 0); !done)
            return fail(done.error().told ? observer.problem() : done.error().text);
        if (list.empty() && !saved.empty())
            return fail(observer.problem().empty() ? "the service listed no followers"
                                                   : observer.problem());
        report.outcome = BackgroundReport::Outcome::Applied;
    }

    // Runs `work` on the job's thread; `ended` and `wake` say when it has ended.
    template <class Work> void launch(Work work) {
        {
            const std::lock_guard lock(mutex);
            ended = false;
        }
        thread = std::thread([this, work] {
            work();
            {
                const std::lock_guard lock(mutex);
                ended = true;
            }
            changed.notify_all();
            if (wake)
                wake();
        });
    }

    void run() {
        try {
            download();
        } catch (const StopRequested&) {
            report.outcome = BackgroundReport::Outcome::Cancelled;
        } catch (const std::exception& e) {
            if (cancel)
                report.outcome = BackgroundReport::Outcome::Cancelled;
            else
                fail(e.what());
        }
    }
};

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
    cancel(false); // the observers may be gone
}

void BackgroundSync::cancel(bool tell) {
    if (!job_)
        return;
    job_->stop();
    job_->thread.join();
    const std::unique_ptr<Job> job = std::move(job_);
    s_.sync.background_sync_running = false;
    // A list being stored is taken over all the same: the files already hold it.
    if (!job->staged)
        return;
    const Committed c = s_.sync_owner().finish(*job->staged, tell);
    if (tell)
        report(*job, c);
}

void BackgroundSync::restart(Clock::time_point now) {
    cancel();
    due_ = now + period_;
}

bool BackgroundSync::tick(Clock::time_point now) {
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
    if (job_ || s_.init_running() || s_.exit_status() ||
        s_.sync_owner().hold(SyncSource::Background) != Hold::None)
        return false;
    auto job = std::make_unique<Job>();
    job->wake = hooks_.wake;
    job->channel = s_.sync.channel_name;
    job->channel_id = s_.sync.channel_id;
    ChannelService& main_service = stages_.service(s_);
    job->http = stages_.make_http(s_, &job->cancel);
    job->web = std::make_unique<WebChannel>(
        *job->http, job->observer, ApiHosts{s_.options().api_host, s_.options().chatter_host});
    job->service = main_service.twin(*job->web, job->pacing());
    job->saved = s_.sync.current_followers;
    Job& running = *job;
    job_ = std::move(job);
    s_.sync.background_sync_running = true;
    running.launch([&running] { running.run(); });
    return true;
}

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
    job_->thread.join();
    // After the download: its list staged and stored on the sync's thread, whose end calls
    // dispatch() again; after the store (or a download that staged nothing): the sync ends.
    if (!job_->staged && stage(*job_))
        return;
    const std::unique_ptr<Job> job = std::move(job_);
    s_.sync.background_sync_running = false;
    restart_due_ = true;
    if (job->staged)
        report(*job, s_.sync_owner().finish(*job->staged));
}

bool BackgroundSync::stage(Job& job) {
    last_ = job.report;
    if (last_.outcome == BackgroundReport::Outcome::Cancelled)
        return false;
    if (last_.outcome == BackgroundReport::Outcome::Failed) {
        s_.view().set_status(1, "Background sync failed, nothing changed: " + last_.error +
                                    next_try());
        return false;
    }
    if (job.channel != s_.sync.channel_name || job.channel_id != s_.sync.channel_id) {
        last_.outcome = BackgroundReport::Outcome::Cancelled; // the list it read is not ours
        return false;
    }
    Hold held = Hold::None;
    job.staged = s_.sync_owner().stage(SyncSource::Background, std::move(job.list), job.total,
                                       hooks_.date, held);
    if (!job.staged) {
        last_.outcome = BackgroundReport::Outcome::Cancelled; // no list that may be replaced
        return false;
    }
    // The comparison and the save of a large list take longer than the window may wait.
    StagedCommit& staged = *job.staged;
    job.launch([&staged] { staged.store(); });
    return true;
}

std::string BackgroundSync::next_try() const {
    return "; the next try is in " + std::to_string(period_.count()) + " minutes";
}

void BackgroundSync::report(const Job& job, const Committed& c) {
    last_ = job.report;
    MainView& view = s_.view();
    switch (c.outcome) {
    case Committed::Outcome::Held:
        last_.outcome = BackgroundReport::Outcome::Cancelled;
        return;
    case Committed::Outcome::NotStored:
        last_.outcome = BackgroundReport::Outcome::Failed;
        last_.error = c.error;
        view.set_status(1, "Background sync not stored, nothing changed: " + c.error + next_try());
        return;
    case Committed::Outcome::Unchanged:
    case Committed::Outcome::Stored:
        break;
    }
    last_.logged = c.logged;
    std::size_t lines = 0;
    for (const char ch : last_.logged)
        lines += ch == '\n' ? 1 : 0;
    view.set_status(1, lines == 0 ? std::string("Background sync: no changes")
                                  : "Background sync: " + std::to_string(lines) +
                                        (lines == 1 ? " change" : " changes") + " logged");
    if (hooks_.synced)
        hooks_.synced();
}

} // namespace lc
